/*
 * Writes one segment scope of the model stream and keeps the published-object bookkeeping that
 * goes with it. A segment takes its key from a process-wide counter when it is built. It writes
 * Open_Segment in open, include references and User_Options records while open, and Close_Segment
 * in close. The handler getters and property changes first check that open has run. A named open
 * makes a published object through the factory, and property calls go to that object, or else to
 * the parent object given at construction; child segments from openSegment share their creator's
 * four builders and factory.
 */
#include "rvx/publisher/model/Segment.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXUTF8Text.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// The process-wide source of segment keys: 0 at load, never reset.
int32_t gSegmentKeys = 0;

}  // namespace

void RVXSubmitHandler(BBaseOpcodeHandler& handler, uint32_t key, const char* function)
{
    // Any status other than StatusOk throws, not only StatusFailed; the unsigned key is
    // reinterpreted as int32 for submit.
    if (handler.submit(static_cast<int32_t>(key)) != StatusOk)
        RVX_THROW(RVXIOException, u"Failed to write to the model stream", function);
}

int32_t RVXSegment::nextKey(int32_t* counter)
{
    // With the counter at 0 after load, the first segment gets key 1, the next 2, and so on across
    // all segments built here; the atomic step keeps keys distinct when segments are built on
    // several threads.
    return AtomicIncrement(counter);
}

// The key is drawn here, so a segment has it before open and keeps it through a move; a segment
// that is never opened still uses up a key.
RVXSegment::RVXSegment(RVXSegmentHandlerBuilder* segmentBuilder, RVXGeometryHandlerBuilder* geometryBuilder,
                       RVXFeatureHandlerBuilder* featureBuilder, RVXAttributeHandlerBuilder* attributeBuilder,
                       RVXPublishedObject::Factory* factory, RVXPublishedObject* parent, const char* prefix)
    : _segmentBuilder(segmentBuilder),
      _geometryBuilder(geometryBuilder),
      _featureBuilder(featureBuilder),
      _attributeBuilder(attributeBuilder),
      _factory(factory),
      _parent(parent),
      _prefix(prefix ? new RVXString(prefix) : nullptr),
      _key(static_cast<uint32_t>(nextKey(&gSegmentKeys)))
{
}

// The own property container is never filled (every change goes to the
// rooting object), so a fresh one stands in for the moved one.
RVXSegment::RVXSegment(RVXSegment&& other) noexcept
    : RVXPropertyContainer(),
      _segmentBuilder(other._segmentBuilder),
      _geometryBuilder(other._geometryBuilder),
      _featureBuilder(other._featureBuilder),
      _attributeBuilder(other._attributeBuilder),
      _factory(other._factory),
      _object(other._object),
      _parent(other._parent),
      _prefix(std::move(other._prefix)),
      _open(other._open),
      _closed(other._closed),
      _key(other._key)
{
    // Clearing the source's open flag makes any later handler getter or property change on the
    // moved-from segment throw.
    other._open = false;
}

RVXSegment& RVXSegment::operator=(RVXSegment&& other) noexcept
{
    // The self check keeps a self-move from clearing _open on the segment itself.
    if (this != &other) {
        _segmentBuilder = other._segmentBuilder;
        _geometryBuilder = other._geometryBuilder;
        _featureBuilder = other._featureBuilder;
        _attributeBuilder = other._attributeBuilder;
        _factory = other._factory;
        _object = other._object;
        _parent = other._parent;
        _prefix = std::move(other._prefix);
        _open = other._open;
        _closed = other._closed;
        _key = other._key;
        other._open = false;
    }
    return *this;
}

RVXSegment::~RVXSegment() = default;

void RVXSegment::_requireOpen(const char* function) const
{
    if (!_open) RVX_THROW(RVXUnexpectedException, u"Segment must be open", function);
}

std::string RVXSegment::_streamName() const
{
    char number[16];
    // _key is unsigned, hence PRIu32; 16 bytes hold the ten digits of any uint32 plus the
    // terminator.
    std::snprintf(number, sizeof number, "%" PRIu32, _key);
    // A null prefix gives the bare key: key 7 with no prefix is "7", and an include segment with
    // key 7 is "?Include Library/7".
    return (_prefix ? RVXCore::RVXUTF8Text(*_prefix) : std::string()) + number;
}

