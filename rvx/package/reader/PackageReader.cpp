/*
 * Parses one package document with expat and forwards its element and text events to an
 * RVXXMLCallback. _parseDocument sets up the parser and a ParseContext shared by the static
 * handlers, then feeds the stream in pieces. Once expat has returned, it turns a parse error or a
 * failure recorded by a handler into an exception. Handlers catch anything the reader throws and
 * stop the parser. Document type or entity declarations, nesting deeper than kMaxNesting, and
 * documents over the reader's size limit all end the parse. The package reader also owns a section
 * builder that is made on first use.
 */
#include "rvx/package/reader/PackageReader.h"

#include <expat.h>

#include <exception>
#include <memory>
#include <new>

#include "rvx/package/Section.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/SectionBuilder.h"
#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXInputStream.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

const char* const kParseFunction = "RVXToolkit::RVXSection::_parseDocument";
// Number of bytes handed to expat on each XML_Parse call.
constexpr size_t kPieceSize = 16384;

// One document being parsed: the reader that receives the events, and the
// first failure, kept until the parser has returned (no exception may cross
// the parser's C frames).
struct ParseContext {
    RVXXMLCallback* reader;
    XML_Parser parser;
    std::exception_ptr failure;
    // Number of elements currently open, checked against kMaxNesting.
    int open;
};

RVXCore::RVXIOException ParseError(const char* text, XML_Parser parser, unsigned line)
{
    RVXString message(text);
    // The line is the parser's current one, or 0 when there is no parser; the line argument is the
    // source line recorded in the exception.
    message.append(FormatText(" [line: %d]", int(parser ? XML_GetCurrentLineNumber(parser) : 0)));
    return RVXCore::RVXIOException(message.chars(), kParseFunction, RVX_WIDEN_LITERAL(__FILE__), line);
}

void Stop(ParseContext& context, std::exception_ptr failure)
{
    // Only the first failure is kept. Stopping without resume makes the pending XML_Parse return
    // an error.
    if (!context.failure) context.failure = failure;
    XML_StopParser(context.parser, XML_FALSE);
}

// Runs EVENT on the reader unless the parse already failed; a failure stops
// the parser.
template <typename Event>
void Dispatch(void* userData, Event event)
{
    ParseContext& context = *static_cast<ParseContext*>(userData);
    // After a failure, no further event reaches the reader.
    if (context.failure) return;
    try {
        event(*context.reader);
    } catch (...) {
        Stop(context, std::current_exception());
    }
}

// Documents of a package carry no document type: a declaration of one, or
// of any entity, ends the parse before anything in it is expanded.
void XMLCALL RefuseDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    ParseContext& context = *static_cast<ParseContext*>(userData);
    Stop(context, std::make_exception_ptr(ParseError("Document type declarations are not accepted", context.parser, __LINE__)));
}

void XMLCALL RefuseEntity(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*)
{
    ParseContext& context = *static_cast<ParseContext*>(userData);
    Stop(context, std::make_exception_ptr(ParseError("Entity declarations are not accepted", context.parser, __LINE__)));
}

int XMLCALL RefuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // Returning an error makes expat fail instead of loading any external entity.
    return XML_STATUS_ERROR;
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

RVXPackageReader::~RVXPackageReader()
{
    delete _sectionBuilder;
}

RVXCore::RVXInputStream* RVXPackageReader::extractResource(const RVXString&, bool)
{
    return nullptr;
}

RVXSectionBuilder& RVXPackageReader::getSectionBuilder()
{
    _makeSectionBuilder();
    return *_sectionBuilder;
}

void RVXPackageReader::_makeSectionBuilder()
{
    // The unique_ptr frees the builder if addToolkitFactories throws, so _sectionBuilder is set
    // only once the builder is complete.
    if (_sectionBuilder) return;
    std::unique_ptr<RVXSectionBuilder> builder(new (std::nothrow) RVXSectionBuilder());
    if (!builder) {
        throw RVXCore::RVXMemoryException(u"Failed to allocate section builder", "RVXToolkit::RVXPackageReader::_makeSectionBuilder",
                                          u"rvx/package/reader/PackageReader", __LINE__);
    }
    builder->addToolkitFactories();
    _sectionBuilder = builder.release();
}

