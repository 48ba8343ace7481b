/*
 * Turns each published model into one eBody section of a package built by the package writer.
 * beginPublishable makes the section and an empty object-definition resource for a model. The
 * object, property and font visits that follow fill that definition and collect the fonts.
 * endPublishable then attaches the model's graphic stream, its images, the collected fonts and the
 * definition to the section as resources. writeOutput has the writer write the package with the
 * product strings, and each visit is also passed on to the next visitor set through
 * setNextVisitors.
 */
#include "rvx/publisher/impl/RVXPackagePublisher.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rvx/package/Resource.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/writer/extensions/6.01/TypeInfoExtension.h"
#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// The document type that marks an eBody package.
constexpr const char16_t* kEBodyInterfaceId = u"75E513A9-6C41-4C91-BAA6-81E593FAAC10";
// The third field of every hidden property this publisher adds, such as _name and the model's
// rendering settings.
const RVXString kHidden(u"hidden");

// Keys and indexes as unsigned 32-bit decimal: an index of -1 reads
// 4294967295.
RVXString Number(int32_t value)
{
    // Sixteen characters hold the longest result, ten digits, plus its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, static_cast<uint32_t>(value));
    return RVXString(text);
}

// COUNT floats as "%.7G", separated by one blank.
RVXString Floats(const float* values, int count)
{
    // For example {1, 0.5f, 0.1f} gives "1 0.5 0.1". Seven significant digits hide the float error
    // of 0.1f, and %G drops trailing zeros and switches to exponent form for large values, such as
    // 1E+08.
    std::string text;
    char number[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%.7G", static_cast<double>(values[i]));
        // A blank goes before every value except the first, so there is none at either end.
        if (i) text += ' ';
        text += number;
    }
    return RVXString(text.c_str());
}

void AddHidden(RVXPropertyContainer& container, const char16_t* name, const RVXString& value)
{
    // Built with empty fourth and fifth fields, like the _name properties made further down.
    RVXProperty property(name, value, kHidden, RVXString(), RVXString());
    container.addProperty(&property, false);
}

// A new T, or MESSAGE as RVXCore::RVXMemoryException naming FUNCTION.
template <class T, class... Arguments>
T* Make(const char16_t* message, const char* function, Arguments&&... arguments)
{
    T* made = new (std::nothrow) T(std::forward<Arguments>(arguments)...);
    // The file and line recorded are those of this helper; FUNCTION names the caller that asked
    // for the object.
    if (!made) throw RVXCore::RVXMemoryException(message, function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    return made;
}

}  // namespace

// The writer gets a type-info extension whose document type is the eBody interface id, so the
// package is version 6.01 and opens with that id's .TYPEINFO entry.
RVXPackagePublisher::RVXPackagePublisher(const RVXCore::RVXFile& file, const RVXString& password,
                                         const RVXString& sourceProductVendor, const RVXString& sourceProductName,
                                         const RVXString& sourceProductVersion, const RVXString& productVendor,
                                         const RVXString& productVersion)
    : _sourceProductVendor(sourceProductVendor),
      _sourceProductName(sourceProductName),
      _sourceProductVersion(sourceProductVersion),
      _productVendor(productVendor),
      _productVersion(productVersion),
      _writer(file, password, new (std::nothrow) RVXPackageVersionTypeInfoExtension(RVXString(kEBodyInterfaceId)))
{
}

RVXPackagePublisher::~RVXPackagePublisher()
{
    // Only a definition not yet handed to a section is still held here, because _postprocessModel
    // clears the pointer when it passes the definition on.
    delete _objectDefinition;
}

void RVXPackagePublisher::writeOutput()
{
    // Passes the five product strings to the writer in the order the constructor received them.
    _writer.write(_sourceProductVendor, _sourceProductName, _sourceProductVersion, _productVendor, _productVersion,
                  9);
}

void RVXPackagePublisher::beginPublishable(RVXPublishable* publishable)
{
    // Publishables other than models are neither prepared nor finished; only a model gets a
    // section.
    if (RVXModel* model = dynamic_cast<RVXModel*>(publishable)) _preprocessModel(*model);
}

void RVXPackagePublisher::endPublishable(RVXPublishable* publishable)
{
    if (RVXModel* model = dynamic_cast<RVXModel*>(publishable)) _postprocessModel(*model);
    // Both are cleared for every publishable, so object and property visits made before the next
    // model throw "No current section" instead of reaching a finished section.
    _section = nullptr;
    _objectDefinition = nullptr;
}

