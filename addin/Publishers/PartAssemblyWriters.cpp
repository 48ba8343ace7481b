/*
 * Turns a part or an assembly into the stream's segment tree. The part writer fills one include
 * segment through a geometry writer and has the root include it. The assembly writer writes the
 * top's properties, visits its layers and features, and walks the components recursively,
 * descending into sub-assemblies. The walk shares the progress counter, its step and a noPart flag
 * that any real part clears. The top assembly's own feature geometry comes last. Each segment that
 * was opened is closed again, even when filling it fails.
 */
#include "addin/Publishers/PartAssemblyWriters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "addin/PublishCommand.h"
#include "addin/Publishers/HostDataExtraction.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/ModelGeometryWriter.h"
#include "addin/Publishers/RVX3DPublisher.h"
#include "addin/ResourceIds.h"
#include "platform/text/WideText.h"
#include "rvx/publisher/model/Model.h"
#include "rvx/publisher/model/Segment.h"

using RVXCore::RVXString;
using RVXToolkit::RVXIncludeSegment;
using RVXToolkit::RVXSegment;

namespace {

// The name of the host's empty component model.
constexpr const char* kNullPart = "NULLPRT";
// Progress from the component walk never goes beyond 98.
constexpr int kLastProgress = 98;

RVXString VersionedName(ProMdl model) { return RVXString(CModelFileInfo(model).GetVersionedFileName().c_str()); }

// The model's name as single-byte text; "" when the host tells none.
std::string ModelName(ProMdl model) {
    ProName name = {0};
    if (ProMdlNameGet(model, name) != vexhost::kHostOk) return std::string();
    return vexplatform::toUtf8(name);
}

// The model and model type of COMPONENT; false when the host tells neither.
bool ComponentModel(ProFeature* component, ProMdl& model, ProMdlType& type) {
    // The type is asked only once a non-null model has been found.
    return ProAsmcompMdlGet(component, &model) == vexhost::kHostOk && model &&
           ProMdlTypeGet(model, &type) == vexhost::kHostOk;
}

bool HostPath(ProSolid top, const ComponentPath& ids, ProAsmcomppath& path) {
    // The record is cleared first, so each call starts from an empty path.
    path = ProAsmcomppath{};
    return ProAsmcomppathInit(top, ids.data(), static_cast<int>(ids.size()), &path) == vexhost::kHostOk;
}

ComponentPath Extended(const ComponentPath& path, int id) {
    // A copy is extended, so the caller's path stays as it was for the next sibling.
    ComponentPath extended = path;
    extended.push_back(id);
    return extended;
}

void WriteMatrix(RVXSegment& segment, const float matrix[16]) {
    TK_Matrix* handler = segment.getModellingMatrixHandler();
    // Copies as many bytes as the handler's matrix holds, then submits the record to the segment.
    std::memcpy(handler->matrix, matrix, sizeof handler->matrix);
    RVXToolkit::RVXSubmitHandler(*handler, 0, "RVXxAssemblyWriter::WriteMatrix");
}

// A segment whose filling stopped is still closed: an Open_Segment left
// without its Close_Segment would put everything after it inside it.
void CloseUnfinished(RVXSegment& segment) {
    if (segment.isOpen()) segment.close();
}

}  // namespace

// The components of one (sub-)assembly as the walk sees them: each one's
// model, model type and, for parts, name, asked of the host once, and the
// parts grouped by name, so that every occurrence of a part among the
// siblings is found without asking again.
struct AssemblyComponents {
    struct Component {
        ProFeature* feature = nullptr;
        ProMdl model = nullptr;  // null when the host tells none
        ProMdlType type = vexhost::kModelTypeNone;
        std::string name;  // parts only
        int group = -1;    // index into groups: parts not named "NULLPRT"
    };
    std::vector<Component> components;
    std::vector<std::vector<int>> groups;  // component indexes in array order

    // The host is asked about each component once. A failed lookup leaves the model null. Only
    // parts whose name is not NULLPRT get a group. Example: parts "BOLT", an assembly, "BOLT",
    // then "NUT" give groups [[0,2],[3]], so components 0 and 2 share group 0.
    explicit AssemblyComponents(FeatureVisitLists& lists) {
        const int count = lists.ComponentCount();
        components.resize(static_cast<size_t>(count));
        std::unordered_map<std::string, int> groupOf;
        for (int i = 0; i < count; ++i) {
            Component& c = components[static_cast<size_t>(i)];
            c.feature = &lists.components[i];
            if (!ComponentModel(c.feature, c.model, c.type)) {
                c.model = nullptr;
                continue;
            }
            if (c.type != vexhost::kModelTypePart) continue;
            c.name = ModelName(c.model);
            if (c.name == kNullPart) continue;
            // emplace inserts only an unseen name, which takes the next index and gets a new empty
            // group.
            const auto found = groupOf.emplace(c.name, static_cast<int>(groups.size()));
            if (found.second) groups.emplace_back();
            c.group = found.first->second;
            groups[static_cast<size_t>(c.group)].push_back(i);
        }
    }
};

