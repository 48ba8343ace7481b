#pragma once

#include <cstdint>
#include <utility>

#include "rvx/package/ResourceContainer.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/SectionDescriptorReader.h"
#include "rvx/package/reader/XMLElementBuilder.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXOwner.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {
class RVXInputStream;
}

namespace RVXToolkit {

class RVXPackageReader;
class RVXObjectDefinition;
class RVXObjectDefinitionReader;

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
                   public RVXPropertyContainer,
                   public RVXXMLElementBuilder {
public:
    // Makes sections by type name for the package reader. The base makes
    // plain sections; each kind's factory makes its own class.
    class Factory {
    public:
        explicit Factory(const RVXCore::RVXString& type);
        Factory(const Factory&) = delete;
        Factory& operator=(const Factory&) = delete;
        virtual ~Factory();
        // A plain section of TYPE.
        virtual RVXSection* build(const RVXCore::RVXString& type, const RVXCore::RVXString& name,
                                  const RVXCore::RVXString& title, RVXPackageReader* reader);
        // A section of the factory's own type.
        virtual RVXSection* build(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                                  RVXPackageReader* reader);
        const RVXCore::RVXString& type() const { return _type; }

    private:
        RVXCore::RVXString _type;
    };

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

    // Reading. The stream form parses STREAM with READER; the resource form
    // parses RESOURCE's stream (the resource is never replaced while its
    // document is read); the reader form finds the "descriptor" resource,
    // parses it and returns it (a null reader means the section's own).
    virtual void readDescriptor(RVXSectionDescriptorReader* reader, RVXCore::RVXInputStream* stream);
    virtual void readDescriptor(RVXSectionDescriptorReader* reader, RVXResource* resource);
    virtual RVXResource* readDescriptor(RVXSectionDescriptorReader* reader);
    // Object definitions: one stream, one resource (which must have the
    // role "object definition"), every such resource in the order added
    // (null resource), or a new definition built from all of them.
    virtual void getObjectDefinition(RVXObjectDefinitionReader* reader, RVXCore::RVXInputStream* stream);
    virtual void getObjectDefinition(RVXObjectDefinitionReader* reader, RVXResource* resource);
    virtual RVXObjectDefinition* getObjectDefinition();

    // Resources built while this section's descriptor is read replace the
    // ones held under the same href.
    RVXResource* buildResource(const char** attributes, RVXPackageReader* reader) override;
    RVXFontResource* buildFontResource(const char** attributes, RVXPackageReader* reader) override;
    RVXImageResource* buildImageResource(const char** attributes, RVXPackageReader* reader) override;
    RVXGraphicResource* buildGraphicResource(const char** attributes, RVXPackageReader* reader) override;
    using RVXXMLElementBuilder::buildInterface;

    // Feeds STREAM to the parser in pieces and routes the events to READER.
    // Parse failures, a document type or entity declaration, and a document
    // over the reader's size limit end in RVXCore::RVXIOException.
    static void _parseDocument(RVXXMLCallback& reader, RVXCore::RVXInputStream& stream);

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

    // The reader a section of this kind reads its own descriptor with.
    virtual RVXSectionDescriptorReader* _ownDescriptorReader() { return nullptr; }
    // What the reading sections keep of their descriptor.
    RVXProperty* _keepProperty(RVXProperty* property);
    // Added with ownership, replacing; a resource that would replace the one
    // whose document is being read is deleted instead (null returned).
    RVXResource* _keepResource(RVXResource* resource);
    // BUILT with the resource held under its href removed and deleted,
    // unless that one is being read.
    template <typename T>
    T* _replacing(T* built);

private:
    RVXCore::RVXString _type;
    RVXCore::RVXString _name;
    RVXCore::RVXString _title;
    RVXCore::RVXString _objectId;
    double _version = 0;
    double _plotOrder = -1.0;
    RVXSource _source;
    RVXPackageReader* _packageSource = nullptr;
    RVXResource* _readingResource = nullptr;
};

// A section that reads its descriptor with its own READER: it builds the
// reader's resources itself and keeps what the reader delivers.
template <typename Reader>
class RVXDescribedSection : public RVXSection, public Reader {
public:
    template <typename... SectionArguments>
    explicit RVXDescribedSection(RVXPackageReader* packageSource, SectionArguments&&... arguments)
        : RVXSection(std::forward<SectionArguments>(arguments)...), Reader(packageSource, 0xFFF)
    {
        Reader::setBuilder(this);
    }

