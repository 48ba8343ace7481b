/*
 * Registers trees of host models and answers host-style queries about them by looking up opaque
 * handles and item records. add() checks a model tree, then indexes every model once: it maps each
 * item identifier to a typed slot in that model's solid, and maps each surface, edge, curve and
 * quilt address back to its owning model. Handles given out are these addresses or the model's own
 * address, and no handle is dereferenced before it is found in the registry. The query, visit and
 * conversion methods all resolve their inputs through entry(), slot() or owner() and report
 * failures as kHost status codes rather than exceptions. Only add() throws, and it changes nothing
 * when it does.
 */
#include "platform/host/ModelSpace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/host/HostArray.h"
#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"

namespace vexhost {

using vexplatform::copyToBuffer;
using vexplatform::toUtf16;
using vexplatform::toUtf8;

namespace {

// Stands in for the solid of a registered model that has none, so lookups see empty lists instead
// of a null pointer.
const Solid kEmptySolid;

// The host's colour map, by colour index.
constexpr double kColorMap[kColorCount][3] = {
    {0.0, 0.0, 0.0},    {1.0, 0.0, 0.0},    {0.0, 0.0, 0.0},    {1.0, 1.0, 1.0},
    {0.5, 0.5, 0.5},    {0.0, 0.6, 0.0},    {0.7, 0.7, 0.7},    {1.0, 0.3, 0.3},
    {1.0, 0.8, 0.0},    {0.4, 0.4, 0.8},    {1.0, 0.5, 0.15},   {0.0, 0.6, 0.6},
};

// A model handle is the model's own address; entry() only uses it as a key in models_, so an
// unregistered address yields null and is never dereferenced.
ProMdl handleOf(const HostModel* model) { return reinterpret_cast<ProMdl>(const_cast<HostModel*>(model)); }

// An element handle is the element's address inside its solid's vector, which is also the key
// handles_ stores, so adding elements to a registered solid's vectors after add() could move them
// and leave those keys stale.
template <typename Handle, typename T>
Handle handleOf(const T& element) {
    return reinterpret_cast<Handle>(const_cast<T*>(&element));
}

// Exceptions carry the model name so the caller can tell which model in a tree failed.
[[noreturn]] void badModel(const HostModel& model, const std::string& what) {
    throw std::invalid_argument("model \"" + model.name + "\": " + what);
}

// Only PRT and ASM models count as solids; solid() returns null for any other type, so every
// solid-based query rejects them.
bool isModel(const HostModel& model) { return model.typeText == "PRT" || model.typeText == "ASM"; }

// With vertexCount() vertices, normals must match points value for value and uvs must hold two
// values per vertex; for 4 vertices that is 8 uv values, and a triangle naming vertex 4 is
// rejected because only 0 to 3 exist.
void checkSurface(const HostModel& model, const Surface& s) {
    const size_t vertices = s.vertexCount();
    if (s.points.size() % 3 || s.triangles.size() % 3 || (!s.normals.empty() && s.normals.size() != s.points.size()) ||
        (!s.uvs.empty() && s.uvs.size() != vertices * 2))
        badModel(model, "surface " + std::to_string(s.id) + " has arrays of mismatched sizes");
    // tessellate() casts both counts to int, so larger surfaces are refused here instead of being
    // truncated there.
    if (vertices > static_cast<size_t>(INT_MAX) || s.triangleCount() > static_cast<size_t>(INT_MAX))
        badModel(model, "surface " + std::to_string(s.id) + " is too large");
    for (int32_t index : s.triangles)
        if (index < 0 || static_cast<size_t>(index) >= vertices)
            badModel(model, "surface " + std::to_string(s.id) + " names vertex " + std::to_string(index));
}

// The record is zeroed first so fields not set here, and the unused tails of the path buffers,
// read as zero; the highlight colour is always white.
void fillAppearance(const Appearance& a, Pro_surf_props* props, bool& fits) {
    std::memset(props, 0, sizeof *props);
    props->ambient = a.ambient;
    props->diffuse = a.diffuse;
    props->highlite = a.highlight;
    props->shininess = a.shininess;
    props->transparency = a.transparency;
    for (int k = 0; k < 3; ++k) {
        props->color_rgb[k] = a.color[k];
        props->highlight_color[k] = 1.0;
    }
    // The && chain stops at the first path that does not fit, leaving the later path buffers
    // zeroed, and FITS tells the caller that some path was cut short.
    fits = copyToBuffer(a.decalFile, props->decal, PRO_PATH_SIZE) &&
           copyToBuffer(a.textureFile, props->texture, PRO_PATH_SIZE) &&
           copyToBuffer(a.bumpFile, props->bump, PRO_PATH_SIZE);
    props->placement.type = a.placementType;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) props->placement.points[i][k] = a.placement[i][k];
    props->u_offset = a.uOffset;
    props->v_offset = a.vOffset;
    props->rotation = a.rotation;
    props->u_scale = a.uScale;
    props->v_scale = a.vScale;
}

// ProMatrix is an array type, so the matrix is copied entry by entry.
void copyMatrix(const Matrix4& from, ProMatrix to) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) to[r][c] = from[r][c];
}

