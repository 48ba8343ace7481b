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
constexpr const char* kNotRgb = "its pixels cannot be converted to 24-bit RGB";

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
// writes BYTES into it; the new path, or empty with WHY.
std::string WriteNewFile(const std::string& folder, const std::string& stem, const uint8_t* bytes, size_t size,
                         std::string& why) {
    const auto failed = [&why](const char* what, int error) {
        why = std::string("the converted file cannot be ") + what + ": " + std::strerror(error);
        return std::string();
    };
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string suffix = RandomTextureSuffix();
        if (suffix.empty()) break;
        const std::string path = folder + stem + suffix + ".jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failed("created", errno);
        }
        size_t done = 0;
        int error = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (::close(fd) != 0 && error == 0) error = errno;
        if (done == size && error == 0) return path;
        ::unlink(path.c_str());
        return failed("written", error);
    }
    why = "no free name for the converted file could be drawn";
    return std::string();
}

// Why the session's codecs do not read FILE, or empty when one does: the
// library names a reason with every answer but readable.
std::string IdentificationRefusal(const Imra::FileSpecifier& file) {
    Imra::StringBuffer why;
    if (Imra::FileReadDescriptor::identifyFile(file, nullptr, &why) == 0) return std::string();
    return Imra::textOf(why);
}

// The text of an imaging library exception, for the user. Refusals of a
// file name its format and the cause; what the library raises under the
// name of a place in its code ("FileReadDescriptorImp::construct", or
// "Image::read: Region Out Of Bounds") is told without that name.
std::string ExceptionText(Imra::IMRAException& e) {
    std::string text = Imra::textOf(e.getMessage());
    const std::string first = text.substr(0, text.find(' '));
    if (first.find("::") != std::string::npos)
        text = first.back() == ':' && text.size() > first.size() + 1 ? text.substr(first.size() + 1) : std::string();
    return text.empty() ? "the imaging library refused it without a reason" : text;
}

// Whether rows of MODEL are what the JPEG frame is written from: 8-bit red,
// green and blue (an alpha byte beside them is passed over).
bool IsRgb24(const Imra::DataModel& model) {
    return model.getKind() == Imra::kRgbKind && model.getPixelType() == Imra::kPixel32Bit &&
           model.getSampleFormat() == Imra::kSampleUnsigned && model.getBitsUsed() >= 24;
}

// Why rows of MODEL, read from a file of FORMAT, are not made 24-bit RGB.
// A model of plain numbers is told by its samples ("TIFF 16-bit samples
// cannot be converted to 24-bit RGB").
std::string NotRgbText(const Imra::DataModel& model, const std::string& format) {
    if (model.getKind() != Imra::kGenericKind) return kNotRgb;
    const int32_t sampleFormat = model.getSampleFormat();
    const char* kind = sampleFormat == Imra::kSampleFloat    ? " floating-point"
                       : sampleFormat == Imra::kSampleSigned ? " signed"
                                                             : "";
    return format + " " + std::to_string(model.getBitsUsed()) + "-bit" + kind +
           " samples cannot be converted to 24-bit RGB";
}

// Why the selected frame of DESCRIPTOR is wider or taller than JPEG codes
// ("PNG image of 65501 x 2 pixels exceeds JPEG's 65500 pixels a side"), as
// its header gives its size and turned as its rows will be; empty when it
// fits, or when its size cannot be had (the image's construction then
// tells why).
std::string JpegSideRefusal(Imra::FileReadDescriptor& descriptor) {
    Imra::Size size;
    try {
        descriptor.getRep()->getOrientedSize(size);
    } catch (Imra::IMRAException* e) {
        delete e;
        return std::string();
    }
    constexpr int32_t kSide = Imra::JfifFormatCodec::kLargestSide;
    if (size.width <= kSide && size.height <= kSide) return std::string();
    return Imra::formatNameOf(descriptor.getFormatCodec()) + " " +
           Imra::JfifFormatCodec::sideText(size.width, size.height);
}

