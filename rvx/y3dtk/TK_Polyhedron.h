#pragma once

// The base of the records that carry a point set with optional per-vertex
// and per-face attributes (shell, mesh, poly-cylinder). It holds the
// geometry and attribute arrays and the option bytes of the record, and
// writes and reads two blocks that a derived record places in its layout:
//
// Quantised point block (write_trivial_points / read_trivial_points):
//   scheme u8 (1) | point count i32 | box 6 x f32 (unless global
//   quantisation) | sample bits u8 | data length i32 (version 650 on) | data
//   A count of 0 ends the block after the count.
//
// Attribute section list (Write / Read): sections, each opened by a code
// byte, closed by a zero byte.
//   1 / 2    normals, quantised (scheme 1 cartesian, 7 polar)
//   3 / 4    texture parameters
//   5 - 10   vertex face, edge and marker colours
//   11 - 16  vertex face, edge and marker colour indices
//   17 / 18  normals as cartesian floats; 19 / 20 as polar floats
//   33 / 34  face colours; 35 / 36 face colour indices
//   51       face regions
//   99       nested records, closed by a zero opcode byte
// Of each pair the lower ("all") code carries every vertex (face); the
// higher ("partial") one a count and the ascending indices of the entries
// that have the attribute, 1 byte wide when the point (face) count is below
// 256, 2 below 65536, else 4. A typical quantised section (version 650 on):
//   code u8 | scheme u8 | [box 6 x f32] | sample bits u8 | [count | indices]
//   | data length i32 | packed samples

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BQuantize.h"

// Bits of the toolkit's write flags that the polyhedron records consult.
constexpr uint32_t kWriteFlagPointsAsFloats = 0x0004;
constexpr uint32_t kWriteFlagNormalsAsFloats = 0x0008;
constexpr uint32_t kWriteFlagBoundingOnlyAllowed = 0x0010;
constexpr uint32_t kWriteFlagNoInstances = 0x0200;
constexpr uint32_t kWriteFlagConnectivityCompression = 0x0800;
constexpr uint32_t kWriteFlagPlainFaceLists = 0x1000;
constexpr uint32_t kWriteFlagGlobalQuantization = 0x4000;

// The record's option byte.
constexpr uint8_t kPolyOptQuantizedPoints = 0x01;
constexpr uint8_t kPolyOptAlways = 0x02;
constexpr uint8_t kPolyOptStrips = 0x04;
constexpr uint8_t kPolyOptSections = 0x08;
constexpr uint8_t kPolyOptNoKeyIndex = 0x10;
constexpr uint8_t kPolyOptBoundingOnly = 0x20;
constexpr uint8_t kPolyOptCompressed = 0x40;
constexpr uint8_t kPolyOptOptionWord = 0x80;
// The record's option word.
constexpr uint16_t kPolyOpt2Collection = 0x0001;
constexpr uint16_t kPolyOpt2HeaderOnly = 0x0002;
constexpr uint16_t kPolyOpt2Holes = 0x0004;
constexpr uint16_t kPolyOpt2GlobalQuantization = 0x0008;

// Which attributes a vertex has.
constexpr int32_t kVertexNormal = 0x01;
constexpr int32_t kVertexParameter = 0x02;
constexpr int32_t kVertexFaceColor = 0x04;
constexpr int32_t kVertexEdgeColor = 0x08;
constexpr int32_t kVertexMarkerColor = 0x10;
constexpr int32_t kVertexFaceIndex = 0x20;
constexpr int32_t kVertexEdgeIndex = 0x40;
constexpr int32_t kVertexMarkerIndex = 0x80;
// Which attributes a face has.
constexpr int32_t kFaceColor = 0x01;
constexpr int32_t kFaceIndex = 0x02;

struct PolyhedronSection;

class TK_Polyhedron : public BBaseOpcodeHandler {
public:
    explicit TK_Polyhedron(uint8_t opcode);
    ~TK_Polyhedron() override;

    // The attribute section list.
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;
    void Rewind() override;