void RVXPackagePublisher::_preprocessModel(RVXModel& model)
{
    static const char* const kFunction = "RVXToolkit::RVXPackagePublisher::_preprocessModel";
    const RVXSource source(RVXString(), model.getSourceProvider(), model.getSourceObjectId());
    const RVXUnits units(static_cast<unsigned>(model.getUnits()));
    // The section's number is the counter's value before the increment, so consecutive models get
    // consecutive numbers.
    RVXEBodySection* section = Make<RVXEBodySection>(u"Failed to allocate new section", kFunction, model.getTitle(),
                                                     RVXString(), static_cast<double>(_sectionCounter), &source,
                                                     &units);
    ++_sectionCounter;
    // The writer gets the section first; _postprocessModel later adds the resources to the same
    // object through _section.
    _writer.addSection(section);
    _section = section;
    // A definition left by a model whose publishing failed is not carried
    // over.
    delete _objectDefinition;
    // Nulled before Make, so that a failed allocation leaves no freed pointer for the destructor
    // to delete again.
    _objectDefinition = nullptr;
    _objectDefinition = Make<RVXObjectDefinitionResource>(u"Failed to allocate object definition resource",
                                                          kFunction, RVXString(u"SpaceObjectDefinition"),
                                                          RVXString(u"object definition"));
}

// Defines OBJECT in the current definition resource under its key, defining any missing ancestors
// first by recursion. Unless the object is included, it also makes the object's instance under its
// index and hangs it below the parent's instance. The definition goes out through DEFINITION, and
// INSTANCE, when not null, receives the instance.
void RVXPackagePublisher::_definePublishedObject(RVXPublishedObject* object, RVXDefinedObject** definition,
                                                 RVXDefinedObjectInstance** instance)
{
    static const char* const kFunction = "RVXToolkit::RVXPackagePublisher::_definePublishedObject";
    // INSTANCE may be null but DEFINITION may not, because the parent recursion and the callers
    // read the definition back through it.
    if (!definition) RVX_THROW(RVXInvalidArgumentException, u"ppDefinedObject cannot be NULL", kFunction);
    // Held by unique_ptr until it is released into the definition, so a throw before that point
    // frees it.
    std::unique_ptr<RVXDefinedObject> made(
        Make<RVXDefinedObject>(u"Failed to allocate new object", kFunction, Number(object->key())));
    made->addProperty(new RVXProperty(u"_name", object->name(), kHidden, RVXString(), RVXString()), true);

    RVXDefinedObject* parentDefinition = nullptr;
    if (RVXPublishedObject* parent = object->parent()) {
        parentDefinition = _objectDefinition->findObject(Number(parent->key()));
        // A missing parent is defined first, with no instance requested; the recursion climbs
        // until it reaches an ancestor already defined or a root.
        if (!parentDefinition) _definePublishedObject(parent, &parentDefinition, nullptr);
        parentDefinition->addChild(made.get(), static_cast<uint32_t>(object->key()));
    }
    RVXDefinedObject* defined = made.release();
    _objectDefinition->addObject(defined, static_cast<uint32_t>(object->key()));
    *definition = defined;
    // An included object carries its properties on the definition and gets no instance, so
    // INSTANCE stays as the caller set it.
    if (object->include()) {
        defined->copyProperties(*object, false, false);
        return;
    }

    // The parent's instance is looked up before this one is made, so that a
    // refusal leaves no instance recorded under the definition.
    RVXDefinedObjectInstance* parentInstance = nullptr;
    if (parentDefinition) {
        // The parent's instance is the one named by the parent's index, and it must already exist,
        // for example one made when the parent itself was defined without include; otherwise this
        // throws.
        parentInstance = parentDefinition->getInstance(Number(object->parent()->index()));
        if (!parentInstance)
            RVX_THROW(RVXDoesNotExistException, u"Inconsistent structure - expected matching parent instance",
                      kFunction);
    }
    const uint32_t index = static_cast<uint32_t>(object->index());
    // Instances are named and registered by index, while definitions are named and registered by
    // key.
    RVXDefinedObjectInstance* made_instance = defined->instance(Number(object->index()));
    _objectDefinition->addInstance(made_instance, index);
    made_instance->copyProperties(*object, false, false);
    if (parentInstance) parentInstance->addChild(made_instance, index);
    if (instance) *instance = made_instance;
}

