/*
 * Writes one Y3D stream for a model into a temporary file, through the toolkit and a writer that
 * observes each handler, and later publishes it. open writes the stream head and the optional
 * edges style segment; the getters then hand out toolkit handlers, each refused while the model is
 * not open; close writes the ending and marks the stream complete, which getInputStream requires.
 * Fonts and resources are adopted into owning lists, published objects are owned in _objects and
 * found by key through _index, and acceptPublisher feeds objects, properties and fonts to a
 * publisher's visitors.
 */
#include "rvx/publisher/model/Model.h"

#include <cstring>
#include <new>
#include <string>

#include "rvx/publisher/Publisher.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXUTF8Text.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// The toolkit's messages are ASCII.
std::u16string WideText(const std::string& text)
{
    // Each byte becomes one UTF-16 unit.
    return std::u16string(text.begin(), text.end());
}

}  // namespace

bool RVXModel::ResourceIterator::next()
{
    // At the end the position stays at the size; with two resources and position 1, next moves to
    // 2 and returns false.
    if (!valid()) return false;
    ++_position;
    return valid();
}

RVXPublishableResource*& RVXModel::ResourceIterator::get()
{
    // A reference into the list, so a caller may replace the stored pointer in place.
    if (!valid()) RVX_THROW(RVXDoesNotExistException, u"No more elements", "RVXToolkit::RVXModel::ResourceIterator::get");
    return (*_list)[_position];
}

RVXModel::RVXModel(const RVXString& title, const RVXString& sourceProvider, const RVXString& sourceObjectId)
    : _title(title), _sourceProvider(sourceProvider), _sourceObjectId(sourceObjectId)
{
}

RVXModel::~RVXModel()
{
    if (_open) {
        try {
            close();
        } catch (...) {
        }
    }
    // Deletes only what embedFont and addResource adopted.
    for (RVXEmbeddedFont* font : _fonts) delete font;
    for (RVXPublishableResource* resource : _resources) delete resource;
}

void RVXModel::_requireOpen(const char* function) const
{
    if (!_open) RVX_THROW(RVXUnexpectedException, u"Model must be open", function);
}

template <class Handler>
Handler* RVXModel::_handler(uint8_t opcode, bool light, const char* function)
{
    _requireOpen(function);
    // The toolkit's handler for OPCODE; the static_cast relies on the table pairing each opcode
    // with its handler class.
    BBaseOpcodeHandler* handler = _toolkit.GetOpcodeHandler(opcode);
    handler->observer = _writer.get();
    // Once set, the flag stays set, so a single light getter call makes usesDefaultLighting depend
    // on _defaultLighting alone.
    if (light) _lightsUsed = true;
    return static_cast<Handler*>(handler);
}

void RVXModel::_write(BBaseOpcodeHandler& handler, const char* function)
{
    handler.observer = _writer.get();
    // Any status other than StatusOk becomes an RVXIOException carrying the toolkit's last error.
    if (handler.submit(0) != StatusOk) _streamFailure(function);
}

