// A codec whose every answer comes from the input (identification, frame
// count, sizes, colour kinds, pixel types, bits, orientations, palettes,
// access modes, the tile side, row sizes and the rows it delivers) read
// through a file read descriptor: frames selected, rows pulled, an image
// built and read, the rows promoted to RGB and written through a file
// write descriptor. Refusals are the descriptor's and image's exceptions;
// nothing may crash, hang or allocate without bound.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/FileName.h"
#include "imra/FileWriteDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/ImageFilter.h"
#include "imra/StringBuffer.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace {

using namespace Imra;

// Hands out input bytes in order; once they run out every read gives 0, so a short input still
// yields a complete script.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    // Subtracting 8 lets a byte give negative counts and sizes: byte 3 gives -5, byte 0 gives -8.
    int32_t small() { return int32_t(next()) - 8; }             // -8 .. 247
    // Takes one whole byte and the low two bits of another, 0 to 1023, then subtracts 4 so small
    // negative sides occur.
    int32_t side() { return int32_t(next() | (next() & 3) << 8) - 4; }  // -4 .. 1019
};

// Codec-wide answers; the claimed frame count is kept apart from the real frames vector, so it can
// be below, above or equal to it.
struct Script {
    int32_t identify = 0, frames = 1;
    bool giveReader = true;
};

// Per-frame answers; rowBytesDelta shifts the row size the iterator reports away from the one
// width and bits imply.
struct FrameScript {
    int32_t width, height, kind, pixelType, bits, orientation, paletteSize, tileSide, rowsDelivered, rowBytesDelta;
    uint8_t access;
    bool giveIterator;
    uint8_t palette[64 * 3];
};

// Rows past the ones it delivers are told as not read when the script's
// access byte has its top bit.
class ScriptIterator : public SubSamplingRowIteratorInterface, public ReadFailureInterface {
public:
    // _f refers into codec->frames, which is only rebuilt at the start of the next input.
    explicit ScriptIterator(const FrameScript& f) : _f(f) {}
    // A negative rowsDelivered makes every row count as not delivered.
    bool getReadFailure(StringBuffer& reason) override {
        if (_row < _f.rowsDelivered || (_f.access & 0x80) == 0)
            return false;
        reason = AsciiStringBuffer("SCRIPT rows not read");
        return true;
    }
    // Negative width counts as 0 and bits below 1 as 1, then the delta is added and the sum
    // clamped at 0: width 10, bits 3 gives (30 + 7) / 8 = 4, and delta -4 brings it to 0.
    int32_t getRowBytes() override {
        return std::max(0, int32_t((int64_t(std::max(0, _f.width)) * std::max(1, _f.bits) + 7) / 8) + _f.rowBytesDelta);
    }
    // Undelivered rows keep whatever the caller's buffer held; delivered row 2 is filled with 74.
    // The copy is capped at the buffer's size, so a reported row size larger than the buffer never
    // writes past it.
    void getRow(DataBuffer& row) override {
        if (_row < _f.rowsDelivered)
            std::memset(row.getData(), (_row * 37) & 0xFF, size_t(std::min(getRowBytes(), row.getSize())));
    }
    // The 100000 cap ends a consumer that keeps calling next.
    bool next() override { return ++_row < 100000; }
    // Both counts come from the region corners; the default corners span the whole frame, so a
    // zero or negative side gives a zero or negative count.
    int32_t getNumRows() override { return _last.y - _first.y + 1; }
    int32_t getNumColumns() override { return _last.x - _first.x + 1; }
    void start() override { _row = 0; }
    void finish() override {}
    void resetRegion() override {}
    void setRegionStart(int32_t row, int32_t column) override { _first = Offset(column, row); }
    void getRegionStart(int32_t& row, int32_t& column) override {
        row = _first.y;
        column = _first.x;
    }
    void setRegionEnd(int32_t row, int32_t column) override { _last = Offset(column, row); }
    void getRegionEnd(int32_t& row, int32_t& column) override {
        row = _last.y;
        column = _last.x;
    }
    void setSubsampledSize(const Size&) override {}

private:
    const FrameScript& _f;
    // Initialised from _f, so _f must stay declared above it: members initialise in declaration
    // order.
    Offset _first{0, 0}, _last{_f.width - 1, _f.height - 1};
    int32_t _row = 0;
};

