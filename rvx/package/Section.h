#pragma once

#include <cstdint>

#include "rvx/package/ResourceContainer.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXOwner.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPackageReader;

// Section types and the document interfaces a viewer needs for them.
namespace RVXSectionType {
inline constexpr const char16_t* ESheet = u"com.norvalen.rvx.eSheet";
inline constexpr const char16_t* EBody = u"com.norvalen.rvx.eBody";
inline constexpr const char16_t* ESheetGlobal = u"com.norvalen.rvx.eSheetGlobal";
inline constexpr const char16_t* EBodyGlobal = u"com.norvalen.rvx.eBodyGlobal";
}  // namespace RVXSectionType

namespace RVXInterfaceId {
inline constexpr const char16_t* ESheet = u"715941D4-1AC2-4545-8185-BC40E053B551";
inline constexpr const char16_t* EBody = u"75E513A9-6C41-4C91-BAA6-81E593FAAC10";
// The viewer page both document interfaces point to.
inline constexpr const char16_t* ViewerHref = u"http://www.norvalen.com/rvx/viewer/";
}  // namespace RVXInterfaceId

// A document interface that a viewer needs to show a kind of section.
class RVXInterface : public RVXXMLBuildable, public RVXXMLSerializable {
public:
    RVXInterface();
    RVXInterface(const RVXCore::RVXString& name, const RVXCore::RVXString& href, const RVXCore::RVXString& objectId);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& name() const { return _name; }
    const RVXCore::RVXString& href() const { return _href; }
    const RVXCore::RVXString& objectId() const { return _objectId; }

private:
    RVXCore::RVXString _name;
    RVXCore::RVXString _href;
    RVXCore::RVXString _objectId;
};

// One document of a package: its manifest entry, the common part of its
// descriptor, its properties and its resources.
class RVXSection : public RVXXMLBuildable,
                   public RVXXMLSerializable,
                   public RVXCore::RVXOwnable,
                   public RVXResourceContainer,
                   public RVXPropertyContainer {
public:
    // For reading: named by the manifest.
    RVXSection(const RVXCore::RVXString& type, const RVXCore::RVXString& name, const RVXCore::RVXString& title,
               RVXPackageReader* packageSource);
    // For writing: the package writer names it; SOURCE is copied when given.
    RVXSection(const RVXCore::RVXString& type, const RVXCore::RVXString& title, const RVXCore::RVXString& objectId,
               double version, double plotOrder, const RVXSource* source);
    ~RVXSection() override;

    void parseAttributeList(const char** attributes) override;
    // The name becomes the type, "_" and TEXT.
    virtual void composeName(const RVXCore::RVXString& text);
    // The interface a viewer needs, new and owned by the caller; none here.
    virtual RVXInterface* buildInterface();
    virtual void setPlotOrder(double plotOrder);

    // The manifest entry (Section with Source and Toc). A plain section has
    // no descriptor element of its own, so descriptor mode is refused.
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    void setSource(const RVXSource& source) { _source = source; }
    const RVXCore::RVXString& type() const { return _type; }
    const RVXCore::RVXString& name() const { return _name; }
    const RVXCore::RVXString& title() const { return _title; }
    const RVXCore::RVXString& objectId() const { return _objectId; }
    double version() const { return _version; }
    double plotOrder() const { return _plotOrder; }
    const RVXSource& source() const { return _source; }
    RVXPackageReader* packageSource() const { return _packageSource; }
    void setTitle(const RVXCore::RVXString& title) { _title = title; }
    void setObjectId(const RVXCore::RVXString& objectId) { _objectId = objectId; }
    void setVersion(double version) { _version = version; }

protected:
    // What every descriptor holds inside its root element: the properties,
    // then the Resources element.
    void _serializeContent(RVXXMLSerializer& serializer, unsigned flags);
    // The version as descriptors print it ("%#0.2g": 1.2, 1.0).
    RVXCore::RVXString _versionText() const;
    // Opens the descriptor's root element NAME with its namespace, version
    // and the attributes of the kind; returns the adjusted flags.
    unsigned _startDescriptor(RVXXMLSerializer& serializer, unsigned flags, const char16_t* element,
                              bool eSheet) const;

private:
    RVXCore::RVXString _type;
    RVXCore::RVXString _name;
    RVXCore::RVXString _title;
    RVXCore::RVXString _objectId;
    double _version = 0;
    double _plotOrder = -1.0;
    RVXSource _source;
    RVXPackageReader* _packageSource = nullptr;
};

// A section kind that callers derive; the writer asks it whether to name it
// and whether to give it a plot order and a descriptor.
class RVXCustomSection : public RVXSection {
public:
    struct Behavior {
        bool name = true;
        bool descriptor = true;
    };

    using RVXSection::RVXSection;
    virtual Behavior getBehavior() const = 0;
};

// A drawing sheet.
class RVXESheetSection : public RVXSection {
public:
    // COLOR is 0xRRGGBB (0xFFFFFF: none); PAPER is copied when given.
    RVXESheetSection(const RVXCore::RVXString& title, const RVXCore::RVXString& objectId, double plotOrder,
                     const RVXSource* source, uint32_t color, const RVXPaper* paper);
    RVXESheetSection(const RVXCore::RVXString& name, const RVXCore::RVXString& title, RVXPackageReader* packageSource);
    ~RVXESheetSection() override;

    RVXInterface* buildInterface() override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXPaper* paper() const { return _paper; }
    uint32_t color() const { return _color; }

private:
    RVXPaper* _paper = nullptr;
    uint32_t _color = 0;
};

// A 3D model.
class RVXEBodySection : public RVXSection {
public:
    RVXEBodySection(const RVXCore::RVXString& title, const RVXCore::RVXString& objectId, double plotOrder,
                    const RVXSource* source, const RVXUnits* units);
    RVXEBodySection(const RVXCore::RVXString& name, const RVXCore::RVXString& title, RVXPackageReader* packageSource);
    ~RVXEBodySection() override;

    RVXInterface* buildInterface() override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXUnits* units() const { return _units; }

private:
    RVXUnits* _units = nullptr;
};

}  // namespace RVXToolkit
