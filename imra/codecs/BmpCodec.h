#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// Windows bitmaps: one frame, uncompressed rows padded to four bytes,
// stored bottom row first (top row first when the height is negative);
// 16- and 32-bit pixels through bit-field masks. Information headers of 16
// to 39 bytes (OS/2 2.x) lack their last fields, which count as 0.

// Why a file that begins as a BMP ("BM") ends before the reader has its
// headers: "BMP file of 30 bytes ends inside its header, which ends at byte
// 54". BYTES are the file's first GOT bytes (18 or more unless it is
// shorter), FILE_SIZE its size. Empty when the file holds the 14-byte file
// header and the first 40 bytes of its header (the whole of a shorter one),
// when its header size is below a core header's, or when it is no BMP.
std::string bmpHeaderCutText(const uint8_t* bytes, int64_t got, int64_t fileSize);

// The file's resolution, in pixels per centimetre (stored per metre).
class BmpDensityProperty : public FormatCodecDensity {
public:
    BmpDensityProperty(double x, double y);
    FormatCodecPropertyInterface* clone() const override { return new BmpDensityProperty(*this); }
    // Per centimetre only.
    bool setUnit(int32_t unit) override { return unit == kPerCentimetre; }
    int32_t getDensityCode() const override { return 3; }
};

class BmpPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

class BmpReadFile : public CodecReadFile {
public:
    BmpReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    CodecFile _handle;
};

class BmpReadFileFrame : public CodecReadFrame, public ReadFailureInterface {
public:
    // Reads the headers and palette from FILE, which stays the reader's. A
    // header that cannot be read, a bit count of 0, or a width or height
    // below 1 gives a frame of size 0 without rows; for a header the file
    // cuts, and for the sizes, getReadFailure tells why.
    BmpReadFileFrame(CodecFile& file, const FormatCodecPropertySetIterator* correlations);

    // No access to a frame without rows; regions only of a frame within the
    // pixel limit, which its iterators read.
    bool supportsAccess(int32_t mode) override;
    int32_t getFrameIndex() override { return 1; }
    RowIteratorInterface* createRowIterator() override;
    bool getReadFailure(StringBuffer& reason) override { return tellReadFailure(_failure, reason); }

    int32_t bitCount() const { return _bitCount; }
    bool inverted() const { return _invert; }
    bool topDown() const { return _topDown; }
    int64_t storedRowSize() const { return _storedRowSize; }

private:
    void readHeaders();
    void readPalette(int64_t at, int32_t entryBytes, int32_t entries);
    void addProperties(const FormatCodecPropertySetIterator* correlations);

    CodecFile& _file;
    int32_t _bitCount = 0;
    int32_t _compression = 0;
    bool _bitfields = false;
    bool _invert = false;
    bool _topDown = false;
    bool _readable = false;
    uint32_t _masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    int64_t _pixelOffset = 0;
    int64_t _storedRowSize = 0;
    double _densityX = -1;
    double _densityY = -1;
    std::vector<uint8_t> _palette;
    std::string _failure;
};

// Where a bitmap's rows lie: bytes of a stored row (with its padding) and
// of its pixels, the offset of frame row 0 and the step to the next, where
// the pixels start, and the bits of a stored pixel.
struct BmpStoredRows {
    int64_t rowSize;
    int64_t pixelBytes;
    int64_t firstRowOffset;
    int64_t rowStep;
    int64_t pixelOffset;
    int32_t bitCount;
};

// Rows of a bitmap, any rectangle of it: a row of the whole frame is read
// whole, a row of a narrower region only as the bytes that hold its
// columns (from the byte of its first column on), and the subclass
// converts those columns into the delivered model. The whole frame is
// limited to the pixel limit, and a frame whose file cannot hold the pixels
// of one row has no rows (identification's words tell why); a row whose
// pixels the file does not hold is delivered with zeros for them and is a
// read failure. Stored top down, the rows end with it; stored bottom up,
// the rows the file lacks are the top ones, each delivered as zeros, and
// the rows it holds follow them.
class BmpRowIteratorUC : public CodecSubRegionRowIterator {
protected:
    // BITS is the storage of a delivered pixel (1, 8 or 32).
    BmpRowIteratorUC(CodecFile& file, int32_t height, int32_t width, int32_t bits, const BmpStoredRows& stored);

    void readRow(int32_t row, uint8_t* out) override;
    bool readsColumns() const override { return true; }
    void readColumns(int32_t row, int32_t first, int32_t count, uint8_t* out) override;
    // Converts COUNT columns from column FIRST on into OUT: STORED holds
    // the stored bytes from the one that holds column FIRST on (what the
    // file held, zero past it).
    virtual void convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) = 0;

