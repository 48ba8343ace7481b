/*
 * Turns section descriptor XML into calls on virtual receive operations. onStartElement and
 * onEndElement track element depth. Depth 0 is the root: its attributes go to parseRootAttributes,
 * and its name, checked against the Layout, can switch all reading off. Depth 1 opens Properties,
 * Resources or the layout's record element; deeper levels hold properties, resources with their
 * own properties, and, for the global reader, nested bookmarks. Each item is made by the element
 * builder and passed through _deliver, first to the filter and then to this reader, while the
 * provider flags choose which items are read at all.
 */
#include "rvx/package/reader/SectionDescriptorReader.h"

#include <memory>

#include "rvx/package/Bookmark.h"
#include "rvx/package/Resource.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/utility/Text.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Indexed by resource kind 0 to 3; this order must match Layout::resourceBits and the switches in
// onStartElement and _deliverResource.
const char* const kResourceKinds[4] = {"Resource", "FontResource", "GraphicResource", "ImageResource"};

// Prefix sets that StripPrefix may strip from element names, and that attribute names may carry,
// for each kind of descriptor.
constexpr unsigned kSheetPrefixes = kPrefixRvx | kPrefixCommon | kPrefixSheet;
constexpr unsigned kBodyPrefixes = kPrefixRvx | kPrefixCommon | kPrefixBody;

// Fields in Layout order: root, prefixes, Properties bit, Resources bit, the four resource-kind
// bits, record element, record bit. For example, an eSheet reader given flags 0x0A0 opens
// Resources (0x080) and reads Paper (0x020), but builds no resource, since no kind bit from 0x100
// up is set.
const RVXSectionDescriptorReader::Layout kSheetLayout = {
    "Page", kSheetPrefixes, 0x040, 0x080, {0x100, 0x200, 0x400, 0x800}, "Paper", 0x020};
// The resource-kind bits are the same as for eSheet, but Properties, Resources and the record use
// 0x010, 0x020 and 0x040.
const RVXSectionDescriptorReader::Layout kBodyLayout = {
    "Space", kBodyPrefixes, 0x010, 0x020, {0x100, 0x200, 0x400, 0x800}, "Units", 0x040};
// The global kind accepts every prefix, and its record bit 0x040 also gates nested bookmarks in
// _startNested.
const RVXSectionDescriptorReader::Layout kGlobalLayout = {
    "Global", kAllPrefixes, 0x010, 0x020, {0x080, 0x100, 0x200, 0x400}, "Bookmark", 0x040};

// Root attribute bits that make parseRootAttributes look at the root at all.
constexpr uint32_t kRootItemBits = 0x00F;

}  // namespace

// With no layout, onStartElement only runs the root callbacks, and onEndElement only counts depth.
RVXSectionDescriptorReader::RVXSectionDescriptorReader(RVXPackageReader* reader, uint8_t rootFlags)
    : _builder(&_ownBuilder), _packageReader(reader), _rootFlags(rootFlags)
{
}

// _configuredFlags keeps the caller's flags, so that beginDocument can restore _flags after a
// document whose root did not match zeroed them.
RVXSectionDescriptorReader::RVXSectionDescriptorReader(RVXPackageReader* reader, uint8_t rootFlags,
                                                       const Layout& layout, uint32_t flags)
    : _builder(&_ownBuilder),
      _packageReader(reader),
      _rootFlags(rootFlags),
      _layout(&layout),
      _configuredFlags(flags),
      _flags(flags)
{
}

RVXSectionDescriptorReader::~RVXSectionDescriptorReader()
{
    // Frees a resource still under construction if the reader goes away in the middle of a
    // document.
    delete _current;
}

void RVXSectionDescriptorReader::beginDocument()
{
    RVXXMLCallback::beginDocument();
    // A previous document with a foreign root may have left _flags at 0.
    _flags = _configuredFlags;
    _collection = Collection::None;
    // A resource left open by an unfinished document is dropped, not delivered.
    delete _current;
    _current = nullptr;
}

void RVXSectionDescriptorReader::endDocument()
{
    // A resource whose closing element never came is discarded.
    delete _current;
    _current = nullptr;
    _collection = Collection::None;
}

// onStartElement ignores the result; only the root filter's answer decides whether this runs.
bool RVXSectionDescriptorReader::acceptRootElement(const char**)
{
    return true;
}

// By default no root attributes are read; each descriptor kind overrides this with its own names
// and bits.
void RVXSectionDescriptorReader::parseRootAttributes(const char**) {}