void RVXModel::_streamFailure(const char* function) const
{
    const std::u16string message = u"Failed to write to the model stream: " + WideText(_toolkit.LastError());
    throw RVXCore::RVXIOException(message.c_str(), function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
}

#define RVX_MODEL_GETTER(Name, Opcode, Class, Light)                                      \
    Class* RVXModel::get##Name##Handler()                                                 \
    {                                                                                     \
        return _handler<Class>(Opcode, Light, "RVXToolkit::RVXModel::get" #Name "Handler"); \
    }

// The shell column expands to nothing here because the shell getter takes arguments and is written
// out below; both attribute columns expand, so the model also offers Camera and View.
RVX_SEGMENT_HANDLERS(RVX_MODEL_GETTER)
RVX_GEOMETRY_HANDLERS(RVX_MODEL_GETTER, RVX_HANDLER_NONE)
RVX_FEATURE_HANDLERS(RVX_MODEL_GETTER)
RVX_ATTRIBUTE_HANDLERS(RVX_MODEL_GETTER, RVX_MODEL_GETTER)

TK_Shell* RVXModel::getShellHandler(bool strips, bool skipOptimisation)
{
    TK_Shell* shell = _handler<TK_Shell>('S', false, "RVXToolkit::RVXModel::getShellHandler");
    shell->ChooseWriteSuboptions(_toolkit, false, true);
    // With strips the face list the caller gives is a list of triangle strips.
    if (strips) shell->options |= 0x04;
    // Each call sets the tolerances to zero and optimise from skipOptimisation, so a caller
    // wanting other values sets them after this call.
    shell->point_tolerance = 0.0;
    shell->normal_tolerance = 0.0;
    shell->parameter_tolerance = 0.0;
    shell->optimise = !skipOptimisation;
    return shell;
}

void RVXModel::open(int32_t handedness, int32_t units, const double* transform, bool defaultLighting,
                    bool publishEdges, bool silhouetteEdges)
{
    static const char* const kFunction = "RVXToolkit::RVXModel::open";
    // A model that was open once keeps its stream: it does not start another.
    if (_open || _writer) RVX_THROW(RVXUnexpectedException, u"Model already open", kFunction);
    _handedness = handedness;
    _units = units;
    if (transform)
        std::memcpy(_transform, transform, sizeof _transform);
    else
        for (int i = 0; i < 16; ++i) _transform[i] = (i % 5 == 0) ? 1.0 : 0.0;

    _tempFile.reset(RVXCore::RVXTempFile::Create(u"model_y3d_", true));
    _writer.reset(new (std::nothrow) Y3DStreamWriter(_tempFile->getOutputStream(), &_toolkit));
    if (!_writer) RVX_THROW(RVXMemoryException, u"Failed to allocate Y3D stream writer", kFunction);
    // Set before the head is written, so a failing head leaves the model open and the destructor
    // still tries close.
    _open = true;
    _writer->open();
    // Set before the head, which writes the File_Info with these flags.
    _toolkit.write_flags = kWriteFlags;
    _toolkit.normal_bits = 24;

    if (Y3DWriteStreamHead(*_writer, _toolkit, _compress) != StatusOk) _streamFailure(kFunction);

    // Written through the handlers directly, not openSegment, so the model stays at the top level.
    if (publishEdges) {
        TK_Open_Segment* style = getOpenSegmentHandler();
        style->AssignSegmentName(RVXSegment::kPublishedEdgesStyle);
        _write(*style, kFunction);
        _write(*getCloseSegmentHandler(), kFunction);
    }
    // Kept only when the head succeeded; a failure above leaves the earlier values.
    _defaultLighting = defaultLighting;
    _silhouetteEdges = silhouetteEdges;
}

void RVXModel::close()
{
    static const char* const kFunction = "RVXToolkit::RVXModel::close";
    _requireOpen(kFunction);
    // Closed also when the ending fails: the stream cannot be continued.
    _open = false;
    if (Y3DWriteStreamEnd(*_writer, _toolkit, _compress) != StatusOk) _streamFailure(kFunction);
    _writer->close();
    // Bytes still pending in the accumulator were not written, so the stream is incomplete and
    // _complete stays false.
    if (_toolkit.accumulator.pending_count() != 0)
        RVX_THROW(RVXIOException, u"Failed to write the end of the model stream", kFunction);
    _complete = true;
}

RVXSegment RVXModel::openSegment()
{
    _requireOpen("RVXToolkit::RVXModel::openSegment");
    // After this, createView only keeps a default camera and setBoundingCube no longer writes a
    // record.
    _atTopLevel = false;
    return RVXSegment(this, this, this, this, this, nullptr, nullptr);
}

RVXIncludeSegment RVXModel::openIncludeSegment()
{
    _requireOpen("RVXToolkit::RVXModel::openIncludeSegment");
    _atTopLevel = false;
    return RVXIncludeSegment(this, this, this, this, this);
}

void RVXModel::createView(const char* viewName, const Y3DCamera& camera)
{
    static const char* const kFunction = "RVXToolkit::RVXModel::createView";
    _requireOpen(kFunction);
    if (_atTopLevel) {
        TK_Camera* view = getViewHandler();
        view->AssignViewName(viewName);
        view->projection = static_cast<uint8_t>(camera.getProjection());
        const auto position = camera.getPosition();
        const auto target = camera.getTarget();
        const auto up = camera.getUpVector();
        const auto field = camera.getField();
        // Each copy takes the size of the view's field, so the camera's arrays must hold at least
        // that many values.
        std::memcpy(view->position, position.data(), sizeof view->position);
        std::memcpy(view->target, target.data(), sizeof view->target);
        std::memcpy(view->up_vector, up.data(), sizeof view->up_vector);
        std::memcpy(view->field, field.data(), sizeof view->field);
        _write(*view, kFunction);
        return;
    }
    // Allocated once; each later call overwrites it, so the last camera given wins.
    if (!_defaultCamera) {
        _defaultCamera.reset(new (std::nothrow) Y3DCamera);
        if (!_defaultCamera) RVX_THROW(RVXMemoryException, u"Failed to allocate memory for camera", kFunction);
    }
    *_defaultCamera = camera;
}

void RVXModel::setBoundingCube(float minimumX, float minimumY, float minimumZ, float maximumX, float maximumY,
                               float maximumZ)
{
    static const char* const kFunction = "RVXToolkit::RVXModel::setBoundingCube";
    _requireOpen(kFunction);
    const float minimum[3] = {minimumX, minimumY, minimumZ};
    const float maximum[3] = {maximumX, maximumY, maximumZ};
    if (_atTopLevel) {
        TK_Bounding bounding('B', minimum, maximum);
        _write(bounding, kFunction);
    }
    // _extents starts with four zeros, so after one call it holds ten values: those zeros, then
    // the minimum, then the maximum.
    for (float value : minimum) _extents.push_back(value);
    for (float value : maximum) _extents.push_back(value);
}

RVXPublishedObject* RVXModel::makePublishedObject(int32_t key, const RVXString& name)
{
    std::unique_ptr<RVXPublishedObject> object(new (std::nothrow) RVXPublishedObject(key, name));
    if (!object) RVX_THROW(RVXMemoryException, u"Failed to allocate object", "RVXToolkit::RVXModel::makePublishedObject");
    // The vector keeps any earlier object of the same key alive, so pointers already handed out
    // stay valid.
    _objects.push_back(std::move(object));
    RVXPublishedObject* made = _objects.back().get();
    _index.insert(key, made, true);
    return made;
}

RVXPublishedObject* RVXModel::findPublishedObject(int32_t key)
{
    RVXPublishedObject** found = _index.find(key);
    // Throws rather than returning null when KEY was never made.
    if (!found) RVX_THROW(RVXDoesNotExistException, u"Object not found", "RVXToolkit::RVXModel::findPublishedObject");
    return *found;
}

namespace {

// Appends ITEM to LIST, which owns it from here; deleted when it cannot be
// appended.
template <class T>
void Adopt(std::vector<T*>& list, T* item)
{
    try {
        list.push_back(item);
    } catch (...) {
        // push_back can throw; ownership already passed, so ITEM is deleted before rethrowing.
        delete item;
        throw;
    }
}

}  // namespace

void RVXModel::embedFont(RVXEmbeddedFont* font)
{
    if (font) Adopt(_fonts, font);
}

namespace {

// WIDTH or HEIGHT as the stream's 32-bit integer, truncated.
int32_t ImageSize(double value, const char* function)
{
    // The test also fails for NaN. Values just inside truncate into range: 2147483647.9 gives
    // 2147483647 and -2147483648.5 gives -2147483648.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        RVX_THROW(RVXInvalidArgumentException, u"Texture size out of range", function);
    return static_cast<int32_t>(value);
}

}  // namespace

void RVXModel::addResource(RVXPublishableResource* resource)
{
    static const char* const kFunction = "RVXToolkit::RVXModel::addResource";
    // A null resource is ignored.
    if (!resource) return;
    // Adopted before any check, so the model owns RESOURCE even when a later check throws.
    Adopt(_resources, resource);
    RVXTexture* texture = dynamic_cast<RVXTexture*>(resource);
    if (!texture) return;
    // Only textures need an open model, since only they write a record.
    _requireOpen(kFunction);
    if (texture->textureName().length() == 0)
        RVX_THROW(RVXUnexpectedException, u"Texture images must be named", kFunction);
    // The length check counts UTF-8 bytes, not characters.
    const std::string name = RVXCore::RVXUTF8Text(texture->textureName());
    // The record's name length is one byte.
    if (name.size() > 255) RVX_THROW(RVXInvalidArgumentException, u"Texture name longer than 255 bytes", kFunction);
    const int32_t width = ImageSize(texture->width(), kFunction);
    const int32_t height = ImageSize(texture->height(), kFunction);
    std::unique_ptr<Y3D_Image> image(new (std::nothrow) Y3D_Image);
    if (!image) RVX_THROW(RVXMemoryException, u"Failed to allocate image handler", kFunction);
    image->AssignName(name.c_str());
    image->width = width;
    image->height = height;
    // Only the low byte of the colour depth fits the record.
    image->bits_per_pixel = static_cast<uint8_t>(texture->colorDepth() & 0xFF);
    // The image record lands at the current point of the stream.
    _write(*image, kFunction);
}

RVXCore::RVXIterator<RVXPublishableResource*>* RVXModel::getResources()
{
    // The caller owns the iterator; it reads _resources directly, so it must not outlive the
    // model, and resources added later show in it.
    ResourceIterator* iterator = new (std::nothrow) ResourceIterator(_resources);
    if (!iterator) RVX_THROW(RVXMemoryException, u"Failed to allocate iterator", "RVXToolkit::RVXModel::getResources");
    return iterator;
}

RVXCore::RVXInputStream* RVXModel::getInputStream()
{
    // While the stream is written, or after its ending failed, there is no
    // complete stream to read.
    if (!_tempFile || !_complete)
        RVX_THROW(RVXIOException, u"No input stream available for the model", "RVXToolkit::RVXModel::getInputStream");
    // Each call gives a new stream over the same file.
    return _tempFile->getInputStream();
}

void RVXModel::getTransform(double* out) const
{
    if (out) std::memcpy(out, _transform, sizeof _transform);
}

void RVXModel::acceptPublisher(RVXPublisher& publisher)
{
    // The order is always begin, then each object with its properties, then the fonts, then end.
    publisher.beginPublishable(this);
    RVXPublishedObject::Visitor* objects = publisher.visitorForObjects();
    RVXPropertyVisitor* properties = publisher.visitorForProperties();
    RVXEmbeddedFontVisitor* fonts = publisher.visitorForFonts();
    // The index of a key is its tag index in the stream; -1 when untagged.
    const auto indexOf = [this](int32_t key) {
        // Stays -1 when FindIndexOfKey does not set it.
        int32_t index = -1;
        _toolkit.FindIndexOfKey(key, index);
        return index;
    };
    std::unique_ptr<ObjectIndex::Iterator> it(_index.iterator());
    if (!it) RVX_THROW(RVXMemoryException, u"Failed to allocate iterator", "RVXToolkit::RVXModel::acceptPublisher");
    for (; it->valid(); it->next()) {
        RVXPublishedObject* object = it->value();
        // Indices are stored before the visits so visitors see the stream positions.
        object->setIndex(indexOf(object->key()));
        for (RVXPublishedObject::Reference* reference : object->getReferences())
            if (reference) reference->index = indexOf(reference->key);
        // A publisher may return null for any visitor to skip that part.
        if (objects) object->accept(*objects);
        if (properties) object->acceptProperties(*properties);
    }
    if (fonts)
        for (RVXEmbeddedFont* font : _fonts) fonts->visitEmbeddedFont(font);
    publisher.endPublishable(this);
}

}  // namespace RVXToolkit