// Reads the chosen frame of PATH and encodes it as JPEG into OUT; why it
// stopped, or empty when OUT holds the JPEG.
std::string EncodeAsJpeg(const std::string& path, ConversionSession& session, WriteBufferedStream& out) {
    const Imra::FileSpecifier file = PathSpecifier(path);
    const std::string refusal = IdentificationRefusal(file);
    if (!refusal.empty()) return refusal;
    std::unique_ptr<Imra::FileReadDescriptor> descriptor;
    try {
        descriptor.reset(new Imra::FileReadDescriptor(file));
    } catch (Imra::IMRAException* e) {
        std::unique_ptr<Imra::IMRAException> owned(e);
        return ExceptionText(*e);
    }
    const int32_t frames = descriptor->getNumFrames();
    if (frames <= 0) return "it holds no image";
    const int frame = ChooseTextureFrame(frames, [&](int32_t index, int32_t& type) {
        if (!descriptor->selectFrame(index)) return false;
        type = AssociationType(*descriptor);
        return true;
    });
    if (!descriptor->selectFrame(frame)) return "its image " + std::to_string(frame + 1) + " cannot be read";
    // A frame JPEG cannot code is left out before any of its rows is read.
    const std::string side = JpegSideRefusal(*descriptor);
    if (!side.empty()) return side;

    Imra::Image image(*descriptor, kKeepModel);
    const Imra::Size* size = image.getSize();
    if (size == nullptr || size->width <= 0 || size->height <= 0) return "its image has no pixels";
    std::unique_ptr<Imra::RowProviderInterface> rows(image.read(*size, Imra::Offset(0, 0)));
    if (!rows) return "its rows cannot be read";
    const Imra::RgbModel rgb(24);
    if (image.getDataModel().getKind() != Imra::kRgbKind)
        rows.reset(new ImraFilters::PromoteDataModel(rows.release(), rgb));
    // Rows that stay in a model of their own (16-bit or signed samples, a
    // generic model) would be written as bytes they are not.
    if (!rows->isReady() || !IsRgb24(rows->getDataModel()))
        return NotRgbText(image.getDataModel(), Imra::formatNameOf(descriptor->getFormatCodec()));

    Imra::FileWriteDescriptor writer(session.Jfif());
    if (!writer.setStream(&out)) return "the JPEG encoder cannot write into memory";
    writer.createImageFrame(rows->getDataModel(), *size);
    if (writer.writeImage(rows.release()) != 0) return "the JPEG encoding failed";
    if (out.size() <= 0) return "the JPEG encoding gave no bytes";
    return std::string();
}

// The JPEG file converted from PATH into FOLDER, or empty with WHY.
std::string ConvertedFile(const std::string& path, const std::string& folder, std::string& why) {
    if (path.empty() || folder.empty()) {
        why = "no file or folder was given";
        return std::string();
    }
    // Only regular files are read: a FIFO or a device must not stall the publish.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
        return std::string();
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return std::string();
    }
    const std::string suffix = RandomTextureSuffix();
    if (suffix.empty()) {
        why = "no random file name could be drawn";
        return std::string();
    }
    WriteBufferedStream out;
    try {
        ConversionSession session(folder + "IMG" + suffix);
        why = EncodeAsJpeg(path, session, out);
    } catch (Imra::IMRAException* e) {
        std::unique_ptr<Imra::IMRAException> owned(e);
        why = ExceptionText(*e);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) return std::string();
    return WriteNewFile(folder, OutputStem(path), out.data(), size_t(out.size()), why);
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

void ConvertTextureToJpeg(std::string& path, bool& converted, const std::string& folder, std::string* reason) {
    converted = false;
    std::string why;
    const std::string written = ConvertedFile(path, folder, why);
    if (written.empty()) {
        if (reason) *reason = why.empty() ? "it cannot be converted" : why;
        return;
    }
    path = written;
    converted = true;
}