template <typename Handler>
void RVXSectionDescriptorReader::_forRootAttributes(const char** attributes, const char* const* names,
                                                    const uint32_t* bits, size_t count, unsigned prefixes,
                                                    Handler&& handler)
{
    // Skips the scan when none of the bits 0x001 to 0x008 is set. For example, an eSheet reader
    // whose only root bit is 0x010 reads no objectId.
    if (!(_flags & kRootItemBits)) return;
    ForEachAttribute(attributes, names, count, prefixes, [&](size_t i, const char* value) {
        // A name matched at index i is delivered only if its own bit in BITS is set.
        if (_flags & bits[i]) handler(i, value);
    });
}

void RVXSectionDescriptorReader::onStartElement(const char* name, const char** attributes)
{
    // _depth counts the elements open around this one, so d is 0 for the root and 1 for its
    // children.
    const int d = _depth;
    // Root flag 0x01 enables the root callbacks. The root filter, when set, decides whether
    // acceptRootElement runs, while parseRootAttributes runs in any case and before the root name
    // is compared below.
    if (d == 0 && (_rootFlags & 0x01)) {
        if (!_rootFilter || _rootFilter->acceptRootElement(attributes)) acceptRootElement(attributes);
        parseRootAttributes(attributes);
    }
    if (_layout) {
        const char* local = StripPrefix(name, _layout->prefixes);
        if (d == 0) {
            // A root other than the layout's clears every provider bit, so nothing under it is
            // read until beginDocument restores the flags.
            if (!StringsEqual(local, _layout->root)) _flags = 0;
        } else if (d == 1) {
            // Each child of the root closes any collection left open by its previous sibling.
            _collection = Collection::None;
            if ((_flags & _layout->propertiesBit) && StringsEqual(local, "Properties")) {
                _collection = Collection::Properties;
            } else if ((_flags & _layout->resourcesBit) && StringsEqual(local, "Resources")) {
                _collection = Collection::Resources;
            } else if ((_flags & _layout->recordBit) && StringsEqual(local, _layout->record)) {
                _countItem();
                _startRecord(attributes);
            }
        } else if (d == 2 && _collection == Collection::Properties && StringsEqual(local, "Property")) {
            _countItem();
            // The property passes along the delivery; the pointer that comes back is not kept
            // here.
            _deliver(this, _itemFilter(), &RVXSectionDescriptorReader::receiveProperty, _builder->buildProperty(attributes));
        } else if (d == 2 && _collection == Collection::Resources) {
            // The first kind whose name matches and whose bit is set is built. An unmatched
            // element builds nothing and leaves _current null.
            for (int kind = 0; kind < 4; ++kind) {
                if (!(_flags & _layout->resourceBits[kind]) || !StringsEqual(local, kResourceKinds[kind])) continue;
                _countItem();
                // Any earlier resource not yet closed is freed before the new one takes its place.
                delete _current;
                _current = nullptr;
                switch (kind) {
                case 0: _current = _builder->buildResource(attributes, _packageReader); break;
                case 1: _current = _builder->buildFontResource(attributes, _packageReader); break;
                case 2: _current = _builder->buildGraphicResource(attributes, _packageReader); break;
                default: _current = _builder->buildImageResource(attributes, _packageReader); break;
                }
                // The kind is remembered so that the closing element and _deliverResource use the
                // same name and the same receive operation.
                _currentKind = kind;
                break;
            }
        } else if (d == 4 && _collection == Collection::Resources && _current && StringsEqual(local, "Property")) {
            _countItem();
            // The unique_ptr frees the property if addProperty throws; release runs only once the
            // resource has taken it.
            std::unique_ptr<RVXProperty> property(_builder->buildProperty(attributes));
            _current->addProperty(property.get(), true);
            property.release();
        } else if (d >= 2) {
            // Every other element from depth 2 down, including depth-3 children of a resource,
            // goes to the derived reader's hook.
            _startNested(local, attributes);
        }
    }
    ++_depth;
}

void RVXSectionDescriptorReader::onEndElement(const char* name)
{
    // e is the closing element's depth plus one: 2 closes a child of the root, 3 closes a child of
    // a collection.
    const int e = _depth;
    if (_depth > 0) --_depth;
    if (!_layout) return;
    if (e == 2) {
        _collection = Collection::None;
        // Runs for every child of the root, whether it was the record element or a collection.
        _endRecord();
    } else if (e == 3 && _collection == Collection::Resources && _current) {
        const char* local = StripPrefix(name, _layout->prefixes);
        // The resource is delivered only when the closing name matches the kind that was started
        // and that kind's bit is still set.
        if (StringsEqual(local, kResourceKinds[_currentKind]) && (_flags & _layout->resourceBits[_currentKind])) {
            _deliverResource();
        }
        // After a delivery _current is already null, so this only frees a resource that was not
        // delivered.
        delete _current;
        _current = nullptr;
    }
}

