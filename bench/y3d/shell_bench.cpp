// Shell compression against plain zlib and Draco.
//
// Meshes: a UV sphere, a torus with mixed diagonals and a grid with holes at
// 10^4, 10^5 and 10^6 triangles, a disc of as many segments around one
// vertex (one polygon fanned from its first corner, and a fan around the
// centre), and the openscad parts of tests/data.
// Two settings of the shell block: "matched" quantises the points at 11 bits
// per axis inside the block (Draco's position quantisation 11), "publisher"
// keeps raw points after the block and puts normals in it at 8 bits.
//
// Each publisher step is timed apart: ShellWeld (the shell's welding),
// ShellCompress (compress_shell), ShellZlib (zlib level 9 of the record).
// Counters: items are triangles; bytes_per_tri is the zlib level 9 size of
// the Shell record per triangle; ops_... (header, op-codes and auxiliary
// table), geometry_... and points_... (raw points after the block) are the
// block's sections deflated apart;
// peak_MB is the most memory the codec's work arrays held at once.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <draco/compression/decode.h>
#include <draco/compression/expert_encode.h>
#include <draco/mesh/mesh.h>

#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/ShellCompress.h"
#include "rvx/y3dtk/ShellDecompress.h"
#include "rvx/y3dtk/ShellWeld.h"
#include "tests/rvx/y3dtk/mesh/MeshKit.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using meshkit::Mesh;

struct NamedMesh {
    std::string name;
    std::function<Mesh()> make;
};

std::vector<NamedMesh> meshes() {
    std::vector<NamedMesh> list;
    struct Size {
        const char* tag;
        int sphere_rings, sphere_segments, torus_around, torus_across, grid;
    };
    for (Size s : {Size{"1e4", 50, 100, 100, 50, 71}, Size{"1e5", 158, 316, 316, 158, 224},
                   Size{"1e6", 500, 1000, 1000, 500, 707}}) {
        list.push_back({std::string("sphere/") + s.tag, [s] { return meshkit::uv_sphere(s.sphere_rings, s.sphere_segments); }});
        list.push_back({std::string("torus/") + s.tag, [s] { return meshkit::torus(s.torus_around, s.torus_across, true); }});
        list.push_back({std::string("holes/") + s.tag, [s] { return meshkit::grid_with_holes(s.grid, s.grid, 7); }});
        const int segments = int(std::lround(std::pow(10.0, s.tag[2] - '0')));
        list.push_back({std::string("disc-face/") + s.tag, [segments] { return meshkit::disc_face(segments); }});
        list.push_back({std::string("disc-fan/") + s.tag, [segments] { return meshkit::disc_fan(segments); }});
    }
    // The parts as openscad exported them: a triangle soup, welded first.
    for (const char* part : {"bracket", "flange", "housing"})
        list.push_back({std::string("part/") + part, [part] {
                            Mesh soup;
                            std::string error;
                            const std::string path = std::string(VEX_SOURCE_DIR) + "/tests/data/shells/" + part + ".stl";
                            if (!meshkit::read_stl(path, &soup, &error))
                                std::abort();
                            return soup;
                        }});
    return list;
}

bool is_soup(const std::string& name) { return name.rfind("part/", 0) == 0; }

// The mesh as the shell gets it (RAW: before welding), with vertex normals
// when NORMALS.
const Mesh& mesh_named(const std::string& name, bool normals, bool raw = false) {
    static std::map<std::string, std::unique_ptr<Mesh>> cache;
    const std::string key = name + (normals ? "+n" : "") + (raw ? "+raw" : "");
    auto it = cache.find(key);
    if (it != cache.end())
        return *it->second;
    for (const NamedMesh& m : meshes())
        if (m.name == name) {
            auto mesh = std::make_unique<Mesh>(m.make());
            // A soup's corners at one place share one normal, averaged from
            // the facets around it, as on the smooth surfaces a CAD host
            // tessellates; welding then joins them.
            if (normals && is_soup(name))
                meshkit::add_normals_by_position(*mesh);
            else if (normals)
                meshkit::add_vertex_normals(*mesh);
            if (!raw && is_soup(name))
                *mesh = meshkit::weld_equal_points(*mesh);
            return *cache.emplace(key, std::move(mesh)).first->second;
        }
    std::abort();
}

int triangle_count(const Mesh& m) {
    int t = 0;
    for (size_t i = 0; i < m.faces.size(); i += size_t(m.faces[i]) + 1)
        t += m.faces[i] - 2;
    return t;
}