// Gives the word describe() prints; features and layers have no entry in handles_, so they only
// reach the default here if another type is passed.
const char* kindName(int type) {
    switch (type) {
        case kItemSurface: return "surface";
        case kItemEdge: return "edge";
        case kItemQuilt: return "quilt";
        case kItemCurve: return "curve";
        default: return "item";
    }
}

}  // namespace

// ---- registry ----

namespace {

// Components may not contain the assembly they are in, nor nest deeper than
// a component path reaches.
void checkNesting(const HostModel& model, std::vector<const HostModel*>& above) {
    // ABOVE holds the chain of models from the top down to this one, so finding the model in its
    // own chain means a component cycle.
    if (std::find(above.begin(), above.end(), &model) != above.end())
        badModel(model, "it is a component of itself");
    // ABOVE has one entry per ancestor, so a model at depth d is rejected once d exceeds
    // PRO_MAX_ASSEM_LEVEL, the number of ids a component path can hold.
    if (above.size() > PRO_MAX_ASSEM_LEVEL) badModel(model, "components nest too deep");
    if (!model.solid) return;
    above.push_back(&model);
    for (const Feature& f : model.solid->features)
        if (f.type == kFeatureComponent && f.model) checkNesting(*f.model, above);
    // Popping after the children lets two sibling components share one model without that being
    // taken as a cycle.
    above.pop_back();
}

}  // namespace

// Builds the new index in local maps and merges it into models_ and handles_ only at the end, so a
// throw from checkNesting, checkSurface or a duplicate identifier leaves the registry exactly as
// it was.
void ModelSpace::add(HostModel* top) {
    std::vector<const HostModel*> above;
    if (top) checkNesting(*top, above);
    // Registered only when every model below TOP is sound.
    std::unordered_map<const HostModel*, Entry> models;
    std::unordered_map<const void*, Owner> handles;
    std::vector<const HostModel*> found;  // in the order met, TOP first
    std::vector<const HostModel*> pending{top};
    while (!pending.empty()) {
        const HostModel* model = pending.back();
        pending.pop_back();
        // Null components, models registered by an earlier call and models already met in this
        // call are each indexed once, so a model shared by several assemblies gets a single entry.
        if (!model || models_.count(model) || models.count(model)) continue;
        Entry entry{model, {}};
        // A model with no solid is still registered, with an empty item index.
        const Solid& s = model->solid ? *model->solid : kEmptySolid;
        // One map serves every kind of item, so an identifier must be unique across features,
        // surfaces, edges, curves, quilts and layers of the same model, not just within one kind.
        auto index = [&](int id, int type, size_t at) {
            if (!entry.items.emplace(id, Slot{type, at}).second)
                badModel(*model, "two items have the identifier " + std::to_string(id));
        };
        for (size_t i = 0; i < s.features.size(); ++i) {
            index(s.features[i].id, kItemFeature, i);
            // Components go on the stack so their models are indexed in this same pass, depth
            // first.
            if (s.features[i].type == kFeatureComponent) pending.push_back(s.features[i].model.get());
        }
        for (size_t i = 0; i < s.surfaces.size(); ++i) {
            checkSurface(*model, s.surfaces[i]);
            index(s.surfaces[i].id, kItemSurface, i);
        }
        for (size_t i = 0; i < s.edges.size(); ++i) index(s.edges[i].id, kItemEdge, i);
        for (size_t i = 0; i < s.curves.size(); ++i) index(s.curves[i].id, kItemCurve, i);
        for (size_t i = 0; i < s.quilts.size(); ++i) index(s.quilts[i].id, kItemQuilt, i);
        for (size_t i = 0; i < s.layers.size(); ++i) index(s.layers[i].id, kItemLayer, i);
        // Only surfaces, edges, curves and quilts get handles; features and layers are reached
        // only through ProModelitem records naming their identifier.
        for (size_t i = 0; i < s.surfaces.size(); ++i) handles[&s.surfaces[i]] = Owner{model, kItemSurface, i};
        for (size_t i = 0; i < s.edges.size(); ++i) handles[&s.edges[i]] = Owner{model, kItemEdge, i};
        for (size_t i = 0; i < s.curves.size(); ++i) handles[&s.curves[i]] = Owner{model, kItemCurve, i};
        for (size_t i = 0; i < s.quilts.size(); ++i) handles[&s.quilts[i]] = Owner{model, kItemQuilt, i};
        models.emplace(model, std::move(entry));
        found.push_back(model);
    }
    // The model opened is registered after its components, so that its name
    // finds it rather than a component of the same name.
    for (auto it = found.rbegin(); it != found.rend(); ++it) models.at(*it).order = ++registered_;
    models_.insert(models.begin(), models.end());
    handles_.insert(handles.begin(), handles.end());
}

// Returns any registered model, whatever its type, unlike solid().
HostModel* ModelSpace::find(ProMdl handle) const {
    const Entry* e = entry(handle);
    return e ? const_cast<HostModel*>(e->model) : nullptr;
}

