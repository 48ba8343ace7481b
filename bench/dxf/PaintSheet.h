// Painting a loaded drawing into a Y2D file, as one sheet of a publish.

#pragma once

#include <string>

#include "addin/dxf/DxfPainter.h"
#include "y2d/YT_Stream.h"

// Paints DRAWING into the file NAME; the painter's result.
inline int paintSheet(dxf_drawing drawing, const std::u16string& name) {
    YT_Stream stream;
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Write);
    stream.open();
    const int painted = dxf_drawing_paint(drawing, 0, &stream);
    stream.close();
    return painted;
}