// Answers every query straight from its FrameScript; tiles are claimed present at any position but
// readTile always fails.
class ScriptFrame : public ReadImageFileFrameInterface, public DirectTileReadInterface {
public:
    ScriptFrame(const FrameScript& f, int32_t index) : _f(f), _index(index) {}
    // Mode n is supported exactly when bit n of access is set; the same byte's top bit also makes
    // the iterator report unread rows.
    bool supportsAccess(int32_t mode) override { return mode >= 0 && mode < 8 && (_f.access >> mode & 1); }
    int32_t getFrameIndex() override { return _index; }
    void getSize(int32_t& height, int32_t& width) override {
        height = _f.height;
        width = _f.width;
    }
    int32_t getDataModelKind() override { return _f.kind; }
    int32_t getPixelType() override { return _f.pixelType; }
    int32_t getBitsPerPixel() override { return _f.bits; }
    int32_t getOrientation() override { return _f.orientation; }
    int32_t getPaletteSize() override { return _f.paletteSize; }
    // Copies at most 64 entries whatever paletteSize claims and returns the byte count: a request
    // for 100 copies 64 entries, 192 bytes.
    int32_t getPalette(int32_t count, uint8_t* entries) override {
        const int32_t n = std::clamp(count, 0, 64);
        std::memcpy(entries, _f.palette, size_t(n) * 3);
        return n * 3;
    }
    // A null iterator comes when the script's byte is a multiple of 8.
    RowIteratorInterface* createRowIterator() override { return _f.giveIterator ? new ScriptIterator(_f) : nullptr; }
    bool hasTiles(int32_t, int32_t) override { return true; }
    FormatCodecPropertySetIterator* createPropertySetIterator() override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t) override { return nullptr; }
    // Every tile index gets the same side.
    int32_t getTileSize(int32_t) override { return _f.tileSide; }
    bool readTile(int32_t, int32_t, void*) override { return false; }

private:
    const FrameScript& _f;
    int32_t _index;
};

class ScriptCodec;

// Reads the frame count and frames from the codec at call time, so they follow the script of the
// current input.
class ScriptReadFile : public ReadImageFileInterface {
public:
    ScriptReadFile(ScriptCodec& codec, const FileSpecifier& file) : _codec(codec), _file(file) {}
    ImageFormatCodec* getFormatCodec() override;
    FileSpecifier& getFileSpecifier() override { return _file; }
    int32_t isValid() override { return 1; }
    FileSpecifier& copyFileSpecifier(FileSpecifier& out) override {
        out.assign(_file);
        return out;
    }
    int32_t getNumFrames() override;
    ReadImageFileFrameInterface* openFrame(int32_t index) override;

private:
    ScriptCodec& _codec;
    FileSpecifier _file;
};

// Pulls every row the frame asks for and keeps nothing.
class NullWriteFrame : public WriteImageFileFrameInterface {
public:
    // Only the height is kept; writeFrame pulls that many rows.
    void setSize(int32_t h, int32_t) override { height = h; }
    void setDataModelKind(int32_t) override {}
    void setStorageBits(int32_t) override {}
    void setBitsPerPixel(int32_t) override {}
    void setPaletteSize(int32_t) override {}
    void setPalette(const uint8_t*) override {}
    FormatCodecPropertySetIterator* createPropertySetIterator() override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getPropertyById(int32_t) override { return nullptr; }
    bool setProperty(FormatCodecPropertyInterface*) override { return false; }
    void clearProperties() override {}
    bool requiredPropertiesSet() override { return true; }
    int32_t height = 0;
};

class NullWriteFile : public WriteImageFileInterface {
public:
    explicit NullWriteFile(ImageFormatCodec& codec) : _codec(codec) {}
    WriteImageFileFrameInterface* createFrame() override { return new NullWriteFrame(); }
    ImageFormatCodec* getFormatCodec() override { return &_codec; }
    bool open(const FileSpecifier&) override { return true; }
    FileSpecifier& getFileSpecifier() override { return _file; }
    int32_t queryWriterFlag() override { return 1; }
    FileSpecifier& copyFileSpecifier(FileSpecifier& out) override { return out; }
    // FRAME is cast to NullWriteFrame, which createFrame alone produces. The buffer has at least
    // one byte even for a zero row size, and the loop stops early once next reports no more rows.
    int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) override {
        const int32_t height = static_cast<NullWriteFrame*>(frame)->height;
        DataBuffer row(std::max(rows->getRowBytes(), 1));
        rows->start();
        for (int32_t y = 0; y < height; ++y) {
            rows->getRow(row);
            if (!rows->next())
                break;
        }
        return 0;
    }