// Builds text such as "edge 7" for messages, or "null" and "unknown" for a null or unregistered
// handle.
std::string ModelSpace::describe(const void* handle) const {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return handle ? "unknown" : "null";
    // The solid exists because handles_ is filled only from a model's solid elements.
    const Solid& s = *it->second.model->solid;
    const size_t i = it->second.index;
    int id = 0;
    switch (it->second.type) {
        case kItemSurface: id = s.surfaces[i].id; break;
        case kItemEdge: id = s.edges[i].id; break;
        case kItemCurve: id = s.curves[i].id; break;
        // Only four item kinds are ever stored in handles_, so the default case covers quilts.
        default: id = s.quilts[i].id; break;
    }
    return std::string(kindName(it->second.type)) + " " + std::to_string(id);
}

// The cast only forms a lookup key; the pointer is used as a model only after models_ holds it.
const ModelSpace::Entry* ModelSpace::entry(ProMdl handle) const {
    auto it = models_.find(reinterpret_cast<const HostModel*>(handle));
    return it == models_.end() ? nullptr : &it->second;
}

// Returns null for unregistered handles and non-solid model types, and the shared empty solid for
// a registered model without one, so callers may always dereference a non-null result.
const Solid* ModelSpace::solid(ProMdl handle) const {
    const Entry* e = entry(handle);
    if (!e || !isModel(*e->model)) return nullptr;
    return e->model->solid ? e->model->solid.get() : &kEmptySolid;
}

// Both the owner and the type must match: an identifier that exists under another item type yields
// null.
const ModelSpace::Slot* ModelSpace::slot(const ProModelitem* item, int type) const {
    if (!item) return nullptr;
    const Entry* e = entry(item->owner);
    if (!e) return nullptr;
    auto it = e->items.find(item->id);
    return it == e->items.end() || it->second.type != type ? nullptr : &it->second;
}

const Feature* ModelSpace::feature(const ProModelitem* item) const {
    const Slot* s = slot(item, kItemFeature);
    return s ? &solid(item->owner)->features[s->index] : nullptr;
}

const ModelSpace::Owner* ModelSpace::owner(const void* handle, int type) const {
    auto it = handles_.find(handle);
    return it == handles_.end() || it->second.type != type ? nullptr : &it->second;
}

// Resolves an item record through its identifier; LIST picks which vector of the solid the slot's
// index refers to.
template <typename T>
const T* ModelSpace::element(const ProModelitem* item, std::vector<T> Solid::*list, int type) const {
    const Slot* s = slot(item, type);
    return s ? &(solid(item->owner)->*list)[s->index] : nullptr;
}

// Resolves an element handle through handles_, so the handle's owning model comes from the
// registry, not from the caller.
template <typename T>
const T* ModelSpace::element(const void* handle, std::vector<T> Solid::*list, int type) const {
    const Owner* o = owner(handle, type);
    return o ? &(o->model->solid.get()->*list)[o->index] : nullptr;
}

// ---- solids ----

int ModelSpace::solidInit(const char16_t* name, ProMdlType type, ProSolid* out) const {
    // The name is converted to UTF-8 and compared exactly; among models whose type text maps to a
    // kind of the requested type, the one with the highest registration order wins, whatever the
    // map's iteration order.
    if (!name || !out) return kHostBadInputs;
    const std::string wanted = toUtf8(name);
    const Entry* last = nullptr;
    for (const auto& m : models_) {
        const ModelKind* kind = findModelKind(m.first->typeText.c_str());
        if (m.first->name == wanted && kind && kind->type == type && isModel(*m.first) &&
            (!last || m.second.order > last->order))
            last = &m.second;
    }
    if (!last) return kHostNotFound;
    *out = handleOf(last->model);
    return kHostOk;
}

// solid() validates the handle first, so find() cannot return null here; the two output points are
// the box's two corners.
int ModelSpace::outline(ProSolid handle, Pro3dPnt out[2]) const {
    if (!out || !solid(handle)) return kHostBadInputs;
    const auto box = vexhost::outline(*find(handle));
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) out[i][k] = box[i][k];
    return kHostOk;
}

// The host record only takes volume, area, density, mass and centre of gravity, copied from the
// computed properties.
int ModelSpace::massProperties(ProSolid handle, ProMassProperty* out) const {
    if (!out || !solid(handle)) return kHostBadInputs;
    const MassProperties p = vexhost::massProperties(*find(handle));
    out->volume = p.volume;
    out->surface_area = p.area;
    out->density = p.density;
    out->mass = p.mass;
    for (int k = 0; k < 3; ++k) out->center_of_gravity[k] = p.centre[k];
    return kHostOk;
}

// An empty material name counts as no material; PART is set before the copy, so it is filled even
// when the name does not fit.
int ModelSpace::material(ProSolid handle, ProMaterial* out) const {
    const Solid* s = solid(handle);
    if (!out || !s) return kHostBadInputs;
    if (s->material.empty()) return kHostNotFound;
    out->part = handle;
    return copyToBuffer(toUtf16(s->material), out->matl_name, PRO_NAME_SIZE) ? kHostOk : kHostNoRoom;
}

