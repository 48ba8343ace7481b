#pragma once

// The two pixel codes of the Image record.
//
// Run-length code, one byte per pixel. Control bytes, read as signed:
//   1 .. 127     a literal: the next c bytes are copied
//   0 .. -128    a run: the next byte is repeated 3 - c times (3 to 131)
// The encoder writes runs of 4 bytes and more only (never the control
// byte 0), keeps shorter runs inside literals, and splits a long run so
// that its last piece still holds at least 4 bytes.
//
// JPEG, RGB pixels, through libjpeg: written at the toolkit's quality into
// a memory destination; read from a memory source that holds the whole
// payload. libjpeg's fatal errors return through setjmp/longjmp inside the
// two functions below, which hold no object with a destructor.

#include <cstdint>

// The compressed pixels of an image: a block with its capacity and the
// length in use. Allocation never throws.
class TK_Image_Data_Buffer {
public:
    TK_Image_Data_Buffer() = default;
    TK_Image_Data_Buffer(const TK_Image_Data_Buffer&) = delete;
    TK_Image_Data_Buffer& operator=(const TK_Image_Data_Buffer&) = delete;
    ~TK_Image_Data_Buffer();

    // A new block of N bytes receives the first min(capacity, N) bytes of
    // the old one, which is freed; the length is kept. False when memory
    // runs out (the old block stays).
    bool Resize(int32_t n);
    // Frees the block: capacity and length 0.
    void Release();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    int32_t capacity() const { return capacity_; }

    int32_t length = 0;

private:
    uint8_t* data_ = nullptr;
    int32_t capacity_ = 0;
};

// Encodes N pixels into OUT (replacing its contents). False when the code
// would not be shorter than the pixels; encoding stops as soon as it
// reaches their length.
bool Y3DRunLengthEncode(const uint8_t* pixels, int32_t n, TK_Image_Data_Buffer& out);

// The most pixels LENGTH bytes of run-length code can give.
int64_t Y3DRunLengthLimit(int32_t length);

// Decodes DATA into OUT, which must fill N pixels; OUT holds CAPACITY
// bytes, at least min(N, Y3DRunLengthLimit(LENGTH)). Null on success, else
// the failure's message.
const char* Y3DRunLengthDecode(const uint8_t* data, int32_t length, uint8_t* out, int32_t n, int64_t capacity);

// Compresses WIDTH x HEIGHT RGB pixels (rows of WIDTH x 3 bytes) at QUALITY
// into OUT: its capacity is WIDTH x HEIGHT bytes, at least 4096; when it is
// full it grows by as many bytes as it holds, at most 65536 at a time. The
// length becomes the bytes written. False on any libjpeg failure.
bool Y3DJpegCompress(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality, TK_Image_Data_Buffer& out);

// Where decoded rows go: ROWS gives the memory of COUNT rows from FIRST on,
// one after the other (WIDTH x 3 bytes each), or null when there is none
// (the decoding then fails).
struct Y3DJpegRows {
    uint8_t* (*rows)(void* context, int32_t first, int32_t count);
    void* context;
};

// The memory LENGTH bytes of JPEG can justify: 32 MB, and 512 bytes more a
// byte of payload (a few hundred times covers any real file). libjpeg's
// whole-image buffers of multi-scan files stay below it, so that a header
// announcing a huge image does not allocate it.
int64_t Y3DJpegLimit(int32_t length);

// Decodes LENGTH bytes of JPEG whose header must give WIDTH x HEIGHT and
// three components. False on any libjpeg failure, on a disagreeing header,
// and on data that ends before the image does.
bool Y3DJpegDecompress(const uint8_t* data, int32_t length, int32_t width, int32_t height, Y3DJpegRows rows);