void RVXSegment::_writeOptions(const char* text, const char* function)
{
    TK_User_Options* options = _attributeBuilder->getUserOptionsHandler();
    options->AssignOptionText(text);
    // The options record is submitted untagged (key 0); each caller writes it only after its own
    // Open_Segment or include reference.
    RVXSubmitHandler(*options, 0, function);
}

void RVXSegment::open(const RVXString& name, bool publishEdges)
{
    static const char* const kFunction = "RVXToolkit::RVXSegment::open";
    // Only _open is checked, and close leaves it true, so a closed segment cannot be opened again
    // either.
    if (_open) RVX_THROW(RVXUnexpectedException, u"Segment already open", kFunction);
    TK_Open_Segment* openSegment = _segmentBuilder->getOpenSegmentHandler();
    // The style reference comes before the segment, so that it lands in the
    // enclosing one.
    if (publishEdges) {
        TK_Referenced_Segment* style = _segmentBuilder->getStyleSegmentHandler();
        style->AssignSegmentName(kPublishedEdgesStyle);
        RVXSubmitHandler(*style, 0, kFunction);
    }
    // The published object shares the segment key, cast to int32, so findPublishedObject with
    // getKey() finds it again.
    _object = _factory->makePublishedObject(static_cast<int32_t>(_key), name);
    if (_parent) _object->setParent(_parent);
    openSegment->AssignSegmentName(_streamName().c_str());
    // Open_Segment is tagged with the same key as the published object.
    RVXSubmitHandler(*openSegment, _key, kFunction);
    // _open is set before the options record, so the segment counts as open even if writing the
    // options throws.
    _open = true;
    // A named segment is marked as a node, with edges added when the edge style was referenced.
    _writeOptions(publishEdges ? "node,edges" : "node", kFunction);
}

void RVXSegment::open(const RVXString* name, bool publishEdges)
{
    static const char* const kFunction = "RVXToolkit::RVXSegment::open";
    if (name) {
        // The named form is reached through a virtual call, so an include segment's override also
        // runs and marks its object as an include.
        open(*name, publishEdges);
        return;
    }
    if (_open) RVX_THROW(RVXUnexpectedException, u"Segment already open", kFunction);
    TK_Open_Segment* openSegment = _segmentBuilder->getOpenSegmentHandler();
    // An unnamed scope gets an empty name and still the segment key as tag, but no published
    // object, so property changes go to the parent.
    openSegment->AssignSegmentName("");
    RVXSubmitHandler(*openSegment, _key, kFunction);
    _open = true;
    // Unlike the named form, the style reference and the "edges" option come after Open_Segment,
    // inside this scope, and no "node" option is written.
    if (publishEdges) {
        TK_Referenced_Segment* style = _segmentBuilder->getStyleSegmentHandler();
        style->AssignSegmentName(kPublishedEdgesStyle);
        RVXSubmitHandler(*style, 0, kFunction);
        _writeOptions("edges", kFunction);
    }
}

void RVXSegment::close()
{
    static const char* const kFunction = "RVXToolkit::RVXSegment::close";
    // A second Close_Segment would close the enclosing segment.
    if (!_open || _closed) RVX_THROW(RVXUnexpectedException, u"Segment must be open", kFunction);
    RVXSubmitHandler(*_segmentBuilder->getCloseSegmentHandler(), 0, kFunction);
    _closed = true;
}

RVXSegment RVXSegment::openSegment()
{
    _requireOpen("RVXToolkit::RVXSegment::openSegment");
    // The child's parent is this segment's object, or this segment's own parent when it is
    // unnamed, so unnamed scopes are skipped; the null prefix gives it a bare-key stream name, and
    // it draws a fresh key.
    return RVXSegment(_segmentBuilder, _geometryBuilder, _featureBuilder, _attributeBuilder, _factory,
                      _object ? _object : _parent, nullptr);
}

void RVXSegment::include(uint32_t key)
{
    static const char* const kFunction = "RVXToolkit::RVXSegment::include";
    _requireOpen(kFunction);
    RVXPublishedObject* target = _factory->findPublishedObject(static_cast<int32_t>(key));
    // Only an object marked as an include, as RVXIncludeSegment's named open does, passes; others
    // are refused before anything is written.
    if (!target->include())
        RVX_THROW(RVXUnexpectedException, u"The key provided doesn't refer to an IncludeSegment", kFunction);
    _include(target, nullptr);
}