// The system's name joins the length and mass unit names with one space, so "mm" and "kg" give "mm
// kg"; its owner is what unit() later resolves.
int ModelSpace::unitsystem(ProMdl handle, ProUnitsystem* out) const {
    const Solid* s = solid(handle);
    if (!out || !s) return kHostBadInputs;
    out->owner = handle;
    return copyToBuffer(toUtf16(s->lengthUnit + " " + s->massUnit), out->name, PRO_NAME_SIZE) ? kHostOk
                                                                                            : kHostNoRoom;
}

// Only length and mass units are known; the name returned is the matching field of the system
// owner's solid.
int ModelSpace::unit(const ProUnitsystem* system, int unitType, ProUnititem* out) const {
    const Solid* s = system ? solid(system->owner) : nullptr;
    if (!out || !s || (unitType != kUnitLength && unitType != kUnitMass)) return kHostBadInputs;
    out->owner = system->owner;
    const std::string& name = unitType == kUnitLength ? s->lengthUnit : s->massUnit;
    return copyToBuffer(toUtf16(name), out->name, PRO_NAME_SIZE) ? kHostOk : kHostNoRoom;
}

// A shown model without a solid reports the identity matrix rather than failing.
int ModelSpace::viewMatrix(const HostModel* shown, ProMatrix matrix) const {
    if (!matrix) return kHostBadInputs;
    if (!shown) return kHostNotFound;
    copyMatrix(shown->solid ? shown->solid->viewMatrix : identityMatrix(), matrix);
    return kHostOk;
}

// Only 24-bit JPEG output is supported; the negated comparisons also reject NaN sizes.
int ModelSpace::rasterWrite(const HostModel* shown, int depth, double width, double height, int dotsPerInch,
                            int rasterType, const char16_t* path) const {
    if (depth != kRasterDepth24 || rasterType != kRasterJpeg || !path || !*path || dotsPerInch <= 0 ||
        !(width > 0.0) || !(height > 0.0))
        return kHostBadInputs;
    if (!shown) return kHostNotFound;
    // The pixel size is the given size times the resolution, rounded: 2.5 at 300 gives 750, while
    // 20 at 300 gives 6000 and is rejected for exceeding 4096.
    const double w = std::round(width * dotsPerInch), h = std::round(height * dotsPerInch);
    if (!(w >= 1.0 && w <= 4096.0 && h >= 1.0 && h <= 4096.0)) return kHostBadInputs;
    const int pixelsWide = static_cast<int>(w), pixelsHigh = static_cast<int>(h);
    const std::vector<uint8_t> rgb = renderShaded(*shown, pixelsWide, pixelsHigh);
    return writeRgbJpeg(toUtf8(path), pixelsWide, pixelsHigh, rgb) ? kHostOk : kHostError;
}

// ---- visits ----

namespace {

// Visits ELEMENTS in order: MAKE gives each one's item for the filter and
// the action (a record it fills, or a handle), or null to pass it by.
template <typename Elements, typename Make, typename Action, typename Filter>
int visitEach(const Elements& elements, Make make, Action action, Filter filter, void* data) {
    // A null filter visits every element; a filter result of kVisitSkip passes the element by,
    // kHostOk calls the action, and any other result ends the visit and is returned without
    // calling the action.
    for (const auto& element : elements) {
        // MAKE may fill this per-element record and return its address, so the item passed to the
        // filter and action is valid only for the current element.
        ProModelitem record{};
        const auto item = make(element, record);
        if (!item) continue;
        int result = filter ? filter(item, data) : kHostOk;
        if (result == kVisitSkip) continue;
        // The action always receives kHostOk as its status; any other result it returns stops the
        // visit and becomes the visit's result.
        if (result == kHostOk) result = action(item, kHostOk, data);
        if (result != kHostOk) return result;
    }
    return kHostOk;
}

// Default for ONLY in visitItems, admitting every element.
struct AcceptAll {
    template <typename T>
    bool operator()(const T&) const {
        return true;
    }
};

// Visits the elements of ELEMENTS that ONLY accepts as items of TYPE owned by OWNER.
template <typename Elements, typename Action, typename Filter, typename Only = AcceptAll>
int visitItems(const Elements& elements, int type, ProMdl owner, Action action, Filter filter, void* data,
               Only only = {}) {
    // Each admitted element becomes a record of TYPE with the element's own identifier and OWNER.
    return visitEach(
        elements,
        [&](const auto& element, ProModelitem& item) -> ProModelitem* {
            if (!only(element)) return nullptr;
            item = ProModelitem{type, element.id, owner};
            return &item;
        },
        action, filter, data);
}

}  // namespace

// Visits every feature in list order, component features included.
int ModelSpace::featureVisit(ProSolid handle, ProFeatureVisitAction action, ProFeatureFilterAction filter,
                             void* data) const {
    const Solid* s = solid(handle);
    if (!s || !action) return kHostBadInputs;
    return visitItems(s->features, kItemFeature, handle, action, filter, data);
}