// Deflate at level 9 through one stream kept across calls, as the stream
// toolkit compresses its records through one stream.
size_t zlib9(const uint8_t* data, size_t size) {
    struct Deflater {
        z_stream z{};
        std::vector<uint8_t> out;
        Deflater() {
            if (deflateInit(&z, 9) != Z_OK)
                std::abort();
        }
        ~Deflater() { deflateEnd(&z); }
    };
    static Deflater d;
    d.out.resize(deflateBound(&d.z, uLong(size)));
    deflateReset(&d.z);
    d.z.next_in = const_cast<Bytef*>(data);
    d.z.avail_in = uInt(size);
    d.z.next_out = d.out.data();
    d.z.avail_out = uInt(d.out.size());
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    return d.out.size() - d.z.avail_out;
}

// Peak bytes held by the codec's work arrays.
struct PeakAllocator {
    size_t live = 0, peak = 0;
    static void* allocate(size_t size, void* user) {
        auto* self = static_cast<PeakAllocator*>(user ? user : current);
        auto* p = static_cast<size_t*>(std::malloc(size + sizeof(size_t) * 2));
        if (!p)
            return nullptr;
        p[0] = size;
        self->live += size;
        self->peak = std::max(self->peak, self->live);
        return p + 2;
    }
    static void release(void* pointer, void* user) {
        auto* p = static_cast<size_t*>(pointer) - 2;
        static_cast<PeakAllocator*>(user ? user : current)->live -= p[0];
        std::free(p);
    }
    static PeakAllocator* current;
};
PeakAllocator* PeakAllocator::current = nullptr;

enum Setting { MATCHED, PUBLISHER };

// What the shell handler asks of compress_shell under the setting's flags:
// points at 11 bits per axis (matched) or normals at 8 (publisher).
shellcodec::CompressParams params_for(Setting) {
    shellcodec::CompressParams p;
    p.target_version = 1000;
    for (int k = 0; k < 3; ++k) {
        p.coord_bits[k] = 11;
        p.normal_bits[k] = 8;
    }
    return p;
}

// The block is built in a work buffer that lives across shells, as the
// shell handler's does.
struct Encoded {
    std::unique_ptr<uint8_t[]> buffer;
    int room = 0;
    std::vector<uint8_t> block;
    std::vector<int32_t> map;
};

bool encode(const Mesh& m, Setting s, Encoded* out, shellcodec::CompressParams params) {
    int size = 0, vertices = 0;
    if (!shellcodec::compressed_size_bound(m.point_count(), int(m.faces.size()), m.faces.data(), &size, &vertices,
                                           &params))
        return false;
    if (size > out->room) {
        out->buffer.reset(new uint8_t[size_t(size)]);
        out->room = size;
    }
    if (out->map.size() < size_t(vertices))
        out->map.resize(size_t(vertices));
    int count = 0;
    const int r = shellcodec::compress_shell(m.point_count(), s == MATCHED ? m.points.data() : nullptr,
                                             s == PUBLISHER ? m.normals.data() : nullptr, int(m.faces.size()),
                                             m.faces.data(), &size, out->buffer.get(), &count, out->map.data(), &params);
    if (r != 1)
        return false;
    out->block.assign(out->buffer.get(), out->buffer.get() + size);
    out->map.resize(size_t(count));
    return true;
}

// The raw points that follow a publisher's block, in its vertex order.
std::vector<uint8_t> raw_points(const Mesh& m, const Encoded& e) {
    std::vector<uint8_t> bytes(e.map.size() * 12);
    for (size_t v = 0; v < e.map.size(); ++v)
        std::memcpy(&bytes[12 * v], &m.points[3 * size_t(e.map[v])], 12);
    return bytes;
}

// The Shell record as the stream carries it, written by the shell handler
// with the setting's write flags.
std::vector<uint8_t> shell_record(const Mesh& m, Setting setting) {
    BStreamFileToolkit tk;
    tk.write_flags = setting == PUBLISHER ? 0x1A06 : 0x1A02;
    tk.normal_bits = 24;
    tk.point_bits = 33;
    TK_Shell shell;
    shell.ChooseWriteSuboptions(tk, false, true);
    shell.AssignPoints(m.point_count(), m.points.data());
    shell.AssignFaceList(int32_t(m.faces.size()), m.faces.data());
    if (setting == PUBLISHER)
        shell.AssignVertexNormals(m.normals.data());
    y3dtest::BufferSink sink(tk, 1 << 16);
    if (sink.write(shell) != StatusOk || !(shell.options & kPolyOptCompressed))
        std::abort();
    return sink.bytes();
}

