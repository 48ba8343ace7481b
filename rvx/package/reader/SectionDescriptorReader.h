#pragma once

#include <cstdint>
#include <vector>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/XMLElementBuilder.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPackageReader;
class RVXResource;
class RVXFontResource;
class RVXGraphicResource;
class RVXImageResource;
class RVXProperty;
class RVXPaper;
class RVXUnits;
class RVXBookmark;

// Reads a section descriptor: a state machine over element depth that makes
// each item it is allowed to read (provider flags) through its element
// builder and hands it to a virtual receive operation. Sections embed their
// reader and override the receive operations to keep what they are given;
// a receive operation takes the item and returns it, and the defaults keep
// nothing. A filter reader of the same class, when set, sees every item
// first. The reader starts afresh with each document.
class RVXSectionDescriptorReader : public RVXXMLElementCallback {
public:
    // What one kind of descriptor looks like: its root element, the prefixes
    // its names may carry and the provider bit of each item.
    struct Layout {
        const char* root;
        unsigned prefixes;
        uint32_t propertiesBit;
        uint32_t resourcesBit;
        uint32_t resourceBits[4];  // Resource, FontResource, GraphicResource, ImageResource
        const char* record;        // the record element under the root
        uint32_t recordBit;
    };

    // The deepest bookmark level read; deeper bookmarks are ignored.
    static constexpr size_t kMaxBookmarkDepth = 256;

    RVXSectionDescriptorReader(RVXPackageReader* reader, uint8_t rootFlags);
    ~RVXSectionDescriptorReader() override;

    void onStartElement(const char* name, const char** attributes) override;
    void onEndElement(const char* name) override;
    void beginDocument() override;
    void endDocument() override;

    virtual bool acceptRootElement(const char** attributes);
    virtual void parseRootAttributes(const char** attributes);

    // Null restores the reader's own builder.
    void setBuilder(RVXXMLElementBuilder* builder) { _builder = builder ? builder : &_ownBuilder; }
    void setRootFilter(RVXSectionDescriptorReader* filter) { _rootFilter = filter; }
    uint32_t providerFlags() const { return _flags; }

    // Receive operations every kind of descriptor delivers.
    virtual RVXCore::RVXString receiveName(const RVXCore::RVXString& name);
    virtual double receiveVersion(double version);
    virtual RVXProperty* receiveProperty(RVXProperty* property);
    virtual RVXResource* receiveResource(RVXResource* resource);
    virtual RVXFontResource* receiveFontResource(RVXFontResource* resource);
    virtual RVXGraphicResource* receiveGraphicResource(RVXGraphicResource* resource);
    virtual RVXImageResource* receiveImageResource(RVXImageResource* resource);

protected:
    RVXSectionDescriptorReader(RVXPackageReader* reader, uint8_t rootFlags, const Layout& layout, uint32_t flags);

    // The filter of the derived reader, seen through this base.
    virtual RVXSectionDescriptorReader* _itemFilter() const = 0;
    // The record element under the root (Paper, Units, Bookmark).
    virtual void _startRecord(const char** attributes) = 0;
    // An element at depth 2 or more that no collection claims.
    virtual void _startNested(const char*, const char**) {}
    // An element directly under the root closes.
    virtual void _endRecord() {}
    // Root attributes: calls HANDLER(index, value) for the first occurrence of
    // each of NAMES whose bit in BITS is set in the provider flags.
    template <typename Handler>
    void _forRootAttributes(const char** attributes, const char* const* names, const uint32_t* bits, size_t count,
                            unsigned prefixes, Handler&& handler);
    // Delivers ITEM through the filter (if any), then to this reader.
    template <typename Reader, typename R, typename A>
    R _deliver(Reader* self, Reader* filter, R (Reader::*receive)(A), R item)
    {
        if (filter) item = (filter->*receive)(item);
        return (self->*receive)(item);
    }

    RVXXMLElementBuilder _ownBuilder;
    RVXXMLElementBuilder* _builder;
    RVXPackageReader* _packageReader;
    uint8_t _rootFlags;
    RVXSectionDescriptorReader* _rootFilter = nullptr;

private:
    enum class Collection { None, Properties, Resources };

    void _deliverResource();

    const Layout* _layout = nullptr;
    uint32_t _configuredFlags = 0;
    uint32_t _flags = 0;
    Collection _collection = Collection::None;
    RVXResource* _current = nullptr;
    int _currentKind = -1;
};

// The descriptor of an eSheet section: root Page.
class RVXESheetSectionDescriptorReader : public RVXSectionDescriptorReader {
public:
    RVXESheetSectionDescriptorReader(RVXPackageReader* reader, uint32_t flags);

    void parseRootAttributes(const char** attributes) override;
    void setFilter(RVXESheetSectionDescriptorReader* filter) { _filter = filter; }

    virtual RVXCore::RVXString receiveObjectId(const RVXCore::RVXString& objectId);
    virtual double receiveOrder(double plotOrder);
    virtual uint32_t receiveColor(uint32_t color);
    virtual RVXPaper* receivePaper(RVXPaper* paper);

protected:
    RVXSectionDescriptorReader* _itemFilter() const override { return _filter; }
    void _startRecord(const char** attributes) override;

private:
    RVXESheetSectionDescriptorReader* _filter = nullptr;
};

// The descriptor of an eBody section: root Space.
class RVXEBodySectionDescriptorReader : public RVXSectionDescriptorReader {
public:
    RVXEBodySectionDescriptorReader(RVXPackageReader* reader, uint32_t flags);

    void parseRootAttributes(const char** attributes) override;
    void setFilter(RVXEBodySectionDescriptorReader* filter) { _filter = filter; }

    virtual double receiveOrder(double plotOrder);
    virtual RVXUnits* receiveUnits(RVXUnits* units);

protected:
    RVXSectionDescriptorReader* _itemFilter() const override { return _filter; }
    void _startRecord(const char** attributes) override;

private:
    RVXEBodySectionDescriptorReader* _filter = nullptr;
};

// The descriptor of a global section: root Global, with bookmark trees.
class RVXGlobalSectionDescriptorReader : public RVXSectionDescriptorReader {
public:
    RVXGlobalSectionDescriptorReader(RVXPackageReader* reader, uint32_t flags);
    ~RVXGlobalSectionDescriptorReader() override;

    void parseRootAttributes(const char** attributes) override;
    void endDocument() override;
    void setFilter(RVXGlobalSectionDescriptorReader* filter) { _filter = filter; }

    virtual RVXBookmark* receiveBookmark(RVXBookmark* bookmark);

protected:
    RVXSectionDescriptorReader* _itemFilter() const override { return _filter; }
    void _startRecord(const char** attributes) override;
    void _startNested(const char* name, const char** attributes) override;
    void _endRecord() override;

private:
    void _dropChain();

    RVXGlobalSectionDescriptorReader* _filter = nullptr;
    // Entry i holds the open bookmark at level i + 1; entry 0 is the root of
    // the tree being read and owns the others.
    std::vector<RVXBookmark*> _chain;
};

}  // namespace RVXToolkit