// With ONLY null every surface is visited by handle; otherwise each listed identifier is resolved
// in MODEL, and an identifier that is not one of its surfaces is passed by without error.
int ModelSpace::visitSurfaces(const HostModel* model, const std::vector<int>* only, ProSurfaceVisitAction action,
                              ProSurfaceFilterAction filter, void* data) const {
    const ProMdl handle = handleOf(model);
    const Solid* s = solid(handle);
    if (!s || !action) return kHostBadInputs;
    if (!only)
        return visitEach(
            s->surfaces, [](const Surface& surface, ProModelitem&) { return handleOf<ProSurface>(surface); },
            action, filter, data);
    return visitEach(
        *only,
        [&](int id, ProModelitem&) {
            const ProGeomitem item{kItemSurface, id, handle};
            const Surface* surface = element(&item, &Solid::surfaces, kItemSurface);
            return surface ? handleOf<ProSurface>(*surface) : nullptr;
        },
        action, filter, data);
}

// Any registered model is accepted here; visitSurfaces then rejects it through solid() unless it
// is a solid.
int ModelSpace::surfaceVisit(ProSolid handle, ProSurfaceVisitAction action, ProSurfaceFilterAction filter,
                             void* data) const {
    const Entry* e = entry(handle);
    return e ? visitSurfaces(e->model, nullptr, action, filter, data) : kHostBadInputs;
}

// The quilt's surface identifiers are resolved in the quilt's own model, in the order the quilt
// lists them.
int ModelSpace::quiltSurfaceVisit(ProQuilt quilt, ProSurfaceVisitAction action, ProSurfaceFilterAction filter,
                                  void* data) const {
    const Owner* o = owner(quilt, kItemQuilt);
    if (!o) return kHostBadInputs;
    return visitSurfaces(o->model, &o->model->solid->quilts[o->index].surfaces, action, filter, data);
}

// ITEMTYPE of -1 visits every kind, in the order surfaces, edges, quilts, curves; an element
// belongs to the feature when its feature field equals the feature's identifier.
int ModelSpace::itemVisit(const ProFeature* feature, ProType itemType, ProGeomitemAction action,
                          ProGeomitemFilter filter, void* data) const {
    const Feature* f = this->feature(feature);
    if (!f || !action) return kHostBadInputs;
    const Solid& s = *solid(feature->owner);
    int result = kHostOk;
    // RESULT is shared across the kinds, so once one visit stops with a non-OK result the later
    // kinds are not visited.
    auto visitKind = [&](const auto& elements, int type) {
        if (result != kHostOk || (itemType != -1 && itemType != type)) return;
        result = visitItems(elements, type, feature->owner, action, filter, data,
                            [&](const auto& element) { return element.feature == f->id; });
    };
    visitKind(s.surfaces, kItemSurface);
    visitKind(s.edges, kItemEdge);
    visitKind(s.quilts, kItemQuilt);
    visitKind(s.curves, kItemCurve);
    return result;
}

// Visits every layer of the model in list order.
int ModelSpace::layerVisit(ProMdl handle, ProLayerAction action, ProLayerFilter filter, void* data) const {
    const Solid* s = solid(handle);
    if (!s || !action) return kHostBadInputs;
    return visitItems(s->layers, kItemLayer, handle, action, filter, data);
}

// ---- features and components ----

int ModelSpace::featureType(const ProFeature* item, int* type) const {
    // Reads the type of a feature item; feature() returns null for records that are not features
    // of a registered solid.
    return answer(feature(item), type, [](const Feature& f) { return f.type; });
}

int ModelSpace::featureStatus(const ProFeature* item, int* status) const {
    return answer(feature(item), status, [](const Feature& f) { return f.status; });
}

int ModelSpace::featureVisibility(const ProFeature* item, int* visible) const {
    // The visibility flag is reported as 1 or 0.
    return answer(feature(item), visible, [](const Feature& f) { return f.visible ? 1 : 0; });
}

int ModelSpace::featureSubtype(const ProFeature* item, ProName subtype) const {
    const Feature* f = feature(item);
    if (!f || !subtype) return kHostBadInputs;
    return copyToBuffer(toUtf16(f->subtype), subtype, PRO_NAME_SIZE) ? kHostOk : kHostNoRoom;
}

// Only component features that carry a model have one to report.
int ModelSpace::componentModel(const ProAsmcomp* component, ProMdl* model) const {
    const Feature* f = feature(component);
    if (!f || !model || f->type != kFeatureComponent || !f->model) return kHostBadInputs;
    *model = handleOf(f->model.get());
    return kHostOk;
}

// Succeeds for any component feature, even one without a model.
int ModelSpace::componentUnplaced(const ProAsmcomp* component, int* unplaced) const {
    const Feature* f = feature(component);
    if (!f || !unplaced || f->type != kFeatureComponent) return kHostBadInputs;
    *unplaced = f->unplaced ? 1 : 0;
    return kHostOk;
}

// The whole chain is checked before PATH is written, so a failing call leaves PATH untouched. Each
// identifier is looked up in the model reached by the one before: for ids {5, 12}, feature 5 of
// TOP must be a component and 12 is then found in its model.
int ModelSpace::pathInit(ProSolid top, const int* ids, int count, ProAsmcomppath* path) const {
    if (!path || count < 0 || count > PRO_MAX_ASSEM_LEVEL || (count > 0 && !ids) || !solid(top))
        return kHostBadInputs;
    ProMdl current = top;
    for (int level = 0; level < count; ++level) {
        const ProAsmcomp item{kItemFeature, ids[level], current};
        const Feature* f = feature(&item);
        if (!f || f->type != kFeatureComponent || !f->model) return kHostNotFound;
        current = handleOf(f->model.get());
    }
    std::memset(path, 0, sizeof *path);
    path->owner = top;
    // Only the first COUNT entries of the table are set; the rest stay zero from the memset.
    for (int level = 0; level < count; ++level) path->comp_id_table[level] = ids[level];
    path->table_num = count;
    return kHostOk;
}

