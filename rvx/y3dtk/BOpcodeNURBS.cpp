/*
 * Reads and writes NURBS curve and surface records and the trim sub-records of a surface, each
 * through a step table run by the stage engine. Option bits select whether weights and knots
 * travel, and for a curve its start and end parameters; arrays being read are emptied once their
 * counts arrive and then grow with the bytes. A surface's trims form a singly linked list of
 * HT_NURBS_Trim handlers, each read or written as its own staged record; collection trims hold a
 * nested list of the same kind, ended on the stream by a zero type byte. ReadTrimList and
 * WriteTrimList keep the trim in progress in a pointer of the parent, so a pause resumes inside
 * that trim.
 */
#include "rvx/y3dtk/BOpcodeNURBS.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "rvx/y3dtk/BGeometrySteps.h"

namespace {

constexpr char kUnknownTrimType[] = "Unknown trim type";
constexpr char kTooDeep[] = "NURBS trim collections nested deeper than 64 levels";

// Example: degree 3 with 4 control points needs 8 knots.
int32_t KnotCount(int32_t degree, int32_t count) { return degree + count + 1; }

// COUNT values copied from SOURCE into VALUES, or COUNT zeros without one.
void Fill(std::vector<float>& values, int64_t count, const float* source) {
    // COUNT is in floats: points take 3 floats per control point.
    if (source)
        values.assign(source, source + count);
    else
        values.assign(static_cast<size_t>(count), 0.0f);
}

// Reads trim sub-records up to the zero type byte that ends their list.
// CURRENT is the trim being read, null between trims; ADD(type) puts a new
// trim in the list and returns it, or null when the list may take no more.
template <class Add>
OpcodeStatus ReadTrimList(RecordIO& io, HT_NURBS_Trim*& current, Add add) {
    // A trim's type byte is read here, not by the trim's own steps, which only write it; the type
    // picks the trim's kind when it is made.
    for (;;) {
        if (!current) {
            uint8_t type;
            OpcodeStatus status = io.value(type);
            // Type 0 ends the list; a pause on the type byte leaves current null, so the byte is
            // read again.
            if (status != StatusOk || type == 0)
                return status;
            // Types above kCollection are refused before any trim is made.
            if (type > HT_NURBS_Trim::kCollection)
                return io.fail(kUnknownTrimType);
            current = add(type);
            if (!current)
                return io.fail(kTooDeep);
        }
        // On StatusNeedBuffer current stays set, so the repeated call resumes inside this trim
        // without reading another type byte.
        OpcodeStatus status = current->Read(io.toolkit());
        if (status != StatusOk)
            return status;
        current = nullptr;
    }
}

// Writes the trims of a list from CURRENT on, at LEVEL; CURRENT is the trim
// being written when the buffer runs out, and null once the list is done.
OpcodeStatus WriteTrimList(RecordIO& io, HT_NURBS_Trim* first, HT_NURBS_Trim*& current, int32_t level,
                           int32_t& written) {
    // Each trim gets its nesting level and is rewound to its first field before it is written, so
    // a trim already written or read is sent whole.
    auto start = [&](HT_NURBS_Trim* trim) {
        current = trim;
        if (current) {
            current->level = level;
            current->Rewind();
        }
    };
    // Only at the start of the list; a resumed call keeps the trim that paused.
    if (!current)
        start(first);
    while (current) {
        OpcodeStatus status = current->Write(io.toolkit());
        if (status != StatusOk)
            return status;
        // Counts the trims written; callers pass their progress.
        ++written;
        start(current->next.get());
    }
    return StatusOk;
}

// The zero type byte that ends a collection's members or a surface's trims.
OpcodeStatus ZeroByte(RecordIO& io) {
    uint8_t zero = 0;
    return io.value(zero);
}

}  // namespace

// Curve ------------------------------------------------------------------

void TK_NURBS_Curve::ClearState() {
    // end returns to 1.0 and start to 0, the values CurveParameter gives a curve whose options
    // omit them.
    BBaseOpcodeHandler::ClearState();
    ReleaseArray(control_points);
    ReleaseArray(weights);
    ReleaseArray(knots);
    degree = 0;
    control_point_count = 0;
    knot_count = 0;
    options = 0;
    start = 0;
    end = 1.0f;
}

