/*
 * Writes XML element by element into an output stream attached for each document. attach wraps the
 * stream in a buffered _XMLOutputStream. Markup is UTF-8 encoded and names and values are also
 * escaped. startElement, addAttribute and endElement keep a stack of open element names and
 * whether the current start tag is still open. detach flushes the buffer, and it must run before
 * the underlying stream is closed. Serializable objects choose their element prefix from the flags
 * they are given.
 */
#include "rvx/package/writer/XMLSerializer.h"

#include <memory>
#include <new>
#include <string>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "rvxcore/RVXUUID.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXXMLSerializable::RVXXMLSerializable(const RVXString& prefix) : _defaultPrefix(prefix) {}

RVXXMLSerializable::~RVXXMLSerializable() = default;

// The eSheet flag wins over the eBody flag, and either wins over the object's own prefix. An empty
// own prefix falls back to "rvx:".
RVXString RVXXMLSerializable::elementPrefix(unsigned flags) const
{
    if (flags & eSheetNamespace) return RVXString(u"eSheet:");
    if (flags & eBodyNamespace) return RVXString(u"eBody:");
    if (_defaultPrefix.bytes() != 0) return _defaultPrefix;
    return RVXString(u"rvx:");
}

void RVXXMLSerializable::setElementPrefix(const RVXString& prefix)
{
    _defaultPrefix = prefix;
}

// The buffer in front of the attached stream, with the two text filters
// chained into it: markup goes through UTF-8 encoding only, names and values
// through XML escaping first.
class RVXXMLSerializer::_XMLOutputStream : public RVXCore::RVXBufferOutputStream {
public:
    static constexpr size_t kBufferSize = 16384;

    // The filters are built without a target and then chained: _xml into _utf8, _utf8 into this
    // buffer, and the buffer into the attached stream.
    explicit _XMLOutputStream(RVXCore::RVXOutputStream& target)
        : RVXCore::RVXBufferOutputStream(&target, false, kBufferSize), _xml(nullptr, false, true), _utf8(nullptr, false)
    {
        _utf8.attach(this, false);
        _xml.attach(&_utf8, false);
    }

    void markup(const char16_t* text, size_t units)
    {
        // Units are UTF-16 code units, so the byte count is units * 2; zero units writes nothing.
        if (units) _utf8.write(text, units * sizeof(char16_t));
    }

    // Escapes TEXT for an attribute value. Tab, line feed and carriage return
    // become character references, since a reader would otherwise normalise
    // them to blanks; characters that XML 1.0 forbids (other controls, lone
    // surrogates, U+FFFE, U+FFFF) become U+FFFD.
    void escaped(const char16_t* text, size_t units)
    {
        std::u16string clean;
        clean.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            char16_t c = text[i];
            const char16_t* reference = nullptr;
            if (c == u'\t') reference = u"&#9;";
            else if (c == u'\n') reference = u"&#10;";
            else if (c == u'\r') reference = u"&#13;";
            // Pending text is flushed first to keep the order. The reference goes out as markup so
            // that its '&' is not escaped a second time. Example: "a\tb" gives 'a', then "&#9;",
            // then 'b'.
            if (reference) {
                _flushClean(clean);
                markup(reference, std::char_traits<char16_t>::length(reference));
                continue;
            }
            // A high surrogate directly followed by a low one is a valid pair and is kept as it
            // is. A lone surrogate falls through and becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                clean += c;
                clean += text[++i];
                continue;
            }
            bool forbidden = c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
            clean += forbidden ? char16_t(0xFFFD) : c;
        }
        _flushClean(clean);
    }

private:
    // The XML filter reads wide text up to its terminator, so it is handed a
    // zero-terminated copy.
    void _flushClean(std::u16string& clean)
    {
        if (clean.empty()) return;
        _xml.write(clean.c_str(), clean.size() * sizeof(char16_t));
        clean.clear();
    }

    RVXCore::RVXXMLEncodingOutputStream _xml;
    RVXCore::RVXUTF8EncodingOutputStream _utf8;
};

namespace {

// Code units, not characters: a surrogate pair counts as 2.
size_t Units(const RVXString& s)
{
    return s.bytes() / sizeof(char16_t);
}

}  // namespace

RVXXMLSerializer::RVXXMLSerializer(RVXCore::RVXUUID& identifiers) : _identifiers(identifiers) {}

RVXXMLSerializer::~RVXXMLSerializer()
{
    delete _stream;
}

void RVXXMLSerializer::attach(RVXCore::RVXOutputStream& stream)
{
    // Any stream attached before is flushed and released first.
    detach();
    _stream = new (std::nothrow) _XMLOutputStream(stream);
    if (!_stream) RVX_THROW(RVXMemoryException, u"Failed to allocate buffered stream", "RVXToolkit::RVXXMLSerializer::attach");
}

void RVXXMLSerializer::detach()
{
    if (!_stream) return;
    // _stream is cleared and the wrapper freed even if flush throws, so the serializer is always
    // left detached.
    std::unique_ptr<_XMLOutputStream> stream(_stream);
    _stream = nullptr;
    stream->flush();
}

void RVXXMLSerializer::_markup(const char16_t* text)
{
    _stream->markup(text, std::char_traits<char16_t>::length(text));
}

void RVXXMLSerializer::startElement(const RVXString& name, const RVXString& prefix)
{
    if (!_stream) RVX_THROW(RVXUnexpectedException, u"No output stream attached", "RVXToolkit::RVXXMLSerializer::startElement");
    // A new child closes its parent's start tag. Example: start A, start B, end B, end A gives
    // "<A><B/></A>".
    if (_startTagOpen) _markup(u">");
    RVXString full(prefix);
    full.append(name);
    _markup(u"<");
    _stream->escaped(full.chars(), Units(full));
    _elements.push_back(full);
    _childless = true;
    _startTagOpen = true;
}

void RVXXMLSerializer::addAttribute(const RVXString& name, const RVXString& value, const RVXString& prefix)
{
    if (!_stream) RVX_THROW(RVXUnexpectedException, u"No output stream attached", "RVXToolkit::RVXXMLSerializer::addAttribute");
    // An attribute with an empty value is left out entirely. Attributes are written wherever the
    // stream stands, so they must come right after startElement, before any child.
    if (value.bytes() == 0) return;
    _markup(u" ");
    _stream->escaped(prefix.chars(), Units(prefix));
    _stream->escaped(name.chars(), Units(name));
    _markup(u"=\"");
    _stream->escaped(value.chars(), Units(value));
    _markup(u"\"");
}

void RVXXMLSerializer::endElement()
{
    if (!_stream) RVX_THROW(RVXUnexpectedException, u"No output stream attached", "RVXToolkit::RVXXMLSerializer::endElement");
    if (_elements.empty()) RVX_THROW(RVXUnexpectedException, u"No element open", "RVXToolkit::RVXXMLSerializer::endElement");
    // An element with no child gets the short form "/>". After a child ends, _childless is false,
    // so its parent closes with "</name>".
    if (_childless) {
        _markup(u"/>");
    } else {
        _markup(u"</");
        const RVXString& top = _elements.back();
        _stream->escaped(top.chars(), Units(top));
        _markup(u">");
    }
    _elements.pop_back();
    _childless = false;
    _startTagOpen = false;
}

RVXString RVXXMLSerializer::nextUUID(bool squashed)
{
    // Draws from the RVXUUID given at construction, which is held by reference and so shared with
    // its owner.
    return _identifiers.next(squashed);
}

}  // namespace RVXToolkit
