#pragma once

// A file read whole through the imaging session, as the texture conversion
// reads it: the twelve codecs, the default memory budget, an image built
// from the file's frame, then every row of the image read back. And a
// frame's rows read whole through one codec's row iterator.

#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace benchsession {

inline Imra::FileSpecifier spec(const std::string& path) {
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

// PATH read by a session paging into the file PAGING; the rows read, or -1
// when the read failed or gave fewer rows than the image has.
inline long readThroughSession(const std::string& path, const std::string& paging) {
    using namespace Imra;
    setCodecPixelLimit(kDefaultCodecPixelLimit);
    const std::vector<std::unique_ptr<ImageFormatCodec>> codecs = createFormatCodecs(2);
    IMRASession* session = IMRASession::createSession(spec(paging), 0, 0);
    session->setMemoryBudget(0);
    for (const auto& codec : codecs)
        session->addCodec(codec.get());
    long rowsRead = 0;
    try {
        FileReadDescriptor descriptor(spec(path));
        Image image(descriptor, 5);
        const Size size = *image.getSize();
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        DataBuffer row(static_cast<int32_t>(rows->getBytesPerRow()));
        for (int32_t y = 0; y < size.height; ++y)
            rowsRead += rows->getNextRow(row) > 0 ? 1 : 0;
        if (rowsRead != size.height)
            rowsRead = -1;
    } catch (IMRAException* error) {
        delete error;
        rowsRead = -1;
    }
    IMRASession::destroySession();
    return rowsRead;
}

// Every row of the first frame of PATH through CODEC's row iterator, each
// handed to AS_WRITTEN (its number and bytes), which answers whether it is
// the row written; the rows read, or -1 when the frame has not HEIGHT rows,
// a row is not as written or the iterator tells of a read failure.
template <class AsWritten>
long readCodecRows(Imra::ImageFormatCodec& codec, const std::string& path, uint32_t height, AsWritten asWritten) {
    using namespace Imra;
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(spec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows || rows->getNumRows() != static_cast<int32_t>(height))
        return -1;
    DataBuffer row(rows->getRowBytes());
    rows->start();
    for (uint32_t y = 0; y < height; ++y) {
        rows->getRow(row);
        if (!asWritten(y, static_cast<const uint8_t*>(row.getData())))
            return -1;
        rows->next();
    }
    rows->finish();
    StringBuffer why;
    auto* failures = dynamic_cast<ReadFailureInterface*>(rows.get());
    return failures != nullptr && failures->getReadFailure(why) ? -1 : static_cast<long>(height);
}

}  // namespace benchsession