    RVXCore::RVXString receiveName(const RVXCore::RVXString& name) override
    {
        setTitle(name);
        return name;
    }
    double receiveVersion(double version) override
    {
        setVersion(version);
        return version;
    }
    RVXProperty* receiveProperty(RVXProperty* property) override { return _keepProperty(property); }
    RVXResource* receiveResource(RVXResource* resource) override { return _keepResource(resource); }
    RVXFontResource* receiveFontResource(RVXFontResource* resource) override
    {
        return static_cast<RVXFontResource*>(_keepResource(resource));
    }
    RVXGraphicResource* receiveGraphicResource(RVXGraphicResource* resource) override
    {
        return static_cast<RVXGraphicResource*>(_keepResource(resource));
    }
    RVXImageResource* receiveImageResource(RVXImageResource* resource) override
    {
        return static_cast<RVXImageResource*>(_keepResource(resource));
    }

protected:
    RVXSectionDescriptorReader* _ownDescriptorReader() override { return this; }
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
class RVXESheetSection : public RVXDescribedSection<RVXESheetSectionDescriptorReader> {
public:
    class Factory : public RVXSection::Factory {
    public:
        Factory();
        using RVXSection::Factory::build;
        RVXSection* build(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                          RVXPackageReader* reader) override;
    };

    // COLOR is 0xRRGGBB (0xFFFFFF: none); PAPER is copied when given.
    RVXESheetSection(const RVXCore::RVXString& title, const RVXCore::RVXString& objectId, double plotOrder,
                     const RVXSource* source, uint32_t color, const RVXPaper* paper);
    RVXESheetSection(const RVXCore::RVXString& name, const RVXCore::RVXString& title, RVXPackageReader* packageSource);
    ~RVXESheetSection() override;

    RVXInterface* buildInterface() override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXPaper* paper() const { return _paper; }
    uint32_t color() const { return _color; }

    RVXCore::RVXString receiveObjectId(const RVXCore::RVXString& objectId) override;
    double receiveOrder(double plotOrder) override;
    uint32_t receiveColor(uint32_t color) override;
    // Copies PAPER into the section, deletes it and returns null.
    RVXPaper* receivePaper(RVXPaper* paper) override;

private:
    RVXPaper* _paper = nullptr;
    uint32_t _color = 0;
};

// A 3D model.
class RVXEBodySection : public RVXDescribedSection<RVXEBodySectionDescriptorReader> {
public:
    class Factory : public RVXSection::Factory {
    public:
        Factory();
        using RVXSection::Factory::build;
        RVXSection* build(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                          RVXPackageReader* reader) override;
    };

    RVXEBodySection(const RVXCore::RVXString& title, const RVXCore::RVXString& objectId, double plotOrder,
                    const RVXSource* source, const RVXUnits* units);
    RVXEBodySection(const RVXCore::RVXString& name, const RVXCore::RVXString& title, RVXPackageReader* packageSource);
    ~RVXEBodySection() override;

    RVXInterface* buildInterface() override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXUnits* units() const { return _units; }

    double receiveOrder(double plotOrder) override;
    // Copies UNITS into the section, deletes it and returns null.
    RVXUnits* receiveUnits(RVXUnits* units) override;

private:
    RVXUnits* _units = nullptr;
};

}  // namespace RVXToolkit
