/*
 * Opens an image file through a format codec and exposes one frame of it as a size, an
 * orientation, a data model, codec properties and row providers. FileReadDescriptor owns a
 * FileReadDescriptorImp, which keeps the file specifier, the chosen codec, the open read file, and
 * the current frame with the model derived from it. Opening runs identification, then
 * openReadFile, then selectFrame(0), and each failure throws a heap-allocated exception, usually
 * carrying a worded reason. frame() reopens the read file and frame on demand after closeFile. Row
 * providers wrap a codec row iterator, read one row ahead so a failing read surfaces before a row
 * is handed on, and may be stacked with scaling and reorientation filters.
 */
#include "imra/FileReadDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "imra/DataModel.h"
#include "imra/FormatCodecPropertyInterface.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PixelType.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/Scale.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace Imra {

namespace {

constexpr const char* kConstructSite = "FileReadDescriptorImp::construct";
constexpr const char* kCopySite = "FileReadDescriptor::FileReadDescriptor";

// The frame access mode each capability forwards to. Capabilities 2 and 3
// are crossed: asking 2 forwards the reserved mode 3 (which no codec
// offers), asking 3 forwards the any-row mode 2.
constexpr int32_t kNoAccess = -1;
// supportsCapability looks a code up here only after its range check against this table's length.
constexpr int32_t kCapabilityAccess[] = {
    kNoAccess,          // 0: always true
    kAccessDirectTile,  // 1
    kAccessReserved,    // 2
    kAccessRegion,      // 3
};

// Codecs may hand rows longer than the model's; beyond this a row is
// refused rather than buffered.
constexpr int64_t kLargestCodecRow = int64_t(1) << 28;

// Exceptions are thrown as pointers to the IMRAException base, so catch sites take an
// IMRAException* and own it; runTellingFailure below deletes or rethrows such a pointer.
[[noreturn]] void raiseDescriptor(const char* site, int32_t code) {
    throw static_cast<IMRAException*>(new FileDescriptorException(site, code));
}

// Why FILE, a named file, holds nothing a codec could read: it cannot be
// opened for reading ("it cannot be opened: Permission denied"), or it is
// an empty file; empty when neither, or when it is no named file.
// Identification takes such a file for one of no format.
std::string fileFailure(const FileSpecifier& file) {
    // Only kind 0 with a non-empty path is probed on disk; any other specifier yields the empty
    // string, which callers treat as no reason.
    if (file.getKind() != 0 || file.getPath().isEmpty())
        return std::string();
    // O_NONBLOCK keeps the open from waiting on a FIFO; the file is opened only to test
    // readability and size and is closed before returning.
    const int fd = ::open(textOf(file.getPath()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("it cannot be opened: ") + std::strerror(errno);
    struct stat status{};
    // Only a regular file of size zero counts as empty; a failed fstat or a non-regular file gives
    // no reason.
    const bool empty = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
    ::close(fd);
    return empty ? std::string("it is empty") : std::string();
}

// CODEC's identification answer for FILE and, when it is not 0, why: the
// codec's own reason when it gives one, else the answer in words.
int32_t identifyWithReason(ImageFormatCodec& codec, const FileSpecifier& file,
                           CorrelationFileLocatorInterface* locator, std::string& reason) {
    int32_t answer;
    StringBuffer text;
    // Codecs with the refusal interface are asked once with a text slot; others answer only with a
    // code, and the reason is then built from that code below.
    if (auto* refusing = dynamic_cast<ImageFormatCodecRefusalInterface*>(&codec))
        answer = refusing->identifyWithReason(file, locator, text);
    else
        answer = codec.identify(file, locator);
    // A readable answer clears any text the codec gave; otherwise the codec's own non-empty text
    // wins over every worded fallback below.
    reason = answer == kIdentifyReadable ? std::string() : textOf(text);
    if (answer == kIdentifyReadable || !reason.empty())
        return answer;
    const std::string format = formatNameOf(&codec);
    if (answer == kIdentifyNotThisFormat) {
        // The disk probe comes first, so a zero-byte file is reported as "it is empty" rather
        // than, for a codec named XYZ, "not a XYZ file".
        reason = fileFailure(file);
        if (reason.empty())
            reason = "not a " + format + " file";
    } else if (answer == kIdentifyTruncated) {
        reason = format + " file is shorter than its header says";
    } else {
        reason = format + " file of a kind that is not read";
    }
    return answer;
}

// Runs STEP, a call of ITERATOR that may decode rows. An imaging exception
// it raises gives way to the read failure the iterator tells, which says
// in words why its rows are not read.
template <class Step>
void runTellingFailure(RowIteratorInterface* iterator, Step step) {
    // The catch takes ownership of the thrown pointer, so the original is deleted if a worded
    // replacement is raised instead.
    try {
        step();
    } catch (IMRAException* error) {
        std::unique_ptr<IMRAException> owned(error);
        std::string reason;
        // With a worded failure from the iterator, a new exception is thrown and the owned
        // original is freed during unwinding; otherwise ownership is released and the same pointer
        // is rethrown.
        if (tellsReadFailure(iterator, reason))
            raiseRowsNotRead(reason);
        throw owned.release();
    }
}

// The data model a frame's colour kind stands for, or null when the frame's
// answers do not fit one.
std::unique_ptr<DataModel> modelOfFrame(ReadImageFileFrameInterface& frame) {
    const int32_t pixelType = frame.getPixelType();
    // Pixel types outside the 1-bit to 64-bit range give no model, which makes selectFrame refuse
    // the frame.
    if (pixelType < kPixel1Bit || pixelType > kPixel64Bit)
        return nullptr;
    const int32_t storage = bitsPerPixel(pixelType);
    // The frame's significant bits are clamped into 1 to the storage size: a frame reporting 12
    // bits in 8-bit storage gets 8, and one reporting 0 gets 1.
    const int32_t bits = std::clamp(frame.getBitsPerPixel(), 1, storage);
    std::unique_ptr<DataModel> model;
    switch (frame.getDataModelKind()) {
    case kRgbKind:
        model.reset(new RgbModel(bits));
        break;
    case kPaletteKind: {
        // A negative palette size gives zero entries, and no palette is fetched from the frame.
        const int32_t count = std::clamp(frame.getPaletteSize(), 0, RgbPaletteModel::kMaxEntries);
        uint8_t triples[RgbPaletteModel::kMaxEntries * 3] = {};
        if (count > 0)
            frame.getPalette(count, triples);
        uint32_t colours[RgbPaletteModel::kMaxEntries] = {};
        // Each triple packs its first byte lowest, then the second and third, with an opaque top
        // byte: the triple 0x10, 0x20, 0x30 becomes 0xFF302010.
        for (int32_t i = 0; i < count; ++i)
            colours[i] = uint32_t(triples[3 * i]) | uint32_t(triples[3 * i + 1]) << 8 |
                         uint32_t(triples[3 * i + 2]) << 16 | 0xFF000000u;
        model.reset(new RgbPaletteModel(bits, count, colours));
        break;
    }
    case kGrayKind:
        model.reset(new RgbGrayModel());
        break;
    case kBitonalKind:
        model.reset(new BitonalModel());
        break;
    default: {
        // For other kinds the sample format comes from an optional property: values 0, 1 and 2 map
        // to unsigned, signed and float; any other value, or no such property, leaves it
        // undefined.
        SampleFormat format = kSampleUndefined;
        // The returned property is owned here and freed at the end of this case.
        std::unique_ptr<FormatCodecPropertyInterface> property(frame.getPropertyById(kSampleFormatProperty));
        if (auto* sample = dynamic_cast<FormatCodecSampleFormatProperty*>(property.get())) {
            constexpr SampleFormat kFormats[] = {kSampleUnsigned, kSampleSigned, kSampleFloat};
            const int32_t value = sample->getValue();
            if (value >= 0 && value < 3)
                format = kFormats[value];
        }
        model.reset(new DataModel(format, pixelType, bits));
        break;
    }
    }
    // Rows are sized from the model; a frame whose storage differs from its
    // kind's cannot be read through it.
    if (model->getPixelType() != pixelType)
        return nullptr;
    return model;
}

}  // namespace

// The reason becomes the exception's message, with kRowsNotReadCode as its code.
void raiseRowsNotRead(const std::string& reason) {
    throw static_cast<IMRAException*>(new FormatCodecException(reason.c_str(), kRowsNotReadCode));
}

// Falls back to "image" when there is no codec, getName fails or the name is empty; this name
// heads every worded reason in this file.
std::string formatNameOf(ImageFormatCodec* codec) {
    StringBuffer name;
    std::string format;
    if (codec != nullptr && codec->getName(name))
        format = textOf(name);
    return format.empty() ? std::string("image") : format;
}

// A codec named XYZ with the note "the file cannot be opened" gives "XYZ file not read (the file
// cannot be opened)".
std::string refusalText(ImageFormatCodec* codec, const std::string& note) {
    return formatNameOf(codec) + " file not read (" + note + ")";
}

ImageFormatCodecStreamingInterface* streamingOf(ImageFormatCodec* codec) {
    // The feature flag is checked before the cast, so a codec that has the interface but does not
    // advertise streaming counts as non-streaming.
    if (codec == nullptr || !codec->supportsFeature(kStreamingFeature))
        return nullptr;
    return dynamic_cast<ImageFormatCodecStreamingInterface*>(codec);
}

// ---------------------------------------------------------------------------
// FileReadDescriptorImp

FileReadDescriptorImp::FileReadDescriptorImp() : _codec(nullptr), _frameIndex(-1), _stream(false) {}

// The frame is released before the read file it was opened from.
FileReadDescriptorImp::~FileReadDescriptorImp() {
    _dataModel.reset();
    _file.reset();
    _frame.reset();
    _readFile.reset();
}

void FileReadDescriptorImp::fail(int32_t code) { raiseDescriptor(kConstructSite, code); }

// This overload puts the worded reason in the place where the other overload puts the site name.
void FileReadDescriptorImp::fail(int32_t code, const std::string& reason) {
    throw static_cast<IMRAException*>(new FileDescriptorException(reason.c_str(), code));
}

void FileReadDescriptorImp::copyFrom(FileReadDescriptorRep& other) {
    // A different representation, or a stream-backed source, raises code 7 at the copy site.
    auto* source = dynamic_cast<FileReadDescriptorImp*>(&other);
    if (source == nullptr || source->_stream)
        raiseDescriptor(kCopySite, 7);
    if (source->_file)
        _file.reset(new FileSpecifier(*source->_file));
    _codec = source->_codec;
    if (source->_dataModel)
        _dataModel.reset(source->_dataModel->clone());
    _frameIndex = source->_frameIndex;
    // The copy gets its own read file, opened by the codec from the source's, and reopens the same
    // frame index; if either open yields null, ensureOpen tries again later from the copied
    // specifier.
    if (source->_readFile && _codec != nullptr) {
        _readFile.reset(_codec->openReadFile(*source->_readFile));
        if (_readFile)
            _frame.reset(_readFile->openFrame(_frameIndex));
    }
}

// _codec is set even when streaming is unsupported and false is returned without opening anything.
bool FileReadDescriptorImp::openStream(DataStreamInterface* stream, ImageFormatCodec* codec) {
    _codec = codec;
    ImageFormatCodecStreamingInterface* streaming = streamingOf(codec);
    if (streaming == nullptr)
        return false;
    _readFile.reset(streaming->openReadStream(stream));
    // _stream is set before the null check, so a stream whose open fails still marks the
    // descriptor as stream-backed.
    _stream = true;
    if (!_readFile)
        fail(8);
    // selectFrame(0) may itself throw code 2 for a frame with no pixels, or return false for an
    // unusable orientation or model.
    return selectFrame(0);
}

bool FileReadDescriptorImp::openWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                                          CorrelationFileLocatorInterface* locator) {
    // An empty path or a null codec raises code 8 with no reason text.
    if (file.getPath().isEmpty() || codec == nullptr)
        fail(8);
    _file.reset(new FileSpecifier(file));
    _codec = codec;
    IMRASession* session = IMRASession::getSession();
    // An explicit locator wins; otherwise the session's is used when a session exists.
    if (locator == nullptr && session != nullptr)
        locator = session->getCorrelationFileLocator();
    std::string reason;
    // fail always throws, so neither case falls through; any other answer, truncated included,
    // goes on to open the file.
    switch (identifyWithReason(*codec, file, locator, reason)) {
    case kIdentifyNotThisFormat:
        fail(4, reason);
    case kIdentifyUnsupported:
        fail(5, reason);
    default:
        break;
    }
    openReadFile(locator);
    // When the first frame is unusable, the read file's own failure text is preferred to the
    // generic refusal.
    if (!selectFrame(0)) {
        std::string told;
        tellsReadFailure(_readFile.get(), told);
        fail(8, !told.empty() ? told : refusalText(_codec, "its first image cannot be read"));
    }
    return true;
}

bool FileReadDescriptorImp::open(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) {
    ImageFormatCodec* codec = nullptr;
    IMRASession* session = IMRASession::getSession();
    // With no session or an empty path the codec stays null, and code 8 is raised.
    if (!file.getPath().isEmpty() && session != nullptr)
        session->chooseCodec(file, codec);
    if (codec == nullptr)
        fail(8);
    return openWithCodec(file, codec, locator);
}

void FileReadDescriptorImp::openReadFile(CorrelationFileLocatorInterface* locator) {
    if (!_file || _codec == nullptr)
        fail(8);
    // The locator overload of openReadFile is used only when a locator is available.
    _readFile.reset(locator != nullptr ? _codec->openReadFile(*_file, locator) : _codec->openReadFile(*_file));
    if (!_readFile)
        fail(8, refusalText(_codec, "the file cannot be opened"));
}

// Restores what closeFile dropped: the read file is reopened with the session's locator, and the
// frame at _frameIndex is reopened once one has been selected (index -1 means none yet).
void FileReadDescriptorImp::ensureOpen() {
    if (!_readFile) {
        IMRASession* session = IMRASession::getSession();
        openReadFile(session != nullptr ? session->getCorrelationFileLocator() : nullptr);
    }
    // openReadFile throws rather than leave _readFile null, so the dereference below is reached
    // only with an open file.
    if (!_frame && _frameIndex >= 0)
        _frame.reset(_readFile->openFrame(_frameIndex));
}

// Every frame accessor goes through here, so each may reopen the file, and each raises code 8 when
// the frame cannot be reopened.
ReadImageFileFrameInterface& FileReadDescriptorImp::frame() {
    ensureOpen();
    if (!_frame)
        fail(8);
    return *_frame;
}

ReadImageFileFrameInterface* FileReadDescriptorImp::getFrame() { return &frame(); }

void FileReadDescriptorImp::closeFile() {
    _frame.reset();
    _readFile.reset();
}

void FileReadDescriptorImp::getFileSpecifier(FileSpecifier& out) {
    if (_file)
        out.assign(*_file);
}

// The codec reports height before width.
void FileReadDescriptorImp::getSize(Size& size) { frame().getSize(size.height, size.width); }

int32_t FileReadDescriptorImp::getOrientation() { return frame().getOrientation(); }

void FileReadDescriptorImp::getOrientedSize(Size& size) {
    getSize(size);
    // Orientations 4 and above swap the reported sides: a frame 600 wide and 400 high at
    // orientation 5 reports 400 wide and 600 high.
    if (getOrientation() >= 4)
        std::swap(size.width, size.height);
}

const DataModel& FileReadDescriptorImp::getDataModel() {
    // The model exists only after a frame has been selected or copied; before that code 8 is
    // raised.
    if (!_dataModel)
        fail(8);
    return *_dataModel;
}

int32_t FileReadDescriptorImp::getNumFrames() {
    ensureOpen();
    return _readFile->getNumFrames();
}

bool FileReadDescriptorImp::selectFrame(int32_t index) {
    ensureOpen();
    // Reselecting the current frame does nothing. A candidate replaces the current frame only
    // after every check passes, so a failure leaves the previous frame, model and index in place.
    if (index == _frameIndex && _frame)
        return true;
    std::unique_ptr<ReadImageFileFrameInterface> next(_readFile->openFrame(index));
    if (!next)
        return false;
    int32_t height = 0, width = 0;
    next->getSize(height, width);
    // A frame without pixels throws code 2 with a reason, whereas a bad orientation or model only
    // returns false and leaves the decision to the caller.
    if (width <= 0 || height <= 0) {
        std::string told;
        tellsReadFailure(next.get(), told);
        const std::string note = "its image " + std::to_string(index + 1) + " has no pixels";
        fail(2, !told.empty() ? told : refusalText(_codec, note));
    }
    const int32_t orientation = next->getOrientation();
    // Orientations outside 0 to 7 are refused.
    if (orientation < 0 || orientation > 7)
        return false;
    std::unique_ptr<DataModel> model = modelOfFrame(*next);
    if (!model)
        return false;
    _frame = std::move(next);
    _dataModel = std::move(model);
    _frameIndex = index;
    return true;
}

int32_t FileReadDescriptorImp::getReadMode() {
    // Stream-backed descriptors answer without touching the frame; otherwise subsampling is
    // reported ahead of direct tiles when a frame offers both.
    if (_stream)
        return kReadModeStream;
    ReadImageFileFrameInterface* current = &frame();
    if (dynamic_cast<SubSamplingInterface*>(current) != nullptr)
        return kReadModeSubsampled;
    if (dynamic_cast<DirectTileReadInterface*>(current) != nullptr)
        return kReadModeDirectTiles;
    return kReadModePlain;
}

bool FileReadDescriptorImp::supportsCapability(int32_t code) {
    // The always and association codes are answered before the table, and association asks the
    // codec rather than the frame.
    if (code == kCapabilityAlways)
        return true;
    if (code == kCapabilityAssociation)
        return _codec != nullptr && _codec->supportsProperty(kAssociationProperty, nullptr);
    if (code < 0 || code >= int32_t(std::size(kCapabilityAccess)))
        return false;
    // Code 1, for instance, asks the frame for direct-tile access; a code at or beyond the table's
    // length answers false above.
    return frame().supportsAccess(kCapabilityAccess[code]);
}

FormatCodecPropertySetIterator* FileReadDescriptorImp::getFormatCodecPropertySetIterator() {
    return frame().createPropertySetIterator();
}

FormatCodecPropertyInterface* FileReadDescriptorImp::getFormatCodecPropertyByName(StringBuffer name) {
    return frame().getPropertyByName(name);
}

FormatCodecPropertyInterface* FileReadDescriptorImp::getFormatCodecProperty(int32_t id) {
    return frame().getPropertyById(id);
}

RowProviderInterface* FileReadDescriptorImp::createRowProvider() {
    RowIteratorInterface* rows = frame().createRowIterator();
    if (rows == nullptr)
        return nullptr;
    // The provider takes ownership of the iterator and a clone of the model, and its constructor
    // may throw when the first row fails.
    return new ReadRowProviderImp(rows, getDataModel(), formatNameOf(_codec));
}

RowProviderInterface* FileReadDescriptorImp::regionProvider(const Size& size, const Offset& origin,
                                                            const Size* subsampled) {
    // The iterator is owned here until it is handed to the provider, so returning null when it
    // lacks region or subsampling support frees it.
    std::unique_ptr<RowIteratorInterface> rows(frame().createRowIterator());
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    if (region == nullptr)
        return nullptr;
    if (subsampled != nullptr) {
        auto* sampling = dynamic_cast<SubSamplingRowIteratorInterface*>(region);
        if (sampling == nullptr)
            return nullptr;
        sampling->setSubsampledSize(*subsampled);
    }
    region->setRegionStart(origin.y, origin.x);
    // The region end is inclusive: a region 100 wide and 50 high at x 10, y 20 spans rows 20 to 69
    // and columns 10 to 109.
    region->setRegionEnd(origin.y + size.height - 1, origin.x + size.width - 1);
    return new ReadRowProviderImp(rows.release(), getDataModel(), formatNameOf(_codec));
}

RowProviderInterface* FileReadDescriptorImp::createRegionRowProvider(const Size& size, const Offset& origin) {
    return regionProvider(size, origin, nullptr);
}

RowProviderInterface* FileReadDescriptorImp::createSubsampledRowProvider(const Size& size, const Offset& origin,
                                                                         const Size& subsampled) {
    return regionProvider(size, origin, &subsampled);
}

bool FileReadDescriptorImp::chooseSubsampling(const Size& full, const Size& target, Size& achievable,
                                              Size& request) {
    auto* sampling = dynamic_cast<SubSamplingInterface*>(&frame());
    return sampling != nullptr && sampling->chooseSubsampling(full, target, achievable, request);
}

RowProviderInterface* FileReadDescriptorImp::createScaledRowProvider(double scale, int32_t kind) {
    Size full;
    getSize(full);
    // Each side is scaled and truncated, never below 1 and capped at the int32 maximum: width 1000
    // at scale 0.25 gives 250, and width 3 gives 1.
    const auto side = [scale](int32_t n) {
        const double scaled = std::trunc(n * scale);
        return scaled >= 1 ? int32_t(std::min(scaled, 2147483647.0)) : 1;
    };
    const Size target(side(full.width), side(full.height));
    std::unique_ptr<RowProviderInterface> provider;
    bool scaled = false;
    Size achievable, request;
    if (chooseSubsampling(full, target, achievable, request)) {
        // When the codec can subsample straight to the target, no further scaling is done;
        // otherwise it subsamples to its request size and the scaler below covers the rest.
        scaled = !(achievable != target);
        provider.reset(createSubsampledRowProvider(full, Offset(), scaled ? target : request));
        if (!provider)
            return nullptr;
    } else {
        provider.reset(createRowProvider());
        if (!provider)
            return nullptr;
    }
    // Kind 0 selects the plain scaler; any other kind is passed to the resampling pipeline.
    if (!scaled) {
        // Kernels through the resampling builder in draft mode, without
        // alpha handling, generic models converted.
        if (kind == 0)
            provider.reset(makeScale(provider.release(), target));
        else
            provider.reset(buildResamplePipeline(provider.release(), target, kind, true, false, false, nullptr));
        if (!provider)
            return nullptr;
    }
    // Reorientation is applied last, over the scaled rows, and only for a non-zero orientation.
    const int32_t orientation = getOrientation();
    if (orientation != 0)
        provider.reset(new ReorientFilter(provider.release(), orientation));
    return provider.release();
}

int32_t FileReadDescriptorImp::getNumFiles() { return 1; }

// Whatever the index, the read file's own specifier is returned, matching getNumFiles' single
// file.
FileSpecifier FileReadDescriptorImp::getComponentFile(int32_t) {
    FileSpecifier out;
    ensureOpen();
    _readFile->copyFileSpecifier(out);
    return out;
}

// ---------------------------------------------------------------------------
// FileReadDescriptor

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file) : _rep(nullptr) {
    // The representation is held in a unique_ptr until open succeeds, so a throwing open does not
    // leak it.
    std::unique_ptr<FileReadDescriptorImp> rep(new FileReadDescriptorImp());
    rep->open(file, nullptr);
    _rep = rep.release();
}