void RVXPackagePublisher::visitPublishedObject(RVXPublishedObject* object)
{
    static const char* const kFunction = "RVXToolkit::RVXPackagePublisher::visitPublishedObject";
    // _section and _objectDefinition are set together for a model and cleared together after it,
    // so a current section implies a definition to search.
    if (!_section) RVX_THROW(RVXUnexpectedException, u"No current section", kFunction);
    RVXDefinedObject* definition = _objectDefinition->findObject(Number(object->key()));
    RVXDefinedObjectInstance* instance = nullptr;
    // An object seen for the first time is defined here. An included object, or one defined
    // earlier, leaves instance null and gets a key-named instance below.
    if (!definition) _definePublishedObject(object, &definition, &instance);
    if (!instance) {
        // Here the node is the key, not the index. No instance container
        // holds this one: it lives with the publisher.
        instance = definition->instance(Number(object->key()));
        _keyInstances.emplace_back(instance);
    }
    // Each reference becomes a child of this object's definition under the target's key, and a new
    // instance of the target, named by the reference index, is placed under this object's
    // instance. A target not yet defined is defined without an instance. A null reference throws
    // and leaves the references handled before it in place.
    for (RVXPublishedObject::Reference* reference : object->getReferences()) {
        if (!reference) RVX_THROW(RVXNullPointerException, u"Encounted NULL reference", kFunction);
        RVXPublishedObject* target = reference->object;
        RVXDefinedObject* targetDefinition = _objectDefinition->findObject(Number(target->key()));
        if (!targetDefinition) _definePublishedObject(target, &targetDefinition, nullptr);
        definition->addChild(targetDefinition, static_cast<uint32_t>(target->key()));
        const uint32_t index = static_cast<uint32_t>(reference->index);
        RVXDefinedObjectInstance* referenceInstance = targetDefinition->instance(Number(reference->index));
        _objectDefinition->addInstance(referenceInstance, index);
        // A reference with an empty name adds no _name property to its instance.
        if (reference->name.length() != 0)
            referenceInstance->addProperty(
                new RVXProperty(u"_name", reference->name, kHidden, RVXString(), RVXString()), true);
        instance->addChild(referenceInstance, index);
    }
    // The next visitor runs only after every reference has gone in; a throw above skips it.
    if (_nextObjectVisitor) _nextObjectVisitor->visitPublishedObject(object);
}

void RVXPackagePublisher::visitPropertyContainer(RVXPropertyContainer* container)
{
    // Container visits need no bookkeeping here and are only passed on.
    if (_nextPropertyVisitor) _nextPropertyVisitor->visitPropertyContainer(container);
}

void RVXPackagePublisher::visitProperties(RVXPropertyContainer* container)
{
    if (!_objectDefinition)
        RVX_THROW(RVXUnexpectedException, u"No current section", "RVXToolkit::RVXPackagePublisher::visitProperties");
    RVXPropertyContainer::ContainerList list;
    // The owned containers leave CONTAINER and join the definition's shared container, so they
    // travel with the definition resource.
    container->removeOwnedPropertyContainers(list, true);
    for (RVXPropertyContainer* owned : list) _objectDefinition->getSharedPropertyContainer().addPropertyContainer(owned);
    if (_nextPropertyVisitor) _nextPropertyVisitor->visitProperties(container);
}

void RVXPackagePublisher::visitEmbeddedFont(RVXEmbeddedFont* font)
{
    // Fonts are only collected here; they are read and turned into resources when the model ends.
    _fonts.push_back(font);
    if (_nextFontVisitor) _nextFontVisitor->visitEmbeddedFont(font);
}

namespace {

const char16_t* ImageRole(int32_t kind)
{
    // Kind 1 names a texture and 2 a thumbnail; any other value, such as 0 or 3, names a preview.
    switch (kind) {
    case RVXImage::kTexture:
        return u"texture";
    case RVXImage::kThumbnail:
        return u"thumbnail";
    default:
        return u"preview";
    }
}

}  // namespace

