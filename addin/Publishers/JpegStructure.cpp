/*
 * Walks a JPEG byte stream as a state machine fed in chunks of any size, so a segment, its length
 * field or a scan may be split across calls. Feed advances state_ and position_, stopping early at
 * the end-of-image marker or a missing start. Finish turns the state the last byte left into a
 * verdict and reason. WalkJpegFile drives it with 64 KiB reads until the file ends or Feed wants
 * no more.
 */
#include "addin/Publishers/JpegStructure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kFF = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kRst0 = 0xD0, kRst7 = 0xD7;

constexpr size_t kReadBytes = 64 * 1024;

bool IsRestart(uint8_t code) { return code >= kRst0 && code <= kRst7; }

}  // namespace

// Records the marker's FF for Finish's messages. Standalone markers carry no length, so the walk
// looks for the next FF at once; every other code reads a two-byte length next.
void JpegStructureWalk::Marker(uint8_t code, uint64_t at) {
    segment_ = at;
    if (code == kEoi) {
        state_ = kEnd;
    } else if (code == kTem || code == kSoi || IsRestart(code)) {
        state_ = kMarkerFF;
    } else {
        scanFollows_ = code == kSos;
        if (scanFollows_) ++scans_;
        state_ = kLengthHigh;
    }
}

bool JpegStructureWalk::Feed(const uint8_t* bytes, size_t size) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + size;
    const auto at = [&] { return position_ + static_cast<uint64_t>(p - bytes); };
    while (p < end) {
        switch (state_) {
            case kSoiFF:
            case kSoiD8:
                if (*p != (state_ == kSoiFF ? kFF : kSoi)) {
                    state_ = kNoSoi;
                    break;
                }
                state_ = state_ == kSoiFF ? kSoiD8 : kMarkerFF;
                ++p;
                break;
            case kMarkerFF:
            case kScan: {
                // Bytes between segments and inside a scan are not examined one by one: memchr
                // jumps to the next FF, and a chunk without one is used up whole.
                const void* ff = std::memchr(p, kFF, static_cast<size_t>(end - p));
                if (ff == nullptr) {
                    p = end;
                    break;
                }
                p = static_cast<const uint8_t*>(ff) + 1;
                state_ = state_ == kScan ? kScanFF : kMarkerCode;
                break;
            }
            case kMarkerCode:
            case kScanFF: {
                const uint8_t code = *p;
                // Here at() is the code byte's position, so one less is its FF; after fill bytes
                // it is the last FF. Example: FF FF C4 at bytes 100 to 102 gives 101.
                const uint64_t marker = at() - 1;  // its FF
                ++p;
                if (code == kFF) break;  // fill
                // Inside a scan, FF 00 and restart markers keep the scan going; any other code
                // ends the scan and starts a new segment.
                if (state_ == kScanFF && (code == 0 || IsRestart(code))) {
                    state_ = kScan;  // a stuffed FF byte or a restart marker: the scan goes on
                } else if (code == 0) {
                    state_ = kMarkerFF;  // a stray FF 00 between segments
                } else {
                    Marker(code, marker);
                }
                break;
            }
            case kLengthHigh:
                length_ = static_cast<uint32_t>(*p++) << 8;
                state_ = kLengthLow;
                break;
            case kLengthLow:
                length_ |= *p++;
                if (length_ < 2) {
                    state_ = kTooShort;
                    break;
                }
                // Example: a length of 12 after FF DA leaves 10 bytes of scan header to pass over
                // before the entropy-coded data. A length of exactly 2 skips kPayload.
                remaining_ = length_ - 2;
                state_ = remaining_ == 0 ? (scanFollows_ ? kScan : kMarkerFF) : kPayload;
                break;
            case kPayload: {
                // A payload may span chunks; remaining_ carries the rest into the next Feed.
                const uint64_t take = std::min<uint64_t>(remaining_, static_cast<uint64_t>(end - p));
                p += take;
                remaining_ -= take;
                if (remaining_ == 0) state_ = scanFollows_ ? kScan : kMarkerFF;
                break;
            }
            case kEnd:
            case kNoSoi:
            case kTooShort:
                break;
        }
        if (state_ == kEnd || state_ == kNoSoi || state_ == kTooShort) {
            position_ = at();
            return false;
        }
    }
    position_ = at();
    return true;
}

JpegStructureWalk::Verdict JpegStructureWalk::Finish(std::string& why) const {
    const std::string segment = "JPEG segment at byte " + std::to_string(segment_);
    switch (state_) {
        case kEnd:
            return kWhole;
        case kSoiFF:
        case kSoiD8:
        case kNoSoi:
            // Only kSoiFF, where no byte was seen, gives a reason; a stream with a wrong first
            // bytes gets none.
            if (state_ == kSoiFF) why = "it is empty";  // no byte was fed
            return kNotJpeg;
        case kTooShort:
            why = segment + " gives a length of " + std::to_string(length_) + ", shorter than its length field";
            return kBroken;
        case kLengthHigh:
        case kLengthLow:
        case kPayload:
            why = segment + " runs past the end of the file";
            return kBroken;
        case kScan:
        case kScanFF:
            why = "JPEG file ends inside scan " + std::to_string(scans_) + ", before its end-of-image marker";
            return kBroken;
        case kMarkerFF:
        case kMarkerCode:
            break;
    }
    why = "JPEG file ends before its end-of-image marker";
    return kBroken;
}

JpegStructureWalk::Verdict WalkJpegFile(int fd, std::string& why) {
    JpegStructureWalk walk;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadBytes]);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kReadBytes);
        // A read interrupted by a signal is retried; any other failure reports the system's error
        // text as a broken file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("JPEG file cannot be read: ") + std::strerror(errno);
            return JpegStructureWalk::kBroken;
        }
        if (got == 0 || !walk.Feed(buffer.get(), static_cast<size_t>(got))) break;
    }
    return walk.Finish(why);
}