void RVXSectionDescriptorReader::_deliverResource()
{
    RVXResource* resource = _current;
    // _current is cleared before delivery, so the receive chain owns the resource and the delete
    // in onEndElement cannot free it.
    _current = nullptr;
    RVXSectionDescriptorReader* filter = _itemFilter();
    // The casts rely on the build call for kind k having made that subclass, and each kind reaches
    // its own receive operation.
    switch (_currentKind) {
    case 0: _deliver(this, filter, &RVXSectionDescriptorReader::receiveResource, resource); break;
    case 1:
        _deliver(this, filter, &RVXSectionDescriptorReader::receiveFontResource, static_cast<RVXFontResource*>(resource));
        break;
    case 2:
        _deliver(this, filter, &RVXSectionDescriptorReader::receiveGraphicResource,
                 static_cast<RVXGraphicResource*>(resource));
        break;
    default:
        _deliver(this, filter, &RVXSectionDescriptorReader::receiveImageResource, static_cast<RVXImageResource*>(resource));
        break;
    }
}

// The base receive operations hand the item back and keep nothing; the readers that store values
// override them.
RVXString RVXSectionDescriptorReader::receiveName(const RVXString& name)
{
    return name;
}

double RVXSectionDescriptorReader::receiveVersion(double version)
{
    return version;
}

RVXProperty* RVXSectionDescriptorReader::receiveProperty(RVXProperty* property)
{
    return property;
}

RVXResource* RVXSectionDescriptorReader::receiveResource(RVXResource* resource)
{
    return resource;
}

RVXFontResource* RVXSectionDescriptorReader::receiveFontResource(RVXFontResource* resource)
{
    return resource;
}

RVXGraphicResource* RVXSectionDescriptorReader::receiveGraphicResource(RVXGraphicResource* resource)
{
    return resource;
}

RVXImageResource* RVXSectionDescriptorReader::receiveImageResource(RVXImageResource* resource)
{
    return resource;
}

// eSheet ------------------------------------------------------------------

RVXESheetSectionDescriptorReader::RVXESheetSectionDescriptorReader(RVXPackageReader* reader, uint32_t flags)
    : RVXSectionDescriptorReader(reader, 0xFF, kSheetLayout, flags)
{
}

void RVXESheetSectionDescriptorReader::parseRootAttributes(const char** attributes)
{
    using Self = RVXESheetSectionDescriptorReader;
    static const char* const kNames[] = {"name", "objectId", "version", "plotOrder", "color"};
    // Bits pair with kNames by index, so objectId uses 0x010 although it is listed second. For
    // example, plotOrder="2.5" with bit 0x004 set reaches receiveOrder as 2.5.
    static const uint32_t kBits[] = {0x001, 0x010, 0x002, 0x004, 0x008};
    _forRootAttributes(attributes, kNames, kBits, 5, kSheetPrefixes, [&](size_t i, const char* value) {
        switch (i) {
        // The explicit base template argument is needed because _filter is an eSheet reader while
        // receiveName is a base member; it converts _filter to the base type.
        case 0: _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveName, RVXString(value)); break;
        case 1: _deliver<Self>(this, _filter, &Self::receiveObjectId, RVXString(value)); break;
        case 2: _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveVersion, RVXString::StringToDouble(value)); break;
        case 3: _deliver<Self>(this, _filter, &Self::receiveOrder, RVXString::StringToDouble(value)); break;
        // ParseColor turns the color attribute into a 32-bit value.
        default: _deliver<Self>(this, _filter, &Self::receiveColor, ParseColor(value)); break;
        }
    });
}

void RVXESheetSectionDescriptorReader::_startRecord(const char** attributes)
{
    // Each Paper element under Page is built and delivered; whether an earlier paper is replaced
    // is left to receivePaper.
    _deliver(this, _filter, &RVXESheetSectionDescriptorReader::receivePaper, _builder->buildPaper(attributes));
}

RVXString RVXESheetSectionDescriptorReader::receiveObjectId(const RVXString& objectId)
{
    return objectId;
}

double RVXESheetSectionDescriptorReader::receiveOrder(double plotOrder)
{
    return plotOrder;
}

uint32_t RVXESheetSectionDescriptorReader::receiveColor(uint32_t color)
{
    return color;
}

RVXPaper* RVXESheetSectionDescriptorReader::receivePaper(RVXPaper* paper)
{
    return paper;
}

// eBody -------------------------------------------------------------------

RVXEBodySectionDescriptorReader::RVXEBodySectionDescriptorReader(RVXPackageReader* reader, uint32_t flags)
    : RVXSectionDescriptorReader(reader, 0xFF, kBodyLayout, flags)
{
}

