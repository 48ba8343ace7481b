#pragma once

// Checks that a JPEG file holds its whole data stream, without decoding it:
// one pass over the bytes from the start-of-image marker to the
// end-of-image marker.
//
//   FF D8                          start of image
//   FF xx  len(2, big-endian) ...  marker segment; len counts itself
//   FF DA  len(2) ...  <entropy-coded data>
//                                  a scan: its data runs to the next marker
//                                  other than FF 00 (a stuffed FF byte) and
//                                  FF D0..FF D7 (restart markers)
//   FF D9                          end of image; bytes after it are not read
//
// FF 01 and FF D0..FF D7 stand alone (no length); any number of FF fill
// bytes may come before a marker. A segment is passed over by its length,
// never searched: an APP1 segment of EXIF data carries a whole JPEG
// thumbnail with markers of its own. Progressive files hold several scans
// with table segments between them. Stray bytes between segments are passed
// over, as decoders do.

#include <cstddef>
#include <cstdint>
#include <string>

class JpegStructureWalk {
public:
    enum Verdict {
        kWhole,    // every segment and scan up to the end-of-image marker is there
        kNotJpeg,  // it does not begin with a start-of-image marker (the reason tells an empty one)
        kBroken,   // cut short, or a segment runs past the end; the reason tells
    };

    // Walks the next SIZE bytes of the stream. False once the walk needs no
    // more bytes: the end-of-image marker was met, or the start was no JPEG.
    bool Feed(const uint8_t* bytes, size_t size);
    // The verdict after the last bytes were fed; WHY tells a broken stream's
    // fault in words (it names JPEG and the byte it concerns), and that a
    // stream of no bytes is empty.
    Verdict Finish(std::string& why) const;

private:
    enum State {
        kSoiFF, kSoiD8,      // the start-of-image marker
        kMarkerFF,           // between segments: a marker's FF is due
        kMarkerCode,         // after an FF outside a scan
        kLengthHigh, kLengthLow,
        kPayload,            // the rest of a segment, passed over
        kScan, kScanFF,      // entropy-coded data, and an FF inside it
        kEnd,                // the end-of-image marker was met
        kNoSoi,              // the stream does not begin with a start-of-image marker
        kTooShort,           // a segment's length is less than its own two bytes
    };

    // Starts what the marker CODE, whose FF stands at byte AT, begins.
    void Marker(uint8_t code, uint64_t at);

    State state_ = kSoiFF;
    uint64_t position_ = 0;       // of the next byte fed
    uint64_t segment_ = 0;        // where the current segment's marker begins
    uint64_t remaining_ = 0;      // payload bytes of the current segment not yet met
    uint32_t length_ = 0;         // the current segment's length field
    bool scanFollows_ = false;    // the current segment opens a scan
    uint32_t scans_ = 0;          // scans begun so far
};

// Walks the regular file open at FD from its current position (its start)
// to its end-of-image marker, reading through a fixed buffer. kBroken with
// WHY also when the file cannot be read.
JpegStructureWalk::Verdict WalkJpegFile(int fd, std::string& why);
