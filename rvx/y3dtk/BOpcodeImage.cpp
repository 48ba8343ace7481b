/*
 * Reads and writes raster image records whose pixels travel raw, run-length coded or as JPEG,
 * through a table of steps run by the stage engine. On write, the Compress step fills
 * compressed_data from the pixels when it does not already hold the compression asked for, and may
 * fall back to raw. On read, the compressed bytes arrive in pieces and DecompressPixels turns them
 * into pixels only after they are all in. held_compression records what compressed_data holds, so
 * a record read and then written again sends its original compressed bytes. Size checks keep every
 * byte count within a 32-bit count before anything is allocated.
 */
#include "rvx/y3dtk/BOpcodeImage.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "rvx/y3dtk/BGeometrySteps.h"

namespace {

// Indexed by format number 0 to 4; a format beyond the table has no pixel size, which
// BytesPerPixel reports as 0 and every size check treats as no image.
constexpr int32_t kBytesPerPixel[] = {1, 2, 3, 4, 4};
constexpr uint8_t kFormatCount = sizeof kBytesPerPixel / sizeof kBytesPerPixel[0];
constexpr uint8_t kFormatByte = 0;  // one byte a pixel: the run-length format
constexpr uint8_t kFormatRgb = 2;   // the JPEG format

constexpr char kBadFormat[] = "bad (perhaps uninitialized) image format";
constexpr char kBadCombination[] = "Unexpected image compression/format combination";

// Bytes of the pixels, or -1 when the size makes no image: a negative side,
// a format that does not exist, or more bytes than a 32-bit count holds.
int64_t PixelBytes(const TK_Image& h) {
    int32_t depth = TK_Image::BytesPerPixel(h.format);
    if (h.width < 0 || h.height < 0 || depth == 0)
        return -1;
    int64_t area = int64_t(h.width) * h.height;  // below 2^62
    if (area > INT32_MAX)
        return -1;
    int64_t n = area * depth;
    // Example: 40000 x 40000 at format 2 gives an area of 1.6e9, which passes, but 1.6e9 x 3 =
    // 4.8e9 exceeds INT32_MAX and gives -1.
    return n > INT32_MAX ? -1 : n;
}

// Only two pairs have a codec: run-length over one-byte pixels and JPEG over RGB; any other
// compression and format pair has no code.
bool HasCode(const TK_Image& h) {
    return (h.compression == TK_Image::kRunLength && h.format == kFormatByte) ||
           (h.compression == TK_Image::kJpeg && h.format == kFormatRgb);
}

}  // namespace

int32_t TK_Image::BytesPerPixel(uint8_t format) { return format < kFormatCount ? kBytesPerPixel[format] : 0; }

// name_length follows the buffer's length, so the record steps see the new size at once.
char* TK_Image::SetNameLength(int32_t n) {
    name.SetTextLength(n);
    name_length = name.length();
    return name.data();
}

// Width and height go back to -1, so CheckSize refuses an image whose size was never set;
// held_compression goes back to raw, so a compression asked for afterwards is carried out on the
// next write.
void TK_Image::ClearState() {
    BBaseOpcodeHandler::ClearState();
    compressed_data.Release();
    held_compression = kRaw;
    ReleaseArray(pixels);
    name.Release();
    name_length = 0;
    std::memset(position, 0, sizeof position);
    width = height = -1;
    compression = kRaw;
    named = false;
}

// Compression ------------------------------------------------------------

OpcodeStatus TK_Image::CompressPixels(BStreamFileToolkit& toolkit) {
    int64_t n = PixelBytes(*this);
    if (!HasCode(*this)) {
        compression = kRaw;
    } else if (n < 0 || pixels.size() < static_cast<size_t>(n)) {
        return Fail(toolkit, "Image: fewer pixels than width x height");
    } else if (compression == kJpeg) {
        if (!Y3DJpegCompress(pixels.data(), width, height, toolkit.jpeg_quality, compressed_data)) {
            toolkit.ReportError("-- jpeg compression failure");
            compression = kRaw;
        }
    } else if (!Y3DRunLengthEncode(pixels.data(), static_cast<int32_t>(n), compressed_data)) {
        // A failed run-length code leaves the pixels to travel raw, with no report.
        compression = kRaw;
    }
    // Recorded so that a later write with the same compression reuses compressed_data instead of
    // coding again (see Compress).
    held_compression = compression;
    return StatusOk;
}