void RVXSegment::include(RVXIncludeSegment& segment)
{
    _requireOpen("RVXToolkit::RVXSegment::include");
    _include(segment.publishedObject(), nullptr);
}

void RVXSegment::include(RVXIncludeSegment& segment, const RVXString& instanceName)
{
    _requireOpen("RVXToolkit::RVXSegment::include");
    _include(segment.publishedObject(), &instanceName);
}

void RVXSegment::_include(RVXPublishedObject* target, const RVXString* instanceName)
{
    static const char* const kFunction = "RVXToolkit::RVXSegment::include";
    // An include segment that was never opened has no published object yet.
    if (!target) RVX_THROW(RVXDoesNotExistException, u"Object not found", kFunction);
    // The reference names the target by its path under the include library: kIncludeLibrary, then
    // what appendPath adds.
    RVXString path(kIncludeLibrary);
    target->appendPath(path);
    TK_Referenced_Segment* reference = _segmentBuilder->getIncludeSegmentHandler();
    reference->AssignSegmentName(RVXCore::RVXUTF8Text(path).c_str());
    RVXSubmitHandler(*reference, 0, kFunction);

    const int32_t key = static_cast<int32_t>(_key);
    // A segment with its own published object records the use there with no instance name and
    // writes no options.
    if (_object) {
        _object->addReference(target, key, nullptr, true);
        return;
    }
    // An unnamed scope with a parent records the use on the parent under INSTANCENAME. One with no
    // parent makes an object keyed by this segment, named INSTANCENAME or else the target's name,
    // so a later include in it takes the branch above.
    if (_parent) {
        _parent->addReference(target, key, instanceName, false);
    } else {
        _object = _factory->makePublishedObject(key, instanceName ? *instanceName : target->name());
        _object->addReference(target, key, nullptr, true);
    }
    // Only the two unnamed cases get here, and each marks the scope as a node after its reference.
    _writeOptions("node", kFunction);
}

