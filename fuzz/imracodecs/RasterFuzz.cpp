// The input is a JPEG or PNG image read through the codec's reader, from a
// file or from a data stream: built as four targets, one for each. Every
// frame, property and row is asked for; failures must be the codec's
// exceptions, never a crash, a hang or a huge allocation.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/IMRAException.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace {

using namespace Imra;

// The bytes as a file without a folder: a memory file named through /proc,
// closed when this goes, whatever the reading raised.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : _fd(memfd_create("image", 0)) {
        if (_fd < 0 || (size > 0 && write(_fd, data, size) != static_cast<ssize_t>(size)))
            std::abort();
    }
    ~MemoryFile() { close(_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(_fd); }

private:
    int _fd;
};

// The descriptors open in the process: a run that leaves one more open
// than it found leaks, and leaks fill the descriptor table over a long
// run, after which the sanitizers' own checks misreport.
[[maybe_unused]] int openDescriptors() {
    int count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (readdir(listing) != nullptr)
            ++count;
        closedir(listing);
    }
    return count;
}

void readAll(ReadImageFileInterface* reader) {
    const std::unique_ptr<ReadImageFileInterface> owned(reader);
    if (reader == nullptr)
        return;
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    if (frame == nullptr)
        return;
    std::unique_ptr<FormatCodecPropertySetIterator> properties(frame->createPropertySetIterator());
    for (int32_t id : {2, 3, 6, 7, 8})
        std::unique_ptr<FormatCodecPropertyInterface>(frame->getPropertyById(id));
    for (int32_t pass = 0; pass < 2; ++pass) {
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (rows == nullptr)
            return;
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t r = 0; r < rows->getNumRows(); ++r) {
            rows->getRow(row);
            rows->next();
        }
        rows->finish();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinput::quietSmallCodecs();
#if defined(IMRA_FUZZ_JPEG_FILE) || defined(IMRA_FUZZ_JPEG_STREAM)
    JfifFormatCodec codec;
#else
    PngFormatCodec codec;
#endif
#if defined(IMRA_FUZZ_JPEG_FILE) || defined(IMRA_FUZZ_PNG_FILE)
    const int descriptors = openDescriptors();
#endif
    try {
#if defined(IMRA_FUZZ_JPEG_FILE) || defined(IMRA_FUZZ_PNG_FILE)
        const MemoryFile file(data, size);
        const std::string path = file.path();
        readAll(codec.openReadFile(
            FileSpecifier(StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), StringBuffer::kAnsi), 0)));
#else
        fuzzinput::ByteStream stream(data, size);
        readAll(codec.openReadStream(&stream));
#endif
    } catch (IMRAException* error) {
        delete error;
    }
#if defined(IMRA_FUZZ_JPEG_FILE) || defined(IMRA_FUZZ_PNG_FILE)
    if (openDescriptors() != descriptors)
        std::abort();
#endif
    return 0;
}