private:
    ImageFormatCodec& _codec;
    FileSpecifier _file;
};

// The one instance is handed to the session; LLVMFuzzerTestOneInput rewrites script and frames
// before each run.
class ScriptCodec : public ImageFormatCodec {
public:
    int32_t getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) override {
        major = minor = build = 1;
        return 1;
    }
    void getApiVersion(int32_t& major, int32_t& minor) override {
        major = kCodecApiMajor;
        minor = 0;
    }
    int32_t getCapabilities() override { return kCodecReadsFiles | kCodecWritesFiles; }
    bool canCreateFile(const FileSpecifier&) override { return true; }
    int32_t isSecondaryIdentify() override { return 0; }
    int32_t queryFlagOne() override { return 0; }
    int32_t queryFlagTwo() override { return 0; }
    bool supportsFeature(int32_t) override { return false; }
    bool supportsProperty(int32_t, const StringBuffer*) override { return false; }
    int32_t getFileTypeCount() override { return 0; }
    bool getFileTypeText(int32_t, StringBuffer&) override { return false; }
    bool getName(StringBuffer&) override { return false; }
    bool getDescription(StringBuffer&) override { return false; }
    bool getNoticeText(StringBuffer&) override { return false; }
    int32_t identify(const FileSpecifier&, CorrelationFileLocatorInterface*) override { return script.identify; }
    bool canEncode(const DataModel&, int32_t, int32_t) override { return true; }
    ReadImageFileInterface* openReadFile(const FileSpecifier& file, CorrelationFileLocatorInterface*) override {
        return openReadFile(file);
    }
    ReadImageFileInterface* openReadFile(const FileSpecifier& file) override {
        return script.giveReader ? new ScriptReadFile(*this, file) : nullptr;
    }
    WriteImageFileInterface* openWriteFile() override { return new NullWriteFile(*this); }
    // Reopens by the other reader's file specifier, so it follows the same script.
    ReadImageFileInterface* openReadFile(ReadImageFileInterface& other) override {
        return openReadFile(other.getFileSpecifier());
    }

    Script script;
    std::vector<FrameScript> frames;
};

ImageFormatCodec* ScriptReadFile::getFormatCodec() { return &_codec; }
int32_t ScriptReadFile::getNumFrames() { return _codec.script.frames; }
// The index is checked against the real frames, not the claimed count: with two frames, index 3
// gives null however many frames are claimed.
ReadImageFileFrameInterface* ScriptReadFile::openFrame(int32_t index) {
    if (index < 0 || index >= int32_t(_codec.frames.size()))
        return nullptr;
    return new ScriptFrame(_codec.frames[size_t(index)], index);
}

// Passes rows through unchanged once addConvertedInput has put a conversion to TARGET in front of
// INPUT; ok stays false when that is refused.
class Promote : public ImageFilter {
public:
    Promote(RowProviderInterface*& input, const DataModel& target) {
        ok = addConvertedInput(input, target);
        if (ok)
            Init(getInput(0)->getSize());
    }
    int32_t getNextRow(DataBuffer& row) override { return getInput(0)->getNextRow(row); }
    int32_t getRemainingRows() override { return getInput(0)->getRemainingRows(); }
    bool ok = false;
};

// Both are set once by ensureSession and used by every later run.
std::string folder;
ScriptCodec* codec = nullptr;

// The static initialiser runs once per process. The cleanup is registered before the session
// exists, and an empty source file is made because the descriptor needs a real file, though the
// codec answers everything from the script.
void ensureSession() {
    static const bool made = [] {
        const char* base = std::getenv("TMPDIR");
        folder = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/imra-descriptor-XXXXXX";
        // Nothing can run without the folder, so failing to make it stops the process.
        if (mkdtemp(&folder[0]) == nullptr)
            std::abort();
        std::atexit([] {
            IMRASession::destroySession();
            unlink((folder + "/source").c_str());
            rmdir(folder.c_str());
        });
        const std::string paging = folder + "/paging";
        IMRASession* session = IMRASession::createSession(
            FileSpecifier(StringBuffer(int32_t(paging.size() + 1), paging.c_str(), StringBuffer::kAnsi), 0), 0, 0);
        session->setMemoryBudget(4096);
        codec = new ScriptCodec();
        session->addCodec(codec);
        const std::string source = folder + "/source";
        if (FILE* f = std::fopen(source.c_str(), "wb"))
            std::fclose(f);
        return true;
    }();
    (void)made;
}

