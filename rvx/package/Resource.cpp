/*
 * Resource types read their attributes from descriptor XML and write them back as manifest or
 * descriptor entries. The base resource holds text attributes, a size and an optional attached
 * stream. The graphic resource adds placement; the image and font resources add their own fields.
 * In descriptor mode, each derived writer opens its own element and calls its base with
 * AttributesOnly, so the base adds only attributes to that element. The derived writer then adds
 * its own attributes and properties and closes the element. Parsing likewise runs the base first,
 * and each level reads only its own names.
 */
#include "rvx/package/Resource.h"

#include <cstdlib>
#include <limits>

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXMIME.h"
#include "rvx/package/reader/PackageReader.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Keyword values of the descriptor: the last entry is what any value
// without a keyword of its own is written as.
struct Keyword {
    int32_t value;
    const char* name;
};

// A value missing from a table is written as its last entry. Orientation 7 becomes "decoupled" and
// privilege 0 becomes "noEmbedding".
const Keyword kOrientations[] = {{1, "alwaysInSync"}, {2, "alwaysDifferent"}, {3, "decoupled"}};
const Keyword kPrivileges[] = {{1, "previewPrint"}, {2, "editable"}, {3, "installable"}, {4, "noEmbedding"}};
const Keyword kCharacterCodes[] = {{1, "unicode"}, {2, "symbol"}, {3, "glyphIdx"}};

template <size_t N>
RVXString KeywordText(const Keyword (&table)[N], int32_t value)
{
    for (const Keyword& k : table) {
        if (k.value == value) return RVXString(k.name);
    }
    return RVXString(table[N - 1].name);
}

// Sets VALUE from NAME when the table knows it; otherwise leaves it.
template <size_t N>
void KeywordValue(const Keyword (&table)[N], const char* name, int32_t& value)
{
    // Every entry is checked; an unknown name leaves VALUE as it was.
    for (const Keyword& k : table) {
        if (StringsEqual(k.name, name)) value = k.value;
    }
}

// Used so that arrays that are all zero are left out of the output.
bool AnyNonZero(const double* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (values[i] != 0) return true;
    }
    return false;
}

void AddNumbers(RVXXMLSerializer& serializer, const char16_t* name, const double* values, size_t count)
{
    if (AnyNonZero(values, count)) serializer.addAttribute(name, FormatDoubles(values, count));
}

void AddInteger(RVXXMLSerializer& serializer, const char16_t* name, int32_t value)
{
    // A zero value is not written, so reading the XML back leaves the field at its default.
    if (value != 0) serializer.addAttribute(name, FormatText("%d", int(value)));
}

void Copy(double* to, const double* from, size_t count)
{
    // A null source leaves the destination array untouched.
    if (from) {
        for (size_t i = 0; i < count; ++i) to[i] = from[i];
    }
}

void RequireAttributes(const char** attributes)
{
    // Derived parsers reach this through the base parser, so the message always names RVXResource.
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXResource::parseAttributeList");
}

}  // namespace

RVXResource::RVXResource() = default;

RVXResource::RVXResource(RVXPackageReader* packageSource) : _packageSource(packageSource) {}

RVXResource::RVXResource(const RVXString& title, const RVXString& role, const RVXString& mime, const RVXString& href)
    : _title(title), _role(role), _mime(mime), _href(href)
{
}

RVXResource::~RVXResource()
{
    // Owners are told before the owned stream is deleted.
    _notifyOwnersOfDeletion();
    delete _stream;
}

void RVXResource::parseAttributeList(const char** attributes)
{
    RequireAttributes(attributes);
    // Seven names but six string fields: index 6 ("size") is parsed as a number.
    static const char* const kNames[] = {"role", "href", "mime", "title", "objectId", "parentObjectId", "size"};
    RVXString* fields[] = {&_role, &_href, &_mime, &_title, &_objectId, &_parentObjectId};
    ForEachAttribute(attributes, kNames, 7, kAllPrefixes, [&](size_t i, const char* value) {
        if (i < 6) fields[i]->assign(value);
        else _size = ParseInt(value);
    });
}

