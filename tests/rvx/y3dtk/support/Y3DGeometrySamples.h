#pragma once

// Sample streams of the geometry, light, text and font records, the NURBS
// records and the image record (raw, run-length and JPEG pixels), with the
// fillers the tests share.

#include <cstdint>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"

namespace y3dtest {

std::vector<SampleStream> GeometrySampleStreams();

// Hand-made record bytes, little-endian, appended field by field.
class WireBytes {
public:
    WireBytes& u8(int value);
    WireBytes& u16(int value);
    WireBytes& i32(int32_t value);
    WireBytes& f32(float value);
    WireBytes& f32s(const std::vector<float>& values);
    WireBytes& text(const std::string& text);
    WireBytes& raw(const std::vector<uint8_t>& more);
    operator const std::vector<uint8_t>&() const { return bytes; }

    std::vector<uint8_t> bytes;
};

// One record written or read on its own.
struct RecordOutcome {
    OpcodeStatus status = StatusOk;
    std::string message;         // the toolkit's last error
    std::vector<uint8_t> bytes;  // what a write gave
};

// Writes HANDLER through a buffer of BUFFER bytes with a toolkit of TARGET
// version and write FLAGS; LAST_KEY, when not 0, is the key of the record.
RecordOutcome WriteRecord(BBaseOpcodeHandler& handler, int32_t target = 1000, uint32_t flags = 0,
                          size_t buffer = 4096, int32_t last_key = 0);
// Reads RECORD (opcode byte first) into HANDLER, cleared first, as a stream
// of VERSION lent in pieces of PIECE bytes (0: all at once).
RecordOutcome ReadRecord(BBaseOpcodeHandler& handler, const std::vector<uint8_t>& record, int32_t version = 1000,
                         size_t piece = 0);

// A smooth RGB picture of WIDTH x HEIGHT: two crossing gradients.
std::vector<uint8_t> GradientPixels(int32_t width, int32_t height);
// A one-byte-a-pixel picture of flat bands, as a rendered drawing has.
std::vector<uint8_t> BandPixels(int32_t width, int32_t height);

// Fills IMAGE with a FORMAT picture of WIDTH x HEIGHT to be written with
// COMPRESSION; format 2 gets GradientPixels, format 0 BandPixels, other
// formats a counting sequence.
void FillImage(TK_Image& image, uint8_t format, uint8_t compression, int32_t width, int32_t height,
               const char* name = nullptr);

// Fills TRIM as a polyline (type 1) or a curve (type 2) of COUNT points,
// curves with weights and knots; TAG sets its first u, so trims can be told
// apart.
void FillTrim(HT_NURBS_Trim& trim, int32_t count, float tag);

}  // namespace y3dtest
