#include "addin/Publishers/TextureConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/FileWriteDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/ModelConverters.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/FormatCodecs.h"
#include "rvxcore/RVXUUID.h"

namespace {

constexpr char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kSuffixLength = 10;
// Names drawn before the conversion gives up on creating its file.
constexpr int kNameAttempts = 64;
// Association types of frames that are passed over when another is there.
constexpr int32_t kReducedResolution = 0;
constexpr int32_t kTransparencyMask = 2;
// Images keep the data model of their source.
constexpr int32_t kKeepModel = 5;
constexpr int32_t kJfifIndex = 5;  // place of the JFIF codec in the registration order
constexpr int32_t kTiffLzwMode = 2;

Imra::FileSpecifier PathSpecifier(const std::string& path) {
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

// The twelve codecs, in registration order, and the session they are
// registered with; the session goes first, then the codecs.
class ConversionSession {
public:
    explicit ConversionSession(const std::string& pagingFile) {
        codecs_.emplace_back(new Imra::BmpFormatCodec());
        codecs_.emplace_back(new Imra::CalsFormatCodec());
        codecs_.emplace_back(new Imra::FlicFormatCodec());
        codecs_.emplace_back(new Imra::GifFormatCodec());
        codecs_.emplace_back(new Imra::Ig4FormatCodec());
        codecs_.emplace_back(new Imra::JfifFormatCodec());
        codecs_.emplace_back(new Imra::PcxFormatCodec());
        codecs_.emplace_back(new Imra::PictFormatCodec());
        codecs_.emplace_back(new Imra::PngFormatCodec());
        codecs_.emplace_back(new Imra::RlcFormatCodec());
        codecs_.emplace_back(new Imra::TargaFormatCodec());
        codecs_.emplace_back(new Imra::TiffFormatCodec(kTiffLzwMode));
        Imra::IMRASession* session = Imra::IMRASession::createSession(PathSpecifier(pagingFile), 0, 0);
        open_ = true;
        session->setMemoryBudget(0);
        for (auto& codec : codecs_) session->addCodec(codec.get());
    }
    ~ConversionSession() {
        if (open_) Imra::IMRASession::destroySession();
    }
    ConversionSession(const ConversionSession&) = delete;
    ConversionSession& operator=(const ConversionSession&) = delete;

    Imra::ImageFormatCodec* Jfif() const { return codecs_[kJfifIndex].get(); }

private:
    std::vector<std::unique_ptr<Imra::ImageFormatCodec>> codecs_;
    bool open_ = false;
};

// The association type of the descriptor's current frame, or -1.
int32_t AssociationType(Imra::FileReadDescriptor& descriptor) {
    std::unique_ptr<Imra::FormatCodecPropertySetIterator> properties(descriptor.getFormatCodecPropertySetIterator());
    if (!properties) return -1;
    const auto* association =
        dynamic_cast<const Imra::FormatCodecAssociation*>(properties->findById(Imra::kAssociationProperty));
    return association ? association->getAssociationType() : -1;
}

// The file name of PATH up to a '.' four characters before its end.
std::string OutputStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() >= 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
    return name;
}

// Creates a new file in FOLDER named STEM, a random suffix and ".jpg", and
// writes BYTES into it; the new path, or empty when it could not be done.
std::string WriteNewFile(const std::string& folder, const std::string& stem, const uint8_t* bytes, size_t size) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string suffix = RandomTextureSuffix();
        if (suffix.empty()) return std::string();
        const std::string path = folder + stem + suffix + ".jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::string();
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        const bool closed = ::close(fd) == 0;
        if (done == size && closed) return path;
        ::unlink(path.c_str());
        return std::string();
    }
    return std::string();
}

