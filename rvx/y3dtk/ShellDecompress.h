#pragma once

// Decoding of a connectivity-compressed shell block (ShellBlockFormat.h):
// the op-codes rebuild the triangles while the current boundary loop is kept
// as a ring of nodes, hole fillers and duplicate vertex numbers are removed,
// and the geometry is decoded by the walk over the rebuilt corner table.
//
// Every function returns 1 on success and 0 on failure; a failure never
// reads or writes outside the block and the arrays handed in.

#include <cstdint>

#include "rvx/y3dtk/ShellCodecSupport.h"

namespace shellcodec {

struct DecompressParams {
    const float* global_box = nullptr;  // min x, y, z, max x, y, z
    AllocateFn allocate = nullptr;
    ReleaseFn release = nullptr;
    HookFn hook = nullptr;
    void* user_data = nullptr;
};

// The fixed fields of a block.
struct BlockHeader {
    int version = 0;
    int header_size = 0;
    int points = 0;          // header byte 2
    int normals = 0;         // header byte 3
    int32_t op_count = 0;
    int32_t aux_length = 0;
    int32_t geometry_length = 0;
    int32_t vertex_count = 0;
    int32_t normal_length = 0;  // offset 20 (versions 1 and 2)
};

// Reads and checks the header: the version is 0..2, the op-codes lie inside
// the block and the vertex count is at most 3 per op-code. Returns 0 for a
// block that cannot hold what its header announces.
int parse_block_header(int64_t length, const uint8_t* block, BlockHeader* header);

// The sizes a caller needs before decompressing; each output may be null.
// Normal count is the vertex count when the block (version 1 or 2) carries
// normals, else 0; face list length is 4 x op count.
int read_block_header(int64_t length, const uint8_t* block, int* vertex_count, int* normal_count,
                      int* face_list_length);

// Decodes BLOCK. COORDS and NORMALS (vertex count float triples each) may be
// null. *FACE_LIST_LENGTH is the room of FACE_LIST on entry (at least 4 x op
// count ints) and the length written on return; *STRIPS tells whether the
// face list holds triangle strips.
int decompress_shell(int64_t length, const uint8_t* block, int* vertex_count, float* coords,
                     float* normals, bool* strips, int* face_list_length, int32_t* face_list,
                     const DecompressParams* params);

// One component's initial loop length and the split offset of each of its S
// op-codes (indexed by their number within the component), from the
// op-codes that remain. Returns 0 when an old handle op-code refers past its
// lists.
int compute_split_offsets(const AllocatorTable& al, int remaining, const uint8_t* ops,
                          const AuxLists& aux, int* initial_loop, OffsetVector& offsets);

// Version 2 connectivity: CORNERS receives {vertex, twin} per corner, the
// face list (when not null) [3, a, b, c] per op-code, in decoded vertex
// numbers.
int decode_connectivity(const AllocatorTable& al, int op_count, const uint8_t* ops, AuxLists& aux,
                        CornerArray& corners, int32_t* face_list, int* decoded_count);

// Versions 0 and 1: also op-codes 5 and 6, and one prediction triple per
// decoded vertex (room for 3 x op count triples; EMPTY = none).
int decode_connectivity_legacy(const AllocatorTable& al, int op_count, const uint8_t* ops,
                               AuxLists& aux, int32_t* triples, int32_t* face_list,
                               int* decoded_count);

// Drops triangles that use hole-filler vertices and renumbers the rest into
// final indices; *FINAL_COUNT receives the number of kept vertices. TRIPLES
// (one per decoded vertex) keep one entry per final vertex. CORNERS may be
// null; in it the hole-filler triangles are cut out.
int resolve_dummies_and_aliases(const AllocatorTable& al, int decoded_count, const AuxLists& aux,
                                const HashTable& alias, int* face_list_length, int32_t* face_list,
                                int32_t* triples, CornerArray* corners, int* final_count);

// Version 2 geometry section: quantised coordinates and normals (vertex
// count triples each, either may be null) and the strip list. STRIP_LIST
// receives Σ (length + 1) ints, at most STRIP_ROOM; *STRIP_LENGTH is 0 when
// the block has no strips or one of them cannot be rebuilt.
int decode_geometry(const AllocatorTable& al, const BlockHeader& header, const CornerArray& corners,
                    const HashTable& alias, int64_t section_length, const uint8_t* section,
                    int32_t* coords_q, int32_t* normals_q, int strip_room, int* strip_length,
                    int32_t* strip_list);

// The strip that starts at corner FIRST: RECORD receives LENGTH and then
// LENGTH vertex numbers.
int rebuild_strip(int first, int length, const CornerArray& corners, const HashTable& alias,
                  int32_t* record);

}  // namespace shellcodec