private:
    // Row ROW's columns FIRST .. FIRST + COUNT - 1 into OUT.
    void deliver(int32_t row, int32_t first, int32_t count, uint8_t* out);

    CodecFile& _file;
    BmpStoredRows _rows;
    int32_t _bits;
    std::vector<uint8_t> _stored;
    // Rows that start past it are not asked of the file.
    int64_t _fileSize = 0;
    // Stored bottom up: the lowest frame row whose pixels the file lacks
    // (in part), or -1; and whether the failure tells it.
    int32_t _lastMissing = -1;
    bool _missingTold = false;
    // A delivered row of stored zeros, made when first needed.
    std::vector<uint8_t> _zeroRow;
};

#define IMRA_BMP_ROW_ITERATOR(name, bits)                                                                     \
    class name : public BmpRowIteratorUC {                                                                    \
    public:                                                                                                   \
        name(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored)                     \
            : BmpRowIteratorUC(file, height, width, bits, stored) {}                                          \
                                                                                                              \
    protected:                                                                                                \
        void convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) override;            \
    };

// Packed 1-bit palette indexes, one byte each.
IMRA_BMP_ROW_ITERATOR(BmpRowIterator_1_8, 8)
IMRA_BMP_ROW_ITERATOR(BmpRowIterator_8_8, 8)
IMRA_BMP_ROW_ITERATOR(BmpRowIterator_24_32, 32)
IMRA_BMP_ROW_ITERATOR(BmpRowIterator_32_32, 32)
#undef IMRA_BMP_ROW_ITERATOR

// Packed 1-bit rows; every byte inverted unless the palette is (white, black).
class BmpRowIterator_1_1 : public BmpRowIteratorUC {
public:
    BmpRowIterator_1_1(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored, bool invert);

protected:
    void convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) override;

private:
    bool _invert;
};

// Nibbles, high first, one byte each: palette indexes, or gray 0..255.
class BmpRowIterator_4_8 : public BmpRowIteratorUC {
public:
    BmpRowIterator_4_8(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored, bool gray);

protected:
    void convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) override;

private:
    uint8_t _table[16];
};

// 16- or 32-bit pixels through channel masks (red, green, blue, alpha),
// each channel widened to 0..255 (value x 255 / channel maximum, truncated,
// as netpbm widens them); alpha 255 without an alpha mask.
class BmpBitfieldRowIterator : public BmpRowIteratorUC {
protected:
    // MASK_COUNT masks, the rest 0.
    BmpBitfieldRowIterator(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored,
                           int32_t pixelBytes, const uint32_t* masks, int32_t maskCount);

    void convert(const uint8_t* stored, int32_t first, int32_t count, uint8_t* out) override;

private:
    int32_t _pixelBytes;
    uint32_t _mask[4];
    int32_t _shift[4];
};

class BmpRowIterator_bf16_32 : public BmpBitfieldRowIterator {
public:
    BmpRowIterator_bf16_32(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored,
                           const uint32_t masks[3]);
};

class BmpRowIterator_bf32_32 : public BmpBitfieldRowIterator {
public:
    BmpRowIterator_bf32_32(CodecFile& file, int32_t height, int32_t width, const BmpStoredRows& stored,
                           const uint32_t masks[4]);
};

class BmpWriteFileFrame : public CodecWriteFrame {
public:
    BmpWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    void setDataModelKind(int32_t kind) override;
    void setBitsPerPixel(int32_t bits) override;
    void setPalette(const uint8_t* entries) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override { _resolution[0] = _resolution[1] = 0; }
    bool isConsistent() const override;

    int32_t colorsUsed() const { return _colorsUsed; }
    const int32_t* resolution() const { return _resolution; }

private:
    void setGrayPalette();
    BmpDensityProperty density() const;

    int32_t _colorsUsed = 0;
    int32_t _resolution[2] = {0, 0};  // pixels per metre
};

class BmpWriteFile : public CodecWriteFileOf<BmpWriteFileFrame> {
public:
    explicit BmpWriteFile(ImageFormatCodec* codec);

protected:
    CodecWriteFrame* makeFrame() override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
};

// Row writers: one delivered row of WIDTH pixels into its stored form.
void writeBmpRows1(const uint8_t* row, int32_t width, uint8_t* out);
void writeBmpRows2(const uint8_t* row, int32_t width, uint8_t* out);
void writeBmpRows4(const uint8_t* row, int32_t width, uint8_t* out);
void writeBmpRows8(const uint8_t* row, int32_t width, uint8_t* out);
void writeBmpRows24(const uint8_t* row, int32_t width, uint8_t* out);
void writeBmpRows32(const uint8_t* row, int32_t width, uint8_t* out);

}  // namespace Imra
