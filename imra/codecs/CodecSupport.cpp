/*
 * Holds the limits shared by the codecs, the texts that report when a file breaks them, and the
 * route for diagnostic messages. One atomic value is both the pixel limit of a frame and the byte
 * limit of a buffer; the fit checks read it and setCodecPixelLimit replaces it. The checks divide
 * instead of multiplying, so large sizes cannot overflow. Messages go to the installed sink under
 * a mutex, or to stderr when no sink is set.
 */
#include "imra/codecs/CodecSupport.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Imra {

namespace {

std::atomic<int64_t> g_pixelLimit{kDefaultCodecPixelLimit};

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

CodecDiagnosticSink& currentSink() {
    static CodecDiagnosticSink sink;
    return sink;
}

}  // namespace

int64_t codecPixelLimit() { return g_pixelLimit.load(std::memory_order_relaxed); }

int64_t setCodecPixelLimit(int64_t pixels) {
    // A value below 1 restores the default. The previous limit is returned, so a caller can put it
    // back.
    return g_pixelLimit.exchange(pixels >= 1 ? pixels : kDefaultCodecPixelLimit, std::memory_order_relaxed);
}

bool fitsPixelLimit(int64_t height, int64_t width) {
    if (height < 1 || width < 1)
        return false;
    // Dividing avoids overflowing height times width. With a limit of 100 and a width of 30,
    // 100/30 is 3, so height 3 (90 pixels) fits and height 4 (120 pixels) does not.
    return height <= codecPixelLimit() / width;
}

// The pixel limit doubles as the byte limit for one buffer.
bool fitsBufferLimit(int64_t bytes) { return bytes >= 0 && bytes <= codecPixelLimit(); }

namespace {

std::string frameText(const char* format, int64_t height, int64_t width) {
    // Width comes before height. For example, "BMP" with height 2 and width 3 gives "BMP frame of
    // 3 x 2 pixels", and an empty format drops the name and its space.
    const std::string named = *format != 0 ? std::string(format) + " " : std::string();
    return named + "frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

std::string frameLimitText(const char* format, int64_t height, int64_t width) {
    return frameText(format, height, width) + " is beyond the limit of " + std::to_string(codecPixelLimit()) +
           " pixels";
}

std::string bufferLimitText(const char* format, int64_t height, int64_t width, const std::string& what,
                            int64_t bytes) {
    return frameText(format, height, width) + ": " + what + " holds " + std::to_string(bytes) +
           " bytes, beyond the limit of " + std::to_string(codecPixelLimit()) + " bytes";
}

std::string rowLimitText(const char* format, int64_t height, int64_t width, int64_t bytes) {
    return frameText(format, height, width) + ": one row holds " + std::to_string(bytes) +
           " bytes, beyond the limit of " + std::to_string(kLargestRowBytes) + " bytes";
}

std::string shortPixelsText(const char* format, int64_t fileSize, int64_t offset, int64_t rows, int64_t rowBytes) {
    const std::string file = std::string(format) + " file of " + std::to_string(fileSize) + " bytes ends ";
    // A file shorter than the pixel offset ends before the pixels begin. Otherwise it ends partway
    // through the pixel rows.
    if (fileSize < offset)
        return file + "before its pixels, which start at byte " + std::to_string(offset);
    return file + "inside its pixels: " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " of " +
           std::to_string(rowBytes) + " bytes from byte " + std::to_string(offset);
}

std::string shortDataText(const char* format, int64_t fileSize, int64_t height, int64_t width,
                          const std::string& data, int64_t most, const std::string& what, int64_t needed) {
    return std::string(format) + " file of " + std::to_string(fileSize) + " bytes is too short for its " +
           frameText("", height, width) + ": " + data + " decode to at most " + std::to_string(most) +
           " bytes, fewer than the " + std::to_string(needed) + " bytes of " + what;
}

int64_t mostDecodedBytes(int64_t coded, int64_t ratio) {
    if (coded <= 0 || ratio <= 0)
        return 0;
    // Saturates instead of overflowing. For example, 10 coded bytes at ratio 4 give 40.
    return coded > INT64_MAX / ratio ? INT64_MAX : coded * ratio;
}

bool fitsInFile(int64_t offset, int64_t count, int64_t itemBytes, int64_t fileSize) {
    if (offset < 0 || count < 0 || itemBytes < 0 || fileSize < 0 || offset > fileSize)
        return false;
    // Nothing to hold fits, once the offset lies within the file.
    if (itemBytes == 0 || count == 0)
        return true;
    // Divides the remaining bytes instead of multiplying. For example, with a 100-byte file,
    // offset 40 and 16-byte items, 60/16 is 3, so 3 items fit and 4 do not.
    return count <= (fileSize - offset) / itemBytes;
}

CodecDiagnosticSink setCodecDiagnosticSink(CodecDiagnosticSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    CodecDiagnosticSink previous = std::move(currentSink());
    // An empty sink sends later messages back to stderr.
    currentSink() = std::move(sink);
    return previous;
}

void codecDiagnostic(const std::string& message) {
    std::lock_guard<std::mutex> guard(sinkLock());
    // The sink runs with the lock held, and the lock is not recursive, so a sink must not report
    // through codecDiagnostic itself.
    if (currentSink()) {
        currentSink()(message);
        return;
    }
    std::fprintf(stderr, "imra codecs: %s\n", message.c_str());
}

void codecDiagnosticf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes ARGS, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    // A failed or empty format still sends an empty message.
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        message.assign(text.data(), static_cast<size_t>(length));
    }
    va_end(again);
    codecDiagnostic(message);
}

}  // namespace Imra
