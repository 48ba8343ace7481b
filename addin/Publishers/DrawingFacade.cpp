#include "addin/Publishers/DrawingFacade.h"


const CDrawingOperations& DxfLibraryOperations() {
#define DXF_FACADE_ENTRY(name, type, function) function,
    static const CDrawingOperations table = {DXF_FACADE_OPERATIONS(DXF_FACADE_ENTRY)};
#undef DXF_FACADE_ENTRY
    return table;
}

CDrawingFacade::CDrawingFacade(const CDrawingOperations& operations) : table(operations) {
#define DXF_FACADE_PRESENT(name, type, function) &&table.name != nullptr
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
    if (result != 0) drawing = dxf_drawing{};
    return result;
}

int CDrawingFacade::Load(const char* path) { return tableReady ? table.drawing_load(drawing, 0, path) : 0; }

int CDrawingFacade::Paint(YT_Stream* stream) { return tableReady ? table.drawing_paint(drawing, 0, stream) : 0; }

double CDrawingFacade::GetWidth() const { return tableReady ? dxf_drawing_width(drawing) : 0.0; }

double CDrawingFacade::GetHeight() const { return tableReady ? dxf_drawing_height(drawing) : 0.0; }

std::string CDrawingFacade::LoadError() const {
    const char* error = tableReady ? dxf_drawing_load_error(drawing) : nullptr;
    return error ? error : "";
}