OpcodeStatus TK_NURBS_Curve::AssignCurve(int32_t new_degree, int32_t count, const float* points,
                                         const float* new_weights, const float* new_knots, float new_start,
                                         float new_end) {
    // The degree must fit its byte field and the count the stream's limit; on refusal nothing is
    // changed.
    if (new_degree < 0 || new_degree > 255 || count < 0 || count > kMaxStreamCount)
        return StatusFailed;
    degree = static_cast<uint8_t>(new_degree);
    control_point_count = count;
    knot_count = KnotCount(degree, count);
    try {
        // Example: degree 3 with 4 points gives 12 point floats, 4 weights and 8 knots; a null
        // source gives zeros.
        Fill(control_points, int64_t(count) * 3, points);
        Fill(weights, count, new_weights);
        Fill(knots, knot_count, new_knots);
    } catch (const std::bad_alloc&) {
        return StatusFailed;
    }
    // Bits are only added: each parameter away from its default (start 0, end 1) and each array
    // given sets the bit under which it travels.
    start = new_start;
    if (start != 0)
        options |= kStart;
    end = new_end;
    if (end != 1.0f)
        options |= kEnd;
    if (new_weights)
        options |= kWeights;
    if (new_knots)
        options |= kKnots;
    return StatusOk;
}

namespace {

using SN = Steps<TK_NURBS_Curve>;
using GN = GeometrySteps<TK_NURBS_Curve>;
constexpr char kBadCurveCount[] = "bad NURBS Curve count";

template <uint8_t Bit>
constexpr auto CurveHas = GN::has<&TK_NURBS_Curve::options, Bit>;

// The arrays of a curve being read grow with the bytes that arrive.
OpcodeStatus CurveSize(TK_NURBS_Curve& h, RecordIO&) {
    // knot_count comes from the degree and count just read, and the arrays are emptied so io.array
    // fills them from the bytes that arrive.
    h.knot_count = KnotCount(h.degree, h.control_point_count);
    h.control_points.clear();
    h.weights.clear();
    h.knots.clear();
    return StatusOk;
}

// A parameter that travels under BIT, or takes its default.
template <float TK_NURBS_Curve::*Member, uint8_t Bit>
OpcodeStatus CurveParameter(TK_NURBS_Curve& h, RecordIO& io) {
    // With the bit set the value travels; without it a reader gets the default and a writer sends
    // nothing.
    if (h.options & Bit)
        return io.value(h.*Member);
    if (io.reading())
        h.*Member = Bit == TK_NURBS_Curve::kEnd ? 1.0f : 0.0f;
    return StatusOk;
}

// Degree and count precede the arrays because the knot count needs both, and on read CurveSize
// runs before any array. The knot step uses KnotCount rather than knot_count, so a write follows
// the current degree and count.
constexpr RecordStep<TK_NURBS_Curve> kCurveSteps[] = {
    SN::opcode(),
    SN::field<&TK_NURBS_Curve::options>(),
    SN::field<&TK_NURBS_Curve::degree>(),
    GN::count<&TK_NURBS_Curve::control_point_count, kBadCurveCount>(),
    SN::on_read(SN::step(CurveSize)),
    SN::step([](TK_NURBS_Curve& h, RecordIO& io) { return io.array(h.control_points, h.control_point_count * 3); }),
    SN::when(CurveHas<TK_NURBS_Curve::kWeights>,
             SN::step([](TK_NURBS_Curve& h, RecordIO& io) { return io.array(h.weights, h.control_point_count); })),
    SN::when(CurveHas<TK_NURBS_Curve::kKnots>, SN::step([](TK_NURBS_Curve& h, RecordIO& io) {
                 return io.array(h.knots, KnotCount(h.degree, h.control_point_count));
             })),
    SN::step(CurveParameter<&TK_NURBS_Curve::start, TK_NURBS_Curve::kStart>),
    SN::step(CurveParameter<&TK_NURBS_Curve::end, TK_NURBS_Curve::kEnd>),
    GN::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_NURBS_Curve, kCurveSteps)

// Trim -------------------------------------------------------------------

HT_NURBS_Trim::~HT_NURBS_Trim() {
    // The rest of the list goes one trim at a time: a long list read from a
    // stream would otherwise be destroyed by one nested call per trim.
    std::unique_ptr<HT_NURBS_Trim> rest = std::move(next);
    while (rest) {
        std::unique_ptr<HT_NURBS_Trim> after = std::move(rest->next);
        rest = std::move(after);
    }
}

void HT_NURBS_Trim::Rewind() {
    BBaseOpcodeHandler::Rewind();
    // Cleared so the next Write of this collection starts at its first member rather than where an
    // earlier pass stopped.
    writing_ = nullptr;
}

struct NurbsTrimSteps {
    using T = HT_NURBS_Trim;

