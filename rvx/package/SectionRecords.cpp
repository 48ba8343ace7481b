/*
 * Holds the three records a section carries: where its content came from, the paper of a sheet,
 * and the units of a model. Each record fills itself from one element's attribute list through
 * parseAttributeList, and writes that element back through serializeXML. The copy constructors and
 * assignments copy only the data fields; the buildable and serializable bases are constructed
 * fresh.
 */
#include "rvx/package/SectionRecords.h"

#include <cstdlib>

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXSource::RVXSource() = default;

RVXSource::RVXSource(const RVXString& href, const RVXString& provider, const RVXString& objectId)
    : _href(href), _provider(provider), _objectId(objectId)
{
}

RVXSource::RVXSource(const RVXSource& other)
    : RVXXMLBuildable(), RVXXMLSerializable(), _href(other._href), _provider(other._provider), _objectId(other._objectId)
{
}

RVXSource& RVXSource::operator=(const RVXSource& other)
{
    _href = other._href;
    _provider = other._provider;
    _objectId = other._objectId;
    return *this;
}

void RVXSource::parseAttributeList(const char** attributes)
{
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXSource::parseAttributeList");
    static const char* const kNames[] = {"href", "provider", "objectId"};
    // Kept in the same order as kNames, so the index passed to the callback picks the field for
    // that attribute name.
    RVXString* fields[] = {&_href, &_provider, &_objectId};
    ForEachAttribute(attributes, kNames, 3, kAllPrefixes, [&](size_t i, const char* value) { fields[i]->assign(value); });
}

void RVXSource::serializeXML(RVXXMLSerializer& serializer, unsigned)
{
    serializer.startElement(u"Source", u"rvx:");
    serializer.addAttribute(u"provider", _provider);
    serializer.addAttribute(u"href", _href);
    serializer.addAttribute(u"objectId", _objectId);
    serializer.endElement();
}

RVXPaper::RVXPaper() = default;

// Without CLIP the clip stays all zeros, which serializeXML reads as no clip and leaves out.
RVXPaper::RVXPaper(double width, double height, int units, uint32_t color, const double* clip, bool show)
    : _show(show), _width(width), _height(height), _color(color), _units(units)
{
    if (clip) {
        for (int i = 0; i < 4; ++i) _clip[i] = clip[i];
    }
}

RVXPaper::RVXPaper(const RVXPaper& other) : RVXXMLBuildable(), RVXXMLSerializable()
{
    *this = other;
}

RVXPaper& RVXPaper::operator=(const RVXPaper& other)
{
    _show = other._show;
    _width = other._width;
    _height = other._height;
    _color = other._color;
    for (int i = 0; i < 4; ++i) _clip[i] = other._clip[i];
    _units = other._units;
    return *this;
}

void RVXPaper::parseAttributeList(const char** attributes)
{
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXPaper::parseAttributeList");
    static const char* const kNames[] = {"show", "units", "width", "height", "color", "clip"};
    ForEachAttribute(attributes, kNames, 6, kPrefixRvx | kPrefixCommon | kPrefixSheet, [&](size_t i, const char* value) {
        switch (i) {
        case 0:
            // A false flag never clears _show, so only a true value changes it.
            if (ParseFlag(value)) _show = true;
            break;
        case 1:
            // Only the first letter counts: "inch" gives 1 and "MM" gives 0. Any other value keeps
            // the current units, which start at 2.
            if (value[0] == 'I' || value[0] == 'i') _units = 1;
            else if (value[0] == 'M' || value[0] == 'm') _units = 0;
            break;
        case 2:
            _width = RVXString::StringToDouble(value);
            break;
        case 3:
            _height = RVXString::StringToDouble(value);
            break;
        case 4:
            _color = ParseColor(value);
            break;
        case 5:
            ParseNumberList(value, _clip, 4);
            break;
        }
    });
}

void RVXPaper::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // The prefix is added only in descriptor mode; otherwise the element is written with an empty
    // prefix.
    serializer.startElement(u"Paper", (flags & DescriptorMode) ? elementPrefix(flags) : RVXString());
    // Any nonzero units, including the default 2, is written as "in".
    serializer.addAttribute(u"units", _units == 0 ? u"mm" : u"in");
    serializer.addAttribute(u"width", FormatText("%.17g", _width));
    serializer.addAttribute(u"height", FormatText("%.17g", _height));
    if (_color != kNoColor) {
        // Written as decimal red, green and blue, so 0x336699 becomes "51 102 153".
        serializer.addAttribute(u"color",
                                FormatText("%d %d %d", int(_color >> 16 & 0xFF), int(_color >> 8 & 0xFF), int(_color & 0xFF)));
    }
    // If all four clip values are zero, no clip attribute is written, which matches a paper built
    // without a clip.
    if (_clip[0] != 0 || _clip[1] != 0 || _clip[2] != 0 || _clip[3] != 0) {
        serializer.addAttribute(u"clip", FormatDoubles(_clip, 4));
    }
    serializer.endElement();
}

RVXUnits::RVXUnits() = default;

RVXUnits::RVXUnits(unsigned kind)
{
    static const char16_t* const kLabels[] = {u"mm", u"cm", u"m", u"in", u"ft"};
    // A kind of 5 or more leaves _type empty.
    if (kind < 5) _type = kLabels[kind];
}

RVXUnits::RVXUnits(const RVXUnits& other) : RVXXMLBuildable(), RVXXMLSerializable(), _type(other._type) {}

RVXUnits& RVXUnits::operator=(const RVXUnits& other)
{
    _type = other._type;
    return *this;
}

void RVXUnits::parseAttributeList(const char** attributes)
{
    static const char* const kNames[] = {"type"};
    ForEachAttribute(attributes, kNames, 1, kAllPrefixes, [&](size_t, const char* value) { _type.assign(value); });
}

void RVXUnits::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Unlike Paper, the prefix from elementPrefix is used whatever the flags.
    serializer.startElement(u"Units", elementPrefix(flags));
    serializer.addAttribute(u"type", _type);
    serializer.endElement();
}

}  // namespace RVXToolkit
