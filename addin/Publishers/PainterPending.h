#pragma once

// Stand-ins for the painting operations of the DXF library until the
// painter is linked in: they paint nothing and keep no view.

#include "addin/dxf/DxfLibrary.h"

class YT_Stream;

int pending_view_set_area(dxf_drawing drawing, int32_t x, int32_t y, int32_t width, int32_t height);
int pending_drawing_paint(dxf_drawing drawing, int passed, YT_Stream* stream);
int pending_view_get(dxf_drawing drawing, dxf_view* view);
int pending_view_set(dxf_drawing drawing, const dxf_view* view);
int pending_view_fit(dxf_drawing drawing);

#define PAINTER_VIEW_SET_AREA pending_view_set_area
#define PAINTER_DRAWING_PAINT pending_drawing_paint
#define PAINTER_VIEW_GET pending_view_get
#define PAINTER_VIEW_SET pending_view_set
#define PAINTER_VIEW_FIT pending_view_fit
