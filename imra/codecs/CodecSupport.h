#pragma once

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace Imra {

// The guards and the message sink every codec shares.

// The largest image, in pixels, a codec holds in one buffer (a whole frame
// decoded at once, a palette image rendered, a band of tiles). 2^28 pixels
// unless changed; tests lower it to reach the refusal with small files.
constexpr int64_t kDefaultCodecPixelLimit = int64_t{1} << 28;
int64_t codecPixelLimit();
// Answers the previous limit. A limit below 1 puts the default back.
int64_t setCodecPixelLimit(int64_t pixels);

// HEIGHT and WIDTH are both at least 1 and their product within the limit.
bool fitsPixelLimit(int64_t height, int64_t width);

// The codecs that stream a frame (TIFF strips and tiles, RLC, IG4) hold
// one row, strip or band of tiles at a time, whatever the frame's size;
// such a buffer may hold as many bytes as the limit counts pixels.
bool fitsBufferLimit(int64_t bytes);

// What a refusal by the limits says: the format, the frame's size and the
// limit. "GIF frame of 2000 x 1000 pixels is beyond the limit of 1000000
// pixels"; "TIFF frame of 19866 x 28087 pixels: one strip holds 558000000
// bytes, beyond the limit of 268435456 bytes" (WHAT is "one strip").
std::string frameLimitText(const char* format, int64_t height, int64_t width);
std::string bufferLimitText(const char* format, int64_t height, int64_t width, const std::string& what,
                            int64_t bytes);

// The longest row a row iterator hands out, in bytes: its size is told as a
// 32-bit count. Rows of more are refused whatever the limit above.
constexpr int64_t kLargestRowBytes = INT32_MAX;
// "BMP frame of 600000000 x 1 pixels: one row holds 2400000000 bytes, beyond
// the limit of 2147483647 bytes"; with an empty FORMAT the text starts at
// "frame".
std::string rowLimitText(const char* format, int64_t height, int64_t width, int64_t bytes);

// A frame whose file cannot hold the pixels of its first row is refused,
// whatever its size: no row is allocated for pixels the file cannot give.
// "BMP file of 118 bytes ends before its pixels, which start at byte 200";
// "BMP file of 118 bytes ends inside its pixels: 1 row of 805306368 bytes
// from byte 54" (ROWS rows of ROW_BYTES bytes from OFFSET).
std::string shortPixelsText(const char* format, int64_t fileSize, int64_t offset, int64_t rows, int64_t rowBytes);
// The same for coded pixels, whose coding gives at most MOST bytes from the
// data DATA tells of ("57 bytes of deflate data from byte 63"), fewer than
// the NEEDED bytes of WHAT ("its first row"): "PNG file of 120 bytes is too
// short for its frame of 1000000 x 268 pixels: 57 bytes of deflate data from
// byte 63 decode to at most 58824 bytes, fewer than the 3000001 bytes of its
// first row".
std::string shortDataText(const char* format, int64_t fileSize, int64_t height, int64_t width,
                          const std::string& data, int64_t most, const std::string& what, int64_t needed);
// The most bytes CODED bytes give at RATIO bytes a byte, without overflow.
int64_t mostDecodedBytes(int64_t coded, int64_t ratio);

// COUNT items of ITEM_BYTES each, starting at OFFSET, lie inside a file of
// FILE_SIZE bytes; everything is counted in 64 bits, so no declared count
// can wrap the test.
bool fitsInFile(int64_t offset, int64_t count, int64_t itemBytes, int64_t fileSize);

// Where codecs report what they pass over (a damaged chunk skipped, a side
// file ignored). Standard error unless a sink is installed.
using CodecDiagnosticSink = std::function<void(const std::string& message)>;
// Installs SINK (an empty one puts standard error back); answers the one it
// replaces.
CodecDiagnosticSink setCodecDiagnosticSink(CodecDiagnosticSink sink);
void codecDiagnostic(const std::string& message);
void codecDiagnosticf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Imra
