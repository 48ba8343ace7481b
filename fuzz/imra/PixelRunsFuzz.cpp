// Copies, fills and one-bit runs decoded from the input: each copy and fill
// runs once with the vector paths and once without, and both must give the
// bytes of a plain byte loop; each one-bit operation must match a bit-by-bit
// model. Every buffer has guard bytes around the run that must survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imra/OneBitBlitter.h"
#include "imra/PixelBlitter.h"
#include "imra/ProcessorInfo.h"

namespace {

using namespace Imra;

constexpr size_t kGuard = 24;
constexpr uint8_t kGuardByte = 0xA7;

// Past the end, byte() returns 0 without advancing, so a short input still fills every field with
// zeros, and at never exceeds size.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return byte() | byte() << 8; }
};

// Aborting makes the fuzzer keep the input as a crash, so every failed comparison or guard is
// reported.
void check(bool ok) {
    if (!ok)
        std::abort();
}

void setVectors(bool on) {
    // Turning vectors on clears all three flags together, and turning them off sets all three to
    // 1.
    noMMX = noSSE = noSSE2 = on ? 0 : 1;
}

// Source bytes from a small generator seeded by the input, with long runs
// of equal bytes now and then.
std::vector<uint8_t> sourceBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    // The low two bits of seed choose the kind of bytes: 0 gives the raw high bits of the state,
    // while any other value gives mostly 0xFF (seed bit 2 set) or 0x00, with 0x5A where r % 16 is
    // 0, so long equal runs appear; for example, seed 5 yields mostly 0xFF.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 16;
        bytes[i] = (seed & 3) == 0 ? static_cast<uint8_t>(r) : (r % 16 == 0 ? 0x5A : (seed & 4 ? 0xFF : 0x00));
    }
    return bytes;
}

// A target of N bytes at byte offset ALIGN of a guarded buffer.
struct Target {
    std::vector<uint8_t> bytes;
    size_t align;
    // Layout: kGuard guard bytes, offset more guard bytes, the n run bytes, then kGuard guard
    // bytes. For example, n 10 and offset 3 give 61 bytes with the run at 27..36.
    Target(size_t n, size_t offset) : bytes(n + offset + 2 * kGuard, kGuardByte), align(offset) {}
    uint8_t* run() { return bytes.data() + kGuard + align; }
    // Every byte before the run and every byte after its n bytes must still hold kGuardByte.
    void checkGuards(size_t n) const {
        for (size_t i = 0; i < kGuard + align; ++i)
            check(bytes[i] == kGuardByte);
        for (size_t i = kGuard + align + n; i < bytes.size(); ++i)
            check(bytes[i] == kGuardByte);
    }
};

void copyOrFill(Reader& in) {
    // Kinds 0-3 copy and kinds 4-7 fill; count is 0..300 pixels, and each alignment is 0..15
    // bytes.
    const uint32_t kind = in.byte() % 8;
    const int32_t count = static_cast<int32_t>(in.word() % 301);
    const size_t dstAlign = in.byte() % 16, srcAlign = in.byte() % 16;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t{in.byte()} << (8 * i);
    // Bytes per pixel for each kind; copyRun and the 8-bit calls count single bytes.
    static constexpr int kPixelBytes[] = {1, 1, 2, 4, 1, 2, 4, 8};
    // For example, kind 6 with count 3 gives 12 bytes.
    const size_t n = static_cast<size_t>(count) * kPixelBytes[kind];
    // The source carries srcAlign extra leading bytes that s skips, and it is seeded from the low
    // 32 bits of value.
    const std::vector<uint8_t> source = sourceBytes(n + srcAlign, static_cast<uint32_t>(value));
    const uint8_t* s = source.data() + srcAlign;

    std::vector<uint8_t> expected(n);
    for (size_t i = 0; i < n; ++i)
        expected[i] = kind < 4 ? s[i] : static_cast<uint8_t>(value >> (8 * (i % kPixelBytes[kind])));
    for (bool vectors : {true, false}) {
        setVectors(vectors);
        // Each pass gets a fresh guarded target, so the vector and plain results are checked
        // separately against the same expectation.
        Target t(n, dstAlign);
        uint8_t* d = t.run();
        switch (kind) {
        case 0: copyRun(d, s, count); break;
        case 1: copyPixels8(d, s, count); break;
        case 2: copyPixels16(d, s, count); break;
        case 3: copyPixels32(d, s, count); break;
        case 4: fillPixels8(d, static_cast<uint8_t>(value), count); break;
        case 5: fillPixels16(d, static_cast<uint16_t>(value), count); break;
        case 6: fillPixels32(d, static_cast<uint32_t>(value), count); break;
        default: fillPixels64(d, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), count); break;
        }
        // n of 0 skips memcmp, because an empty vector's data() may be null.
        check(n == 0 || std::memcmp(d, expected.data(), n) == 0);
        t.checkGuards(n);
    }
}