void RVXPackagePublisher::_postprocessModel(RVXModel& model)
{
    static const char* const kFunction = "RVXToolkit::RVXPackagePublisher::_postprocessModel";
    // The section must be the eBody section that _preprocessModel made; a failed cast and a
    // missing definition both throw the same error.
    RVXEBodySection* section = dynamic_cast<RVXEBodySection*>(_section);
    if (!section || !_objectDefinition) RVX_THROW(RVXUnexpectedException, u"No current section", kFunction);

    // This resource carries the model's own stream; the images and the definition are later added
    // with it as their last argument.
    std::unique_ptr<RVXGraphicResource> graphic(Make<RVXGraphicResource>(
        u"Failed to allocate new section", kFunction, model.getTitle(), RVXString(u"3d streaming graphics"),
        RVXString(u"application/x-y3d"), RVXString(), RVXString(), RVXString(), RVXString()));
    double transform[16];
    model.getTransform(transform);
    std::vector<double> extents;
    model.getExtents(extents);
    // The resource takes the first four values.
    double box[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < extents.size(); ++i) box[i] = extents[i];
    graphic->setGraphicAttributes(transform, box, nullptr, true, 0, 0, 0);

    AddHidden(*graphic, u"_UseDefaultLighting", RVXString(model.usesDefaultLighting() ? u"1" : u"0"));
    const int32_t handedness = model.getPolygonHandedness();
    // Handedness 0 reads "left", 1 reads "right" and anything else "none"; in the same way, camera
    // projection 1 reads "1" and any other value "0".
    AddHidden(*graphic, u"_PolygonHandedness",
              RVXString(handedness == 0 ? u"left" : handedness == 1 ? u"right" : u"none"));
    AddHidden(*graphic, u"_UseSilhouetteEdges", RVXString(model.usesSilhouetteEdges() ? u"1" : u"0"));
    // Edge color and camera settings are written only when the model has them; each camera vector
    // gives three floats and the field gives two.
    if (const float* color = model.getEdgeColor()) AddHidden(*graphic, u"_EdgeColor", Floats(color, 3));
    if (const Y3DCamera* camera = model.getDefaultCamera()) {
        AddHidden(*graphic, u"_CameraProjection", RVXString(camera->getProjection() == 1 ? u"1" : u"0"));
        AddHidden(*graphic, u"_CameraPosition", Floats(camera->getPosition().data(), 3));
        AddHidden(*graphic, u"_CameraTarget", Floats(camera->getTarget().data(), 3));
        AddHidden(*graphic, u"_CameraUpVector", Floats(camera->getUpVector().data(), 3));
        AddHidden(*graphic, u"_CameraField", Floats(camera->getField().data(), 2));
    }
    graphic->attachInputStream(model.getInputStream(), 0);
    RVXGraphicResource* stream = graphic.get();
    // After release the unique_ptr no longer frees the graphic, while stream keeps its address for
    // the resources that follow.
    section->addResource(graphic.release(), true, true, true, nullptr);

    std::unique_ptr<RVXCore::RVXIterator<RVXPublishableResource*>> resources(model.getResources());
    // Only images become resources; the model's other resources are skipped.
    for (; resources->valid(); resources->next()) {
        RVXImage* image = dynamic_cast<RVXImage*>(resources->get());
        if (!image) continue;
        RVXTexture* texture = dynamic_cast<RVXTexture*>(image);
        std::unique_ptr<RVXImageResource> resource(Make<RVXImageResource>(
            u"Failed to allocate image resource", kFunction, texture ? texture->textureName() : RVXString(),
            RVXString(ImageRole(image->kind())), image->mimeType(), RVXString(), RVXString(), RVXString(),
            RVXString()));
        // The image size becomes extents {0, 0, width, height}, for example {0, 0, 256, 128}.
        const double imageExtents[4] = {0, 0, image->width(), image->height()};
        resource->setGraphicAttributes(nullptr, imageExtents, image->clip(), true, 0, 0, 0);
        // Only the low byte of the color depth survives: 24 stays 24, while 256 becomes 0.
        resource->setImageAttributes(static_cast<uint8_t>(image->colorDepth() & 0xFF), false, false, 0, nullptr);
        // Each image hands out a new stream over its bound stream, and that new stream is what
        // gets attached, so the image keeps its own.
        resource->attachInputStream(image->getInputStream(), 0);
        section->addResource(resource.release(), true, true, true, stream);
    }

    for (RVXEmbeddedFont* font : _fonts) {
        // embed() comes first because the font implementation prepares its data there, before any
        // of the getters below is read.
        font->embed();
        const RVXString logfontName = font->getLogfontName();
        const RVXString faceName = font->getFaceName();
        const int32_t characterCode = font->getCharacterCode();
        const int32_t privilege = font->getPrivilege();
        const int32_t request = font->getRequest();
        std::unique_ptr<RVXFontResource> resource(Make<RVXFontResource>(
            u"Failed to allocate font resource", kFunction, request, privilege, characterCode, faceName, logfontName));
        resource->attachInputStream(font->getInputStream(), 0);
        // Fonts are added with a null last argument, unlike the images and the definition, which
        // are tied to the graphic.
        section->addResource(resource.release(), true, false, false, nullptr);
    }
    // Emptied so that the next model starts with only its own fonts.
    _fonts.clear();

    RVXObjectDefinitionResource* definition = _objectDefinition;
    // Nulled before the hand-over, so neither the destructor nor the next _preprocessModel deletes
    // the definition once it has gone to the section.
    _objectDefinition = nullptr;
    section->addResource(definition, true, false, false, stream);
    // The model's properties are copied onto the section last, after all of its resources.
    section->copyProperties(model, true, false);
}

}  // namespace RVXToolkit
