// Loads arbitrary bytes as a sheet's DXF file and paints the drawing into a
// Y2D stream in memory, set up as the drawing publisher sets up a sheet:
// units and view from the drawing's extents, then every entity, block and
// dimension as opcodes, and what the sheet leaves out is told. Every path
// must end without a crash, hang or huge allocation.

#include <cstdint>

#include "addin/Publishers/SheetConverter.h"
#include "addin/dxf/DxfLibrary.h"
#include "addin/dxf/DxfPainter.h"
#include "fuzz/dxf/DxfFuzzInput.h"
#include "tests/y2d/MemoryActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dxffuzz::InputFile in(data, size);
    if (in.path().empty()) return 0;
    const dxf_drawing drawing = dxf_drawing_create();
    if (dxf_drawing_load(drawing, 0, in.path().c_str())) {
        const double width = dxf_drawing_width(drawing), height = dxf_drawing_height(drawing);
        drawingScale = SheetScale(width, height);
        y2dtest::MemoryFile output;
        YT_Stream stream;
        y2dtest::use_memory(stream, output);
        stream.set_file_mode(YT_Stream::Write);
        if (drawingScale > 0 && stream.open() == YT_Result::Ok) {
            try {
                CSheetConverter::SetUpY2DFile(stream, width, height);
                dxf_drawing_paint(drawing, 0, &stream);
                // What the sheet leaves out, as its line tells it.
                dxf_left_out leftOut;
                if (dxf_drawing_left_out(drawing, &leftOut) == 1) {
                    volatile size_t told = NotDrawnText(leftOut).size();
                    (void)told;
                }
            } catch (YT_Result::Enum) {
                // A stream the set-up refused: nothing to paint on.
            }
            stream.close();
        }
    }
    dxf_drawing_destroy(drawing);
    return 0;
}
