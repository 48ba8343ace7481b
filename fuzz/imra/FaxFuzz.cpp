// The fax decoder on arbitrary code: the first byte picks the mode (0, 1
// or 2) and the bit order, the next two the width (1 to 4096), the fourth
// the row count; the rest is the coded data. It is decoded as a block and
// again through a stream in pieces of a few rows, which must agree. The
// decoded rows are then coded again in the same mode and bit order and
// decoded back: that must give the same rows. Guard bytes after the rows
// must survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imra/codecs/CCITTCoder.h"
#include "imra/codecs/CodecSupport.h"
#include "fuzz/imracodecs/FuzzInputs.h"

namespace {

using namespace Imra;

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xC3;

void check(bool ok) {
    if (!ok)
        std::abort();
}

std::vector<uint8_t> guardedRows(size_t bytes) { return std::vector<uint8_t>(bytes + kGuard, kGuardByte); }

void checkGuard(const std::vector<uint8_t>& rows, size_t bytes) {
    for (size_t i = bytes; i < rows.size(); ++i)
        check(rows[i] == kGuardByte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static const bool quiet = [] {
        setCodecDiagnosticSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const int32_t mode = (data[0] & 3) % 3;
    const int32_t bitOrder = (data[0] >> 2) & 1;
    const int32_t width = 1 + ((data[1] | data[2] << 8) % 4096);
    const int32_t rows = 1 + data[3] % 64;
    const uint8_t* code = data + 4;
    const int32_t length = static_cast<int32_t>(size - 4);
    const int32_t rowBytes = (width + 7) / 8;
    const size_t bytes = static_cast<size_t>(rowBytes) * rows;

    std::unique_ptr<CCITTDecoder> decoder(createCCITTDecoder());
    decoder->setup(mode, bitOrder, width);
    std::vector<uint8_t> block = guardedRows(bytes);
    std::memset(block.data(), 0, bytes);
    decoder->decodeBlock(code, length, block.data(), static_cast<int32_t>(bytes));
    checkGuard(block, bytes);

    // The same through a plain stream, a few rows a call, stopping where the
    // block stopped.
    std::vector<uint8_t> pieces = guardedRows(bytes);
    std::memset(pieces.data(), 0, bytes);
    // A stream that is not the decoder's own block kind.
    fuzzinput::ByteStream stream(code, static_cast<size_t>(length));
    decoder->start(&stream);
    const int32_t step = 1 + data[3] / 64;
    for (int32_t row = 0; row < rows; row += step) {
        const int32_t n = row + step <= rows ? step : rows - row;
        if (!decoder->decodeRows(pieces.data() + static_cast<size_t>(row) * rowBytes, n * rowBytes))
            break;
    }
    checkGuard(pieces, bytes);
    check(std::memcmp(block.data(), pieces.data(), bytes) == 0);

    // What was decoded codes and decodes back to itself.
    std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
    encoder->setup(mode, bitOrder == 0 ? 0 : 1, 0, width);
    // A row codes to at most about three quarters of a byte a pixel, plus
    // its EOL and tag.
    std::vector<uint8_t> coded(static_cast<size_t>(width + 8) * rows + 64);
    int32_t produced = 0;
    check(encoder->encodeBlock(block.data(), static_cast<int32_t>(bytes), coded.data(),
                               static_cast<int32_t>(coded.size()), produced));
    std::vector<uint8_t> again = guardedRows(bytes);
    std::memset(again.data(), 0, bytes);
    decoder->decodeBlock(coded.data(), produced, again.data(), static_cast<int32_t>(bytes));
    checkGuard(again, bytes);
    check(std::memcmp(block.data(), again.data(), bytes) == 0);
    return 0;
}
