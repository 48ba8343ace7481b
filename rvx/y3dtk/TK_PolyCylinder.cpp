/*
 * Reads and writes the poly-cylinder record through the kSteps table. The axis points and their
 * count travel first, then the radii and the flags byte. The flag bits then decide which optional
 * vectors and attribute sections follow. The polyhedron's point_count is kept equal to the axis
 * count, so that the inherited attribute sections describe the axis points.
 */
#include "rvx/y3dtk/TK_PolyCylinder.h"

#include "rvx/y3dtk/BGeometrySteps.h"

void TK_PolyCylinder::SetPoints(int32_t count, const float* points) {
    axis.SetPoints(count, points);
    // Keeps the polyhedron's sections sized to the axis.
    point_count = axis.count;
}

void TK_PolyCylinder::ClearState() {
    TK_Polyhedron::ClearState();
    axis.count = 0;
    ReleaseArray(axis.points);
    radius_count = 0;
    ReleaseArray(radii);
    flags = 0;
}

namespace {

using S = Steps<TK_PolyCylinder>;
using G = GeometrySteps<TK_PolyCylinder>;

constexpr char kBadCount[] = "bad TK_PolyCylinder count";
constexpr char kBadRadiusCount[] = "bad TK_PolyCylinder radius_count";

// The flags that travel: two bits before 805.
bool AllFlags(const RecordIO& io) { return io.reading() || io.version() >= 805; }

OpcodeStatus Points(TK_PolyCylinder& h, RecordIO& io) {
    if (io.reading())
        h.point_count = h.axis.count;
    return io.array(h.axis.points, h.axis.count * 3);
}

OpcodeStatus Flags(TK_PolyCylinder& h, RecordIO& io) {
    // Writing for a target below 805 keeps only the low two bits. A reader takes the whole byte.
    uint8_t byte = AllFlags(io) ? h.flags : h.flags & 0x03;
    OpcodeStatus status = io.value(byte);
    // Writing leaves h.flags unchanged, so masking affects only the stream.
    h.flags = io.reading() ? byte : h.flags;
    return status;
}

template <uint8_t Bit>
bool Travels(const TK_PolyCylinder& h, const RecordIO& io) {
    // Requiring AllFlags means an old-version writer skips the optional parts, just as their bits
    // were masked out of the byte.
    return AllFlags(io) && G::has<&TK_PolyCylinder::flags, Bit>(h, io);
}

OpcodeStatus Sections(TK_PolyCylinder& h, RecordIO& io) {
    return io.writing() ? h.TK_Polyhedron::Write(io.toolkit()) : h.TK_Polyhedron::Read(io.toolkit());
}

constexpr RecordStep<TK_PolyCylinder> kSteps[] = {
    S::opcode(),
    S::step([](TK_PolyCylinder& h, RecordIO& io) {
        return BoundedCount<int32_t>(io, h.axis.count, kMaxStreamCount, "count", kBadCount);
    }),
    S::step(Points),
    G::count<&TK_PolyCylinder::radius_count, kBadRadiusCount>(),
    S::array<&TK_PolyCylinder::radii, &TK_PolyCylinder::radius_count>(),
    S::step(Flags),
    S::when(Travels<TK_PolyCylinder::kFirstVector>, S::field<&TK_PolyCylinder::first_vector>()),
    S::when(Travels<TK_PolyCylinder::kSecondVector>, S::field<&TK_PolyCylinder::second_vector>()),
    S::when(Travels<TK_PolyCylinder::kAttributes>, S::step(Sections)),
    G::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE_FROM(TK_PolyCylinder, kSteps, 705)
