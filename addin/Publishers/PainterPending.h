#pragma once

// The painting operations of the DXF library. Until the painter is part of
// the library, stand-ins paint nothing and keep no view.

#include "addin/dxf/DxfLibrary.h"

#if __has_include("addin/dxf/DxfPainter.h")
#include "addin/dxf/DxfPainter.h"
#define PAINTER_VIEW_SET_AREA dxf_view_set_area
#define PAINTER_DRAWING_PAINT dxf_drawing_paint
#define PAINTER_VIEW_GET dxf_view_get
#define PAINTER_VIEW_SET dxf_view_set
#define PAINTER_VIEW_FIT dxf_view_fit
#else
class YT_Stream;

// Logical units per drawing unit; set by the drawing publisher for each sheet.
extern double drawingScale;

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
#endif
