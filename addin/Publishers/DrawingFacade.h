#pragma once

// One drawing of the DXF library behind its table of operations: created,
// loaded from a sheet's DXF file, painted once into a Y2D stream and
// destroyed with the sheet converter.

#include <string>

#include "addin/dxf/DxfLibrary.h"
#include "addin/dxf/DxfPainter.h"

// The DXF library's operations, in the order the facade keeps them: name,
// type and the library function that fills the entry.
#define DXF_FACADE_OPERATIONS(X)                                                                    \
    X(drawing_create, dxf_drawing (*)(), dxf_drawing_create)                                         \
    X(drawing_destroy, int (*)(dxf_drawing), dxf_drawing_destroy)                                    \
    X(table_add, int32_t (*)(dxf_drawing, uint32_t, const void*), dxf_table_add)                     \
    X(table_remove, int (*)(dxf_drawing, uint32_t, int32_t), dxf_table_remove)                       \
    X(table_find, int32_t (*)(dxf_drawing, uint32_t, uint32_t, void*), dxf_table_find)               \
    X(block_add, int32_t (*)(dxf_drawing, const dxf_block_record*), dxf_block_add)                   \
    X(block_remove, int (*)(dxf_drawing, int32_t), dxf_block_remove)                                 \
    X(block_get, int32_t (*)(dxf_drawing, uint32_t, dxf_block_record*), dxf_block_get)               \
    X(entity_add, int32_t (*)(dxf_drawing, int32_t, const dxf_entity_header*, const void*),          \
      dxf_entity_add)                                                                                \
    X(entity_hide, int (*)(dxf_drawing, const char*, int32_t), dxf_entity_hide)                      \
    X(entity_update, int (*)(dxf_drawing, const char*, const dxf_entity_header*, const void*),       \
      dxf_entity_update)                                                                             \
    X(entity_get, int32_t (*)(dxf_drawing, const char*, dxf_entity_header*, void*, uint32_t),        \
      dxf_entity_get)                                                                                \
    X(drawing_save, int (*)(dxf_drawing, const char*), dxf_drawing_save)                             \
    X(drawing_load, int (*)(dxf_drawing, int32_t, const char*), dxf_drawing_load)                    \
    X(view_set_area, int (*)(dxf_drawing, int32_t, int32_t, int32_t, int32_t), dxf_view_set_area) \
    X(drawing_paint, int (*)(dxf_drawing, int32_t, YT_Stream*), dxf_drawing_paint)                   \
    X(view_get, int (*)(dxf_drawing, dxf_view*), dxf_view_get)                                   \
    X(view_set, int (*)(dxf_drawing, const dxf_view*), dxf_view_set)                             \
    X(drawing_get_extents, int (*)(dxf_drawing, dxf_bounds*), dxf_drawing_get_extents)               \
    X(view_fit, int (*)(dxf_drawing), dxf_view_fit)

template <typename T>
using FacadeEntry = T;

struct CDrawingOperations {
#define DXF_FACADE_MEMBER(name, type, function) FacadeEntry<type> name;
    DXF_FACADE_OPERATIONS(DXF_FACADE_MEMBER)
#undef DXF_FACADE_MEMBER
};

// The library's own table.
const CDrawingOperations& DxfLibraryOperations();

class CDrawingFacade {
public:
    explicit CDrawingFacade(const CDrawingOperations& operations = DxfLibraryOperations());
    ~CDrawingFacade();
    CDrawingFacade(const CDrawingFacade&) = delete;
    CDrawingFacade& operator=(const CDrawingFacade&) = delete;

    // False when the table is incomplete or a drawing exists already.
    bool Create();
    // Non-zero when the drawing was destroyed.
    int Destroy();
    int Load(const char* path);
    // Paints the drawing with the lower left corner of its frame at the
    // logical origin, so that the sheet frames it.
    int Paint(YT_Stream* stream);
    // The size of the drawing's frame.
    double GetWidth() const;
    double GetHeight() const;
    // Why the last Load failed ("" after one that succeeded).
    std::string LoadError() const;
    // What the last Paint left out; false when it is not known.
    bool LeftOut(dxf_left_out& out) const;

    bool TableReady() const { return tableReady; }
    dxf_drawing Drawing() const { return drawing; }

private:
    // The drawing's frame, measured once after the load.
    const dxf_bounds& Frame() const;

    dxf_drawing drawing{};
    mutable bool framed = false;
    mutable dxf_bounds frame{};
    bool tableReady = false;
    CDrawingOperations table;
};
