#pragma once

// JPEG files of every layout a texture may come in, made by cjpeg from a
// picture drawn here, and an EXIF segment built by hand around a whole JPEG
// thumbnail.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/testlib/TestSupport.h"

#include <gtest/gtest.h>

namespace jpegtest {

using Bytes = std::string;

inline void PutBig16(Bytes& b, size_t v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
}
inline void Put16(Bytes& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A W x H picture with detail everywhere, as a PPM.
inline Bytes Picture(int w, int h) {
    Bytes b = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b += char(x * 255 / w), b += char((x * x + 3 * y * y) / 7 % 256), b += char(y * 255 / h);
    return b;
}

// cjpeg's JPEG of a W x H picture with OPTIONS; FOLDER holds its input.
inline Bytes Cjpeg(const std::vector<std::string>& options, int w, int h, const std::string& folder) {
    const std::string input = folder + "/picture.ppm";
    vextest::writeFile(input, Picture(w, h));
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(input);
    const vextest::CommandResult r = vextest::run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
}

// An APP1 segment of EXIF data whose second directory points at THUMBNAIL,
// a whole JPEG stream, which follows the directories.
inline Bytes ExifSegment(const Bytes& thumbnail) {
    Bytes tiff = "II*";
    tiff += char(0);
    Put32(tiff, 8);   // first directory
    Put16(tiff, 0);   // no entries
    Put32(tiff, 14);  // the thumbnail's directory
    Put16(tiff, 2);
    const uint32_t at = 14 + 2 + 2 * 12 + 4;
    for (const uint32_t tag : {0x0201u, 0x0202u}) {
        Put16(tiff, tag);
        Put16(tiff, 4);  // LONG
        Put32(tiff, 1);
        Put32(tiff, tag == 0x0201u ? at : uint32_t(thumbnail.size()));
    }
    Put32(tiff, 0);
    tiff += thumbnail;
    Bytes app1 = "\xFF\xE1";
    PutBig16(app1, 2 + 6 + tiff.size());
    return app1 + Bytes("Exif\0\0", 6) + tiff;
}

// JPEG with its first segment (cjpeg's JFIF segment) replaced by an EXIF
// segment carrying THUMBNAIL, as cameras write.
inline Bytes WithExif(const Bytes& jpeg, const Bytes& thumbnail) {
    const size_t jfif = 4 + ((size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5]));
    return jpeg.substr(0, 2) + ExifSegment(thumbnail) + jpeg.substr(jfif);
}

// Where the first scan's marker stands in JPEG (cjpeg's tables hold no FF).
inline size_t FirstScan(const Bytes& jpeg) { return jpeg.find("\xFF\xDA"); }

}  // namespace jpegtest