// Only bottom-up transforms are supported; the chain is walked again, as pathInit does, since a
// path record may come from anywhere.
int ModelSpace::pathTransform(const ProAsmcomppath* path, int bottomUp, ProMatrix matrix) const {
    if (!path || !matrix || bottomUp != 1 || path->table_num < 0 || path->table_num > PRO_MAX_ASSEM_LEVEL)
        return kHostBadInputs;
    // Row vectors: the deepest placement applies first.
    std::vector<const Matrix4*> placements;
    ProMdl current = path->owner;
    for (int level = 0; level < path->table_num; ++level) {
        const ProAsmcomp item{kItemFeature, path->comp_id_table[level], current};
        const Feature* f = feature(&item);
        if (!f || f->type != kFeatureComponent || !f->model) return kHostNotFound;
        placements.push_back(&f->placement);
        current = handleOf(f->model.get());
    }
    Matrix4 total = identityMatrix();
    // Starting from the deepest placement builds, for two levels, multiply(multiply(identity, P2),
    // P1), so a row vector meets P2 first.
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) total = multiply(total, **it);
    copyMatrix(total, matrix);
    return kHostOk;
}

// ---- layers ----

int ModelSpace::layerStatus(const ProLayer* layer, int* status) const {
    // Reports the layer's display status as stored.
    const Slot* s = slot(layer, kItemLayer);
    if (!s || !status) return kHostBadInputs;
    *status = solid(layer->owner)->layers[s->index].displayStatus;
    return kHostOk;
}

// Copies the layer's items into a host array, each owned by the layer's owner; a null array is
// reported as kHostNoRoom.
int ModelSpace::layerItems(const ProLayer* layer, ProLayerItem** items) const {
    const Slot* s = slot(layer, kItemLayer);
    if (!s || !items) return kHostBadInputs;
    std::vector<ProLayerItem> records;
    for (const LayerItem& i : solid(layer->owner)->layers[s->index].items)
        records.push_back(ProLayerItem{i.type, i.id, layer->owner});
    ProArray array = arrayOf(records.data(), static_cast<int>(records.size()), sizeof(ProLayerItem));
    if (!array) return kHostNoRoom;
    *items = static_cast<ProLayerItem*>(array);
    return kHostOk;
}

// All layers are searched, and the first layer listing the item by type and identifier gives its
// status, so an item on several layers reports the earliest one.
int ModelSpace::layerItemStatus(const ProLayerItem* item, int* status) const {
    const Solid* s = item ? solid(item->owner) : nullptr;
    if (!s || !status) return kHostBadInputs;
    for (const Layer& layer : s->layers)
        for (const LayerItem& i : layer.items)
            if (i.type == item->type && i.id == item->id) {
                *status = i.status;
                return kHostOk;
            }
    return kHostNotFound;
}

// ---- geometry items ----

int ModelSpace::surfaceInit(ProMdl handle, int id, ProSurface* surface) const {
    // A null output is reported as bad input before a missing surface is reported as not found.
    const ProGeomitem item{kItemSurface, id, handle};
    const Slot* s = slot(&item, kItemSurface);
    if (!surface) return kHostBadInputs;
    if (!s) return kHostNotFound;
    *surface = handleOf<ProSurface>(solid(handle)->surfaces[s->index]);
    return kHostOk;
}

int ModelSpace::surfaceId(ProSurface surface, int* id) const {
    return answer(element(surface, &Solid::surfaces, kItemSurface), id, [](const Surface& x) { return x.id; });
}

// The record takes HANDLE as its owner, not the surface's own model; HANDLE only has to be
// registered.
int ModelSpace::surfaceItem(ProSolid handle, ProSurface surface, ProGeomitem* item) const {
    const Owner* o = owner(surface, kItemSurface);
    if (!o || !item || !entry(handle)) return kHostBadInputs;
    *item = ProGeomitem{kItemSurface, o->model->solid->surfaces[o->index].id, handle};
    return kHostOk;
}

// The solid argument is not used; the surface's quilt identifier is resolved in the surface's own
// model, and an identifier naming no quilt gives kHostNotFound.
int ModelSpace::surfaceQuilt(ProSolid, ProSurface surface, ProQuilt* quilt) const {
    const Owner* o = owner(surface, kItemSurface);
    if (!o || !quilt) return kHostBadInputs;
    const ProGeomitem item{kItemQuilt, o->model->solid->surfaces[o->index].quilt, handleOf(o->model)};
    const Slot* s = slot(&item, kItemQuilt);
    if (!s) return kHostNotFound;
    *quilt = handleOf<ProQuilt>(o->model->solid->quilts[s->index]);
    return kHostOk;
}