RVXCore::RVXInputStream* RVXResource::getInputStream(bool shared)
{
    // An attached stream is handed over only once. Later calls extract from the package by _href,
    // or return null when there is no reader.
    RVXCore::RVXInputStream* stream = _stream;
    _stream = nullptr;
    if (!stream && _packageSource) stream = _packageSource->extractResource(_href, shared);
    return stream;
}

void RVXResource::attachInputStream(RVXCore::RVXInputStream* stream, int32_t size)
{
    // Reattaching the same stream must not delete it.
    if (stream != _stream) delete _stream;
    _stream = stream;
    // Only a size of 0 is measured from the stream; any other value is stored as given. A stream
    // reporting 3 GiB throws after it has already been attached.
    if (size == 0 && stream) {
        size_t available = stream->available();
        if (available > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            RVX_THROW(RVXOverflowException, u"Resource size exceeds 2 GiB", "RVXToolkit::RVXResource::attachInputStream");
        }
        size = static_cast<int32_t>(available);
    }
    _size = size;
}

void RVXResource::setPackagePath(const RVXString& section, const RVXString& identifier)
{
    // An object id that is already set wins over the identifier.
    if (_objectId.bytes() == 0) _objectId = identifier;
    RVXString path(section);
    path.append(u"\\");
    path.append(identifier);
    // Section "S1" and identifier "R7" give "S1\R7", followed by "." and the extension when
    // GetExtension returns one for the mime type.
    const char16_t* extension = _mime.bytes() ? RVXCore::RVXMIME::GetExtension(_mime.chars()) : nullptr;
    if (extension) {
        path.append(u".");
        path.append(extension);
    }
    _packagePath = path;
}

void RVXResource::setParent(const RVXResource* parent)
{
    // Copies the parent's id at this moment; a later change to the parent is not seen. Null clears
    // the id.
    _parentObjectId = parent ? parent->_objectId : RVXString();
}

void RVXResource::_writeBaseAttributes(RVXXMLSerializer& serializer) const
{
    serializer.addAttribute(u"role", _role);
    serializer.addAttribute(u"mime", _mime);
    // The package path, once set, replaces the href that was read.
    serializer.addAttribute(u"href", _packagePath.bytes() ? _packagePath : _href);
    serializer.addAttribute(u"title", _title);
    AddInteger(serializer, u"size", _size);
    serializer.addAttribute(u"objectId", _objectId);
    serializer.addAttribute(u"parentObjectId", _parentObjectId);
}

void RVXResource::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Manifest mode is checked first and takes priority over descriptor mode. The manifest entry
    // has a fixed "rvx:" prefix and only three attributes.
    if (flags & ManifestMode) {
        serializer.startElement(u"Resource", u"rvx:");
        serializer.addAttribute(u"role", _role);
        serializer.addAttribute(u"mime", _mime);
        serializer.addAttribute(u"href", _packagePath.bytes() ? _packagePath : _href);
        serializer.endElement();
        return;
    }
    // The descriptor resource itself is never listed in a descriptor.
    if (!(flags & DescriptorMode) || TextEquals(_role, RVXRole::Descriptor)) return;
    bool attributesOnly = (flags & AttributesOnly) != 0;
    if (!attributesOnly) serializer.startElement(u"Resource", _descriptorPrefix(flags));
    _writeBaseAttributes(serializer);
    if (attributesOnly) return;
    // The object definition roles write their properties inside their own document, so they are
    // skipped here.
    if (!TextEquals(_role, RVXRole::ObjectDefinition) && !TextEquals(_role, RVXRole::MarkupObjectDefinition)) {
        propertySerializer().serializeXML(serializer, flags);
    }
    serializer.endElement();
}

RVXGraphicResource::RVXGraphicResource() = default;

RVXGraphicResource::RVXGraphicResource(RVXPackageReader* packageSource) : RVXResource(packageSource) {}

RVXGraphicResource::RVXGraphicResource(const RVXString& title, const RVXString& role, const RVXString& mime,
                                       const RVXString& author, const RVXString& description,
                                       const RVXString& creationTime, const RVXString& modificationTime)
    : RVXResource(title, role, mime, RVXString()),
      _author(author),
      _description(description),
      _creationTime(creationTime),
      _modificationTime(modificationTime)
{
}

