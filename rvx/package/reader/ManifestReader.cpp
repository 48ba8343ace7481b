/*
 * Turns the element events of a manifest into items and hands each to the virtual receive
 * operations, passing it first through the optional filter reader. _depth drives the reader: the
 * root gives version and objectId, depth 1 chooses a collection by name and flag bit, and depth 2
 * builds one item into _current. Under a section, depths 3 and 4 add its source and its resources.
 * _deliverCurrent hands the item on when its element closes, and beginDocument and endDocument
 * reset the state between documents.
 */
#include "rvx/package/reader/ManifestReader.h"

#include <memory>
#include <new>

#include "rvx/package/Section.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/reader/PackageReader.h"
#include "rvx/package/reader/SectionBuilder.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Weight a Section element adds through _countItems; every other element that is read adds one
// through _countItem.
constexpr size_t kSectionWeight = 16;

}  // namespace

RVXManifestReader::RVXManifestReader(RVXPackageReader* reader, uint8_t flags)
    : _packageReader(reader), _builder(&_ownBuilder), _configuredFlags(flags), _flags(flags)
{
}

RVXManifestReader::~RVXManifestReader()
{
    // Frees an item whose element never closed, then the section builder made here; a builder
    // borrowed from the package reader is left to that reader.
    _dropCurrent();
    delete _ownSectionBuilder;
}

void RVXManifestReader::_dropCurrent()
{
    delete _current;
    _current = nullptr;
}

void RVXManifestReader::beginDocument()
{
    RVXXMLCallback::beginDocument();
    // Resetting the flags matters because a root other than Manifest clears them for the rest of a
    // document.
    _dropCurrent();
    _flags = _configuredFlags;
    _collection = Collection::None;
}

void RVXManifestReader::endDocument()
{
    _dropCurrent();
    _collection = Collection::None;
}

RVXSectionBuilder& RVXManifestReader::_sectionBuilder()
{
    // With a package reader, its builder is used, so sections get the factories registered there.
    // Otherwise a builder is made on first use and kept until destruction.
    if (_packageReader) return _packageReader->getSectionBuilder();
    if (!_ownSectionBuilder) {
        // The unique_ptr frees the builder if addToolkitFactories throws, so _ownSectionBuilder
        // only ever holds a builder that is fully set up.
        std::unique_ptr<RVXSectionBuilder> builder(new (std::nothrow) RVXSectionBuilder());
        if (!builder) RVX_THROW(RVXMemoryException, u"Failed to allocate section builder", "RVXToolkit::RVXManifestReader::_sectionBuilder");
        builder->addToolkitFactories();
        _ownSectionBuilder = builder.release();
    }
    return *_ownSectionBuilder;
}