// Bits are numbered from the most significant bit of byte 0: bit 10 is bit 5 (counting from the
// least significant) of byte 1.
int bitOf(const uint8_t* b, int64_t i) { return b[i / 8] >> (7 - i % 8) & 1; }

void putBit(uint8_t* b, int64_t i, int v) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    b[i / 8] = static_cast<uint8_t>(v ? b[i / 8] | mask : b[i / 8] & ~mask);
}

void oneBitRun(Reader& in) {
    // Kinds: 0 copyBits, 1 OR, 2 copyBitRuns, 3 fill, and 4-5 scan.
    const uint32_t kind = in.byte() % 6;
    const int32_t count = static_cast<int32_t>(in.word() % 301);
    const int32_t srcBit = static_cast<int32_t>(in.byte() % 16), dstBit = static_cast<int32_t>(in.byte() % 16);
    const uint32_t seed = in.word();
    // The bytes covering bits srcBit to srcBit + count - 1: for srcBit 5 and count 12 that is 17
    // bits, so 3 bytes.
    const size_t srcBytes = static_cast<size_t>((srcBit + count + 7) / 8);
    const size_t dstBytes = static_cast<size_t>((dstBit + count + 7) / 8);
    // Sources of exactly their bytes, so that a read past the run is caught
    // by the sanitizers.
    const std::vector<uint8_t> sourceBits = sourceBytes(srcBytes, seed);
    // At least one byte is allocated, so get() is never null, even when srcBit and count are both
    // 0.
    std::unique_ptr<uint8_t[]> source(new uint8_t[srcBytes > 0 ? srcBytes : 1]);
    if (srcBytes > 0)
        std::memcpy(source.get(), sourceBits.data(), srcBytes);

    Target t(dstBytes, 0);
    // Starting bits come from another seed, so a copy must both set and clear bits.
    std::vector<uint8_t> start = sourceBytes(dstBytes, seed ^ 0x55);
    if (dstBytes > 0)
        std::memcpy(t.run(), start.data(), dstBytes);
    std::vector<uint8_t> expected(start);
    // The model: OR (kind 1) only sets the bits where the source bit is 1, fill writes seed & 1,
    // and the others copy; scan kinds return before expected is used.
    for (int32_t i = 0; i < count; ++i) {
        const int v = bitOf(source.get(), srcBit + i);
        if (kind == 1 && !v)
            continue;
        putBit(expected.data(), dstBit + i, kind == 3 ? static_cast<int>(seed & 1) : v);
    }
    switch (kind) {
    // copyBits takes the destination first, whereas orBitRuns and copyBitRuns take the source
    // first.
    case 0: copyBits(t.run(), dstBit, source.get(), srcBit, count); break;
    case 1: orBitRuns(source.get(), srcBit, t.run(), dstBit, count); break;
    case 2: copyBitRuns(source.get(), srcBit, t.run(), dstBit, count); break;
    case 3: fillBits(t.run(), static_cast<int32_t>(seed & 1), dstBit, count); break;
    default: {
        // A run scanned with scanBitRun never passes its limit or the
        // first different bit.
        if (count == 0)
            return;
        // The cursor starts at the byte holding srcBit and bit is the offset within it; value -1
        // must be replaced by the scan with the first bit.
        const uint8_t* cursor = source.get() + srcBit / 8;
        int32_t bit = srcBit % 8, value = -1;
        const int32_t n = scanBitRun(cursor, bit, value, count);
        check(n >= 1 && n <= count && value == bitOf(source.get(), srcBit));
        for (int32_t i = 0; i < n; ++i)
            check(bitOf(source.get(), srcBit + i) == value);
        // The run must stop only at count or at a differing bit, and the cursor and bit must have
        // advanced exactly n bits: srcBit 13 with n 6 ends at byte 2, bit 3, so 16 + 3 = 19.
        check(n == count || bitOf(source.get(), srcBit + n) != value);
        check((cursor - source.get()) * 8 + bit == srcBit + n);
        return;
    }
    }
    check(dstBytes == 0 || std::memcmp(t.run(), expected.data(), dstBytes) == 0);
    t.checkGuards(dstBytes);
}

}  // namespace

// Each operation is chosen by the low bit of a leading byte until the input runs out; the three
// vector flags are saved first and restored afterwards, so later runs start from the same
// settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int saved[3] = {noMMX, noSSE, noSSE2};
    while (in.more()) {
        if (in.byte() & 1)
            oneBitRun(in);
        else
            copyOrFill(in);
    }
    noMMX = saved[0];
    noSSE = saved[1];
    noSSE2 = saved[2];
    return 0;
}