void RVXGraphicResource::setGraphicAttributes(const double* transform, const double* extents, const double* clip,
                                              bool show, int32_t zOrder, int32_t effectiveResolution,
                                              int32_t orientation)
{
    // A null array leaves the current values in place.
    Copy(_transform, transform, 16);
    Copy(_extents, extents, 4);
    Copy(_clip, clip, 4);
    _show = show;
    _zOrder = zOrder;
    _effectiveResolution = effectiveResolution;
    _orientation = orientation;
}

void RVXGraphicResource::parseAttributeList(const char** attributes)
{
    RVXResource::parseAttributeList(attributes);
    static const char* const kNames[] = {"show",   "zOrder",      "effectiveResolution", "clip",
                                         "extents", "transform",  "orientation",         "author",
                                         "description", "creationTime", "modificationTime"};
    RVXString* strings[] = {&_author, &_description, &_creationTime, &_modificationTime};
    ForEachAttribute(attributes, kNames, 11, kAllPrefixes, [&](size_t i, const char* value) {
        switch (i) {
        case 0: _show = ParseFlag(value); break;
        case 1: _zOrder = ParseInt(value); break;
        case 2: _effectiveResolution = ParseInt(value); break;
        case 3: ParseNumberList(value, _clip, 4); break;
        case 4: ParseNumberList(value, _extents, 4); break;
        case 5: ParseNumberList(value, _transform, 16); break;
        case 6: KeywordValue(kOrientations, value, _orientation); break;
        // Indexes 7 to 10 map onto the four string fields in order.
        default: strings[i - 7]->assign(value); break;
        }
    });
}

void RVXGraphicResource::_writeGraphicAttributes(RVXXMLSerializer& serializer) const
{
    serializer.addAttribute(u"author", _author);
    serializer.addAttribute(u"description", _description);
    serializer.addAttribute(u"creationTime", _creationTime);
    serializer.addAttribute(u"modificationTime", _modificationTime);
    // An orientation of 0 is omitted and show is written only when false. The transform is written
    // even when it is all zeros.
    if (_orientation != 0) serializer.addAttribute(u"orientation", KeywordText(kOrientations, _orientation));
    if (!_show) serializer.addAttribute(u"show", u"false");
    AddInteger(serializer, u"zOrder", _zOrder);
    AddNumbers(serializer, u"clip", _clip, 4);
    AddNumbers(serializer, u"extents", _extents, 4);
    serializer.addAttribute(u"transform", FormatDoubles(_transform, 16));
    AddInteger(serializer, u"effectiveResolution", _effectiveResolution);
}

void RVXGraphicResource::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    if (!(flags & DescriptorMode)) {
        RVXResource::serializeXML(serializer, flags);
        return;
    }
    bool attributesOnly = (flags & AttributesOnly) != 0;
    if (!attributesOnly) serializer.startElement(u"GraphicResource", _descriptorPrefix(flags));
    // AttributesOnly makes the base add only its attributes to the element just opened.
    RVXResource::serializeXML(serializer, flags | AttributesOnly);
    _writeGraphicAttributes(serializer);
    // When the caller passed AttributesOnly, as the image writer does, the caller owns the element
    // and closes it.
    if (attributesOnly) return;
    propertySerializer().serializeXML(serializer, flags);
    serializer.endElement();
}

RVXImageResource::RVXImageResource() = default;

RVXImageResource::RVXImageResource(RVXPackageReader* packageSource) : RVXGraphicResource(packageSource) {}

RVXImageResource::RVXImageResource(const RVXString& title, const RVXString& role, const RVXString& mime,
                                   const RVXString& author, const RVXString& description,
                                   const RVXString& creationTime, const RVXString& modificationTime)
    : RVXGraphicResource(title, role, mime, author, description, creationTime, modificationTime)
{
}

void RVXImageResource::setImageAttributes(uint8_t colorDepth, bool invertColors, bool scanned,
                                          int32_t scannedResolution, const double* originalExtents)
{
    _colorDepth = colorDepth;
    _invertColors = invertColors;
    _scanned = scanned;
    _scannedResolution = scannedResolution;
    Copy(_originalExtents, originalExtents, 4);
}