RVXPublishedObject& RVXSegment::_rootForChange(const char16_t* message, const char* function) const
{
    // The open check runs first, so an unopened segment reports that rather than a missing root.
    _requireOpen(function);
    RVXPublishedObject* root = _object ? _object : _parent;
    // There is no root only in an unnamed scope with no parent, before any include has made an
    // object for it.
    if (!root) throw RVXCore::RVXUnexpectedException(message, function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    return *root;
}

namespace {

constexpr const char16_t* kCannotAdd = u"Cannot add property to non-rooted segment";
constexpr const char16_t* kCannotRemove = u"Cannot remove property from non-rooted segment";
constexpr const char16_t* kCannotCopy = u"Cannot copy property to non-rooted segment";

}  // namespace

RVXProperty* RVXSegment::findProperty(const RVXString& name, const RVXString& category) const
{
    // Lookups skip the open check: before open, or in an unnamed scope, they read the parent
    // object; with neither, nothing is found.
    RVXPublishedObject* root = _object ? _object : _parent;
    return root ? root->findProperty(name, category) : nullptr;
}

RVXPropertyContainer::PropertyIterator* RVXSegment::getProperties(const RVXString& category) const
{
    RVXPublishedObject* root = _object ? _object : _parent;
    // Without a rooting object it falls back to the segment's own container, which is never
    // filled.
    return root ? root->getProperties(category) : RVXPropertyContainer::getProperties(category);
}

void RVXSegment::addProperty(RVXProperty* property)
{
    _requireOpen("RVXToolkit::RVXSegment::addProperty");
    // The one-argument form passes false for own.
    addProperty(property, false);
}

void RVXSegment::addProperty(RVXProperty* property, bool own)
{
    // Each change below forwards to the rooting object after _rootForChange's checks, using the
    // add, remove or copy message for a refusal.
    _rootForChange(kCannotAdd, "RVXToolkit::RVXSegment::addProperty").addProperty(property, own);
}

void RVXSegment::addPropertyContainer(RVXPropertyContainer* container)
{
    _rootForChange(kCannotAdd, "RVXToolkit::RVXSegment::addPropertyContainer").addPropertyContainer(container);
}

void RVXSegment::referencePropertyContainer(RVXPropertyContainer* container)
{
    _rootForChange(kCannotAdd, "RVXToolkit::RVXSegment::referencePropertyContainer")
        .referencePropertyContainer(container);
}

void RVXSegment::removeOwnedPropertyContainers(ContainerList& list, bool keepAsReferences)
{
    _rootForChange(kCannotRemove, "RVXToolkit::RVXSegment::removeOwnedPropertyContainers")
        .removeOwnedPropertyContainers(list, keepAsReferences);
}

void RVXSegment::removeReferencedPropertyContainers(ContainerList& list)
{
    _rootForChange(kCannotRemove, "RVXToolkit::RVXSegment::removeReferencedPropertyContainers")
        .removeReferencedPropertyContainers(list);
}

void RVXSegment::removeAllPropertyContainers(ContainerList& list)
{
    _rootForChange(kCannotRemove, "RVXToolkit::RVXSegment::removeAllPropertyContainers")
        .removeAllPropertyContainers(list);
}

void RVXSegment::copyProperties(RVXPropertyContainer& source, bool takeOwnedContainers, bool keepAsReferences)
{
    _rootForChange(kCannotCopy, "RVXToolkit::RVXSegment::copyProperties")
        .copyProperties(source, takeOwnedContainers, keepAsReferences);
}

// Every handler getter: the open check, then the model's getter.
#define RVX_SEGMENT_FORWARD(Builder, Name, Class, ...)                           \
    Class* RVXSegment::get##Name##Handler()                                      \
    {                                                                            \
        _requireOpen("RVXToolkit::RVXSegment::get" #Name "Handler");             \
        return Builder->get##Name##Handler();                                    \
    }
// Each table entry passes name, opcode, class and a fourth argument; only the name and class are
// used, and the macro picks the builder the getter forwards to.
#define RVX_FORWARD_GEOMETRY(Name, Opcode, Class, Light) RVX_SEGMENT_FORWARD(_geometryBuilder, Name, Class)
#define RVX_FORWARD_FEATURE(Name, Opcode, Class, Light) RVX_SEGMENT_FORWARD(_featureBuilder, Name, Class)
#define RVX_FORWARD_ATTRIBUTE(Name, Opcode, Class, Light) RVX_SEGMENT_FORWARD(_attributeBuilder, Name, Class)
// Shell getters pass the strip and optimisation flags through unchanged.
#define RVX_FORWARD_SHELL(Name, Opcode, Class, Light)                            \
    Class* RVXSegment::get##Name##Handler(bool strips, bool skipOptimisation)    \
    {                                                                            \
        _requireOpen("RVXToolkit::RVXSegment::get" #Name "Handler");             \
        return _geometryBuilder->get##Name##Handler(strips, skipOptimisation);   \
    }

// The expansions define one forwarding getter for each handler in the three tables; the attribute
// table gets RVX_HANDLER_NONE in its shell slot.
RVX_ATTRIBUTE_HANDLERS(RVX_FORWARD_ATTRIBUTE, RVX_HANDLER_NONE)
RVX_GEOMETRY_HANDLERS(RVX_FORWARD_GEOMETRY, RVX_FORWARD_SHELL)
RVX_FEATURE_HANDLERS(RVX_FORWARD_FEATURE)

RVXIncludeSegment::RVXIncludeSegment(RVXSegmentHandlerBuilder* segmentBuilder,
                                     RVXGeometryHandlerBuilder* geometryBuilder,
                                     RVXFeatureHandlerBuilder* featureBuilder,
                                     RVXAttributeHandlerBuilder* attributeBuilder,
                                     RVXPublishedObject::Factory* factory)
    : RVXSegment(segmentBuilder, geometryBuilder, featureBuilder, attributeBuilder, factory, nullptr, kIncludeLibrary)
{
}

void RVXIncludeSegment::open(const RVXString& name)
{
    // The two-argument open is virtual, so the include mark is still set.
    open(name, false);
}

void RVXIncludeSegment::open(const RVXString& name, bool publishEdges)
{
    RVXSegment::open(name, publishEdges);
    // The mark follows the base open, which made the object, and include(uint32_t) checks it.
    publishedObject()->setInclude(true);
}

}  // namespace RVXToolkit
