#pragma once

// The Image record ('i'): a raster image inside the stream, its pixels raw,
// run-length coded (format 0) or JPEG (format 2). Not the image
// announcement Y3D_Image, which carries no pixels.
//
// Record after the opcode (little-endian):
//   position     3 f32
//   format       u8: 0 one byte a pixel, 1 two, 2 RGB, 3 and 4 four;
//                0x80 added when a name follows
//   [name]       length u8 (1 to 255), the characters
//   width        i32
//   height       i32
//   compression  u8: 0 none, 1 run-length, 2 JPEG
//   compression 0:  bytes per pixel x width x height raw bytes
//   otherwise:      length i32, then the compressed bytes

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rvx/y3dtk/BImageCodecs.h"
#include "rvx/y3dtk/BOpcodeHandler.h"

// An allocator that leaves the elements a vector grows by uninitialised:
// decoded pixel rows are written once, not zeroed first.
template <class T>
class Y3DUninitializedAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = Y3DUninitializedAllocator<U>;
    };
    Y3DUninitializedAllocator() = default;
    template <class U>
    Y3DUninitializedAllocator(const Y3DUninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Y3DPixelBytes = std::vector<uint8_t, Y3DUninitializedAllocator<uint8_t>>;

class TK_Image : public BBaseOpcodeHandler {
public:
    static constexpr uint8_t kFormatUnset = 255;
    static constexpr uint8_t kNamed = 0x80;
    static constexpr uint8_t kRaw = 0;
    static constexpr uint8_t kRunLength = 1;
    static constexpr uint8_t kJpeg = 2;

    TK_Image() : BBaseOpcodeHandler('i') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    // Compresses first when what compressed_data holds is not the
    // compression asked for; a format that is not set is refused.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Bytes of one pixel of FORMAT; 0 for a format that does not exist.
    static int32_t BytesPerPixel(uint8_t format);

    // A name buffer of N characters and a terminating zero, for the caller
    // to fill.
    char* SetNameLength(int32_t n);
    // Fills compressed_data from the pixels by the compression asked for.
    // A combination without a code, a run-length code that does not
    // shrink, or a failed JPEG compression (reported, not failed) leaves
    // compression 0: the pixels travel raw.
    OpcodeStatus CompressPixels(BStreamFileToolkit& toolkit);
    // Fills the pixels from compressed_data.
    OpcodeStatus DecompressPixels(BStreamFileToolkit& toolkit);

    Y3DPixelBytes pixels;  // rows of width x bytes per pixel
    Y3DText name;
    float position[3] = {};
    int32_t width = -1;
    int32_t height = -1;
    int32_t name_length = 0;
    uint8_t format = kFormatUnset;
    uint8_t compression = kRaw;
    // What compressed_data holds: 0 after construction and ClearState, the
    // compression of the last CompressPixels or Read. A record read and
    // written again keeps its compressed bytes.
    uint8_t held_compression = kRaw;
    TK_Image_Data_Buffer compressed_data;

    // The pass: whether the format byte announced a name.
    bool named = false;
};
