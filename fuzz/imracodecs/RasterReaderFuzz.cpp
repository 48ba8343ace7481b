// The input becomes an image file read whole by the CALS, RLC or IG4
// reader (CALS also from a stream over the same bytes, which must give the
// same rows): every frame, its rows and its properties. Built as one target
// for each reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace {

using namespace Imra;

// Rows read of a frame: enough to pass every strip of a small page without
// spending a run on a page of 65535 rows.
constexpr int32_t kMaximumRows = 600;

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Reads up to kMaximumRows rows and the properties of a frame; answers the
// rows read, one after another.
std::vector<uint8_t> readFrame(ReadImageFileFrameInterface& frame) {
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame.createPropertySetIterator());
    for (set->start(); !set->atEnd(); set->next())
        std::unique_ptr<FormatCodecPropertyInterface>(set->getCurrent()->clone());
    delete frame.getPropertyById(kCorrelationProperty);
    delete frame.getPropertyById(kDensityProperty);
    std::vector<uint8_t> rows;
    std::unique_ptr<RowIteratorInterface> iterator(frame.createRowIterator());
    if (iterator == nullptr)
        return rows;
    int32_t height = 0;
    int32_t width = 0;
    frame.getSize(height, width);
    // A frame beyond a limit has no rows, and says why.
    StringBuffer why;
    auto* failures = dynamic_cast<ReadFailureInterface*>(iterator.get());
    check(failures != nullptr && iterator->getNumColumns() == width &&
          (iterator->getNumRows() == height || (iterator->getNumRows() == 0 && failures->getReadFailure(why))));
    DataBuffer row(iterator->getRowBytes());
    iterator->start();
    for (int32_t r = 0; r < std::min(height, kMaximumRows); ++r) {
        iterator->getRow(row);
        rows.insert(rows.end(), row.getData(), row.getData() + row.getSize());
        iterator->next();
    }
    iterator->finish();
    return rows;
}

std::vector<uint8_t> readFile(ReadImageFileInterface* reader) {
    std::vector<uint8_t> rows;
    if (reader == nullptr)
        return rows;
    const std::unique_ptr<ReadImageFileInterface> owned(reader);
    for (int32_t i = 0; i < reader->getNumFrames(); ++i) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(i));
        if (frame == nullptr)
            continue;
        const std::vector<uint8_t> more = readFrame(*frame);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinput::quietSmallCodecs();
#if defined(IMRA_FUZZ_CALS)
    static CalsFormatCodec codec;
    fuzzinput::write("/image.cal", data, size);
    const std::vector<uint8_t> fromFile = readFile(codec.openReadFile(fuzzinput::specifier("/image.cal")));
    // Through a stream that reads in small pieces.
    fuzzinput::ByteStream stream(data, size, 1000);
    check(readFile(codec.openReadStream(&stream)) == fromFile);
#elif defined(IMRA_FUZZ_RLC)
    static RlcFormatCodec codec;
    fuzzinput::write("/image.rlc", data, size);
    readFile(codec.openReadFile(fuzzinput::specifier("/image.rlc")));
#else
    static Ig4FormatCodec codec;
    fuzzinput::write("/image.ig4", data, size);
    readFile(codec.openReadFile(fuzzinput::specifier("/image.ig4")));
#endif
    return 0;
}
