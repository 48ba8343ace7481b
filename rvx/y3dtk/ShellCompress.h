#pragma once

// Connectivity compression of a shell's face list (and optionally its
// quantised coordinates and normals) into the block of ShellBlockFormat.h.
//
// Any face list of non-negative counts is accepted: polygons are fanned into
// triangles; edges shared by more than two triangles are cut; a vertex whose
// triangles form several open fans gets one copy per fan; each component
// keeps one open boundary loop, the others are closed with hole-filler
// triangles around a dummy vertex; closed components are cut open; handles
// met by the traversal are cut and the traversal runs again (three passes at
// most). A mesh that cannot be coded fails, and its shell is written
// uncompressed.

#include <cstdint>

#include "rvx/y3dtk/ShellCodecSupport.h"

namespace shellcodec {

struct CompressParams {
    int coord_bits[3] = {-1, -1, -1};   // -1: 11
    int normal_bits[3] = {-1, -1, -1};  // -1: 11
    float slot_factor = -1.0f;          // vertex slots per point; -1: 1.5
    const float* global_box = nullptr;  // point box shared by the stream, not written
    int options = -1;                   // OPTION_STRIPS; -1: 0
    AllocateFn allocate = nullptr;
    ReleaseFn release = nullptr;
    HookFn hook = nullptr;
    void* user_data = nullptr;
    int target_version = -1;  // -1: DEFAULT_TARGET_VERSION
};

// Room for the block of a face list, and the most vertices it can report.
// Returns 0 when the list is not compressible (more than 8 entries per
// point, a negative count, or a group running past the list).
int compressed_size_bound(int point_count, int face_list_length, const int32_t* face_list, int* size,
                          int* vertex_count, const CompressParams* params);

// Compresses into BLOCK (*BLOCK_SIZE bytes of room; the block's size on
// return). VERTEX_MAP receives, for each vertex of the decoded shell, the
// input vertex it is. COORDS and NORMALS (float triples) may be null.
// Returns 1 on success, 0 (or -1 when the allocator table cannot be made)
// on failure.
int compress_shell(int point_count, const float* coords, const float* normals, int face_list_length,
                   const int32_t* face_list, int* block_size, uint8_t* block, int* vertex_count,
                   int32_t* vertex_map, const CompressParams* params);

}  // namespace shellcodec
