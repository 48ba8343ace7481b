/*
 * Models the sections of a package and the viewer interface record that a section kind can offer.
 * A plain section writes only its manifest entry, with its source and the table of contents from
 * its resource container, and refuses descriptor mode. The eSheet and eBody kinds override
 * serializeXML to write their own descriptor root (Page or Space) and hand every other mode back
 * to the base. Each descriptor writer calls _startDescriptor, which picks the namespace and writes
 * the version, then writes its own attributes, then calls _serializeContent for properties and
 * resources, then closes the root. The section's name is copied into the container before any
 * resource is written, because it prefixes each archive entry path.
 */
#include "rvx/package/Section.h"

#include <new>

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// The viewer interface a section kind offers; FUNCTION names the caller.
RVXInterface* NewViewerInterface(const char16_t* name, const char16_t* objectId, const char* function)
{
    // Unlike the nothrow lookups in the container, this never returns null: a failed allocation
    // throws, naming FUNCTION. The caller owns the result.
    RVXInterface* made = new (std::nothrow) RVXInterface(name, RVXInterfaceId::ViewerHref, objectId);
    if (!made) RVX_THROW(RVXMemoryException, u"Failed to allocate interface", function);
    return made;
}

}  // namespace

RVXInterface::RVXInterface() = default;

RVXInterface::RVXInterface(const RVXString& name, const RVXString& href, const RVXString& objectId)
    : _name(name), _href(href), _objectId(objectId)
{
}

void RVXInterface::parseAttributeList(const char** attributes)
{
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXInterface::parseAttributeList");
    static const char* const kNames[] = {"name", "href", "objectId"};
    RVXString* fields[] = {&_name, &_href, &_objectId};
    ForEachAttribute(attributes, kNames, 3, kPrefixRvx, [&](size_t i, const char* value) { fields[i]->assign(value); });
}

void RVXInterface::serializeXML(RVXXMLSerializer& serializer, unsigned)
{
    // Writes the attributes in a fixed order, objectId first; the flags are not used.
    serializer.startElement(u"Interface", u"rvx:");
    serializer.addAttribute(u"objectId", _objectId);
    serializer.addAttribute(u"name", _name);
    serializer.addAttribute(u"href", _href);
    serializer.endElement();
}

RVXSection::RVXSection(const RVXString& type, const RVXString& name, const RVXString& title,
                       RVXPackageReader* packageSource)
    : _type(type), _name(name), _title(title), _packageSource(packageSource)
{
}

// This constructor is for sections built to be written: the name is left empty here, and the
// source is copied only when one is given.
RVXSection::RVXSection(const RVXString& type, const RVXString& title, const RVXString& objectId, double version,
                       double plotOrder, const RVXSource* source)
    : _type(type), _title(title), _objectId(objectId), _version(version), _plotOrder(plotOrder)
{
    if (source) _source = *source;
}

RVXSection::~RVXSection()
{
    _notifyOwnersOfDeletion();
}

void RVXSection::parseAttributeList(const char** attributes)
{
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXSection::parseAttributeList");
    static const char* const kNames[] = {"name", "type", "title"};
    RVXString* fields[] = {&_name, &_type, &_title};
    ForEachAttribute(attributes, kNames, 3, kPrefixRvx, [&](size_t i, const char* value) { fields[i]->assign(value); });
}

void RVXSection::composeName(const RVXString& text)
{
    // Example: type T and text abc give the name T_abc; any earlier name is replaced.
    RVXString name(_type);
    name.append(u"_");
    name.append(text);
    _name = name;
}

RVXInterface* RVXSection::buildInterface()
{
    // A plain section offers no viewer interface; the eSheet and eBody kinds override this.
    return nullptr;
}

void RVXSection::setPlotOrder(double plotOrder)
{
    _plotOrder = plotOrder;
}

void RVXSection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Set before the resources are written, since their archive paths are built from the container
    // name.
    setContainerName(_name);
    if (flags & ManifestMode) {
        serializer.startElement(u"Section", u"rvx:");
        serializer.addAttribute(u"type", _type);
        serializer.addAttribute(u"name", _name);
        serializer.addAttribute(u"title", _title);
        _source.serializeXML(serializer, flags);
        resourceSerializer().serializeXML(serializer, flags);
        serializer.endElement();
    } else if (flags & DescriptorMode) {
        // Its content alone would be a document without a root element.
        RVX_THROW(RVXUnexpectedException, u"This kind of section cannot write a descriptor", "RVXToolkit::RVXSection::serializeXML");
    }
}

void RVXSection::_serializeContent(RVXXMLSerializer& serializer, unsigned flags)
{
    // Repeated here because the descriptor writers reach this without going through
    // RVXSection::serializeXML.
    setContainerName(_name);
    propertySerializer().serializeXML(serializer, flags);
    resourceSerializer().serializeXML(serializer, flags);
}

