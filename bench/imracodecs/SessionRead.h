#pragma once

// A file read whole through the imaging session, as the texture conversion
// reads it: the twelve codecs, the default memory budget, an image built
// from the file's frame, then every row of the image read back.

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

}  // namespace benchsession