// Pulls at most LIMIT rows of ROWS.
void drain(RowProviderInterface& rows, int32_t limit) {
    // A row size outside 1 to 16 MiB pulls nothing, so a provider reporting a huge row allocates
    // nothing.
    const int64_t bytes = rows.getBytesPerRow();
    if (bytes <= 0 || bytes > (int64_t(1) << 24))
        return;
    DataBuffer row(static_cast<int32_t>(bytes));
    for (int32_t y = 0; y < limit && rows.getRemainingRows() > 0; ++y)
        rows.getNextRow(row);
}

// The descriptor is queried, drained whole, by region and maybe scaled before an Image is built
// from it, read, promoted to RGB and written back through the script codec.
void run(Reader& in) {
    const std::string source = folder + "/source";
    const FileSpecifier file(StringBuffer(int32_t(source.size() + 1), source.c_str(), StringBuffer::kAnsi), 0);
    FileReadDescriptor descriptor(file);
    // The static_cast takes getRep's object as a FileReadDescriptorImp for the orientation, mode,
    // capability and region calls.
    auto* rep = static_cast<FileReadDescriptorImp*>(descriptor.getRep());
    // Frame 0 to 3, which can lie past the one to three frames built.
    descriptor.selectFrame(in.next() % 4);
    Size size;
    descriptor.getSize(size);
    rep->getOrientation();
    rep->getReadMode();
    // Results are dropped: each call is made only for what it may do on odd answers.
    for (int32_t c = 0; c < 6; ++c)
        rep->supportsCapability(c);
    if (std::unique_ptr<RowProviderInterface> rows{descriptor.createRowProvider()})
        drain(*rows, 64);
    if (std::unique_ptr<RowProviderInterface> region{
            rep->createRegionRowProvider(Size(in.small(), in.small()), Offset(in.small(), in.small()))})
        drain(*region, 64);
    if (in.next() & 1) {
        // The scale runs from 1/64 for byte 0 through 1.0 for byte 63 to 4.0 for byte 255.
        if (std::unique_ptr<RowProviderInterface> scaled{rep->createScaledRowProvider((in.next() + 1) / 64.0, 0)})
            drain(*scaled, 64);
    }
    Image image(descriptor, 5);
    const Size imageSize = *image.getSize();
    // At most 64 by 64 pixels of the image are read.
    const Size part(std::min(imageSize.width, 64), std::min(imageSize.height, 64));
    RowProviderInterface* rows = image.read(part, Offset());
    RgbModel rgb(24);
    auto promoted = std::make_unique<Promote>(rows, rgb);
    // On refusal run deletes the rows itself.
    if (!promoted->ok) {
        delete rows;
        return;
    }
    // Writing goes through the script codec, whose writer pulls rows and discards them.
    FileWriteDescriptor out(codec);
    out.setFile(file);
    out.createImageFrame(rgb, part);
    // release keeps the unique_ptr from deleting the filter after handing it on.
    out.writeImage(promoted.release());
}

}  // namespace

// The first bytes build the script, in the order read here; every byte left over steers run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureSession();
    Reader in{data, size};
    codec->script.identify = in.next() % 5;
    codec->script.giveReader = in.next() % 8 != 0;
    // The claimed count, -8 to 247, is set apart from the one to three frames built below.
    codec->script.frames = in.small();
    codec->frames.clear();
    const int32_t frames = 1 + in.next() % 3;
    for (int32_t i = 0; i < frames; ++i) {
        FrameScript f{};
        f.width = in.side();
        f.height = in.side();
        // C++ remainder keeps the sign, so kinds run from -6 to 6: small() of -5 gives -5.
        f.kind = in.small() % 7;
        f.pixelType = in.small() % 7;
        f.bits = in.small();
        f.orientation = in.small() % 10;
        // Always even, from -16 to 494.
        f.paletteSize = in.small() * 2;
        // One byte in four picks a power of two from 64 to 1024 (4 then 3 gives 512) and uses a
        // second byte; otherwise the side comes from side().
        f.tileSide = in.next() % 4 == 0 ? 64 << (in.next() % 5) : in.side();
        f.rowsDelivered = in.side();
        // small() % 20 lies in -8 to 19, so the delta lies in -12 to 15.
        f.rowBytesDelta = in.small() % 20 - 4;
        f.access = in.next();
        f.giveIterator = in.next() % 8 != 0;
        for (uint8_t& b : f.palette)
            b = in.next();
        codec->frames.push_back(f);
    }
    try {
        run(in);
    } catch (IMRAException* e) {
        delete e;
    }
    return 0;
}