RVXString RVXSection::_versionText() const
{
    // Two significant digits, and # keeps the point and trailing zero: 1.0 gives 1.0, and the
    // eSheet version 1.2f, whose double value lies slightly above 1.2, still gives 1.2.
    return FormatText("%#0.2g", _version);
}

unsigned RVXSection::_startDescriptor(RVXXMLSerializer& serializer, unsigned flags, const char16_t* element,
                                      bool eSheet) const
{
    // Clears the other kind's namespace bit and sets this one, so the prefix chosen here and by
    // every child writer matches the kind; callers must pass on the returned flags.
    flags &= ~unsigned(eSheet ? eBodyNamespace : eSheetNamespace);
    flags |= eSheet ? eSheetNamespace : eBodyNamespace;
    serializer.startElement(element, elementPrefix(flags));
    RVXString version = _versionText();
    // With version 1.2 this declares the eSheet namespace under the xmlns prefix with the value
    // RVX-eSheet:1.2, then writes version 1.2.
    RVXString space(eSheet ? u"RVX-eSheet:" : u"RVX-eBody:");
    space.append(version);
    serializer.addAttribute(eSheet ? u"eSheet" : u"eBody", space, u"xmlns:");
    serializer.addAttribute(u"version", version);
    return flags;
}

RVXESheetSection::RVXESheetSection(const RVXString& title, const RVXString& objectId, double plotOrder,
                                   const RVXSource* source, uint32_t color, const RVXPaper* paper)
    : RVXDescribedSection(nullptr, RVXSectionType::ESheet, title, objectId, static_cast<double>(1.2f), plotOrder, source),
      _color(color)
{
    // The paper is copied, so the caller keeps its own; the copy is owned here and deleted in the
    // destructor.
    if (paper) _paper = new RVXPaper(*paper);
}

RVXESheetSection::RVXESheetSection(const RVXString& name, const RVXString& title, RVXPackageReader* packageSource)
    : RVXDescribedSection(packageSource, RVXSectionType::ESheet, name, title, packageSource)
{
}

RVXESheetSection::~RVXESheetSection()
{
    delete _paper;
}

RVXInterface* RVXESheetSection::buildInterface()
{
    return NewViewerInterface(u"eSheet", RVXInterfaceId::ESheet, "RVXToolkit::RVXESheetSection::buildInterface");
}

void RVXESheetSection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Only descriptor mode is handled here; manifest mode and any other flags go to the base,
    // which writes the Section entry.
    if (!(flags & DescriptorMode)) {
        RVXSection::serializeXML(serializer, flags);
        return;
    }
    flags = _startDescriptor(serializer, flags, u"Page", true);
    serializer.addAttribute(u"objectId", objectId());
    serializer.addAttribute(u"name", title());
    // %.17g keeps enough digits for any double to read back as the same value.
    serializer.addAttribute(u"plotOrder", FormatText("%.17g", plotOrder()));
    // kNoColor leaves the attribute out. Otherwise the low 24 bits are split into red, green and
    // blue: 0xFF8000 is written as 255 128 0.
    if (_color != RVXPaper::kNoColor) {
        serializer.addAttribute(u"color",
                                FormatText("%d %d %d", int(_color >> 16 & 0xFF), int(_color >> 8 & 0xFF), int(_color & 0xFF)));
    }
    // The paper element comes inside Page, before the properties and resources.
    if (_paper) _paper->serializeXML(serializer, flags);
    _serializeContent(serializer, flags);
    serializer.endElement();
}

RVXEBodySection::RVXEBodySection(const RVXString& title, const RVXString& objectId, double plotOrder,
                                 const RVXSource* source, const RVXUnits* units)
    : RVXDescribedSection(nullptr, RVXSectionType::EBody, title, objectId, 1.0, plotOrder, source)
{
    // Copied and owned like the eSheet paper, and deleted in the destructor.
    if (units) _units = new RVXUnits(*units);
}

RVXEBodySection::RVXEBodySection(const RVXString& name, const RVXString& title, RVXPackageReader* packageSource)
    : RVXDescribedSection(packageSource, RVXSectionType::EBody, name, title, packageSource)
{
}

RVXEBodySection::~RVXEBodySection()
{
    delete _units;
}

RVXInterface* RVXEBodySection::buildInterface()
{
    return NewViewerInterface(u"eBody", RVXInterfaceId::EBody, "RVXToolkit::RVXEBodySection::buildInterface");
}

void RVXEBodySection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    if (!(flags & DescriptorMode)) {
        RVXSection::serializeXML(serializer, flags);
        return;
    }
    // Unlike Page, Space carries no objectId attribute, only the title as name and the plot order.
    flags = _startDescriptor(serializer, flags, u"Space", false);
    serializer.addAttribute(u"name", title());
    serializer.addAttribute(u"plotOrder", FormatText("%.17g", plotOrder()));
    if (_units) _units->serializeXML(serializer, flags);
    _serializeContent(serializer, flags);
    serializer.endElement();
}

}  // namespace RVXToolkit