int RVXxPartWriter::Write() {
    const ProMdl part = publisher->GetModel();
    RVXIncludeSegment segment = publisher->GetRVXModel()->openIncludeSegment();
    segment.open(RVXString(u""));
    CModelGeometryWriter geometry(part, &segment, publisher, CModelGeometryWriter::kPartDocument, nullptr);
    // Write returns 1 when there is no publisher or the feature visit fails.
    if (geometry.Write(publisher) == 1) {
        // The feature visit failed and said so.
        publisher->NoteMessageShown();
        CloseUnfinished(segment);
        return 1;
    }
    geometry.WriteObjectProperties(part, &segment, publisher->GetOptions());
    segment.close();
    // The segment is included under the part's versioned name only after it is closed.
    rootSegment->include(segment, VersionedName(part));
    return 0;
}

ProMdl RVXxAssemblyWriter::GetModel() { return publisher->GetModel(); }

int RVXxAssemblyWriter::WriteTopLevelProperties() {
    const ProMdl top = GetModel();
    // A writer in top-assembly mode is used only for the object properties on the root segment.
    CModelGeometryWriter(top, rootSegment, publisher, CModelGeometryWriter::kTopAssembly, nullptr)
        .WriteObjectProperties(top, rootSegment, publisher->GetOptions());
    return 0;
}

// A component path the host cannot resolve places the component at the
// origin rather than leaving its matrix undefined.
void RVXxAssemblyWriter::PlacementMatrix(const ComponentPath& path, float matrix[16]) {
    // i % 5 == 0 holds for indexes 0, 5, 10 and 15, the diagonal, so this is the identity.
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    ProAsmcomppath hostPath;
    ProMatrix transform;
    if (!HostPath(GetModel(), path, hostPath) || ProAsmcomppathTrfGet(&hostPath, 1, transform) != vexhost::kHostOk)
        return;
    // The host's transform is narrowed to floats row by row: element [r][c] goes to r*4+c, so
    // [3][0] lands at 12.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) matrix[row * 4 + column] = static_cast<float>(transform[row][column]);
}

int RVXxAssemblyWriter::Write() {
    WriteTopLevelProperties();
    const ProMdl top = GetModel();
    FeatureVisitLists lists;
    VisitLayers(top, lists);
    if (VisitFeatures(top, lists) != vexhost::kHostOk) {
        publisher->NoteMessageShown();
        return 1;
    }
    // Starts at 1; WritePartComponent clears it for any non-empty part anywhere in the tree.
    uint8_t noPart = 1;
    const int count = lists.ComponentCount();
    // Without placed components there is nothing to step through.
    if (count > 0) {
        // Only top-level components count: 3 components give a step of 33, and 250 give 1.
        progressStep = std::max(1, 100 / count);
        WriteComponents(lists, *rootSegment, ComponentPath(), &noPart, true);
    }
    if (noPart) {
        ShowPublishMessage(IDS_NO_PART_TO_PUBLISH, nullptr);
        publisher->NoteMessageShown();
        return 1;
    }
    // The top assembly's non-component features are written after the components, with no path or
    // matrix.
    WriteFeatureGeometry(top, lists, *rootSegment, CModelGeometryWriter::kTopAssembly, nullptr, nullptr);
    return 0;
}

void RVXxAssemblyWriter::WriteComponents(FeatureVisitLists& lists, RVXSegment& parent, const ComponentPath& path,
                                         uint8_t* noPart, bool countProgress) {
    // Built once per level, so each component's model, type and name are asked of the host once.
    const AssemblyComponents siblings(lists);
    const int count = static_cast<int>(siblings.components.size());
    for (int i = 0; i < count; ++i) {
        const AssemblyComponents::Component& component = siblings.components[static_cast<size_t>(i)];
        if (component.model) {
            // Components of other types, or with no model, are skipped, but they still advance
            // progress.
            if (component.type == vexhost::kModelTypePart)
                WritePartComponent(siblings, i, parent, path, noPart);
            else if (component.type == vexhost::kModelTypeAssembly)
                WriteSubAssembly(component.feature, parent, Extended(path, component.feature->id), noPart);
        }
        if (countProgress) {
            // With a step of 33 the values run 33, 66, then 98, because 99 is capped.
            progressCounter = std::min(kLastProgress, progressCounter + progressStep);
            publisher->UpdateProgress(progressCounter);
        }
    }
}

void RVXxAssemblyWriter::WriteFeatureGeometry(ProMdl model, FeatureVisitLists& lists, RVXSegment& segment, int mode,
                                              const ComponentPath* path, const float* matrix) {
    ProAsmcomppath hostPath;
    // A writer gets a host path only when a path is given and the host resolves it.
    const bool hasPath = path && HostPath(GetModel(), *path, hostPath);
    for (int i = 0; i < lists.FeatureCount(); ++i) {
        // Each feature gets fresh item lists that share the assembly's hidden items, and its own
        // writer.
        GeometryItemLists items;
        items.hiddenItems = lists.hiddenItems;
        items.gatherSurfaces = 1;
        VisitFeatureItems(&lists.features[i], items);
        CModelGeometryWriter(model, &segment, publisher, mode, hasPath ? &hostPath : nullptr)
            .WriteFeatureItems(model, items, matrix);
    }
}