    // Write only: a type out of range, or a level past kMaxLevel, refuses the trim before its
    // first byte.
    static OpcodeStatus Check(T& t, RecordIO& io) {
        if (t.type < T::kPolyline || t.type > T::kCollection)
            return io.fail(kUnknownTrimType);
        if (t.level > T::kMaxLevel)
            return io.fail(kTooDeep);
        return StatusOk;
    }

    static OpcodeStatus Members(T& t, RecordIO& io) {
        // Members are written one level deeper, and the count written goes into the trim's
        // progress.
        if (io.writing())
            return WriteTrimList(io, t.sub_trims.get(), t.writing_, t.level + 1, t.progress);
        return ReadTrimList(io, t.current_sub_trim, [&t](uint8_t type) -> T* {
            // A collection already at kMaxLevel takes no members; the null makes ReadTrimList fail
            // with kTooDeep.
            if (t.level >= T::kMaxLevel)
                return nullptr;
            T* member = Append(t, std::make_unique<T>(type));
            member->level = t.level + 1;
            return member;
        });
    }

    // A collection keeps its members in file order.
    static T* Append(T& t, std::unique_ptr<T> member) {
        // last_member_ caches the tail; when it is unset, one walk from sub_trims finds it.
        // Example: with A then B and no cache, the walk stops at B and C goes into B's next.
        if (!t.last_member_)
            for (t.last_member_ = t.sub_trims.get(); t.last_member_ && t.last_member_->next;)
                t.last_member_ = t.last_member_->next.get();
        std::unique_ptr<T>& slot = t.last_member_ ? t.last_member_->next : t.sub_trims;
        slot = std::move(member);
        t.last_member_ = slot.get();
        return t.last_member_;
    }
};

namespace {

using TS = NurbsTrimSteps;
using SX = Steps<HT_NURBS_Trim>;
using GX = GeometrySteps<HT_NURBS_Trim>;
constexpr char kBadTrimCount[] = "bad NURBS Trim count";

// A collection carries members, every other type carries points, and a curve adds its degree and
// optional arrays.
bool IsCollection(const HT_NURBS_Trim& t, const RecordIO&) { return t.type == HT_NURBS_Trim::kCollection; }
bool HasPoints(const HT_NURBS_Trim& t, const RecordIO&) { return t.type != HT_NURBS_Trim::kCollection; }
bool IsCurve(const HT_NURBS_Trim& t, const RecordIO&) { return t.type == HT_NURBS_Trim::kCurve; }
template <uint8_t Bit>
bool CurveWith(const HT_NURBS_Trim& t, const RecordIO& io) {
    return IsCurve(t, io) && GX::has<&HT_NURBS_Trim::options, Bit>(t, io);
}

// There is no opcode step, since a trim sits inside its parent's record. The type is written here
// but read by the list reader. On write a zero byte ends a collection's members, and on read
// ReadTrimList consumes it. Points are two floats each.
constexpr RecordStep<HT_NURBS_Trim> kTrimSteps[] = {
    SX::on_write(SX::step(TS::Check)),
    SX::on_write(SX::field<&HT_NURBS_Trim::type>()),
    SX::field<&HT_NURBS_Trim::options>(),
    SX::when(IsCollection, SX::step(TS::Members)),
    SX::on_write(SX::when(IsCollection, SX::step([](HT_NURBS_Trim&, RecordIO& io) { return ZeroByte(io); }))),
    SX::when(HasPoints, GX::count<&HT_NURBS_Trim::count, kBadTrimCount>()),
    SX::when(HasPoints, SX::step([](HT_NURBS_Trim& t, RecordIO& io) { return io.array(t.points, t.count * 2); })),
    SX::when(IsCurve, SX::field<&HT_NURBS_Trim::degree>()),
    SX::when(CurveWith<HT_NURBS_Trim::kWeights>,
             SX::step([](HT_NURBS_Trim& t, RecordIO& io) { return io.array(t.weights, t.count); })),
    SX::when(CurveWith<HT_NURBS_Trim::kKnots>, SX::step([](HT_NURBS_Trim& t, RecordIO& io) {
                 return io.array(t.knots, KnotCount(t.degree, t.count));
             })),
};

}  // namespace

Y3D_RECORD_READ_WRITE(HT_NURBS_Trim, kTrimSteps)

// Surface ----------------------------------------------------------------

void TK_NURBS_Surface::ClearState() {
    BBaseOpcodeHandler::ClearState();
    ReleaseArray(control_points);
    ReleaseArray(weights);
    ReleaseArray(u_knots);
    ReleaseArray(v_knots);
    // Dropping the head frees the whole list, through the trim destructor's loop.
    trims.reset();
    current_trim = nullptr;
    u_degree = v_degree = 0;
    u_count = v_count = 0;
    options = 0;
}

void TK_NURBS_Surface::Rewind() {
    BBaseOpcodeHandler::Rewind();
    // Cleared so that trim writing starts again at the head of the list.
    current_trim = nullptr;
}

namespace {

// Control points of a surface, or -1 when the counts make none: a negative
// factor, or a product above the stream's limit.
int64_t SurfacePoints(int32_t u, int32_t v) {
    // Example: u 10 and v 20 give 200 points; u -1 gives -1.
    if (u < 0 || v < 0)
        return -1;
    int64_t n = int64_t(u) * v;
    return n > kMaxStreamCount ? -1 : n;
}

}  // namespace

OpcodeStatus TK_NURBS_Surface::AssignSurface(int32_t new_u_degree, int32_t new_v_degree, int32_t new_u_count,
                                             int32_t new_v_count, const float* points, const float* new_weights,
                                             const float* new_u_knots, const float* new_v_knots) {
    int64_t n = SurfacePoints(new_u_count, new_v_count);
    // Every argument is checked before any member changes.
    if (n < 0 || new_u_degree < 0 || new_u_degree > 255 || new_v_degree < 0 || new_v_degree > 255)
        return StatusFailed;
    u_degree = static_cast<uint8_t>(new_u_degree);
    v_degree = static_cast<uint8_t>(new_v_degree);
    u_count = new_u_count;
    v_count = new_v_count;
    try {
        Fill(control_points, n * 3, points);
        Fill(weights, n, new_weights);
        Fill(u_knots, KnotCount(u_degree, u_count), new_u_knots);
        Fill(v_knots, KnotCount(v_degree, v_count), new_v_knots);
    } catch (const std::bad_alloc&) {
        return StatusFailed;
    }
    // Trims of the former surface are dropped; options only gain bits.
    trims.reset();
    current_trim = nullptr;
    if (new_weights)
        options |= kWeights;
    if (new_u_knots || new_v_knots)
        options |= kKnots;
    return StatusOk;
}

HT_NURBS_Trim* TK_NURBS_Surface::AddTrim(uint8_t type) {
    // Each new trim goes in at the head of the list, ahead of those added before.
    std::unique_ptr<HT_NURBS_Trim> trim(new HT_NURBS_Trim(type));
    trim->next = std::move(trims);
    trims = std::move(trim);
    return trims.get();
}

namespace {

using SA = Steps<TK_NURBS_Surface>;
using GA = GeometrySteps<TK_NURBS_Surface>;

template <uint8_t Bit>
constexpr auto SurfaceHas = GA::has<&TK_NURBS_Surface::options, Bit>;

OpcodeStatus CheckSurface(TK_NURBS_Surface& h, RecordIO& io) {
    // Write only and placed before the opcode, so counts whose product is out of range fail before
    // any byte of the record is put.
    if (SurfacePoints(h.u_count, h.v_count) >= 0)
        return StatusOk;
    char message[128];
    std::snprintf(message, sizeof message, "NURBS_Surface: counts %d x %d cannot be written (0 to %d points)",
                  h.u_count, h.v_count, kMaxStreamCount);
    return io.fail(message);
}

// The arrays of a surface being read grow with the bytes that arrive.
OpcodeStatus SurfaceSize(TK_NURBS_Surface& h, RecordIO& io) {
    // Runs after the counts are read: it refuses counts that make no surface, then empties the
    // arrays and the trims so they fill from the arriving bytes.
    if (SurfacePoints(h.u_count, h.v_count) < 0)
        return io.fail("bad NURBS Surface count");
    h.control_points.clear();
    h.weights.clear();
    h.u_knots.clear();
    h.v_knots.clear();
    h.trims.reset();
    h.current_trim = nullptr;
    return StatusOk;
}

// Every caller runs after CheckSurface or SurfaceSize, so the product is within kMaxStreamCount
// and the cast keeps it.
int32_t SurfaceCount(const TK_NURBS_Surface& h) { return static_cast<int32_t>(SurfacePoints(h.u_count, h.v_count)); }

OpcodeStatus SurfaceTrims(TK_NURBS_Surface& h, RecordIO& io) {
    if (io.writing())
        return WriteTrimList(io, h.trims.get(), h.current_trim, 1, h.progress);
    // AddTrim never returns null, so the top-level list takes any number of trims; depth is
    // limited only inside collections.
    return ReadTrimList(io, h.current_trim, [&h](uint8_t type) { return h.AddTrim(type); });
}

// On write, after the trims a zero byte ends their list; on read, ReadTrimList consumes that byte.
constexpr RecordStep<TK_NURBS_Surface> kSurfaceSteps[] = {
    SA::on_write(SA::step(CheckSurface)),
    SA::opcode(),
    SA::field<&TK_NURBS_Surface::options>(),
    SA::field<&TK_NURBS_Surface::u_degree>(),
    SA::field<&TK_NURBS_Surface::v_degree>(),
    SA::field<&TK_NURBS_Surface::u_count>(),
    SA::field<&TK_NURBS_Surface::v_count>(),
    SA::on_read(SA::step(SurfaceSize)),
    SA::step([](TK_NURBS_Surface& h, RecordIO& io) { return io.array(h.control_points, SurfaceCount(h) * 3); }),
    SA::when(SurfaceHas<TK_NURBS_Surface::kWeights>,
             SA::step([](TK_NURBS_Surface& h, RecordIO& io) { return io.array(h.weights, SurfaceCount(h)); })),
    SA::when(SurfaceHas<TK_NURBS_Surface::kKnots>, SA::step([](TK_NURBS_Surface& h, RecordIO& io) {
                 return io.array(h.u_knots, KnotCount(h.u_degree, h.u_count));
             })),
    SA::when(SurfaceHas<TK_NURBS_Surface::kKnots>, SA::step([](TK_NURBS_Surface& h, RecordIO& io) {
                 return io.array(h.v_knots, KnotCount(h.v_degree, h.v_count));
             })),
    SA::when(SurfaceHas<TK_NURBS_Surface::kTrims>, SA::step(SurfaceTrims)),
    SA::on_write(SA::when(SurfaceHas<TK_NURBS_Surface::kTrims>,
                          SA::step([](TK_NURBS_Surface&, RecordIO& io) { return ZeroByte(io); }))),
    GA::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE_FROM(TK_NURBS_Surface, kSurfaceSteps, 650)
