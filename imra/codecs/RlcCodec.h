#pragma once

// RLC files: bitonal rows as runs, optionally closed by the trailer of
// RasterTrailer.h (format code 2), whose directory can name further images.
//
//   0   2   height (big-endian)
//   2   2   width
//   4   ... each row, top first: run count n (2 bytes), n runs (first, end)
//
// A run sets the columns first .. end - 1 counted from the right edge of
// the row, that is image columns width - end .. width - first - 1.

#include <cstdint>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/RasterTrailer.h"

namespace Imra {

class CorrelationFileLocatorInterface;

// Where a frame's rows are: a file and the directory entry it came from.
// A file that another file names is opened without following links.
struct RlcFrameSource {
    FileSpecifier file;
    int32_t directoryIndex = 0;
    bool referenced = false;

    bool open(CodecFile& opened) const;
};

class RlcReadFile : public CodecReadFile {
public:
    static constexpr int32_t kMaximumFrames = 20;

    // Takes over CORRELATIONS (may be null); LOCATOR (may be null) is asked
    // for referenced images that cannot be read as named.
    RlcReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                CorrelationFileLocatorInterface* locator);

    int32_t isValid() override { return getNumFrames(); }
    const RlcFrameSource& frameSource(int32_t index) const { return _frames[static_cast<size_t>(index)]; }

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    // The frame of a directory's image reference, when it is accepted.
    void addReference(CodecFile& container, const TrailerEntry& entry, int32_t index,
                      CorrelationFileLocatorInterface* locator);

    std::vector<RlcFrameSource> _frames;
};

// The properties of one frame, read from its container.
class RlcPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    RlcPropertySetIterator(const FileSpecifier& container, int32_t directoryIndex, bool withRasterEdits);
};

class RlcReadFileFrame : public TrailerReadFrame {
public:
    // CORRELATIONS (may be null) are those of the container, for frame 0.
    RlcReadFileFrame(RlcReadFile& file, int32_t index, const FormatCodecPropertySetIterator* correlations);

    // None when the frame's file gave no size.
    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;

private:
    FileSpecifier _container;
    RlcFrameSource _source;
};

// Rows of runs, read in order; a file that ends early, or a row of more
// runs than its width has room for, is a read failure (the rest of the
// rows are delivered white).
class RlcRowIteratorUC_1_1 : public CodecRowIterator {
public:
    RlcRowIteratorUC_1_1(const RlcFrameSource& source, int32_t height, int32_t width);

protected:
    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;

private:
    CodecFile _file;
    std::vector<uint8_t> _runs;
    int32_t _nextCount = -1;
    // A row broke off: the rest stay white.
    bool _ended = false;
};

}  // namespace Imra