int RVXxAssemblyWriter::WritePartComponent(const AssemblyComponents& siblings, int index, RVXSegment& parent,
                                           const ComponentPath& parentPath, uint8_t* noPart) {
    const AssemblyComponents::Component& component = siblings.components[static_cast<size_t>(index)];
    const ProMdl part = component.model;
    // Returns 1 without clearing noPart, so empty components never count as parts.
    if (!part || component.name == kNullPart) return 1;
    *noPart = 0;
    // Every part component of the same name, this one included, in array order.
    const std::vector<int>& occurrences = siblings.groups[static_cast<size_t>(component.group)];
    const auto idOf = [&](int i) { return siblings.components[static_cast<size_t>(i)].feature->id; };

    float matrix[16];
    // A part used by one sibling only gets its own segment. The placement matrix is written after
    // its geometry.
    if (occurrences.size() == 1) {
        const ComponentPath path = Extended(parentPath, idOf(index));
        RVXSegment segment = parent.openSegment();
        segment.open(VersionedName(part), false);
        PlacementMatrix(path, matrix);
        ProAsmcomppath hostPath;
        const bool hasPath = HostPath(GetModel(), path, hostPath);
        CModelGeometryWriter geometry(part, &segment, publisher, CModelGeometryWriter::kPartComponent,
                                      hasPath ? &hostPath : nullptr);
        const int result = geometry.WriteSolid(part);
        // On failure the segment is closed and no matrix is written.
        if (result != 0) {
            CloseUnfinished(segment);
            return result;
        }
        WriteMatrix(segment, matrix);
        geometry.WriteObjectProperties(part, &segment, publisher->GetOptions());
        segment.close();
        return 0;
    }
    // Later occurrences return 0 with nothing to do, since the first occurrence made their
    // segments.
    if (occurrences.front() != index) return 0;  // the first occurrence wrote them all

    RVXIncludeSegment shared = publisher->GetRVXModel()->openIncludeSegment();
    shared.open(VersionedName(part));
    // The shared geometry belongs to no single component, so its writer gets no path.
    CModelGeometryWriter geometry(part, &shared, publisher, CModelGeometryWriter::kPartComponent, nullptr);
    const int result = geometry.WriteSolid(part);
    if (result != 0) {
        CloseUnfinished(shared);
        return result;
    }
    geometry.WriteObjectProperties(part, &shared, publisher->GetOptions());
    shared.close();
    // Every occurrence, the first included, gets a child segment with its own placement that
    // includes the shared segment's key.
    for (const int occurrence : occurrences) {
        RVXSegment child = parent.openSegment();
        child.open(VersionedName(siblings.components[static_cast<size_t>(occurrence)].model), false);
        PlacementMatrix(Extended(parentPath, idOf(occurrence)), matrix);
        WriteMatrix(child, matrix);
        child.include(shared.getKey());
        child.close();
    }
    return 0;
}

int RVXxAssemblyWriter::WriteSubAssembly(ProFeature* component, RVXSegment& parent, const ComponentPath& path,
                                         uint8_t* noPart) {
    ProMdl assembly = nullptr;
    // The model is asked of the host again here; 1 when there is none, before any segment opens.
    if (ProAsmcompMdlGet(component, &assembly) != vexhost::kHostOk || !assembly) return 1;
    float matrix[16];
    // The placement is computed first and used for this sub-assembly's feature geometry.
    PlacementMatrix(path, matrix);

    RVXSegment segment = parent.openSegment();
    segment.open(VersionedName(assembly), false);
    FeatureVisitLists lists;
    VisitLayers(assembly, lists);
    if (VisitFeatures(assembly, lists) != vexhost::kHostOk) {
        publisher->NoteMessageShown();
        CloseUnfinished(segment);
        return 1;
    }
    // Progress is not counted below the top level.
    WriteComponents(lists, segment, path, noPart, false);
    // noPart is shared across the whole walk, so a part written earlier anywhere, not only in this
    // sub-assembly, lets its feature geometry be written.
    if (!*noPart)
        WriteFeatureGeometry(assembly, lists, segment, CModelGeometryWriter::kSubAssembly, &path, matrix);
    ProAsmcomppath hostPath;
    const bool hasPath = HostPath(GetModel(), path, hostPath);
    // Object properties come after the children, with the component path when the host resolves
    // it.
    CModelGeometryWriter(assembly, &segment, publisher, CModelGeometryWriter::kSubAssembly,
                         hasPath ? &hostPath : nullptr)
        .WriteObjectProperties(assembly, &segment, publisher->GetOptions());
    segment.close();
    return 0;
}