int ModelSpace::quiltId(ProQuilt quilt, int* id) const {
    return answer(element(quilt, &Solid::quilts, kItemQuilt), id, [](const Quilt& x) { return x.id; });
}

// Only surfaces carry an inactive flag; every other item type found reports 0.
int ModelSpace::itemInactive(const ProGeomitem* item, int* inactive) const {
    if (!item || !inactive) return kHostBadInputs;
    const Slot* s = slot(item, item->type);
    if (!s) return kHostNotFound;
    *inactive = s->type == kItemSurface && solid(item->owner)->surfaces[s->index].inactive ? 1 : 0;
    return kHostOk;
}

// Features and layers have no owning feature, so their records are rejected as bad input.
int ModelSpace::itemFeature(const ProGeomitem* item, ProFeature* out) const {
    if (!item || !out) return kHostBadInputs;
    const Slot* s = slot(item, item->type);
    if (!s) return kHostNotFound;
    const Solid& solid = *this->solid(item->owner);
    int feature = 0;
    switch (s->type) {
        case kItemSurface: feature = solid.surfaces[s->index].feature; break;
        case kItemEdge: feature = solid.edges[s->index].feature; break;
        case kItemQuilt: feature = solid.quilts[s->index].feature; break;
        case kItemCurve: feature = solid.curves[s->index].feature; break;
        default: return kHostBadInputs;
    }
    *out = ProFeature{kItemFeature, feature, item->owner};
    return kHostOk;
}

// The quilt's handle is its address, produced by the same template that makes every element
// handle.
int ModelSpace::itemQuilt(const ProGeomitem* item, ProQuilt* quilt) const {
    return answer(element(item, &Solid::quilts, kItemQuilt), quilt, handleOf<ProQuilt, Quilt>);
}

int ModelSpace::itemEdge(const ProGeomitem* item, ProEdge* edge) const {
    return answer(element(item, &Solid::edges, kItemEdge), edge, handleOf<ProEdge, Edge>);
}

int ModelSpace::itemCurve(const ProGeomitem* item, ProCurve* curve) const {
    return answer(element(item, &Solid::curves, kItemCurve), curve, handleOf<ProCurve, DatumCurve>);
}

namespace {

using Vector3 = double[3];

// Fills a curve record from an edge's vectors and values, each into the
// record member the table gives for its place.
template <typename Record, size_t V>
void fill(Record& record, const Edge& e, Vector3 Record::*const (&vectors)[V]) {
    for (size_t i = 0; i < V; ++i) std::memcpy(record.*vectors[i], e.vectors[i].data(), sizeof(Vector3));
}

template <typename Record, size_t V, size_t N>
void fill(Record& record, const Edge& e, Vector3 Record::*const (&vectors)[V], double Record::*const (&values)[N]) {
    fill(record, e, vectors);
    for (size_t i = 0; i < N; ++i) record.*values[i] = e.values[i];
}

// Curve data of EDGE as the host hands it out; B-spline arrays are host arrays.
ProCurvedata* curveData(const Edge& e) {
    auto* data = new ProCurvedata;
    std::memset(data, 0, sizeof *data);
    data->type = e.type;
    switch (e.type) {
        case kCurveLine:
            fill(data->line, e, {&ProLinedata::end1, &ProLinedata::end2});
            break;
        case kCurveArc:
            fill(data->arc, e, {&ProArcdata::vector1, &ProArcdata::vector2, &ProArcdata::origin},
                 {&ProArcdata::start_angle, &ProArcdata::end_angle, &ProArcdata::radius});
            break;
        case kCurveEllipse:
            fill(data->ellipse, e, {&ProEllipsedata::center, &ProEllipsedata::x_axis, &ProEllipsedata::plane_normal},
                 {&ProEllipsedata::x_radius, &ProEllipsedata::y_radius, &ProEllipsedata::start_ang,
                  &ProEllipsedata::end_ang});
            break;
        default:
            data->bspline.degree = e.degree;
            data->bspline.knots = arrayOf(e.knots.data(), static_cast<int>(e.knots.size()), sizeof(double));
            data->bspline.c_pnts = arrayOf(e.controlPoints.data(), static_cast<int>(e.controlPoints.size() / 3),
                                           sizeof(Pro3dPnt));
            // Weights are copied only when the edge has them, so a non-rational curve keeps a null
            // weights array from the memset.
            if (!e.weights.empty())
                data->bspline.weights = arrayOf(e.weights.data(), static_cast<int>(e.weights.size()), sizeof(double));
            break;
    }
    return data;
}

}  // namespace

// Uses the same type test as curveData, so only B-spline records have host arrays to free, and
// null arrays are passed by.
void freeCurveData(ProCurvedata* data) {
    if (!data) return;
    if (data->type != kCurveLine && data->type != kCurveArc && data->type != kCurveEllipse) {
        for (ProArray* a : {&data->bspline.knots, &data->bspline.weights, &data->bspline.c_pnts})
            if (*a) arrayFree(a);
    }
    delete data;
}

