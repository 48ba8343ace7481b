#pragma once

// The shell record (opcode 'S'): a point set, a face list and the optional
// attributes of the polyhedron, in one of three geometry forms chosen per
// record, or reduced to a bounding box or a header.
//
//   'S' | options u8 | [option word u16 (option 0x80)] | [key index i32
//   (unless option 0x10)] | variant u8 | ...
//     bounding only (option 0x20):      box 6 x f32
//     header only (option word 0x0002): nothing more
//     collection (option word 0x0001):  nested records, closed by a zero byte
//     otherwise:                        geometry, faces, [attribute sections]
//   geometry, by scheme:
//     1  quantised point block (TK_Polyhedron; it starts with the scheme)
//     4  point count i32 | count x 3 f32            (no scheme byte)
//     5  scheme u8 (5) | block length i32 | compressed block
//        | [count x 3 f32 raw points, when points are not quantised]
//   faces (schemes 1 and 4): scheme u8 (1) | length i32 | packed face list
//   packed face list: width u8 (8, 16 or 32) | entries, little-endian
//
// A face list is a sequence of groups: n > 0 and n indices make a face,
// -n and n indices a hole in the face before it; with option 0x04 each
// group is a triangle strip of |n| indices.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rvx/y3dtk/TK_Polyhedron.h"

class TK_Shell : public TK_Polyhedron {
public:
    TK_Shell();
    ~TK_Shell() override;

    // Runs the optimisation first when the optimise flag is set; its
    // RVXCore::RVXMemoryException passes through.
    OpcodeStatus submit(int32_t tag) override;
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;
    void Rewind() override;

    virtual OpcodeStatus read_advanced(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus read_uncompressed_points(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus read_uncompressed_faces(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus read_bounding_only(BStreamFileToolkit& toolkit);
    // Compresses the shell into the work buffer: StatusOk, or
    // StatusNotApplicable when this shell cannot be compressed.
    virtual OpcodeStatus write_advanced(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_advanced_data(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_uncompressed_points(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_uncompressed_faces(BStreamFileToolkit& toolkit);
    virtual OpcodeStatus write_bounding_only(BStreamFileToolkit& toolkit);

    // Replaces the face list with LENGTH entries of LIST (only allocated
    // when LIST is null) and recounts the faces by the strip option.
    // 0, or 1 when memory runs out.
    int AssignFaceList(int32_t length, const int32_t* list);

    bool has_sections() const;
    bool has_face_attributes() const;

    // The packed face list: LIST's COUNT entries at the narrowest width that
    // holds them (SIGNED: entries may be negative) into BUFFER, LENGTH bytes.
    OpcodeStatus pack_face_list(BStreamFileToolkit& toolkit, int32_t count, const int32_t* list, bool is_signed,
                                int32_t& length, std::vector<uint8_t>& buffer);
    // Widens the LENGTH packed bytes of BUFFER into LIST; COUNT entries.
    OpcodeStatus unpack_face_list(const uint8_t* buffer, BStreamFileToolkit& toolkit, int32_t length,
                                  bool is_signed, int32_t& count, std::vector<int32_t>& list);

    // Welds the shell's vertices (see ShellWeld.h) with its tolerances and
    // renumbers everything that belongs to a vertex or a face. Throws
    // RVXCore::RVXMemoryException when memory runs out.
    void _optimizeThisShell();

    // Where the optimisation takes its temporary arrays (malloc; tests make
    // it fail).
    using ArrayAllocator = void* (*)(size_t bytes);
    static ArrayAllocator optimise_allocator;

    int32_t face_list_length = 0;
    std::vector<int32_t> face_list;
    uint8_t variant = 0;
    bool optimise = false;
    double point_tolerance = 0;
    double normal_tolerance = 0;
    double parameter_tolerance = 0;

    // The packed face list in transit (the compressed block uses the
    // polyhedron's work buffer).
    std::vector<uint8_t> packed;
    int32_t packed_length = 0;

private:
    friend struct ShellSteps;
};
