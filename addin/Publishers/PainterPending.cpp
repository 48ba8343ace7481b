/*
 * When the painter header is absent, these functions paint nothing and keep no view. Each one
 * returns 1 when dxf_drawing_pin gives a non-null result for the drawing, else 0, and ignores its
 * other arguments.
 */
#include "addin/Publishers/PainterPending.h"

#if !__has_include("addin/dxf/DxfPainter.h")
double drawingScale = 1.0;

int pending_view_set_area(dxf_drawing drawing, int32_t, int32_t, int32_t, int32_t) {
    return dxf_drawing_pin(drawing) != nullptr;
}
int pending_drawing_paint(dxf_drawing drawing, int, YT_Stream*) { return dxf_drawing_pin(drawing) != nullptr; }
int pending_view_get(dxf_drawing drawing, dxf_view*) { return dxf_drawing_pin(drawing) != nullptr; }
int pending_view_set(dxf_drawing drawing, const dxf_view*) { return dxf_drawing_pin(drawing) != nullptr; }
int pending_view_fit(dxf_drawing drawing) { return dxf_drawing_pin(drawing) != nullptr; }
#endif