    virtual OpcodeStatus read_trivial_points(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_trivial_points(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus read_collection(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_collection(BStreamFileToolkit& toolkit, bool tag_record, int32_t tag_variant);
    // MAP[i] is the old index of new entry i; COUNT the new number of entries.
    virtual OpcodeStatus mangle_points(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map);
    virtual OpcodeStatus mangle_point_attributes(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map);
    virtual OpcodeStatus mangle_faces(BStreamFileToolkit& toolkit, int32_t count, const int32_t* map);

    // Setters: 0, or 1 when memory runs out. A null source only allocates.
    int AssignPoints(int32_t count, const float* source);
    int AssignVertexNormals(const float* source);
    int AssignVertexParameters(const float* source);
    int AssignFaceColors(const float* source);
    // Sets the option byte and word for writing from the toolkit's write
    // flags; FLAG and ALLOW together permit the bounding-box-only form.
    void ChooseWriteSuboptions(BStreamFileToolkit& toolkit, bool flag, bool allow);

    // Appends a nested record (owned from now on) to the section list.
    void AppendNested(std::unique_ptr<BBaseOpcodeHandler> handler);

    int32_t point_count = 0;
    int32_t face_count = 0;  // set by the derived record
    std::vector<float> points;      // point count x (x, y, z)
    std::vector<float> normals;     // point count x 3, or empty
    std::vector<float> parameters;  // point count x 3 texture coordinates
    std::vector<float> face_colors;        // face count x (r, g, b) in 0..1
    std::vector<float> face_indices;       // face count colour-map indices
    std::vector<float> vertex_face_colors;    // point count x 3 each
    std::vector<float> vertex_edge_colors;
    std::vector<float> vertex_marker_colors;
    std::vector<float> vertex_face_indices;   // point count each
    std::vector<float> vertex_edge_indices;
    std::vector<float> vertex_marker_indices;
    std::vector<int32_t> face_regions;
    std::vector<int32_t> vertex_flags;  // kVertex* bits
    std::vector<int32_t> face_flags;    // kFace* bits

    // Vertices having a normal, a parameter, a face, edge or marker colour, a
    // face, edge or marker colour index; faces having a colour, an index.
    int32_t normal_count = 0;
    int32_t parameter_count = 0;
    int32_t vertex_face_color_count = 0;
    int32_t vertex_edge_color_count = 0;
    int32_t vertex_marker_color_count = 0;
    int32_t vertex_face_index_count = 0;
    int32_t vertex_edge_index_count = 0;
    int32_t vertex_marker_index_count = 0;
    int32_t face_color_count = 0;
    int32_t face_index_count = 0;

    // Resume points of the section list: the section reached (writing: its
    // place in the list; reading: 0 between sections, 1 inside one) and the
    // nested record reached.
    int32_t section_stage = 0;
    int32_t section_substage = 0;
    int32_t loop_index = 0;
    uint8_t section_code = 0;
    uint16_t instance_variant = 0;
    uint8_t sample_bits = 0;  // of the block being written or read
    float box[6] = {};        // points' box; all zero: not set
    int32_t key = -1;
    std::unique_ptr<BBaseOpcodeHandler> substitute;  // writes in place of the record
    PackBuffer work;          // quantised data of the block being written or read
    int32_t work_length = 0;  // bytes of it in use
    uint8_t scheme = 0;
    uint8_t options = 0;
    uint16_t options2 = 0;
    int32_t nested_count = 0;
    std::vector<std::unique_ptr<BBaseOpcodeHandler>> nested;

protected:
    // True while this handler reads a nested record list: a nested record
    // must not re-enter it.
    bool collecting_ = false;

private:
    friend struct PolyhedronSections;

    OpcodeStatus write_section(BStreamFileToolkit& toolkit, int32_t slot);
    OpcodeStatus read_section(BStreamFileToolkit& toolkit);
    OpcodeStatus run_attribute_section(BStreamFileToolkit& toolkit, bool writing);
    OpcodeStatus write_face_regions(BStreamFileToolkit& toolkit);
    OpcodeStatus read_face_regions(BStreamFileToolkit& toolkit);
    void end_block();

    // The attribute section in progress, and what it carries.
    const PolyhedronSection* section_ = nullptr;
    bool partial_ = false;
    int32_t entries_ = 0;             // entries in the block
    float section_box_[6] = {};       // box of the section's samples
    std::vector<int32_t> list_;       // listed entries of a partial section
    std::vector<uint8_t> list_bytes_; // the same as written, at the index width
    std::vector<float> values_;       // floats in transit (gathered, polar, decoded)
    float* out_values_ = nullptr;  // what a float section writes
    std::vector<int32_t> region_block_;  // region block before narrowing
    BBaseOpcodeHandler* nested_reader_ = nullptr;  // reads the nested record in progress
};

// Polar form of unit normals: theta = atan2(z, x) (0 when x and z are both
// within 1e-5 of 0), phi = acos(y).
void normals_to_polar(const float* normals, int32_t count, float* polar);
void polar_to_normals(const float* polar, int32_t count, float* normals);
