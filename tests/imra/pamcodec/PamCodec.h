#pragma once

// A codec for PAM and binary PNM files, for tests only: identification,
// several images in one file (frames), region iterators, byte streams, an
// optional square-tiled variant that reads tiles directly, and frames that
// report an orientation. It writes P4, P5, P6 and P7 RGB_ALPHA.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace pamcodec {

// One image of a file: where its raster lies and what it holds.
struct PamHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t maxval = 0;
    int32_t kind = 0;      // data model kind: 1 RGB, 3 gray, 4 bitonal
    int32_t bitsUsed = 0;  // 24 for RGB, 32 for RGB with alpha
    bool packedBits = false;  // P4: 8 pixels per byte, 1 black
    size_t raster = 0;        // offset of the first sample
    size_t rasterBytes = 0;   // bytes the header promises
};

// Reads the header at POS: 0 readable, 1 a variant the codec does not read
// (plain text forms, 16-bit samples, unknown tuples), 2 not PAM or PNM.
int32_t parseHeader(const std::string& bytes, size_t pos, PamHeader& header);

// What the codec's frames offer; set by the test before opening.
struct PamOptions {
    int32_t orientation = 0;  // reported by every frame
    int32_t tileSide = 0;     // above 0: frames read tiles directly
    bool squareTiles = true;  // false: the tile side is reported as 0
    bool anyRow = true;       // rows readable at any position (region iterators)
    // Above 0: gray images report that many palette entries, entry i being
    // (3i + 1, 3i + 2, 3i + 3), and their samples as indexes.
    int32_t paletteEntries = 0;
    // Above 0: frames deliver every Nth pixel of a region when asked for
    // a size at most 1/N of it (sub-sampled reading).
    int32_t subsampling = 0;
};

// Counts of what readers did, shared by every reader of one codec.
struct PamCounters {
    int64_t rowsCopied = 0;  // rows handed out by row iterators
    int64_t tilesRead = 0;   // tiles read directly
    int32_t filesOpened = 0;
    int32_t iteratorsStarted = 0;
    // The rectangle of the last iterator started: first and last pixel.
    Imra::Offset regionFirst, regionLast;
};

class PamCodec : public Imra::ImageFormatCodec, public Imra::ImageFormatCodecStreamingInterface {
public:
    int32_t getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) override;
    void getApiVersion(int32_t& major, int32_t& minor) override;
    int32_t getCapabilities() override { return Imra::kCodecReadsFiles | Imra::kCodecWritesFiles; }
    bool canCreateFile(const Imra::FileSpecifier&) override { return true; }
    int32_t isSecondaryIdentify() override { return 0; }
    int32_t queryFlagOne() override { return 0; }
    int32_t queryFlagTwo() override { return 0; }
    bool supportsFeature(int32_t feature) override { return streaming && feature == Imra::kStreamingFeature; }
    bool supportsProperty(int32_t id, const Imra::StringBuffer*) override;
    int32_t getFileTypeCount() override { return 1; }
    bool getFileTypeText(int32_t, Imra::StringBuffer& text) override;
    bool getName(Imra::StringBuffer& text) override;
    bool getDescription(Imra::StringBuffer& text) override;
    bool getNoticeText(Imra::StringBuffer& text) override;
    int32_t identify(const Imra::FileSpecifier& file, Imra::CorrelationFileLocatorInterface* locator) override;
    // Bitonal, gray, RGB and palette models.
    bool canEncode(const Imra::DataModel& model, int32_t width, int32_t height) override;
    Imra::ReadImageFileInterface* openReadFile(const Imra::FileSpecifier& file,
                                               Imra::CorrelationFileLocatorInterface* locator) override;
    Imra::ReadImageFileInterface* openReadFile(const Imra::FileSpecifier& file) override;
    Imra::WriteImageFileInterface* openWriteFile() override;
    Imra::ReadImageFileInterface* openReadFile(Imra::ReadImageFileInterface& other) override;
    Imra::ReadImageFileInterface* openReadStream(Imra::DataStreamInterface* stream) override;
    Imra::WriteImageFileInterface* openWriteStream(Imra::DataStreamInterface* stream) override;

    PamOptions options;
    PamCounters counters;
    bool streaming = true;
    bool writes = true;
};

// A byte stream in memory, for reading and writing through codecs.
class MemoryStream : public Imra::DataStreamInterface {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : bytes(std::move(bytes)) {}
    void read(int32_t length, void* buffer, int32_t& count) override;
    bool write(int32_t length, const void* data) override;
    bool open(int32_t) override { return true; }
    bool rewind() override {
        position = 0;
        return true;
    }
    void close() override {}

    std::string bytes;
    size_t position = 0;
};

}  // namespace pamcodec