void RVXEBodySectionDescriptorReader::parseRootAttributes(const char** attributes)
{
    using Self = RVXEBodySectionDescriptorReader;
    static const char* const kNames[] = {"name", "version", "plotOrder"};
    // The eBody root has only name, version and plotOrder; all three bits fall within the scan
    // gate.
    static const uint32_t kBits[] = {0x001, 0x002, 0x004};
    _forRootAttributes(attributes, kNames, kBits, 3, kBodyPrefixes, [&](size_t i, const char* value) {
        switch (i) {
        case 0: _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveName, RVXString(value)); break;
        case 1: _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveVersion, RVXString::StringToDouble(value)); break;
        default: _deliver<Self>(this, _filter, &Self::receiveOrder, RVXString::StringToDouble(value)); break;
        }
    });
}

void RVXEBodySectionDescriptorReader::_startRecord(const char** attributes)
{
    // Each Units element under Space is built and delivered.
    _deliver(this, _filter, &RVXEBodySectionDescriptorReader::receiveUnits, _builder->buildUnits(attributes));
}

double RVXEBodySectionDescriptorReader::receiveOrder(double plotOrder)
{
    return plotOrder;
}

RVXUnits* RVXEBodySectionDescriptorReader::receiveUnits(RVXUnits* units)
{
    return units;
}

// Global ------------------------------------------------------------------

RVXGlobalSectionDescriptorReader::RVXGlobalSectionDescriptorReader(RVXPackageReader* reader, uint32_t flags)
    : RVXSectionDescriptorReader(reader, 0xFF, kGlobalLayout, flags)
{
}

RVXGlobalSectionDescriptorReader::~RVXGlobalSectionDescriptorReader()
{
    // Frees a bookmark tree that was left unfinished.
    _dropChain();
}

void RVXGlobalSectionDescriptorReader::parseRootAttributes(const char** attributes)
{
    static const char* const kNames[] = {"name", "version"};
    static const uint32_t kBits[] = {0x001, 0x002};
    // Tested in the order rvx:, eCommon:, eBody:, eSheet: (no name starts
    // with two of them, so the shared stripping order serves).
    _forRootAttributes(attributes, kNames, kBits, 2, kAllPrefixes, [&](size_t i, const char* value) {
        if (i == 0) _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveName, RVXString(value));
        else _deliver<RVXSectionDescriptorReader>(this, _filter, &RVXSectionDescriptorReader::receiveVersion, RVXString::StringToDouble(value));
    });
}

void RVXGlobalSectionDescriptorReader::endDocument()
{
    RVXSectionDescriptorReader::endDocument();
    // Drops a tree whose Bookmark element never closed; the base call first frees any open
    // resource.
    _dropChain();
}

void RVXGlobalSectionDescriptorReader::_dropChain()
{
    // Only the root is deleted, because it owns every other bookmark in the chain.
    if (!_chain.empty()) delete _chain.front();
    _chain.clear();
}

void RVXGlobalSectionDescriptorReader::_startRecord(const char** attributes)
{
    // A new Bookmark under Global starts a fresh tree, and any tree left over from before is
    // freed.
    _dropChain();
    _chain.push_back(_builder->buildBookmark(attributes));
}

void RVXGlobalSectionDescriptorReader::_startNested(const char* name, const char** attributes)
{
    // The new bookmark goes at index d - 1, under the open one at d - 2.
    const size_t d = static_cast<size_t>(_depth);
    // Nested bookmarks need bit 0x040, the global record bit; other nested elements are ignored.
    if (!(providerFlags() & 0x040) || !StringsEqual(name, "Bookmark")) return;
    // This needs an open bookmark one level up. For example, the root at depth 1 is _chain[0]; a
    // Bookmark at depth 2 (d = 2) needs a size of at least 1, goes under _chain[0], and after the
    // resize to 1 becomes _chain[1]. With an empty chain it always returns here.
    if (_chain.size() < d - 1 || d > kMaxBookmarkDepth) return;
    _countItem();
    RVXBookmark* bookmark = _builder->buildBookmark(attributes);
    _chain[d - 2]->addChildBookmark(bookmark);
    // Trims entries left by deeper bookmarks that have already closed, so the new bookmark becomes
    // the deepest open level.
    _chain.resize(d - 1);
    _chain.push_back(bookmark);
}

void RVXGlobalSectionDescriptorReader::_endRecord()
{
    // The chain is empty when the closing child of Global was not a Bookmark.
    if (_chain.empty()) return;
    RVXBookmark* root = _chain.front();
    // The chain is cleared first, so the delivered tree belongs to the receive chain and a later
    // _dropChain cannot free it.
    _chain.clear();
    _deliver(this, _filter, &RVXGlobalSectionDescriptorReader::receiveBookmark, root);
}

RVXBookmark* RVXGlobalSectionDescriptorReader::receiveBookmark(RVXBookmark* bookmark)
{
    return bookmark;
}

}  // namespace RVXToolkit