void RVXManifestReader::onStartElement(const char* name, const char** attributes)
{
    const int d = _depth;
    const char* local = StripPrefix(name, kPrefixRvx);
    if (d == 0) {
        if (!StringsEqual(local, "Manifest")) {
            // Clearing the flags makes every later branch a no-op for this document, since each
            // one is gated on a flag bit or on a collection chosen by one.
            _flags = 0;
        } else if (_flags & 0x03) {
            static const char* const kNames[] = {"version", "objectId"};
            ForEachAttribute(attributes, kNames, 2, kPrefixRvx, [&](size_t i, const char* value) {
                if (i == 0 && (_flags & 0x01)) _deliver(&RVXManifestReader::receiveVersion, RVXString::StringToDouble(value));
                if (i == 1 && (_flags & 0x02)) _deliver(&RVXManifestReader::receiveObjectId, RVXString(value));
            });
        }
    } else if (d == 1) {
        static const struct {
            const char* name;
            uint8_t bit;
            Collection collection;
        } kCollections[] = {
            {"Properties", 0x10, Collection::Properties},
            {"Interfaces", 0x08, Collection::Interfaces},
            {"Sections", 0x20, Collection::Sections},
            {"Dependencies", 0x04, Collection::Dependencies},
        };
        // A collection element whose name does not match, or whose flag bit is clear, leaves the
        // collection at None, so its children are skipped.
        _collection = Collection::None;
        for (const auto& entry : kCollections) {
            if ((_flags & entry.bit) && StringsEqual(local, entry.name)) {
                _collection = entry.collection;
                break;
            }
        }
    } else if (d == 2) {
        _dropCurrent();
        if (_collection == Collection::Properties && StringsEqual(local, "Property")) {
            _countItem();
            _current = _builder->buildProperty(attributes);
        } else if (_collection == Collection::Interfaces && StringsEqual(local, "Interface")) {
            _countItem();
            _current = _builder->buildInterface(attributes);
        } else if (_collection == Collection::Sections && StringsEqual(local, "Section")) {
            // A section carries its containers and its descriptor reader:
            // it counts as many small items.
            _countItems(kSectionWeight);
            _current = _sectionBuilder().build(attributes, _packageReader);
        } else if (_collection == Collection::Dependencies && StringsEqual(local, "Dependency")) {
            _countItem();
            _current = _builder->buildDependency(attributes);
        }
    } else if (_collection == Collection::Sections && _current) {
        // While the collection is Sections, only a Section element sets _current, so the cast
        // holds.
        RVXSection* section = static_cast<RVXSection*>(_current);
        // Source must be a direct child of Section, while Resource is matched one level lower,
        // under any element at depth 3.
        if (d == 3 && StringsEqual(local, "Source")) {
            _countItem();
            std::unique_ptr<RVXSource> source(_builder->buildSource(attributes));
            section->setSource(*source);
        } else if (d == 4 && StringsEqual(local, "Resource")) {
            _countItem();
            section->addResource(_builder->buildResource(attributes, _packageReader), true, true, true);
        }
    }
    ++_depth;
}

void RVXManifestReader::onEndElement(const char*)
{
    // e is the depth before this element closed. An item opened at depth 2 closes with e == 3, and
    // its collection element closes with e == 2.
    const int e = _depth;
    if (_depth > 0) --_depth;
    if (e == 2) {
        _dropCurrent();
        _collection = Collection::None;
    } else if (e == 3 && _current) {
        _deliverCurrent();
    }
}

void RVXManifestReader::_deliverCurrent()
{
    // _current is cleared before delivery, so a receive operation that throws cannot leave it
    // pointing at an item already handed on.
    RVXXMLBuildable* item = _current;
    _current = nullptr;
    switch (_collection) {
    case Collection::Dependencies: _deliver(&RVXManifestReader::receiveDependency, static_cast<RVXDependency*>(item)); break;
    case Collection::Interfaces: _deliver(&RVXManifestReader::receiveInterface, static_cast<RVXInterface*>(item)); break;
    case Collection::Properties: _deliver(&RVXManifestReader::receiveProperty, static_cast<RVXProperty*>(item)); break;
    case Collection::Sections: _deliver(&RVXManifestReader::receiveSection, static_cast<RVXSection*>(item)); break;
    case Collection::None: delete item; break;
    }
}

double RVXManifestReader::receiveVersion(double version)
{
    // The default receive operations return their argument unchanged, so a filter's result passes
    // through as it is.
    return version;
}

RVXString RVXManifestReader::receiveObjectId(const RVXString& objectId)
{
    return objectId;
}

RVXDependency* RVXManifestReader::receiveDependency(RVXDependency* dependency)
{
    return dependency;
}

RVXInterface* RVXManifestReader::receiveInterface(RVXInterface* interface)
{
    return interface;
}

RVXProperty* RVXManifestReader::receiveProperty(RVXProperty* property)
{
    return property;
}

RVXSection* RVXManifestReader::receiveSection(RVXSection* section)
{
    return section;
}

}  // namespace RVXToolkit
