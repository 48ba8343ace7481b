// The input becomes a TIFF file read by the TIFF reader: every frame, its
// properties (and a private tag by name), its rows, a sub-region where the
// frame offers one, and its first and last direct tiles.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace {

using namespace Imra;

// Rows read of a frame, so that one run is not spent on 65535 rows.
constexpr int32_t kMaximumRows = 300;

void check(bool ok) {
    if (!ok)
        std::abort();
}

// At most the rows an input of SIZE bytes justifies, counted by their
// bytes.
void readRows(RowIteratorInterface& rows, size_t size) {
    DataBuffer row(rows.getRowBytes());
    const int32_t count =
        std::min({rows.getNumRows(), kMaximumRows, fuzzinput::rowBudget(size, rows.getRowBytes())});
    rows.start();
    for (int32_t r = 0; r < count; ++r) {
        rows.getRow(row);
        rows.next();
    }
    rows.finish();
}

void readFrame(TiffFormatCodec& codec, ReadImageFileFrameInterface& frame, size_t size) {
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame.createPropertySetIterator());
    for (set->start(); !set->atEnd(); set->next())
        std::unique_ptr<FormatCodecPropertyInterface>(set->getCurrent()->clone());
    delete frame.getPropertyById(kCorrelationProperty);
    StringBuffer name;
    codec.getPrivateTagName(33535, name);
    delete frame.getPropertyByName(name);
    frame.getOrientation();

    int32_t height = 0;
    int32_t width = 0;
    frame.getSize(height, width);
    if (std::unique_ptr<RowIteratorInterface> rows(frame.createRowIterator()); rows != nullptr) {
        // A frame beyond the buffer limit has no rows, and says why.
        StringBuffer why;
        auto* failures = dynamic_cast<ReadFailureInterface*>(rows.get());
        check(failures != nullptr && rows->getNumColumns() == width &&
              (rows->getNumRows() == height || (rows->getNumRows() == 0 && failures->getReadFailure(why))));
        readRows(*rows, size);
    }
    if (frame.supportsAccess(kAccessRegion)) {
        std::unique_ptr<RowIteratorInterface> rows(frame.createRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
        check(region != nullptr);
        region->setRegionStart(height / 3, width / 3);
        region->setRegionEnd(height - 1, width - 2);
        readRows(*region, size);
    }
    auto* tiles = dynamic_cast<DirectTileReadInterface*>(&frame);
    const int32_t side = tiles != nullptr ? tiles->getTileSize(0) : 0;
    if (frame.supportsAccess(kAccessDirectTile) && side > 0 && fitsPixelLimit(side, side) &&
        int64_t{side} * side <= fuzzinput::kSmallPixelLimit) {
        // Four bytes a pixel, and room for any sample layout of the tile:
        // the buffer is the caller's, kept small at any pixel limit.
        std::vector<uint8_t> tile(size_t(side) * side * 16);
        tiles->readTile(0, 0, tile.data());
        tiles->readTile((height - 1) / side, (width - 1) / side, tile.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinput::quietSmallCodecs();
    static TiffFormatCodec codec(1);
    fuzzinput::write("/image.tif", data, size);
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(fuzzinput::specifier("/image.tif")));
    if (reader == nullptr)
        return 0;
    for (int32_t i = 0; i < std::min(reader->getNumFrames(), 8); ++i) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(i));
        if (frame != nullptr)
            readFrame(codec, *frame, size);
    }
    return 0;
}
