#include "addin/Publishers/PartAssemblyWriters.h"

#include <algorithm>
#include <cstring>
#include <string>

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
    return ProAsmcompMdlGet(component, &model) == vexhost::kHostOk && model &&
           ProMdlTypeGet(model, &type) == vexhost::kHostOk;
}

bool HostPath(ProSolid top, const ComponentPath& ids, ProAsmcomppath& path) {
    path = ProAsmcomppath{};
    return ProAsmcomppathInit(top, ids.data(), static_cast<int>(ids.size()), &path) == vexhost::kHostOk;
}

ComponentPath Extended(const ComponentPath& path, int id) {
    ComponentPath extended = path;
    extended.push_back(id);
    return extended;
}

void WriteMatrix(RVXSegment& segment, const float matrix[16]) {
    TK_Matrix* handler = segment.getModellingMatrixHandler();
    std::memcpy(handler->matrix, matrix, sizeof handler->matrix);
    RVXToolkit::RVXSubmitHandler(*handler, 0, "RVXxAssemblyWriter::WriteMatrix");
}

// A segment whose filling stopped is still closed: an Open_Segment left
// without its Close_Segment would put everything after it inside it.
void CloseUnfinished(RVXSegment& segment) {
    if (segment.isOpen()) segment.close();
}

}  // namespace

int RVXxPartWriter::Write() {
    const ProMdl part = publisher->GetModel();
    RVXIncludeSegment segment = publisher->GetRVXModel()->openIncludeSegment();
    segment.open(RVXString(u""));
    CModelGeometryWriter geometry(part, &segment, publisher, CModelGeometryWriter::kPartDocument, nullptr);
    if (geometry.Write(publisher) == 1) {
        // The feature visit failed and said so.
        publisher->NoteMessageShown();
        CloseUnfinished(segment);
        return 1;
    }
    geometry.WriteObjectProperties(part, &segment, publisher->GetOptions());
    segment.close();
    rootSegment->include(segment, VersionedName(part));
    return 0;
}

ProMdl RVXxAssemblyWriter::GetModel() { return publisher->GetModel(); }

int RVXxAssemblyWriter::WriteTopLevelProperties() {
    const ProMdl top = GetModel();
    CModelGeometryWriter(top, rootSegment, publisher, CModelGeometryWriter::kTopAssembly, nullptr)
        .WriteObjectProperties(top, rootSegment, publisher->GetOptions());
    return 0;
}

// A component path the host cannot resolve places the component at the
// origin rather than leaving its matrix undefined.
void RVXxAssemblyWriter::PlacementMatrix(const ComponentPath& path, float matrix[16]) {
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    ProAsmcomppath hostPath;
    ProMatrix transform;
    if (!HostPath(GetModel(), path, hostPath) || ProAsmcomppathTrfGet(&hostPath, 1, transform) != vexhost::kHostOk)
        return;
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
    uint8_t noPart = 1;
    const int count = lists.ComponentCount();
    // Without placed components there is nothing to step through.
    if (count > 0) {
        progressStep = std::max(1, 100 / count);
        WriteComponents(lists, *rootSegment, ComponentPath(), &noPart, true);
    }
    if (noPart) {
        ShowPublishMessage(IDS_NO_PART_TO_PUBLISH, nullptr);
        publisher->NoteMessageShown();
        return 1;
    }
    WriteFeatureGeometry(top, lists, *rootSegment, CModelGeometryWriter::kTopAssembly, nullptr, nullptr);
    return 0;
}

void RVXxAssemblyWriter::WriteComponents(FeatureVisitLists& lists, RVXSegment& parent, const ComponentPath& path,
                                         uint8_t* noPart, bool countProgress) {
    const int count = lists.ComponentCount();
    for (int i = 0; i < count; ++i) {
        ProFeature* component = &lists.components[i];
        ProMdl model = nullptr;
        ProMdlType type = vexhost::kModelTypeNone;
        if (ComponentModel(component, model, type)) {
            if (type == vexhost::kModelTypePart)
                WritePartComponent(lists.components, i, count, parent, path, noPart);
            else if (type == vexhost::kModelTypeAssembly)
                WriteSubAssembly(component, parent, Extended(path, component->id), noPart);
        }
        if (countProgress) {
            progressCounter = std::min(kLastProgress, progressCounter + progressStep);
            publisher->UpdateProgress(progressCounter);
        }
    }
}