namespace {

// Rows of a JPEG image go into the pixels, which grow with the rows decoded.
struct RowTarget {
    Y3DPixelBytes* pixels;
    size_t stride;
    size_t total;
};

// Called for each batch of rows; it returns where row FIRST goes and grows pixels to cover first +
// count rows. Capacity doubles, capped at total. Example: width 100 gives a stride of 300; with
// total 30000, rows 0 to 7 need 2400 bytes and reserve exactly that, and rows 8 to 15 need 4800,
// which doubling reaches.
uint8_t* NextRows(void* context, int32_t first, int32_t count) {
    RowTarget& target = *static_cast<RowTarget*>(context);
    Y3DPixelBytes& pixels = *target.pixels;
    const size_t needed = (static_cast<size_t>(first) + count) * target.stride;
    // A row past the image's height is refused with null.
    if (needed > target.total)
        return nullptr;
    try {
        if (pixels.capacity() < needed) {
            size_t grown = pixels.capacity() * 2 < needed ? needed : pixels.capacity() * 2;
            pixels.reserve(grown < target.total ? grown : target.total);
        }
        if (pixels.size() < needed)
            pixels.resize(needed);
    } catch (const std::bad_alloc&) {
        // An allocation failure comes back as null instead of an exception leaving this callback.
        return nullptr;
    }
    return pixels.data() + static_cast<size_t>(first) * target.stride;
}

}  // namespace