void RVXImageResource::parseAttributeList(const char** attributes)
{
    RVXGraphicResource::parseAttributeList(attributes);
    static const char* const kNames[] = {"scanned", "invertColors", "scannedResolution", "originalExtents", "colorDepth"};
    ForEachAttribute(attributes, kNames, 5, kAllPrefixes, [&](size_t i, const char* value) {
        switch (i) {
        case 0: _scanned = ParseFlag(value); break;
        case 1: _invertColors = ParseFlag(value); break;
        case 2: _scannedResolution = ParseInt(value); break;
        case 3: ParseNumberList(value, _originalExtents, 4); break;
        // Only the low 8 bits are kept, so 257 becomes 1.
        default: _colorDepth = static_cast<uint8_t>(ParseInt(value) & 0xFF); break;
        }
    });
}

void RVXImageResource::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    if (!(flags & DescriptorMode)) {
        RVXGraphicResource::serializeXML(serializer, flags);
        return;
    }
    // The element is always opened here; the graphic and base levels below add attributes only.
    serializer.startElement(u"ImageResource", _descriptorPrefix(flags));
    RVXGraphicResource::serializeXML(serializer, flags | AttributesOnly);
    if (_scanned) serializer.addAttribute(u"scanned", u"true");
    if (_invertColors) serializer.addAttribute(u"invertColors", u"true");
    // Resolutions of 0 and below are left out, as is a color depth of 0 by AddInteger.
    if (_scannedResolution > 0) AddInteger(serializer, u"scannedResolution", _scannedResolution);
    AddInteger(serializer, u"colorDepth", _colorDepth);
    AddNumbers(serializer, u"originalExtents", _originalExtents, 4);
    propertySerializer().serializeXML(serializer, flags | AttributesOnly);
    serializer.endElement();
}

RVXFontResource::RVXFontResource() = default;

RVXFontResource::RVXFontResource(RVXPackageReader* packageSource) : RVXResource(packageSource) {}

RVXFontResource::RVXFontResource(int32_t request, int32_t privilege, int32_t characterCode,
                                 const RVXString& canonicalName, const RVXString& logfontName)
    : RVXResource(RVXString(), RVXRole::Font, u"application/x-font", RVXString()),
      _request(request),
      _privilege(privilege),
      _characterCode(characterCode),
      _logfontName(logfontName),
      _canonicalName(canonicalName)
{
}

void RVXFontResource::parseAttributeList(const char** attributes)
{
    RVXResource::parseAttributeList(attributes);
    static const char* const kNames[] = {"canonicalName", "logfontName", "request", "privilege", "characterCode"};
    ForEachAttribute(attributes, kNames, 5, kAllPrefixes, [&](size_t i, const char* value) {
        switch (i) {
        case 0: _canonicalName.assign(value); break;
        case 1: _logfontName.assign(value); break;
        case 2: _request = ParseInt(value); break;
        case 3: KeywordValue(kPrivileges, value, _privilege); break;
        default: KeywordValue(kCharacterCodes, value, _characterCode); break;
        }
    });
}

void RVXFontResource::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    if (!(flags & DescriptorMode)) {
        RVXResource::serializeXML(serializer, flags);
        return;
    }
    serializer.startElement(u"FontResource", _descriptorPrefix(flags));
    RVXResource::serializeXML(serializer, flags | AttributesOnly);
    // Unlike the other numbers, request is written even when it is 0. An unknown privilege or
    // character code is written as the table's last keyword.
    serializer.addAttribute(u"request", FormatText("%d", int(_request)));
    serializer.addAttribute(u"privilege", KeywordText(kPrivileges, _privilege));
    serializer.addAttribute(u"characterCode", KeywordText(kCharacterCodes, _characterCode));
    serializer.addAttribute(u"logfontName", _logfontName);
    serializer.addAttribute(u"canonicalName", _canonicalName);
    propertySerializer().serializeXML(serializer, flags | AttributesOnly);
    serializer.endElement();
}

}  // namespace RVXToolkit