void BM_ShellCompress(benchmark::State& state, std::string name, Setting setting) {
    const Mesh& m = mesh_named(name, setting == PUBLISHER);
    Encoded e;
    PeakAllocator peak;
    PeakAllocator::current = &peak;
    shellcodec::CompressParams params = params_for(setting);
    params.allocate = PeakAllocator::allocate;
    params.release = PeakAllocator::release;
    params.user_data = &peak;
    for (auto _ : state)
        if (!encode(m, setting, &e, params)) {
            state.SkipWithError("not compressed");
            return;
        }
    const int triangles = triangle_count(m);
    state.SetItemsProcessed(state.iterations() * triangles);
    const uint8_t* b = e.block.data();
    const int header = shellcodec::header_size_for(b[0]);
    const int64_t geometry =
        shellcodec::pad4(shellcodec::pad4(header + int64_t(shellcodec::get_i32(b + 4))) + shellcodec::get_i32(b + 8));
    const size_t ops = zlib9(b, size_t(geometry));
    const size_t geo = zlib9(b + geometry, e.block.size() - size_t(geometry));
    if (setting == PUBLISHER) {
        const auto points = raw_points(m, e);
        state.counters["points_bytes_per_tri"] = double(zlib9(points.data(), points.size())) / triangles;
    }
    const std::vector<uint8_t> record = shell_record(m, setting);
    state.counters["bytes_per_tri"] = double(zlib9(record.data(), record.size())) / triangles;
    state.counters["ops_bytes_per_tri"] = double(ops) / triangles;
    state.counters["geometry_bytes_per_tri"] = double(geo) / triangles;
    state.counters["block_bytes_per_tri"] = double(e.block.size()) / triangles;
    state.counters["peak_MB"] = double(peak.peak) / (1 << 20);
}

// The shell's welding with all tolerances 0, dropping idle vertices.
void BM_ShellWeld(benchmark::State& state, std::string name, Setting setting) {
    const Mesh& m = mesh_named(name, setting == PUBLISHER, true);
    const int n = m.point_count();
    std::vector<float> points(m.points.size()), normals(m.normals.size());
    std::vector<int32_t> faces(m.faces.size()), vertex_map(size_t(n) + 1), face_map(m.faces.size() + 1);
    int count = 0, length = 0;
    for (auto _ : state)
        if (!weld_shell_vertices(n, m.points.data(), m.normals.empty() ? nullptr : m.normals.data(), 0, nullptr,
                                 int(m.faces.size()), m.faces.data(), nullptr, 0.0, 0.0, 0.0, true, &count,
                                 points.data(), &length, faces.data(), vertex_map.data(), face_map.data()))
            state.SkipWithError("no memory");
    state.SetItemsProcessed(state.iterations() * triangle_count(m));
    state.counters["welded_points"] = count;
}

void BM_ShellZlib(benchmark::State& state, std::string name, Setting setting) {
    const Mesh& m = mesh_named(name, setting == PUBLISHER);
    const std::vector<uint8_t> record = shell_record(m, setting);
    for (auto _ : state)
        benchmark::DoNotOptimize(zlib9(record.data(), record.size()));
    state.SetItemsProcessed(state.iterations() * triangle_count(m));
}

void BM_ShellDecompress(benchmark::State& state, std::string name, Setting setting) {
    const Mesh& m = mesh_named(name, setting == PUBLISHER);
    Encoded e;
    if (!encode(m, setting, &e, params_for(setting))) {
        state.SkipWithError("not compressed");
        return;
    }
    int vertices = 0, normals = 0, faces = 0;
    shellcodec::read_block_header(int64_t(e.block.size()), e.block.data(), &vertices, &normals, &faces);
    std::vector<float> coords(3 * size_t(vertices)), nout(3 * size_t(normals) + 1);
    std::vector<int32_t> list(static_cast<size_t>(faces));
    PeakAllocator peak;
    PeakAllocator::current = &peak;
    shellcodec::DecompressParams dp;
    dp.allocate = PeakAllocator::allocate;
    dp.release = PeakAllocator::release;
    dp.user_data = &peak;
    for (auto _ : state) {
        int count = 0, length = faces;
        bool strips = false;
        if (shellcodec::decompress_shell(int64_t(e.block.size()), e.block.data(), &count, coords.data(), nout.data(),
                                         &strips, &length, list.data(), &dp) != 1)
            state.SkipWithError("not decompressed");
    }
    state.SetItemsProcessed(state.iterations() * triangle_count(m));
    state.counters["peak_MB"] = double(peak.peak) / (1 << 20);
}