OpcodeStatus TK_Image::DecompressPixels(BStreamFileToolkit& toolkit) {
    if (!HasCode(*this))
        return Fail(toolkit, kBadCombination);
    int64_t n = PixelBytes(*this);
    if (n < 0)
        return Fail(toolkit, "bad image size");
    pixels.clear();
    if (compression == kJpeg) {
        // All the rows at once when the payload can justify them; row by
        // row otherwise, so that decoding stops before a made-up image is
        // allocated.
        if (n <= Y3DJpegLimit(compressed_data.length)) {
            try {
                pixels.reserve(static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                return Fail(toolkit, "out of memory");
            }
        }
        // The stride is width x 3 because JPEG is paired only with the RGB format of 3 bytes a
        // pixel.
        RowTarget target = {&pixels, static_cast<size_t>(width) * 3, static_cast<size_t>(n)};
        if (!Y3DJpegDecompress(compressed_data.data(), compressed_data.length, width, height, {NextRows, &target})) {
            // Rows that were partly decoded are dropped, so a failed read holds no pixels.
            ReleaseArray(pixels);
            return Fail(toolkit, "-- jpeg decompression failure");
        }
        return StatusOk;
    }
    // The code cannot give more than its limit: a larger image fails
    // before it could be filled, so no more is allocated.
    int64_t limit = Y3DRunLengthLimit(compressed_data.length);
    // Allocates the smaller of the image size and what the compressed length can yield. Example:
    // 1000 x 1000 one-byte pixels are 1e6 bytes; if the limit comes to 5000, only 5000 bytes are
    // allocated, and the decoder is given both n and this capacity.
    int64_t capacity = n < limit ? n : limit;
    try {
        pixels.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return Fail(toolkit, "out of memory");
    }
    const char* failure = Y3DRunLengthDecode(compressed_data.data(), compressed_data.length, pixels.data(),
                                             static_cast<int32_t>(n), capacity);
    if (failure) {
        ReleaseArray(pixels);
        return Fail(toolkit, failure);
    }
    return StatusOk;
}

// Record -----------------------------------------------------------------

namespace {

using S = Steps<TK_Image>;

// On write, refuses an unset or unknown format before any byte is put, and adds kNamed when a name
// follows. On read, splits that bit off and checks the rest. Example: byte 0x82 reads as format 2
// with a name.
OpcodeStatus Format(TK_Image& h, RecordIO& io) {
    uint8_t byte = h.format;
    if (io.writing()) {
        if (h.BytesPerPixel(h.format) == 0)
            return io.fail(kBadFormat);
        if (h.name_length > 0)
            byte |= TK_Image::kNamed;
    }
    OpcodeStatus status = io.value(byte);
    // Only a completed read goes on to decode the byte; a write or a pause returns here.
    if (status != StatusOk || io.writing())
        return status;
    h.named = (byte & TK_Image::kNamed) != 0;
    h.format = byte & ~TK_Image::kNamed;
    if (h.BytesPerPixel(h.format) == 0) {
        char message[64];
        std::snprintf(message, sizeof message, "bad image format %d", h.format);
        return io.fail(message);
    }
    return StatusOk;
}

// On write, asks whether there is a name to send; on read, whether the format byte announced one.
bool IsNamed(const TK_Image& h, const RecordIO& io) { return io.writing() ? h.name_length > 0 : h.named; }

OpcodeStatus NameLength(TK_Image& h, RecordIO& io) {
    // The length travels in one byte, and the buffer must hold at least name_length characters for
    // NameBytes to send.
    if (io.writing() && (h.name_length > 255 || h.name_length > h.name.length())) {
        char message[96];
        std::snprintf(message, sizeof message, "Image: name of %d bytes cannot be written (1 to 255)", h.name_length);
        return io.fail(message);
    }
    uint8_t length = static_cast<uint8_t>(h.name_length);
    OpcodeStatus status = io.value(length);
    // Sizes the buffer and name_length for the characters that NameBytes reads next.
    if (status == StatusOk && io.reading())
        h.SetNameLength(length);
    return status;
}

OpcodeStatus NameBytes(TK_Image& h, RecordIO& io) { return TextBytes(io, h.name, h.name_length); }

// Runs in both directions, before any pixel or compressed byte is handled, and lets later steps
// cast PixelBytes to int32.
OpcodeStatus CheckSize(TK_Image& h, RecordIO& io) {
    if (PixelBytes(h) >= 0)
        return StatusOk;
    char message[96];
    std::snprintf(message, sizeof message, "bad image size %d x %d", h.width, h.height);
    return io.fail(message);
}

OpcodeStatus Compress(TK_Image& h, RecordIO& io) {
    // Codes again only when compressed_data does not already hold this compression. It may lower
    // compression to raw, and the next step writes that value.
    return h.compression == h.held_compression ? StatusOk : h.CompressPixels(io.toolkit());
}

OpcodeStatus CheckCombination(TK_Image& h, RecordIO& io) {
    // Read only: raw goes with any format, and any other compression only with its codec's format.
    return h.compression == TK_Image::kRaw || HasCode(h) ? StatusOk : io.fail(kBadCombination);
}

bool Compressed(const TK_Image& h, const RecordIO&) { return h.compression != TK_Image::kRaw; }
bool Raw(const TK_Image& h, const RecordIO&) { return h.compression == TK_Image::kRaw; }

OpcodeStatus DataLength(TK_Image& h, RecordIO& io) {
    return BoundedCount<int32_t>(io, h.compressed_data.length, INT32_MAX, "data length", "bad image data length");
}

// Where the bytes of a block go: the compressed data, or the raw pixels.
struct CompressedStore {
    TK_Image_Data_Buffer& data;
    uint8_t* at(int32_t offset) { return data.data() + offset; }
    // Room for SIZE of the block's N bytes, doubling as the bytes arrive.
    bool room(int32_t size, int32_t n) {
        if (data.capacity() >= size)
            return true;
        int64_t grown = int64_t(data.capacity()) * 2;
        // Example: with capacity 1000, n = 10000 and size 1500, the buffer grows to 2000; with
        // capacity 6000 and size 7000 it grows to 12000, clamped to 10000. Since size never
        // exceeds n, the clamp still covers size.
        grown = grown < size ? size : grown > n ? n : grown;
        return data.Resize(static_cast<int32_t>(grown));
    }
    int64_t held() const { return data.length; }
};

struct PixelStore {
    Y3DPixelBytes& pixels;
    uint8_t* at(int32_t offset) { return pixels.data() + offset; }
    // Elements above the old size stay uninitialised under Y3DUninitializedAllocator, so the
    // arriving bytes are the only writes to them.
    bool room(int32_t size, int32_t) {
        try {
            pixels.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    int64_t held() const { return static_cast<int64_t>(pixels.size()); }
};

// N bytes in pieces: written from STORE, or read into it as they arrive,
// so that a reader holds no more than the bytes that came.
template <class Store>
OpcodeStatus BytePieces(TK_Image& h, RecordIO& io, int32_t n, Store store) {
    if (io.writing() && store.held() < n)
        return io.fail("array shorter than its count");
    // done is the handler's progress, so a call that returned StatusNeedBuffer resumes at the
    // first byte not yet moved.
    int32_t& done = h.progress;
    while (done < n) {
        int32_t chunk = n - done < RecordIO::kPieceBytes ? n - done : RecordIO::kPieceBytes;
        OpcodeStatus status;
        if (io.writing()) {
            status = h.PutBytes(io.toolkit(), store.at(done), chunk);
        } else {
            // Room is made before the get; a call repeated after a pause asks for the same size
            // again, which a store already that large grants without growing.
            if (!store.room(done + chunk, n))
                return io.fail("out of memory");
            status = h.GetBytes(io.toolkit(), store.at(done), chunk);
        }
        if (status != StatusOk)
            return status;
        // Advances only after a whole piece has moved, since puts and gets take all of their bytes
        // or none.
        done += chunk;
    }
    return StatusOk;
}

OpcodeStatus DataBytes(TK_Image& h, RecordIO& io) {
    return BytePieces(h, io, h.compressed_data.length, CompressedStore{h.compressed_data});
}

OpcodeStatus Decompress(TK_Image& h, RecordIO& io) {
    // Set before decoding, so that writing this record again keeps the compressed bytes read here
    // instead of coding the pixels again.
    h.held_compression = h.compression;
    return h.DecompressPixels(io.toolkit());
}

OpcodeStatus RawPixels(TK_Image& h, RecordIO& io) {
    // Cleared only at the start of the block: a resumed read must keep the pieces already in
    // pixels.
    if (io.reading() && h.progress == 0)
        h.pixels.clear();
    // The cast holds because CheckSize has already refused every size that PixelBytes rejects.
    return BytePieces(h, io, static_cast<int32_t>(PixelBytes(h)), PixelStore{h.pixels});
}

// Compress comes before the compression field, so a fallback to raw is the value written; the
// length and compressed bytes, or the raw pixels, then follow that value. Decompression runs only
// on read, after all the bytes are in.
constexpr RecordStep<TK_Image> kImageSteps[] = {
    S::opcode(),
    S::field<&TK_Image::position>(),
    S::step(Format),
    S::when(IsNamed, S::step(NameLength)),
    S::when([](const TK_Image& h, const RecordIO&) { return h.name_length > 0; }, S::step(NameBytes)),
    S::field<&TK_Image::width>(),
    S::field<&TK_Image::height>(),
    S::step(CheckSize),
    S::on_write(S::step(Compress)),
    S::field<&TK_Image::compression>(),
    S::on_read(S::step(CheckCombination)),
    S::when(Compressed, S::step(DataLength)),
    S::when(Compressed, S::step(DataBytes)),
    S::on_read(S::when(Compressed, S::step(Decompress))),
    S::when(Raw, S::step(RawPixels)),
    GeometrySteps<TK_Image>::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Image, kImageSteps)
