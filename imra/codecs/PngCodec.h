#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/PngProperties.h"

namespace Imra {

class DataStreamInterface;

// PNG files and streams, coded by libpng. A libpng error leaves the
// operation as FormatCodecException "Corrupt image file" (code 8); libpng
// warnings go to the codecs' diagnostic sink. An error while rows are
// decoded is also the row iterator's read failure, "PNG data is damaged: "
// and libpng's text, which the core raises in its place; a file that ends
// early tells the chunk it ends in ("PNG file ends inside its IDAT chunk,
// before IEND").

// The largest block libpng may take while reading, and the largest it was
// refused. Until rows are read the bound holds a header's and its chunks'
// needs; a file's rows, once the codec's limits and the file's bytes have
// taken them, raise it to what libpng holds of a row of theirs.
struct PngAllocationBound {
    static constexpr png_alloc_size_t kLeast = png_alloc_size_t{16} << 20;
    png_alloc_size_t most = kLeast;
    png_alloc_size_t refused = 0;
};

// Reads the header at once; a file that does not open or whose header is
// bad has no frames. Its rows are read once, through one row iterator. Any
// size a PNG header can state is read; the codec's limits decide which
// frames have rows.
class PngReadFile : public CodecReadFile {
public:
    PngReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    PngReadFile(ImageFormatCodec* codec, DataStreamInterface* stream);
    ~PngReadFile() override;

    png_structp png() const { return _png; }
    png_infop info() const { return _info; }
    // Hands out the right to read the rows: true the first time only.
    bool takeRows();
    // The file's size and the bytes after what has been read of it; -1 for
    // both on a stream, whose size is not known.
    int64_t fileSize() const;
    int64_t bytesLeft() const;
    // Lets libpng take the blocks a row of WIDTH pixels needs. A stream's
    // length is not known, so its rows keep the least bound: false there.
    bool allowRowsOf(png_uint_32 width);
    // The largest block libpng was refused, 0 when none.
    png_alloc_size_t refusedBlock() const { return _allocation.refused; }

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    void readHeader();

    PngErrorText _error;
    PngAllocationBound _allocation;
    FILE* _file = nullptr;
    png_structp _png = nullptr;
    png_infop _info = nullptr;
    bool _rowsTaken = false;
};

class PngReadFileFrame0 : public CodecReadFrame, public FrameDataBoundInterface {
public:
    PngReadFileFrame0(PngReadFile& file);

    // A PngInterlacedRowIterator for an interlaced file, else a
    // PngRowIterator; null once the file's rows have been handed out.
    RowIteratorInterface* createRowIterator() override;
    // Texts by the name of their type: the first text whose keyword is that
    // type's; other names as the base finds them.
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    // The file's size when the whole image, at deflate's largest ratio,
    // needs more than all its bytes decode to.
    int64_t fileBytesTooFewForFrame() override;

private:
    // Why the file's data cannot fill what is decoded at once (the first
    // row, or the whole of an interlaced image), or empty when it can or
    // the size of the data is not known.
    std::string shortDataRefusal() const;
    // The image data with its filter bytes, before any transformation: of
    // the first row, or (WHOLE, or interlaced) of the whole image.
    int64_t decodedBytes(bool whole) const;

    PngReadFile& _file;
    int32_t _interlace = 0;
};

// Sets libpng's transformations for KIND's rows (and the file's gamma).
void setPngRowTransformations(png_structp png, png_infop info, int32_t kind);

// What both row iterators share: rows decoded by libpng, whose errors are
// the iterator's read failure before "Corrupt image file" is raised.
class PngRowsBase : public CodecRowIterator {
protected:
    PngRowsBase(png_structp png, png_infop info, int32_t kind, int32_t bits);

    // Runs CALL (libpng's row reading) under the error guard.
    template <class Call>
    void decode(Call& call) {
        if (!pngTry(_png, call))
            refuseDamaged();
    }
    [[noreturn]] void refuseDamaged();

    png_structp _png;
    bool _bitonal;
};

// Non-interlaced rows, read one at a time; REFUSAL, when not empty, is why
// there are none (a row beyond the buffer limit).
class PngRowIterator : public PngRowsBase {
public:
    PngRowIterator(png_structp png, png_infop info, int32_t kind, int32_t bits, const std::string& refusal);

protected:
    void readRow(int32_t row, uint8_t* out) override;
};

// Interlaced rows: the whole image is decoded at start, so frames beyond
// the pixel limit are refused, and so is any frame for REFUSAL, when not
// empty (a file whose data cannot fill the image). A file whose data can
// fill the image has it held whole at once (FILLED); otherwise (a stream,
// whose length is not known) the image grows as the passes reach its rows,
// so data that ends early holds no more of it than it decoded. Rows never
// reached read as zeros.
class PngInterlacedRowIterator : public PngRowsBase {
public:
    PngInterlacedRowIterator(png_structp png, png_infop info, int32_t kind, int32_t bits,
                             const std::string& refusal, bool filled);

protected:
    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;
    void endRows() override;

private:
    // Makes the image hold at least ROWS rows (zeros until decoded);
    // raises bad_alloc when it cannot.
    void holdRows(size_t rows);

    struct Free {
        void operator()(uint8_t* block) const { std::free(block); }
    };
    bool _filled;
    size_t _rowBytes = 0;
    // Grown with realloc, which moves large blocks without copying them.
    std::unique_ptr<uint8_t, Free> _image;
    size_t _heldRows = 0;
};

class PngWriteFileFrame : public CodecWriteFrame {
public:
    PngWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    void setDataModelKind(int32_t kind) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    // -1 until a kind sets it.
    int32_t colorType() const { return _colorType; }
    const PngPropertySetIterator& ownProperties() const { return *_own; }

private:
    int32_t _colorType = -1;
    std::unique_ptr<PngPropertySetIterator> _own;
};

class PngWriteFile : public QuietCodecWriteFileOf<PngWriteFileFrame> {
public:
    explicit PngWriteFile(ImageFormatCodec* codec);
    PngWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream);

protected:
    CodecWriteFrame* makeFrame() override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
};

}  // namespace Imra