// zlib level 9 of a plain indexed face set: int32 indices, float points.
void BM_PlainZlib(benchmark::State& state, std::string name) {
    const Mesh& m = mesh_named(name, false);
    std::vector<uint8_t> plain(m.points.size() * 4);
    std::memcpy(plain.data(), m.points.data(), plain.size());
    for (size_t i = 0; i < m.faces.size(); i += size_t(m.faces[i]) + 1)
        for (int k = 2; k < m.faces[i]; ++k)
            for (int32_t v : {m.faces[i + 1], m.faces[i + size_t(k)], m.faces[i + size_t(k) + 1]}) {
                const size_t at = plain.size();
                plain.resize(at + 4);
                std::memcpy(&plain[at], &v, 4);
            }
    size_t size = 0;
    for (auto _ : state)
        size = zlib9(plain.data(), plain.size());
    const int triangles = triangle_count(m);
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["bytes_per_tri"] = double(size) / triangles;
}

std::unique_ptr<draco::Mesh> draco_mesh(const Mesh& m) {
    auto dm = std::make_unique<draco::Mesh>();
    const int n = m.point_count();
    dm->set_num_points(uint32_t(n));
    draco::GeometryAttribute pos;
    pos.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, sizeof(float) * 3, 0);
    const int id = dm->AddAttribute(pos, true, uint32_t(n));
    for (int i = 0; i < n; ++i)
        dm->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(uint32_t(i)), &m.points[3 * size_t(i)]);
    for (size_t i = 0; i < m.faces.size(); i += size_t(m.faces[i]) + 1)
        for (int k = 2; k < m.faces[i]; ++k)
            dm->AddFace({draco::PointIndex(uint32_t(m.faces[i + 1])), draco::PointIndex(uint32_t(m.faces[i + size_t(k)])),
                         draco::PointIndex(uint32_t(m.faces[i + size_t(k) + 1]))});
    return dm;
}

// Position quantisation 11, edgebreaker at speed 5 with its standard coder.
std::unique_ptr<draco::ExpertEncoder> draco_encoder(const draco::Mesh& dm) {
    auto enc = std::make_unique<draco::ExpertEncoder>(dm);
    enc->SetSpeedOptions(5, 5);
    enc->SetAttributeQuantization(dm.GetNamedAttributeId(draco::GeometryAttribute::POSITION), 11);
    enc->SetEncodingMethod(draco::MESH_EDGEBREAKER_ENCODING);
    enc->SetEncodingSubmethod(draco::MESH_EDGEBREAKER_STANDARD_ENCODING);
    return enc;
}

void BM_DracoEncode(benchmark::State& state, std::string name) {
    const Mesh& m = mesh_named(name, false);
    auto dm = draco_mesh(m);
    auto enc = draco_encoder(*dm);
    size_t size = 0;
    for (auto _ : state) {
        draco::EncoderBuffer buffer;
        if (!enc->EncodeToBuffer(&buffer).ok())
            state.SkipWithError("draco failed");
        size = buffer.size();
    }
    const int triangles = triangle_count(m);
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["bytes_per_tri"] = double(size) / triangles;
}

void BM_DracoDecode(benchmark::State& state, std::string name) {
    const Mesh& m = mesh_named(name, false);
    auto dm = draco_mesh(m);
    draco::EncoderBuffer encoded;
    if (!draco_encoder(*dm)->EncodeToBuffer(&encoded).ok()) {
        state.SkipWithError("draco failed");
        return;
    }
    for (auto _ : state) {
        draco::DecoderBuffer in;
        in.Init(encoded.data(), encoded.size());
        draco::Decoder dec;
        auto decoded = dec.DecodeMeshFromBuffer(&in);
        if (!decoded.ok())
            state.SkipWithError("draco failed");
    }
    state.SetItemsProcessed(state.iterations() * triangle_count(m));
}

const bool registered = [] {
    for (const NamedMesh& m : meshes()) {
        const std::string& n = m.name;
        for (auto [setting, tag] : {std::pair{MATCHED, "matched"}, std::pair{PUBLISHER, "publisher"}}) {
            benchmark::RegisterBenchmark(("ShellWeld/" + n + "/" + tag).c_str(), BM_ShellWeld, n, setting)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ShellCompress/" + n + "/" + tag).c_str(), BM_ShellCompress, n, setting)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ShellZlib/" + n + "/" + tag).c_str(), BM_ShellZlib, n, setting)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ShellDecompress/" + n + "/" + tag).c_str(), BM_ShellDecompress, n, setting)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("PlainZlib/" + n).c_str(), BM_PlainZlib, n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DracoEncode/" + n).c_str(), BM_DracoEncode, n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DracoDecode/" + n).c_str(), BM_DracoDecode, n)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
