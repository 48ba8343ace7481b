#pragma once

// The writers turn the host's model structure into the segment tree of the
// Y3D stream. A part goes into one include segment that the root segment
// includes. An assembly is walked component by component: a segment per
// sub-assembly and per part component, each part segment carrying the
// component's placement; a part that several sibling components use is
// written once into an include segment that each of them includes.

#include <cstdint>
#include <vector>

#include "platform/host/ProToolkit.h"

namespace RVXToolkit {
class RVXSegment;
}  // namespace RVXToolkit

class RVX3DPublisher;
struct FeatureVisitLists;
struct AssemblyComponents;

// The identifiers of the components from the top assembly down to one.
using ComponentPath = std::vector<int>;

class RVXxWriter {
public:
    RVXxWriter(RVX3DPublisher* publisher, RVXToolkit::RVXSegment* rootSegment)
        : publisher(publisher), rootSegment(rootSegment) {}
    virtual ~RVXxWriter() = default;
    RVXxWriter(const RVXxWriter&) = delete;
    RVXxWriter& operator=(const RVXxWriter&) = delete;

    // 0 on success; 1 stops the publish.
    virtual int Write() = 0;

protected:
    RVX3DPublisher* publisher;
    RVXToolkit::RVXSegment* rootSegment;
};

class RVXxPartWriter : public RVXxWriter {
public:
    using RVXxWriter::RVXxWriter;
    int Write() override;
};

class RVXxAssemblyWriter : public RVXxWriter {
public:
    using RVXxWriter::RVXxWriter;
    int Write() override;
    // The host model of the publisher's document.
    virtual ProMdl GetModel();
    // The top assembly's object properties on the root segment; 0.
    virtual int WriteTopLevelProperties();

    // The placement of the component at PATH in the top assembly, as 16
    // floats row by row; the identity when the host cannot tell it.
    void PlacementMatrix(const ComponentPath& path, float matrix[16]);
    int Progress() const { return progressCounter; }

private:
    // One part component, the component INDEX of SIBLINGS: 0; 1 for an
    // empty ("NULLPRT") component; or the geometry writer's failure.
    int WritePartComponent(const AssemblyComponents& siblings, int index, RVXToolkit::RVXSegment& parent,
                           const ComponentPath& parentPath, uint8_t* noPart);
    // One sub-assembly: 0, or 1 when its features cannot be visited.
    int WriteSubAssembly(ProFeature* component, RVXToolkit::RVXSegment& parent, const ComponentPath& path,
                         uint8_t* noPart);
    // The components of LISTS, walked into PARENT.
    void WriteComponents(FeatureVisitLists& lists, RVXToolkit::RVXSegment& parent, const ComponentPath& path,
                         uint8_t* noPart, bool countProgress);
    // The geometry of the features of LISTS that are not components.
    void WriteFeatureGeometry(ProMdl model, FeatureVisitLists& lists, RVXToolkit::RVXSegment& segment, int mode,
                              const ComponentPath* path, const float* matrix);

    int progressCounter = 0;
    int progressStep = 1;
};
