/*
 * Wraps one drawing of the DXF library behind a table of function pointers. The constructor checks
 * that every entry is set; when one is missing, every call answers 0, false or empty. Load drops
 * the cached frame, and Paint, GetWidth and GetHeight measure the frame once and reuse it until
 * the next Load.
 */
#include "addin/Publishers/DrawingFacade.h"


const CDrawingOperations& DxfLibraryOperations() {
#define DXF_FACADE_ENTRY(name, type, function) function,
    static const CDrawingOperations table = {DXF_FACADE_OPERATIONS(DXF_FACADE_ENTRY)};
#undef DXF_FACADE_ENTRY
    return table;
}

CDrawingFacade::CDrawingFacade(const CDrawingOperations& operations) : table(operations) {
#define DXF_FACADE_PRESENT(name, type, function) &&table.name != nullptr
    // Expands to true && table.drawing_create != nullptr && … for each operation, so a single null
    // entry leaves the facade unready.
    tableReady = true DXF_FACADE_OPERATIONS(DXF_FACADE_PRESENT);
#undef DXF_FACADE_PRESENT
}

CDrawingFacade::~CDrawingFacade() {
    if (drawing != dxf_drawing{}) Destroy();
}

bool CDrawingFacade::Create() {
    if (!tableReady || drawing != dxf_drawing{}) return false;
    drawing = table.drawing_create();
    return drawing != dxf_drawing{};
}

int CDrawingFacade::Destroy() {
    if (!tableReady) return 0;
    const int result = table.drawing_destroy(drawing);
    // A zero result keeps the handle, so the destructor tries to destroy the drawing again.
    if (result != 0) drawing = dxf_drawing{};
    return result;
}

int CDrawingFacade::Load(const char* path) {
    framed = false;
    return tableReady ? table.drawing_load(drawing, 0, path) : 0;
}

const dxf_bounds& CDrawingFacade::Frame() const {
    if (!framed) {
        frame = dxf_bounds{};
        // The frame counts as measured only when the library answers 1; otherwise the zeroed
        // bounds are returned and the next call measures again.
        framed = dxf_drawing_frame(drawing, &frame) == 1;
    }
    return frame;
}

int CDrawingFacade::Paint(YT_Stream* stream) {
    if (!tableReady) return 0;
    const dxf_bounds& f = Frame();
    // A drawing framed from the origin paints through the table's entry.
    if (f.left == 0 && f.bottom == 0) return table.drawing_paint(drawing, 0, stream);
    return dxf_drawing_paint_from(drawing, 0, stream, f.left, f.bottom);
}

double CDrawingFacade::GetWidth() const { return tableReady ? Frame().right - Frame().left : 0.0; }

double CDrawingFacade::GetHeight() const { return tableReady ? Frame().top - Frame().bottom : 0.0; }

std::string CDrawingFacade::LoadError() const {
    const char* error = tableReady ? dxf_drawing_load_error(drawing) : nullptr;
    return error ? error : "";
}

bool CDrawingFacade::LeftOut(dxf_left_out& out) const {
    return tableReady && dxf_drawing_left_out(drawing, &out) == 1;
}
