#pragma once

// One nested scope of the model's Y3D stream: an Open_Segment record, what
// is written inside it, and a Close_Segment record. A named segment is a
// published object of the model (key, name, properties); an include segment
// lives in the stream's include library and is referred to by name from
// every segment that includes it.
//
// Segments are made by the model (RVXModel::openSegment,
// RVXModel::openIncludeSegment) and by open segments (openSegment), are
// returned by value and only move. The published objects they make stay
// with the model.

#include <cstdint>
#include <memory>
#include <string>

#include "rvx/package/PublishedObject.h"
#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/publisher/model/AttributeHandlerBuilder.h"
#include "rvx/publisher/model/FeatureHandlerBuilder.h"
#include "rvx/publisher/model/GeometryHandlerBuilder.h"
#include "rvx/publisher/model/SegmentHandlerBuilder.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXModel;
class RVXIncludeSegment;

// Submits HANDLER with KEY (0: untagged) to its observer; a record the
// stream refuses throws RVXCore::RVXIOException naming FUNCTION.
void RVXSubmitHandler(BBaseOpcodeHandler& handler, uint32_t key, const char* function);

class RVXSegment : public RVXToolkitMemory,
                   public RVXAttributeHandlerBuilder,
                   public RVXGeometryHandlerBuilder,
                   public RVXFeatureHandlerBuilder,
                   public RVXPropertyContainer {
public:
    // The name of the style segment that segments published with edges
    // refer to.
    static constexpr const char* kPublishedEdgesStyle = "?Style Library/_rvxy3d_PublishedEdges";
    static constexpr const char* kIncludeLibrary = "?Include Library/";

    // Adds one to *COUNTER atomically and returns the new value; segments
    // take their keys from one process-wide counter through it.
    static int32_t nextKey(int32_t* counter);

    RVXSegment(RVXSegment&& other) noexcept;
    RVXSegment& operator=(RVXSegment&& other) noexcept;
    RVXSegment(const RVXSegment&) = delete;
    RVXSegment& operator=(const RVXSegment&) = delete;
    // Does not close the segment.
    ~RVXSegment() override;

    // The model's handlers, while the segment is open. The camera and view
    // getters are not offered.
    RVX_ATTRIBUTE_HANDLERS(RVX_HANDLER_OVERRIDE, RVX_HANDLER_NONE)

    // Opens the segment as a named published object; PUBLISHEDGES refers
    // the segment to the published-edges style.
    virtual void open(const RVXCore::RVXString& name, bool publishEdges);
    // With a name the named form; with none an unnamed scope, which makes
    // no published object.
    virtual void open(const RVXCore::RVXString* name, bool publishEdges);
    // Includes the include segment whose published object has KEY.
    virtual void include(uint32_t key);
    virtual void include(RVXIncludeSegment& segment);
    // INSTANCENAME names the use when it becomes a reference or a published
    // object of its own.
    void include(RVXIncludeSegment& segment, const RVXCore::RVXString& instanceName);

    // Property operations act on the rooting object: the segment's own
    // published object, else the nearest enclosing one. Lookups need no open
    // segment; changes do, and need a rooting object.
    RVXProperty* findProperty(const RVXCore::RVXString& name, const RVXCore::RVXString& category) const override;
    // Adds a copy of PROPERTY; the caller keeps it.
    virtual void addProperty(RVXProperty* property);

    RVX_GEOMETRY_HANDLERS(RVX_HANDLER_OVERRIDE, RVX_SHELL_OVERRIDE)
    RVX_FEATURE_HANDLERS(RVX_HANDLER_OVERRIDE)

    PropertyIterator* getProperties(const RVXCore::RVXString& category) const override;
    // When refused, the caller keeps PROPERTY and CONTAINER.
    void addProperty(RVXProperty* property, bool own) override;
    void addPropertyContainer(RVXPropertyContainer* container) override;
    void referencePropertyContainer(RVXPropertyContainer* container) override;
    void removeOwnedPropertyContainers(ContainerList& list, bool keepAsReferences) override;
    void removeReferencedPropertyContainers(ContainerList& list) override;
    void removeAllPropertyContainers(ContainerList& list) override;
    void copyProperties(RVXPropertyContainer& source, bool takeOwnedContainers, bool keepAsReferences) override;

    // Writes Close_Segment. A segment closes once.
    void close();
    // A child segment, not yet opened, under this segment's published object
    // (or, when it has none, under this segment's parent object).
    RVXSegment openSegment();

    uint32_t getKey() const { return _key; }
    bool isOpen() const { return _open; }
    RVXPublishedObject* publishedObject() const { return _object; }
    RVXPublishedObject* parentObject() const { return _parent; }

protected:
    friend class RVXModel;

    // PREFIX (may be null) is copied.
    RVXSegment(RVXSegmentHandlerBuilder* segmentBuilder, RVXGeometryHandlerBuilder* geometryBuilder,
               RVXFeatureHandlerBuilder* featureBuilder, RVXAttributeHandlerBuilder* attributeBuilder,
               RVXPublishedObject::Factory* factory, RVXPublishedObject* parent, const char* prefix);

private:
    // The stream name of a named segment: the prefix, then the key.
    std::string _streamName() const;
    void _include(RVXPublishedObject* target, const RVXCore::RVXString* instanceName);
    // Writes a User_Options record with TEXT.
    void _writeOptions(const char* text, const char* function);
    // Throws "Segment must be open" naming FUNCTION unless open.
    void _requireOpen(const char* function) const;
    // The rooting object; throws MESSAGE naming FUNCTION when there is none
    // (after the open check).
    RVXPublishedObject& _rootForChange(const char16_t* message, const char* function) const;

    RVXSegmentHandlerBuilder* _segmentBuilder;
    RVXGeometryHandlerBuilder* _geometryBuilder;
    RVXFeatureHandlerBuilder* _featureBuilder;
    RVXAttributeHandlerBuilder* _attributeBuilder;
    RVXPublishedObject::Factory* _factory;
    RVXPublishedObject* _object = nullptr;
    RVXPublishedObject* _parent;
    std::unique_ptr<RVXCore::RVXString> _prefix;
    bool _open = false;
    bool _closed = false;
    uint32_t _key;
};

// A segment of the include library: no parent, its stream name is
// "?Include Library/" and its key, and its published object is an include
// object.
class RVXIncludeSegment : public RVXSegment {
public:
    using RVXSegment::open;
    // Opens the segment without published edges.
    void open(const RVXCore::RVXString& name);
    // The named form marks the published object as an include object.
    void open(const RVXCore::RVXString& name, bool publishEdges) override;

private:
    friend class RVXModel;
    RVXIncludeSegment(RVXSegmentHandlerBuilder* segmentBuilder, RVXGeometryHandlerBuilder* geometryBuilder,
                      RVXFeatureHandlerBuilder* featureBuilder, RVXAttributeHandlerBuilder* attributeBuilder,
                      RVXPublishedObject::Factory* factory);
};

}  // namespace RVXToolkit