void RVXPackageReader::_startElementHandler(void* userData, const char* name, const char** attributes)
{
    ParseContext& context = *static_cast<ParseContext*>(userData);
    // The counter is raised only while no failure is recorded. The element that passes the limit
    // stops the parse and, through Dispatch, never reaches the reader.
    if (!context.failure && ++context.open > RVXXMLCallback::kMaxNesting) {
        Stop(context, std::make_exception_ptr(ParseError("Document nests elements too deeply", context.parser, __LINE__)));
    }
    Dispatch(userData, [&](RVXXMLCallback& reader) { reader.onStartElement(name, attributes); });
}

void RVXPackageReader::_endElementHandler(void* userData, const char* name)
{
    --static_cast<ParseContext*>(userData)->open;
    Dispatch(userData, [&](RVXXMLCallback& reader) { reader.onEndElement(name); });
}

void RVXPackageReader::_characterDataHandler(void* userData, const char* data, int length)
{
    Dispatch(userData, [&](RVXXMLCallback& reader) { reader.onCharacterData(data, length); });
}

void RVXSection::_parseDocument(RVXXMLCallback& reader, RVXCore::RVXInputStream& stream)
{
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPieceSize]);
    if (!buffer) RVX_THROW(RVXMemoryException, u"Failed to allocate work buffer", kParseFunction);
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) RVX_THROW(RVXMemoryException, u"Failed to allocate parser", kParseFunction);

    ParseContext context{&reader, parser.get(), nullptr, 0};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), &RVXPackageReader::_startElementHandler, &RVXPackageReader::_endElementHandler);
    XML_SetCharacterDataHandler(parser.get(), &RVXPackageReader::_characterDataHandler);
    XML_SetStartDoctypeDeclHandler(parser.get(), RefuseDoctype);
    XML_SetEntityDeclHandler(parser.get(), RefuseEntity);
    XML_SetExternalEntityRefHandler(parser.get(), RefuseExternalEntity);
    // Parameter entities are never parsed, so no external DTD subset is read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // The filter reads the document through itself; it lets go of the
    // document stream whatever the outcome.
    RVXCore::RVXBufferInputStream* filter = reader.filterInputStream();
    RVXCore::RVXInputStream* source = &stream;
    if (filter) {
        filter->chainInputStream(&stream, false);
        source = filter;
    }
    // Built before beginDocument is called, so on every exit, including a throw from beginDocument
    // itself, endDocument runs and the filter is unchained.
    struct Finish {
        RVXXMLCallback& reader;
        RVXCore::RVXBufferInputStream* filter;
        ~Finish()
        {
            reader.endDocument();
            if (filter) filter->chainInputStream(nullptr, false);
        }
    } finish{reader, filter};
    reader.beginDocument();

    // A document that says it is larger than the limit is refused before the
    // parser sees any of it; one that grows past it while read, once it does.
    if (source->available() > reader.sizeLimit()) throw ParseError("Document exceeds the size limit", parser.get(), __LINE__);
    size_t total = 0;
    for (bool last = false; !last;) {
        // Nothing is read once available reports zero. A piece ends the document when nothing came
        // or nothing is left; for example, 40000 bytes arrive as 16384, 16384 and a last piece of
        // 7232.
        size_t got = source->available() > 0 ? source->read(buffer.get(), kPieceSize) : 0;
        last = got == 0 || source->available() == 0;
        total += got;
        // The total counts bytes before a trailing zero is dropped, so the limit applies to
        // everything the stream gave.
        if (total > reader.sizeLimit()) throw ParseError("Document exceeds the size limit", parser.get(), __LINE__);
        // A zero byte that ends the whole document is dropped.
        if (last && got > 0 && buffer[got - 1] == 0) --got;
        // got never exceeds kPieceSize, so the cast to int cannot overflow.
        if (XML_Parse(parser.get(), buffer.get(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
            // A recorded failure is what stopped expat, so it is rethrown in place of expat's own
            // error.
            if (context.failure) std::rethrow_exception(context.failure);
            throw ParseError(XML_ErrorString(XML_GetErrorCode(parser.get())), parser.get(), __LINE__);
        }
        // Also rethrows a failure that was recorded during a call which still reported success.
        if (context.failure) std::rethrow_exception(context.failure);
    }
}

}  // namespace RVXToolkit