// Takes ownership of the given representation; the destructor deletes it.
FileReadDescriptor::FileReadDescriptor(FileReadDescriptorRep* representation) : _rep(representation) {}

FileReadDescriptor::FileReadDescriptor(const FileReadDescriptor& other) : _rep(nullptr) {
    // Only the FileReadDescriptorImp representation can be copied; any other raises code 7.
    if (dynamic_cast<FileReadDescriptorImp*>(other._rep) == nullptr)
        raiseDescriptor(kCopySite, 7);
    std::unique_ptr<FileReadDescriptorImp> rep(new FileReadDescriptorImp());
    rep->copyFrom(*other._rep);
    _rep = rep.release();
}

FileReadDescriptor::~FileReadDescriptor() { delete _rep; }

int32_t FileReadDescriptor::identifyFile(const FileSpecifier& file, ImageFormatCodec* codec) {
    return identifyFile(file, codec, nullptr);
}

int32_t FileReadDescriptor::identifyFile(const FileSpecifier& file, ImageFormatCodec* codec, StringBuffer* reason) {
    IMRASession* session = IMRASession::getSession();
    CorrelationFileLocatorInterface* locator = session != nullptr ? session->getCorrelationFileLocator() : nullptr;
    // With neither a codec nor a session, the answer stays not-this-format.
    int32_t answer = kIdentifyNotThisFormat;
    std::string why;
    if (codec != nullptr) {
        // An explicit codec is asked for its reason only when the caller wants one.
        answer = reason != nullptr ? identifyWithReason(*codec, file, locator, why) : codec->identify(file, locator);
    } else if (session != nullptr) {
        ImageFormatCodec* chosen = nullptr;
        answer = session->chooseCodec(file, chosen);
        // The chosen codec is asked again for its reason.
        if (reason != nullptr && answer != kIdentifyReadable && chosen != nullptr)
            identifyWithReason(*chosen, file, locator, why);
        // When no codec is chosen the disk probe comes first, then each codec with the refusal
        // interface in turn until one gives text.
        if (reason != nullptr && chosen == nullptr) {
            why = fileFailure(file);
            // A codec that knows its format's signature may say why it
            // still does not take the file (it ends before its first
            // directory).
            for (int32_t i = 0; why.empty() && i < session->getNumCodecs(); ++i) {
                auto* refusing = dynamic_cast<ImageFormatCodecRefusalInterface*>(session->getCodec(i));
                StringBuffer text;
                if (refusing != nullptr && refusing->identifyWithReason(file, locator, text) == kIdentifyNotThisFormat)
                    why = textOf(text);
            }
        }
    }
    if (reason == nullptr)
        return answer;
    // The reason falls back from codec text to the disk probe to a generic sentence, so a
    // non-readable answer always carries words.
    if (answer != kIdentifyReadable && why.empty())
        why = fileFailure(file);
    if (answer != kIdentifyReadable && why.empty())
        why = "no codec reads this file";
    // The length counts the terminating zero byte, and the text is stored as ASCII.
    reason->setData(int32_t(why.size() + 1), why.c_str(), StringBuffer::kAscii);
    return answer;
}