// Only edges have geometry data here; both the outer record and its curve data are allocated with
// new.
int ModelSpace::itemData(const ProGeomitem* item, ProGeomitemdata** data) const {
    const Slot* s = slot(item, kItemEdge);
    if (!s || !data) return kHostBadInputs;
    const Edge& e = solid(item->owner)->edges[s->index];
    *data = new ProGeomitemdata{kItemEdge, curveData(e)};
    return kHostOk;
}

int ModelSpace::edgeType(ProEdge edge, int* type) const {
    return answer(element(edge, &Solid::edges, kItemEdge), type, [](const Edge& x) { return x.type; });
}

// Lines are converted, arcs and ellipses are refused, and every other type is copied as a
// B-spline.
int ModelSpace::edgeNurbs(ProEdge edge, ProCurvedata** data) const {
    const Owner* o = owner(edge, kItemEdge);
    if (!o || !data) return kHostBadInputs;
    const Edge& e = o->model->solid->edges[o->index];
    if (e.type == kCurveLine) {
        // A line is the B-spline of degree 1 through its ends.
        Edge line;
        line.type = kCurveBspline;
        line.degree = 1;
        // Knots {0, 0, 1, 1} clamp the degree-1 curve so it starts at the first end and stops at
        // the second, with the two ends as its only control points.
        line.knots = {0.0, 0.0, 1.0, 1.0};
        line.controlPoints = {e.vectors[0][0], e.vectors[0][1], e.vectors[0][2],
                              e.vectors[1][0], e.vectors[1][1], e.vectors[1][2]};
        *data = curveData(line);
        return kHostOk;
    }
    if (e.type == kCurveArc || e.type == kCurveEllipse) return kHostBadInputs;  // not converted here
    *data = curveData(e);
    return kHostOk;
}

int ModelSpace::curveColor(ProCurve curve, int* color) const {
    return answer(element(curve, &Solid::curves, kItemCurve), color, [](const DatumCurve& x) { return x.color; });
}

// Colour indices run from 0 to kColorCount - 1; each entry gives red, green and blue in that
// order.
int colormap(int color, ProColormap* rgb) {
    if (!rgb || color < 0 || color >= kColorCount) return kHostBadInputs;
    rgb->red = kColorMap[color][0];
    rgb->green = kColorMap[color][1];
    rgb->blue = kColorMap[color][2];
    return kHostOk;
}

// Points are stored as flat x, y, z triples, so the array holds size / 3 points.
int ModelSpace::curvePoints(ProCurve curve, ProArray* points) const {
    const Owner* o = owner(curve, kItemCurve);
    if (!o || !points) return kHostBadInputs;
    const std::vector<double>& p = o->model->solid->curves[o->index].points;
    *points = arrayOf(p.data(), static_cast<int>(p.size() / 3), sizeof(Pro3dPnt));
    return *points ? kHostOk : kHostNoRoom;
}

// ---- appearances and tessellation ----

int ModelSpace::appearance(ProMdl handle, int itemType, int itemId, Pro_surf_props* props) const {
    const Solid* s = solid(handle);
    if (!s || !props) return kHostBadInputs;
    const Appearance* found = nullptr;
    if (itemType == kAppearanceModel && itemId == -1) {
        if (s->hasAppearance) found = &s->appearance;
    } else if (itemType == kAppearanceModel) {
        const ProAsmcomp item{kItemFeature, itemId, handle};
        const Feature* f = feature(&item);
        if (f && f->type == kFeatureComponent && f->hasAppearance) found = &f->appearance;
    } else if (itemType == kAppearanceSurface) {
        const ProGeomitem item{kItemSurface, itemId, handle};
        const Slot* slot = this->slot(&item, kItemSurface);
        if (slot && s->surfaces[slot->index].hasAppearance) found = &s->surfaces[slot->index].appearance;
    } else {
        return kHostBadInputs;
    }
    if (!found) return 0;
    bool fits = true;
    fillAppearance(*found, props, fits);
    return fits ? 1 : kHostNoRoom;
}

// The record points straight into the surface's vectors rather than copying them, so it stays
// valid only while the surface data is unchanged; add() has already checked their sizes and that
// the counts fit in an int.
int ModelSpace::tessellate(ProMdl handle, int surfaceId, Pro_surf_tessellation* out) const {
    const ProGeomitem item{kItemSurface, surfaceId, handle};
    const Slot* s = slot(&item, kItemSurface);
    if (!s || !out) return kHostBadInputs;
    // The const is cast away only because the host record takes non-const pointers.
    Surface& surface = const_cast<Surface&>(solid(handle)->surfaces[s->index]);
    // The arrays hold 3 (or 2) doubles per vertex back to back, as the record's rows do.
    out->n_vertices = static_cast<int>(surface.vertexCount());
    out->n_facets = static_cast<int>(surface.triangleCount());
    out->vertices = reinterpret_cast<double(*)[3]>(surface.points.data());
    out->normals = surface.normals.empty() ? nullptr : reinterpret_cast<double(*)[3]>(surface.normals.data());
    out->uv = surface.uvs.empty() ? nullptr : reinterpret_cast<double(*)[2]>(surface.uvs.data());
    out->facets = reinterpret_cast<int(*)[3]>(surface.triangles.data());
    return kHostOk;
}

}  // namespace vexhost
