/*
 * Turns an element's expat-style attribute list into a newly allocated toolkit object, with one
 * virtual builder method per object kind. Every method goes through one Build template. It
 * allocates with nothrow new, throws RVXMemoryException when that yields null, lets the object
 * parse its own attributes, and only then hands ownership to the caller. Resource kinds are
 * constructed with the package reader; the rest use default or fixed constructor arguments.
 */
#include "rvx/package/reader/XMLElementBuilder.h"

#include <memory>
#include <new>

#include "rvx/package/Bookmark.h"
#include "rvx/package/DefinedObject.h"
#include "rvx/package/Resource.h"
#include "rvx/package/Section.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

namespace {

// Allocates with MAKE, fills from ATTRIBUTES and hands the object over; an
// object whose parse throws is freed before the exception goes on.
template <typename T, typename Make>
T* Build(const char** attributes, const char* function, Make make)
{
    std::unique_ptr<T> made(make());
    // Allocation uses nothrow new, so a failure shows up here as null and is turned into an
    // exception that names FUNCTION as the caller.
    if (!made) throw RVXCore::RVXMemoryException(u"Failed to allocate RVXXMLBuildable object", function, u"rvx/package/XML", __LINE__);
    made->parseAttributeList(attributes);
    // Ownership leaves the unique_ptr only after parsing has succeeded, so the caller never
    // receives a half-filled object.
    return made.release();
}

template <typename T>
T* Build(const char** attributes)
{
    // The generic overloads report "_build" as the failing function; only
    // buildDefinedObjectInstance passes its own name.
    return Build<T>(attributes, "_build", [] { return new (std::nothrow) T(); });
}

template <typename T>
T* BuildBound(const char** attributes, RVXPackageReader* reader)
{
    return Build<T>(attributes, "_build", [reader] { return new (std::nothrow) T(reader); });
}

}  // namespace

// Dependencies keep no attributes: every name/value pair is ignored, so buildDependency yields an
// object with nothing parsed into it.
void RVXDependency::parseAttributeList(const char**) {}

RVXResource* RVXXMLElementBuilder::buildResource(const char** attributes, RVXPackageReader* reader)
{
    // The reader is captured by the lambda and handed to the constructor, which binds the resource
    // to it before its attributes are parsed.
    return BuildBound<RVXResource>(attributes, reader);
}

RVXFontResource* RVXXMLElementBuilder::buildFontResource(const char** attributes, RVXPackageReader* reader)
{
    return BuildBound<RVXFontResource>(attributes, reader);
}

RVXImageResource* RVXXMLElementBuilder::buildImageResource(const char** attributes, RVXPackageReader* reader)
{
    return BuildBound<RVXImageResource>(attributes, reader);
}

RVXGraphicResource* RVXXMLElementBuilder::buildGraphicResource(const char** attributes, RVXPackageReader* reader)
{
    return BuildBound<RVXGraphicResource>(attributes, reader);
}

RVXBookmark* RVXXMLElementBuilder::buildBookmark(const char** attributes)
{
    return Build<RVXBookmark>(attributes);
}

RVXDefinedObject* RVXXMLElementBuilder::buildDefinedObject(const char** attributes)
{
    // A defined object needs a name at construction; it starts with an empty RVXString before its
    // attributes are parsed.
    return Build<RVXDefinedObject>(attributes, "_build",
                                   [] { return new (std::nothrow) RVXDefinedObject(RVXCore::RVXString()); });
}

RVXDefinedObjectInstance* RVXXMLElementBuilder::buildDefinedObjectInstance(const char** attributes, unsigned sequence)
{
    return Build<RVXDefinedObjectInstance>(attributes, "RVXToolkit::RVXXMLElementBuilder::buildDefinedObjectInstance",
                                           [sequence] {
                                               auto* made = new (std::nothrow) RVXDefinedObjectInstance();
                                               // The sequence is stored before parseAttributeList
                                               // runs, and only when allocation succeeded; a null
                                               // result falls through to Build's memory exception.
                                               if (made) made->setSequence(sequence);
                                               return made;
                                           });
}

RVXDependency* RVXXMLElementBuilder::buildDependency(const char** attributes)
{
    return Build<RVXDependency>(attributes);
}

RVXInterface* RVXXMLElementBuilder::buildInterface(const char** attributes)
{
    return Build<RVXInterface>(attributes);
}

RVXPaper* RVXXMLElementBuilder::buildPaper(const char** attributes)
{
    return Build<RVXPaper>(attributes);
}

RVXProperty* RVXXMLElementBuilder::buildProperty(const char** attributes)
{
    return Build<RVXProperty>(attributes);
}

RVXSource* RVXXMLElementBuilder::buildSource(const char** attributes)
{
    return Build<RVXSource>(attributes);
}

RVXUnits* RVXXMLElementBuilder::buildUnits(const char** attributes)
{
    return Build<RVXUnits>(attributes);
}

}  // namespace RVXToolkit