// ---------------------------------------------------------------------------
// ReadRowProviderImp

ReadRowProviderImp::ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model,
                                       const std::string& format)
    : _iterator(iterator), _format(format), _model(model.clone()), _width(std::max(0, iterator->getNumColumns())),
      _height(std::max(0, iterator->getNumRows())), _bytesPerRow(bytesPerRow(_width, model.getPixelType())),
      _remaining(_height) {
    // A codec row longer than the model's gets a scratch buffer of the codec's length; only the
    // model's bytes are later copied out.
    const int64_t codecRow = iterator->getRowBytes();
    try {
        if (codecRow > kLargestCodecRow)
            raiseRowsNotRead(_format + " rows of " + std::to_string(codecRow) + " bytes are more than the library holds");
        if (codecRow > _bytesPerRow)
            _scratch.resize(int32_t(codecRow));
        // The iterator is started and its first row checked here, so a file whose rows fail makes
        // construction throw instead of handing out a provider.
        runTellingFailure(_iterator, [this] { _iterator->start(); });
        requireRead();
    } catch (...) {
        // The destructor does not run for a provider that was not made.
        _iterator->finish();
        delete _iterator;
        throw;
    }
}

ReadRowProviderImp::~ReadRowProviderImp() {
    _iterator->finish();
    delete _iterator;
}