// Reads the chosen frame of PATH and encodes it as JPEG into OUT; false
// at any stop.
bool EncodeAsJpeg(const std::string& path, ConversionSession& session, WriteBufferedStream& out) {
    const Imra::FileSpecifier file = PathSpecifier(path);
    if (Imra::FileReadDescriptor::identifyFile(file, nullptr) != 0) return false;
    std::unique_ptr<Imra::FileReadDescriptor> descriptor;
    try {
        descriptor.reset(new Imra::FileReadDescriptor(file));
    } catch (Imra::IMRAException* e) {
        delete e;
        return false;
    }
    const int32_t frames = descriptor->getNumFrames();
    if (frames <= 0) return false;
    const int frame = ChooseTextureFrame(frames, [&](int32_t index, int32_t& type) {
        if (!descriptor->selectFrame(index)) return false;
        type = AssociationType(*descriptor);
        return true;
    });
    if (!descriptor->selectFrame(frame)) return false;

    Imra::Image image(*descriptor, kKeepModel);
    const Imra::Size* size = image.getSize();
    if (size == nullptr || size->width <= 0 || size->height <= 0) return false;
    std::unique_ptr<Imra::RowProviderInterface> rows(image.read(*size, Imra::Offset(0, 0)));
    if (!rows) return false;

    Imra::FileWriteDescriptor writer(session.Jfif());
    if (!writer.setStream(&out)) return false;
    const Imra::RgbModel rgb(24);
    if (image.getDataModel().getKind() == Imra::kRgbKind) {
        writer.createImageFrame(image.getDataModel(), *size);
    } else {
        rows.reset(new ImraFilters::PromoteDataModel(rows.release(), rgb));
        writer.createImageFrame(rgb, *size);
    }
    if (writer.writeImage(rows.release()) != 0) return false;
    return out.size() > 0;
}

}  // namespace

void WriteBufferedStream::read(int32_t, void*, int32_t& count) { count = 0; }

bool WriteBufferedStream::write(int32_t length, const void* bytes) {
    if (length <= 0) return true;
    const int64_t needed = int64_t(size_) + length;
    if (needed > std::numeric_limits<int32_t>::max()) return false;
    if (capacity_ - size_ < length) {
        int64_t grown = int64_t(capacity_) + step_;
        if (grown < needed) grown = int64_t(capacity_) + length;
        grown = std::min<int64_t>(std::max(grown, needed), std::numeric_limits<int32_t>::max());
        std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[size_t(grown)]);
        if (!larger) return false;
        if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_t(size_));
        data_ = std::move(larger);
        capacity_ = static_cast<int32_t>(grown);
        if (step_ <= std::numeric_limits<int32_t>::max() / 2) step_ *= 2;
    }
    std::memcpy(data_.get() + size_, bytes, size_t(length));
    size_ += length;
    return true;
}

bool WriteBufferedStream::rewind() {
    size_ = 0;
    return true;
}

int ChooseTextureFrame(int32_t frames, const std::function<bool(int32_t, int32_t&)>& typeOf) {
    int firstPassedOver = -1;
    for (int32_t frame = 0; frame < frames; ++frame) {
        int32_t type = -1;
        if (!typeOf(frame, type)) break;
        if (type != kReducedResolution && type != kTransparencyMask) return frame;
        if (firstPassedOver < 0) firstPassedOver = frame;
    }
    return firstPassedOver < 0 ? 0 : firstPassedOver;
}

std::string RandomTextureSuffix() {
    constexpr int kLetters = sizeof kSuffixLetters - 1;
    // Bytes at or above the largest multiple of 62 are drawn again, so every
    // character is equally likely.
    constexpr int kLimit = 256 - 256 % kLetters;
    std::string suffix;
    while (suffix.size() < kSuffixLength) {
        uint8_t bytes[16];
        if (!RVXCore::RVXRandomBytes(bytes, sizeof bytes)) return std::string();
        for (uint8_t b : bytes)
            if (b < kLimit && suffix.size() < kSuffixLength) suffix += kSuffixLetters[b % kLetters];
    }
    return suffix;
}

void ConvertTextureToJpeg(std::string& path, bool& converted, const std::string& folder) {
    converted = false;
    if (path.empty() || folder.empty()) return;
    // Only regular files are read: a FIFO or a device must not stall the publish.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string suffix = RandomTextureSuffix();
    if (suffix.empty()) return;
    WriteBufferedStream out;
    try {
        ConversionSession session(folder + "IMG" + suffix);
        if (!EncodeAsJpeg(path, session, out)) return;
    } catch (Imra::IMRAException* e) {
        delete e;
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::string written = WriteNewFile(folder, OutputStem(path), out.data(), size_t(out.size()));
    if (written.empty()) return;
    path = written;
    converted = true;
}
