#pragma once

// Welding of a shell's vertices: vertices that coincide within tolerances
// (position, normal, texture parameters) become one, vertices no face uses
// can be dropped, and faces that collapse to fewer than three distinct
// vertices go. Coincident vertices are found by sorting on the cheap key
// x + y + z and comparing only inside a window of that key.

#include <cstdint>

// One per vertex: the previous member of its cluster (-1: none), the sort
// key z + y + x, the vertex, its new index (-1 until given) and how many
// face entries use it.
struct WeldRecord {
    int32_t link;
    float key;
    int32_t index;
    int32_t new_index;
    int32_t use;
};

// Non-zero when vertices A and B may be merged. Limits are squared
// distances; equal counts as a match.
using VertexCompareFn = int (*)(const float* points, const float* normals, int parameter_width,
                                const float* parameters, int a, int b, double point_limit, double normal_limit,
                                double parameter_limit);

int vertices_match(const float* points, const float* normals, int parameter_width, const float* parameters, int a,
                   int b, double point_limit, double normal_limit, double parameter_limit);

// Ascending key (quicksort, pivot the median of the first, middle and last
// records; equal keys in no particular order).
void sort_vertex_keys(WeldRecord* first, WeldRecord* last);

// Welds POINT_COUNT vertices. A negative point tolerance is relative to the
// shortest edge of the face list; the normal tolerance is an angle in
// radians. Outputs: the new points (NEW_POINTS may be null), the new face
// list (skipped when NEW_FACE_LIST_LENGTH is null), VERTEX_MAP (old vertex
// -> new vertex or -1; allocated for the call when null) and FACE_MAP (old
// face -> new face or -1; may be null). Face list entries outside the points
// are dropped from their group. Returns false when the working records
// cannot be allocated.
bool weld_shell_vertices(int point_count, const float* points, const float* normals, int parameter_width,
                         const float* parameters, int face_list_length, const int32_t* face_list,
                         VertexCompareFn compare, double point_tolerance, double normal_tolerance,
                         double parameter_tolerance, bool drop_idle, int* new_point_count, float* new_points,
                         int* new_face_list_length, int32_t* new_face_list, int32_t* vertex_map, int32_t* face_map);