// Raises a worded failure whenever the iterator reports one.
void ReadRowProviderImp::requireRead() {
    std::string reason;
    if (tellsReadFailure(_iterator, reason))
        raiseRowsNotRead(reason);
}

int32_t ReadRowProviderImp::getNextRow(DataBuffer& row) {
    // No more is copied than both the model row and the caller's buffer hold.
    const int64_t wanted = std::min<int64_t>(_bytesPerRow, row.getSize());
    // After the last row, further calls zero the buffer and answer 0.
    if (_remaining <= 0) {
        std::memset(row.getData(), 0, size_t(wanted));
        return 0;
    }
    const int64_t codecRow = std::max(0, _iterator->getRowBytes());
    // The scratch path is taken only when the codec row exceeds the caller's buffer: with a
    // 300-byte model row, a 320-byte codec row and a 300-byte buffer, the row lands in scratch and
    // 300 bytes are copied.
    if (_scratch.getSize() > 0 && codecRow > row.getSize()) {
        _iterator->getRow(_scratch);
        std::memcpy(row.getData(), _scratch.getData(), size_t(wanted));
    } else {
        // A shorter codec row has its tail zeroed first: 240 codec bytes into a 300-byte want
        // leave bytes 240 to 299 zero.
        if (codecRow < wanted)
            std::memset(row.getData() + codecRow, 0, size_t(wanted - codecRow));
        _iterator->getRow(row);
    }
    // Bitonal rows are inverted after reading, over the wanted bytes and _width pixels.
    if (_model->getKind() == kBitonalKind)
        invertBitonalRows(row.getData(), 1, wanted, _width);
    --_remaining;
    if (_remaining > 0) {
        // The next row is read now: a row that was not is never handed on.
        // Rows that end early say why when the iterator tells it.
        bool moved = false;
        runTellingFailure(_iterator, [&] { moved = _iterator->next(); });
        requireRead();
        // With 10 rows, a next() that fails after the fourth row is handed on raises "rows end
        // after 4 of 10".
        if (!moved)
            raiseRowsNotRead(_format + " rows end after " + std::to_string(_height - _remaining) + " of " +
                         std::to_string(_height));
    }
    return 1;
}

// The full width from column 0 is always reported.
bool ReadRowProviderImp::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _width;
    return true;
}

// ---------------------------------------------------------------------------
// ReorientFilter

ReorientFilter::ReorientFilter(RowProviderInterface* source, int32_t orientation)
    : _image(new Image(source, orientation, 5)), _remaining(0) {
    // The whole source is read into an Image with the orientation applied, then served row by row
    // from a reader over its full size; _remaining stops calls past the end before they reach the
    // reader.
    const Size size = *_image->getSize();
    _remaining = size.height;
    _rows.reset(_image->read(size, Offset()));
    Init(size, _image->getDataModel());
}

// The reader is released before the image it reads from.
ReorientFilter::~ReorientFilter() {
    _rows.reset();
    _image.reset();
}

int32_t ReorientFilter::getNextRow(DataBuffer& row) {
    if (_remaining <= 0)
        return 0;
    --_remaining;
    return _rows->getNextRow(row);
}

}  // namespace Imra
