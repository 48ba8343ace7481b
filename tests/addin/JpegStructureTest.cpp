// The walk of a JPEG file's segments and scans to its end-of-image marker.
// Files that cjpeg writes (baseline, progressive, with restart markers), one
// with an EXIF segment that carries a whole thumbnail, one with fill bytes
// and one with bytes after its end are whole, fed at once or in pieces;
// cut anywhere before their end-of-image marker, none is. Crafted streams
// show each fault and its reason.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "addin/Publishers/JpegStructure.h"
#include "tests/addin/JpegFixtures.h"
#include "tests/testlib/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using jpegtest::Bytes;
using Verdict = JpegStructureWalk::Verdict;

Verdict Walk(const Bytes& bytes, std::string& why, size_t piece = 0) {
    JpegStructureWalk walk;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (piece == 0) piece = bytes.size() + 1;
    for (size_t at = 0; at < bytes.size(); at += piece)
        if (!walk.Feed(data + at, std::min(piece, bytes.size() - at))) break;
    return walk.Finish(why);
}

struct Whole {
    std::string name;
    Bytes bytes;
    size_t end;  // bytes up to the end of its end-of-image marker
};

class JpegStructureTest : public ::testing::Test {
protected:
    Bytes cjpeg(const std::vector<std::string>& options, int w, int h) {
        return jpegtest::Cjpeg(options, w, h, scratch.path());
    }

    // The whole files, each judged whole by djpeg too.
    std::vector<Whole> wholeFiles() {
        std::vector<Whole> files;
        const Bytes baseline = cjpeg({"-quality", "80"}, 40, 24);
        files.push_back({"baseline", baseline, baseline.size()});
        const Bytes progressive = cjpeg({"-progressive"}, 40, 24);
        files.push_back({"progressive", progressive, progressive.size()});
        const Bytes restart = cjpeg({"-restart", "1", "-progressive"}, 40, 24);
        files.push_back({"restart", restart, restart.size()});
        // EXIF data in place of the JFIF segment, its thumbnail a JPEG stream
        // of its own, start to end.
        const Bytes thumbnail = cjpeg({"-quality", "50"}, 8, 8);
        const Bytes exif = jpegtest::WithExif(baseline, thumbnail);
        files.push_back({"exif", exif, exif.size()});
        // Fill bytes before the first scan's marker and the end-of-image marker.
        const size_t scan = jpegtest::FirstScan(baseline);
        const Bytes fill = "\xFF\xFF\xFF";
        const Bytes filled = baseline.substr(0, scan) + fill + baseline.substr(scan, baseline.size() - 2 - scan) + fill +
                             baseline.substr(baseline.size() - 2);
        files.push_back({"filled", filled, filled.size()});
        // Bytes after the end, markers among them, as some cameras write.
        const Bytes trailing = progressive + Bytes("\0\0\xFF\xD8\xFF\xE0\x7F\xFF\xFF\xDA", 10) + thumbnail;
        files.push_back({"trailing", trailing, progressive.size()});
        for (const Whole& f : files) {
            vextest::writeFile(scratch.file(f.name + ".jpg"), f.bytes);
            const vextest::CommandResult r = vextest::run({"djpeg", "-outfile", "/dev/null", scratch.file(f.name + ".jpg")});
            EXPECT_EQ(r.exitCode, 0) << f.name << ": " << r.errors;
            EXPECT_EQ(r.errors, "") << f.name;
        }
        return files;
    }

    vextest::ScratchDir scratch;
};

