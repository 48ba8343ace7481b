#pragma once

// The 3D model a publish builds: one Y3D stream written into a temporary
// file through the stream toolkit, the segments and published objects that
// structure it, and the images, textures and fonts that travel with it.
// Closed, it is published through RVXModel::acceptPublisher.
//
// The stream opens with an uncompressed head (the version comment, File_Info
// with the write flags, the comment "Y3D V01.00", File_Info 0,
// Start_Compression); everything after it is one zlib stream that ends with
// Stop_Compression, followed by the Termination byte.

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/package/PublishedObject.h"
#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/publisher/EmbeddedFont.h"
#include "rvx/publisher/Publishable.h"
#include "rvx/publisher/model/AttributeHandlerBuilder.h"
#include "rvx/publisher/model/FeatureHandlerBuilder.h"
#include "rvx/publisher/model/GeometryHandlerBuilder.h"
#include "rvx/publisher/model/Segment.h"
#include "rvx/publisher/model/SegmentHandlerBuilder.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DCamera.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/RVXTempFile.h"
#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXToolkit {

class RVXModel : public RVXToolkitMemory,
                 public RVXPublishableSection,
                 public RVXPropertyContainer,
                 public RVXPublishedObject::Factory,
                 public RVXSegmentHandlerBuilder,
                 public RVXGeometryHandlerBuilder,
                 public RVXFeatureHandlerBuilder,
                 public RVXAttributeHandlerBuilder {
public:
    // Units: 0 mm, 1 cm, 2 m, 3 in, 4 ft. Handedness: 0 left, 1 right,
    // any other value none.
    static constexpr uint32_t kWriteFlags = 0x1A06;

    // Walks the model's resources in the order added.
    class ResourceIterator : public RVXCore::RVXIterator<RVXPublishableResource*> {
    public:
        explicit ResourceIterator(std::vector<RVXPublishableResource*>& list) : _list(&list) {}
        void reset() override { _position = 0; }
        bool valid() override { return _position < _list->size(); }
        bool next() override;
        RVXPublishableResource*& get() override;

    private:
        std::vector<RVXPublishableResource*>* _list;
        uint32_t _position = 0;
    };

    // Creates no file yet.
    RVXModel(const RVXCore::RVXString& title, const RVXCore::RVXString& sourceProvider,
             const RVXCore::RVXString& sourceObjectId);
    RVXModel(const RVXModel&) = delete;
    RVXModel& operator=(const RVXModel&) = delete;
    // Closes a model still open (failures swallowed), deletes everything the
    // model owns and removes the temporary file.
    ~RVXModel() override;

    const RVXCore::RVXString& mimeType() override { return _mimeType; }
    // A new stream over the finished stream file; the caller owns it. Only a
    // model closed without failure has one.
    RVXCore::RVXInputStream* getInputStream() override;
    // Publishes the closed model: every published object (in ascending key
    // order, with its index in the stream), its properties and the fonts.
    void acceptPublisher(RVXPublisher& publisher) override;
    // Takes FONT over.
    void embedFont(RVXEmbeddedFont* font) override;
    // Takes RESOURCE over, also when it throws. A texture is announced in
    // the stream where it is added: the model must be open, and its name
    // must be neither empty nor longer than a stream name's 255 bytes.
    void addResource(RVXPublishableResource* resource) override;
    RVXCore::RVXIterator<RVXPublishableResource*>* getResources() override;

    // Makes and indexes a published object, which the model owns; one
    // already indexed under KEY stays alive with the model.
    RVXPublishedObject* makePublishedObject(int32_t key, const RVXCore::RVXString& name) override;
    RVXPublishedObject* findPublishedObject(int32_t key) override;

    RVX_SEGMENT_HANDLERS(RVX_HANDLER_OVERRIDE)
    RVX_GEOMETRY_HANDLERS(RVX_HANDLER_OVERRIDE, RVX_SHELL_OVERRIDE)
    RVX_FEATURE_HANDLERS(RVX_HANDLER_OVERRIDE)
    RVX_ATTRIBUTE_HANDLERS(RVX_HANDLER_OVERRIDE, RVX_HANDLER_OVERRIDE)

    // Starts the stream in a new temporary file. TRANSFORM is 16 values or
    // null for the identity. A model opens once.
    void open(int32_t handedness, int32_t units, const double* transform, bool defaultLighting, bool publishEdges,
              bool silhouetteEdges);
    // Ends the stream. Every failure to write the ending and the last bytes
    // is thrown: a model that failed to close has no stream to publish.
    void close();
    // Segments are made closed; the first one ends the top level.
    RVXSegment openSegment();
    RVXIncludeSegment openIncludeSegment();
    // At the top level writes a View record; afterwards only keeps CAMERA
    // as the default camera.
    void createView(const char* viewName, const Y3DCamera& camera);
    // At the top level writes a Bounding_Info box; in every case appends
    // the six values to the extents.
    void setBoundingCube(float minimumX, float minimumY, float minimumZ, float maximumX, float maximumY,
                         float maximumZ);

    const RVXCore::RVXString& getTitle() const { return _title; }
    const RVXCore::RVXString& getSourceProvider() const { return _sourceProvider; }
    const RVXCore::RVXString& getSourceObjectId() const { return _sourceObjectId; }
    int32_t getUnits() const { return _units; }
    int32_t getPolygonHandedness() const { return _handedness; }
    // Copies the sixteen values when OUT is not null.
    void getTransform(double* out) const;
    // True unless the model was opened without default lighting and a light
    // handler was handed out.
    bool usesDefaultLighting() const { return _defaultLighting || !_lightsUsed; }
    bool usesSilhouetteEdges() const { return _silhouetteEdges; }
    // The three colour values, or null while none is set.
    const float* getEdgeColor() const { return _edgeColorSet ? _edgeColor : nullptr; }
    const Y3DCamera* getDefaultCamera() const { return _defaultCamera.get(); }
    // OUT becomes a copy of the extents.
    void getExtents(std::vector<double>& out) const { out = _extents; }
    bool isOpen() const { return _open; }

private:
    using ObjectIndex = RVXCore::RVXSkipList<int32_t, RVXPublishedObject*, RVXCore::tRVXCompareEqual<int32_t>,
                                             RVXCore::tRVXCompareLess<int32_t>, RVXCore::tRVXDefinedEmpty<int32_t>>;

    // The toolkit's handler of OPCODE, observed by the writer; FUNCTION names
    // the getter for the open check.
    template <class Handler>
    Handler* _handler(uint8_t opcode, bool light, const char* function);
    void _requireOpen(const char* function) const;
    // Writes a handler that the model made itself.
    void _write(BBaseOpcodeHandler& handler, const char* function);
    // Throws RVXCore::RVXIOException with the toolkit's last message.
    [[noreturn]] void _streamFailure(const char* function) const;

    bool _open = false;
    bool _compress = true;
    bool _atTopLevel = true;
    bool _defaultLighting = true;
    bool _lightsUsed = false;
    bool _silhouetteEdges = true;
    bool _edgeColorSet = false;
    float _edgeColor[3] = {0, 0, 0};
    int32_t _units = 0;
    double _transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t _handedness = 2;
    RVXCore::RVXString _mimeType{u"application/x-y3d"};
    RVXCore::RVXString _title;
    RVXCore::RVXString _sourceProvider;
    RVXCore::RVXString _sourceObjectId;
    std::unique_ptr<RVXCore::RVXTempFile> _tempFile;
    BStreamFileToolkit _toolkit;
    std::unique_ptr<Y3DStreamWriter> _writer;
    // Set by a close that wrote the whole stream.
    bool _complete = false;
    std::unique_ptr<Y3DCamera> _defaultCamera;
    std::vector<double> _extents{0.0, 0.0, 0.0, 0.0};
    std::vector<RVXEmbeddedFont*> _fonts;
    std::vector<RVXPublishableResource*> _resources;
    // Every object made, in the order made; the index holds the current
    // object of each key.
    std::vector<std::unique_ptr<RVXPublishedObject>> _objects;
    ObjectIndex _index;
};

}  // namespace RVXToolkit