void RVXxAssemblyWriter::WriteFeatureGeometry(ProMdl model, FeatureVisitLists& lists, RVXSegment& segment, int mode,
                                              const ComponentPath* path, const float* matrix) {
    ProAsmcomppath hostPath;
    const bool hasPath = path && HostPath(GetModel(), *path, hostPath);
    for (int i = 0; i < lists.FeatureCount(); ++i) {
        GeometryItemLists items;
        items.hiddenItems = lists.hiddenItems;
        items.gatherSurfaces = 1;
        VisitFeatureItems(&lists.features[i], items);
        CModelGeometryWriter(model, &segment, publisher, mode, hasPath ? &hostPath : nullptr)
            .WriteFeatureItems(model, items, matrix);
    }
}

int RVXxAssemblyWriter::WritePartComponent(ProFeature* components, int index, int count, RVXSegment& parent,
                                           const ComponentPath& parentPath, uint8_t* noPart) {
    ProMdl part = nullptr;
    if (ProAsmcompMdlGet(&components[index], &part) != vexhost::kHostOk || !part) return 1;
    const std::string name = ModelName(part);
    if (name == kNullPart) return 1;
    *noPart = 0;

    std::vector<int> occurrences;
    for (int i = 0; i < count; ++i) {
        ProMdl model = nullptr;
        ProMdlType type = vexhost::kModelTypeNone;
        if (!ComponentModel(&components[i], model, type) || type != vexhost::kModelTypePart) continue;
        const std::string other = ModelName(model);
        if (other != kNullPart && other == name) occurrences.push_back(i);
    }
    // The component itself is always among them, unless the host now tells
    // another story about it; it then stands alone.
    if (std::find(occurrences.begin(), occurrences.end(), index) == occurrences.end()) occurrences = {index};

    float matrix[16];
    if (occurrences.size() == 1) {
        const ComponentPath path = Extended(parentPath, components[index].id);
        RVXSegment segment = parent.openSegment();
        segment.open(VersionedName(part), false);
        PlacementMatrix(path, matrix);
        ProAsmcomppath hostPath;
        const bool hasPath = HostPath(GetModel(), path, hostPath);
        CModelGeometryWriter geometry(part, &segment, publisher, CModelGeometryWriter::kPartComponent,
                                      hasPath ? &hostPath : nullptr);
        const int result = geometry.WriteSolid(part);
        if (result != 0) {
            CloseUnfinished(segment);
            return result;
        }
        WriteMatrix(segment, matrix);
        geometry.WriteObjectProperties(part, &segment, publisher->GetOptions());
        segment.close();
        return 0;
    }
    if (occurrences.front() != index) return 0;  // the first occurrence wrote them all

    RVXIncludeSegment shared = publisher->GetRVXModel()->openIncludeSegment();
    shared.open(VersionedName(part));
    CModelGeometryWriter geometry(part, &shared, publisher, CModelGeometryWriter::kPartComponent, nullptr);
    const int result = geometry.WriteSolid(part);
    if (result != 0) {
        CloseUnfinished(shared);
        return result;
    }
    geometry.WriteObjectProperties(part, &shared, publisher->GetOptions());
    shared.close();
    for (const int occurrence : occurrences) {
        ProMdl model = nullptr;
        ProAsmcompMdlGet(&components[occurrence], &model);
        RVXSegment child = parent.openSegment();
        child.open(VersionedName(model ? model : part), false);
        PlacementMatrix(Extended(parentPath, components[occurrence].id), matrix);
        WriteMatrix(child, matrix);
        child.include(shared.getKey());
        child.close();
    }
    return 0;
}

int RVXxAssemblyWriter::WriteSubAssembly(ProFeature* component, RVXSegment& parent, const ComponentPath& path,
                                         uint8_t* noPart) {
    ProMdl assembly = nullptr;
    if (ProAsmcompMdlGet(component, &assembly) != vexhost::kHostOk || !assembly) return 1;
    float matrix[16];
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
    WriteComponents(lists, segment, path, noPart, false);
    if (!*noPart)
        WriteFeatureGeometry(assembly, lists, segment, CModelGeometryWriter::kSubAssembly, &path, matrix);
    ProAsmcomppath hostPath;
    const bool hasPath = HostPath(GetModel(), path, hostPath);
    CModelGeometryWriter(assembly, &segment, publisher, CModelGeometryWriter::kSubAssembly,
                         hasPath ? &hostPath : nullptr)
        .WriteObjectProperties(assembly, &segment, publisher->GetOptions());
    segment.close();
    return 0;
}