TEST_F(JpegStructureTest, WholeFilesAreWholeHoweverTheyAreFed) {
    if (!vextest::requireTool("cjpeg") || !vextest::requireTool("djpeg")) return;
    for (const Whole& f : wholeFiles()) {
        for (const size_t piece : {0, 1, 2, 3, 7, 4096}) {
            std::string why;
            EXPECT_EQ(Walk(f.bytes, why, piece), JpegStructureWalk::kWhole) << f.name << " in pieces of " << piece;
            EXPECT_EQ(why, "") << f.name;
        }
        const int fd = open(scratch.file(f.name + ".jpg").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string why;
        EXPECT_EQ(WalkJpegFile(fd, why), JpegStructureWalk::kWhole) << f.name << ": " << why;
        close(fd);
    }
}

// No cut before the end-of-image marker passes, wherever it falls: inside
// the EXIF segment's thumbnail (whose own end-of-image marker is not the
// file's), a length field, a table, a scan or a marker.
TEST_F(JpegStructureTest, NoCutBeforeTheEndPasses) {
    if (!vextest::requireTool("cjpeg") || !vextest::requireTool("djpeg")) return;
    for (const Whole& f : wholeFiles()) {
        for (size_t cut = 0; cut <= f.bytes.size(); ++cut) {
            std::string why;
            const Verdict verdict = Walk(f.bytes.substr(0, cut), why, cut % 2 == 0 ? 0 : 5);
            if (cut >= f.end) {
                EXPECT_EQ(verdict, JpegStructureWalk::kWhole) << f.name << " cut at " << cut;
            } else if (cut < 2) {
                EXPECT_EQ(verdict, JpegStructureWalk::kNotJpeg) << f.name << " cut at " << cut;
            } else {
                EXPECT_EQ(verdict, JpegStructureWalk::kBroken) << f.name << " cut at " << cut;
                EXPECT_EQ(why.compare(0, 5, "JPEG "), 0) << why;
            }
        }
    }
}

// Crafted streams: what each gives, and why.
TEST(JpegStructure, FaultsAndTheirReasons) {
    const Bytes soi = "\xFF\xD8";
    const Bytes eoi = "\xFF\xD9";
    const Bytes sos = Bytes("\xFF\xDA\x00\x03\x01", 5);
    const Bytes dht = Bytes("\xFF\xC4\x00\x04\x10\x00", 6);
    struct Case {
        const char* name;
        Bytes bytes;
        Verdict verdict;
        const char* why;
    } cases[] = {
        {"empty", "", JpegStructureWalk::kNotJpeg, "it is empty"},
        {"PNG", "\x89PNG\r\n\x1a\n", JpegStructureWalk::kNotJpeg, ""},
        {"no start-of-image marker", Bytes("\xFF\xE0\x00\x02", 4) + eoi, JpegStructureWalk::kNotJpeg, ""},
        {"SOI and EOI", soi + eoi, JpegStructureWalk::kWhole, ""},
        {"length 0", soi + Bytes("\xFF\xE0\x00\x00", 4) + eoi, JpegStructureWalk::kBroken,
         "JPEG segment at byte 2 gives a length of 0, shorter than its length field"},
        {"length 1", soi + dht + Bytes("\xFF\xFE\x00\x01", 4) + eoi, JpegStructureWalk::kBroken,
         "JPEG segment at byte 8 gives a length of 1, shorter than its length field"},
        {"length past the end", soi + Bytes("\xFF\xE1\xFF\xF0", 4) + Bytes(100, 'x') + eoi, JpegStructureWalk::kBroken,
         "JPEG segment at byte 2 runs past the end of the file"},
        {"scan header past the end", soi + dht + sos.substr(0, 4), JpegStructureWalk::kBroken,
         "JPEG segment at byte 8 runs past the end of the file"},
        {"cut in a length field", soi + Bytes("\xFF\xDB\x00", 3), JpegStructureWalk::kBroken,
         "JPEG segment at byte 2 runs past the end of the file"},
        {"only SOI", soi, JpegStructureWalk::kBroken, "JPEG file ends before its end-of-image marker"},
        {"no EOI after the tables", soi + dht + "\xFF\xFF", JpegStructureWalk::kBroken,
         "JPEG file ends before its end-of-image marker"},
        {"cut in scan 1", soi + sos + Bytes("\x12\xFF\x00\x34\xFF\xD3\x56", 7), JpegStructureWalk::kBroken,
         "JPEG file ends inside scan 1, before its end-of-image marker"},
        {"cut after an FF in a scan", soi + sos + "\x12\xFF", JpegStructureWalk::kBroken,
         "JPEG file ends inside scan 1, before its end-of-image marker"},
        {"cut in scan 2", soi + sos + "\x11" + dht + sos + "\x22\xFF\xD0", JpegStructureWalk::kBroken,
         "JPEG file ends inside scan 2, before its end-of-image marker"},
        // Stuffed FF bytes, restart markers and fill inside a scan do not end it.
        {"scan to its end", soi + sos + Bytes("\x12\xFF\x00\xFF\xD0\x34\xFF\xFF\xFF\xD9", 10), JpegStructureWalk::kWhole,
         ""},
        // An end-of-image marker inside a segment does not end the file.
        {"EOI inside a comment", soi + Bytes("\xFF\xFE\x00\x04", 4) + eoi + sos + "\x01", JpegStructureWalk::kBroken,
         "JPEG file ends inside scan 1, before its end-of-image marker"},
        // Stray bytes and FF 00 between segments are passed over, as decoders do.
        {"stray bytes between segments", soi + Bytes("\x12\x00\xFF\x00", 4) + dht + eoi, JpegStructureWalk::kWhole,
         ""},
        {"standalone markers", soi + "\xFF\x01\xFF\xD7" + soi + eoi, JpegStructureWalk::kWhole, ""},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {0, 1}) {
            std::string why;
            EXPECT_EQ(Walk(c.bytes, why, piece), c.verdict) << c.name;
            EXPECT_EQ(why, c.why) << c.name;
        }
    }
}

// A long run of fill bytes is walked through a fixed buffer to the end of
// the file; a file that cannot be read says so.
TEST(JpegStructure, FilesOfFillAndFilesThatCannotBeRead) {
    vextest::ScratchDir scratch;
    const std::string path = scratch.file("fill.jpg");
    {
        const Bytes block(1 << 20, '\xFF');
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\xFF\xD8", 2), 2);
        for (int k = 0; k < 16; ++k) ASSERT_EQ(write(fd, block.data(), block.size()), ssize_t(block.size()));
        close(fd);
    }
    struct Case {
        std::string path;
        Verdict verdict;
        const char* why;
    } cases[] = {
        {path, JpegStructureWalk::kBroken, "JPEG file ends before its end-of-image marker"},
        {scratch.path(), JpegStructureWalk::kBroken, "JPEG file cannot be read: Is a directory"},
    };
    for (const Case& c : cases) {
        const int fd = open(c.path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string why;
        EXPECT_EQ(WalkJpegFile(fd, why), c.verdict) << c.path;
        EXPECT_EQ(why, c.why);
        close(fd);
    }
}

}  // namespace
