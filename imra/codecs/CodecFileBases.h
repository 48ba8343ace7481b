#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/Vector2d.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace Imra {

class DataStreamInterface;
class ImageFormatCodec;

// The shared halves of every codec's reader, frames, row iterators and
// writer. A codec derives from these and supplies the format: how many
// frames a file holds, how a frame is laid out, how one row is decoded, how
// an image is written. The bases keep the contract the imaging core relies
// on: call order, frame and index checks, region clamping, single-image
// writers, and the correlation side files.

// A reader: the codec, the file (or stream), the frame count and the
// correlations found beside the file. A codec whose frame cannot be made
// says why through refuseFrame; getReadFailure tells it until the next
// openFrame.
class CodecReadFile : public ReadImageFileInterface, public ReadFailureInterface {
public:
    ImageFormatCodec* getFormatCodec() override { return _codec; }
    FileSpecifier& getFileSpecifier() override { return _file; }
    int32_t isValid() override { return 1; }
    FileSpecifier& copyFileSpecifier(FileSpecifier& out) override;
    int32_t getNumFrames() override { return _frameCount; }
    // Null for an index outside 0 .. getNumFrames() - 1, an invalid reader,
    // or a frame whose making failed; an imaging exception raised by the
    // making is reported to the diagnostic sink, not passed on.
    ReadImageFileFrameInterface* openFrame(int32_t index) override;
    // Why the last openFrame made no frame, when the codec said.
    bool getReadFailure(StringBuffer& reason) override;

    DataStreamInterface* getStream() const { return _stream; }
    // The correlations handed over by the codec (null without any).
    const CorrelationPropertySetIterator* getCorrelations() const { return _correlations.get(); }

protected:
    // Takes over CORRELATIONS (may be null).
    CodecReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Reads from STREAM, which stays the caller's.
    CodecReadFile(ImageFormatCodec* codec, DataStreamInterface* stream);

    virtual ReadImageFileFrameInterface* makeFrame(int32_t index) = 0;
    void setFrameCount(int32_t count) { _frameCount = count > 0 ? count : 0; }
    // Called by makeFrame before it answers null: REASON names the format
    // and the cause ("GIF file ends before its first image").
    void refuseFrame(const std::string& reason) { _frameFailure = reason; }
    // Opens the reader's plain file for reading; false for other kinds.
    bool openFile(CodecFile& file) const;

private:
    ImageFormatCodec* _codec;
    FileSpecifier _file;
    DataStreamInterface* _stream = nullptr;
    std::unique_ptr<CorrelationPropertySetIterator> _correlations;
    int32_t _frameCount = 0;
    std::string _frameFailure;
};

// What a read frame tells the core about its pixels.
struct FrameLayout {
    int32_t height = 0;
    int32_t width = 0;
    int32_t kind = 0;         // 0 generic, 1 RGB, 2 palette, 3 gray, 4 bitonal
    int32_t pixelType = 0;    // 0..4: 1, 8, 16, 32, 64 bits of storage
    int32_t bitsPerPixel = 0; // bits in use
    int32_t orientation = 0;  // 0..7
};

// A read frame answering from its layout, palette and property list.
class CodecReadFrame : public ReadImageFileFrameInterface {
public:
    static constexpr int32_t kMaximumPaletteEntries = 256;

    // Sequential reading only, unless a codec says more.
    bool supportsAccess(int32_t mode) override { return mode == kAccessSequential; }
    int32_t getFrameIndex() override { return _index; }
    void getSize(int32_t& height, int32_t& width) override;
    int32_t getDataModelKind() override { return _layout.kind; }
    int32_t getPixelType() override { return _layout.pixelType; }
    int32_t getBitsPerPixel() override { return _layout.bitsPerPixel; }
    int32_t getOrientation() override { return _layout.orientation; }
    int32_t getPaletteSize() override { return static_cast<int32_t>(_palette.size() / 3); }
    // Copies COUNT entries when 0 < COUNT <= the palette size; answers the
    // bytes copied (0 otherwise).
    int32_t getPalette(int32_t count, uint8_t* entries) override;
    bool hasTiles(int32_t, int32_t) override { return false; }
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

    const FrameLayout& layout() const { return _layout; }
    // Bytes of one whole row in the frame's data model.
    int64_t rowBytes() const;

protected:
    explicit CodecReadFrame(int32_t index) : _index(index) {}

    void setLayout(const FrameLayout& layout) { _layout = layout; }
    // ENTRIES red, green, blue triples (at most 256 are kept).
    void setPalette(const uint8_t* rgb, int32_t entries);
    // The frame's own properties, which it hands out as copies.
    FormatCodecPropertySetIterator& properties() { return _properties; }
    // Gives each external correlation of CORRELATIONS the frame's size (and
    // PIXEL_SIZE in UNITS_CODE units when given), has it read its side file,
    // and keeps a copy of the valid ones.
    void addSideFileCorrelations(const FormatCodecPropertySetIterator* correlations,
                                 const Vector2d* pixelSize = nullptr, int32_t unitsCode = 0);

private:
    int32_t _index;
    FrameLayout _layout;
    std::vector<uint8_t> _palette;
    FormatCodecPropertySetIterator _properties;
};

// ReadFailureInterface's answer for FAILURE (none when empty).
bool tellReadFailure(const std::string& failure, StringBuffer& reason);

// The row mechanics shared by the plain and the sub-region iterators: a
// region of the frame (the whole of it unless set), start, one row decoded
// at a time into an owned buffer, getRow copying it out, next moving on.
// A codec supplies readRow, which decodes a whole frame row; rows come in
// increasing order from the region's first, so a codec that cannot seek
// decodes (and drops) the rows before it. Bytes a codec leaves unwritten
// read as zero.
//
// A row the codec cannot read (its data ends early or is damaged) is
// delivered as the codec's rules make it, and the codec tells why through
// failRead; the first reason is kept and getReadFailure answers it. Where
// the file ends before a row, the codec ends the rows there (endRowsHere).
// A frame the codec will not read at all (beyond its limits) has no rows:
// its iterator is refused and never asks the codec for one. Neither is a
// frame whose rows hold more than kLargestRowBytes. A refused iterator has
// no rows and rows of no bytes.
template <class Interface>
class CodecRowIteratorBase : public Interface, public ReadFailureInterface {
public:
    // Bytes of one delivered row of the region: 0 without rows. A region is
    // never wider than its frame, so its rows fit when the frame's do.
    int32_t getRowBytes() override {
        return _refused || columns() < 1 ? 0 : static_cast<int32_t>(bytesOf(columns()));
    }
    // Copies the current row (at most the buffer's size); nothing before
    // start or after the last row.
    void getRow(DataBuffer& row) override;
    bool next() override;
    int32_t getNumRows() override { return _refused ? 0 : _endRow - _startRow + 1; }
    int32_t getNumColumns() override { return columns(); }
    void start() override;
    void finish() override;
    bool getReadFailure(StringBuffer& reason) override;

protected:
    // BITS is the storage of one pixel: 1, 8, 16, 32 or 64.
    CodecRowIteratorBase(int32_t rows, int32_t columns, int32_t bits);

    virtual void beginRows() {}
    // Decodes frame row ROW (all frameColumns() of it) into OUT.
    virtual void readRow(int32_t row, uint8_t* out) = 0;
    // A codec that can decode COUNT columns of a row from column FIRST on
    // answers true, and rows of a region narrower than the frame come from
    // readColumns into OUT (a region row, zeroed); others decode the whole
    // row and the region's columns are copied out of it.
    virtual bool readsColumns() const { return false; }
    virtual void readColumns(int32_t row, int32_t first, int32_t count, uint8_t* out) {
        (void)row, (void)first, (void)count, (void)out;
    }
    virtual void endRows() {}

    int32_t frameRows() const { return _rows; }
    int32_t frameColumns() const { return _columns; }
    int32_t columns() const { return _endColumn - _startColumn + 1; }
    // Why rows delivered are not the file's; the first reason stays.
    void failRead(const std::string& reason);
    // The same for row ROW of the frame: "BEFORE row R of N AFTER" (built
    // only while no reason is kept).
    void failRowRead(const std::string& before, int32_t row, const char* after = "");
    // A file that ends before the pixels of ROW: "FORMAT file ends before
    // the pixels of row R of N", and the rows end there (endRowsHere).
    void failShortRow(const char* format, int32_t row);
    // The file holds nothing from the row being decoded on (it ends
    // before them): that row is delivered as decoded, and next answers
    // false from here, so that a file declaring far more rows than it holds
    // costs the rows it holds. The codec tells why first (failRead).
    void endRowsHere() { _endedEarly = true; }
    // The frame rows after the one being decoded, through ROW, are the same
    // as it (a run of rows the file lacks, all delivered alike): next moves
    // through them without decoding them again.
    void repeatRowThrough(int32_t row) { _repeatThrough = row; }
    // No rows at all, for REASON.
    void refuseRows(const std::string& reason);
    // For the codecs that hold or decode a whole frame, or whose work grows
    // with a size they cannot check against their data: a frame beyond the
    // pixel limit, or whose rows are longer than kLargestRowBytes, is
    // refused, naming FORMAT, its size and the limit. Answers whether the
    // frame is within both.
    bool limitFrame(const char* format);
    int32_t _startRow = 0;
    int32_t _startColumn = 0;
    int32_t _endRow;
    int32_t _endColumn;

private:
    void decode(int32_t row);
    // Bytes of COLUMNS pixels, counted in 64 bits.
    int64_t bytesOf(int64_t columns) const { return (int64_t{_bits} * columns + 7) / 8; }

    int32_t _rows;
    int32_t _columns;
    int32_t _bits;
    bool _refused = false;
    std::string _failure;
    int32_t _current = 0;
    bool _started = false;
    bool _wholeRows = true;
    bool _endedEarly = false;
    int32_t _repeatThrough = -1;
    DataBuffer _row;
    DataBuffer _frameRow;
};

// Rows of the whole frame, top to bottom.
class CodecRowIterator : public CodecRowIteratorBase<RowIteratorInterface> {
protected:
    using CodecRowIteratorBase<RowIteratorInterface>::CodecRowIteratorBase;
};

// Rows of any rectangle of the frame; coordinates are clamped into it, and
// a region whose end lies before its start has no rows (its end row) or
// rows of no bytes, after the first of which next answers false (its end
// column).
class CodecSubRegionRowIterator : public CodecRowIteratorBase<SubRegionRowIteratorInterface> {
public:
    void resetRegion() override;
    void setRegionStart(int32_t row, int32_t column) override;
    void getRegionStart(int32_t& row, int32_t& column) override;
    void setRegionEnd(int32_t row, int32_t column) override;
    void getRegionEnd(int32_t& row, int32_t& column) override;

protected:
    using CodecRowIteratorBase<SubRegionRowIteratorInterface>::CodecRowIteratorBase;

private:
    void clamp(int32_t& row, int32_t& column) const;
};

class CodecWriteFile;

// A write frame: what the core sets, in its order (size, storage bits,
// bits per pixel, kind, palette), and the correlations to write beside the
// image. Codec frames check and refuse settings in their own overrides.
class CodecWriteFrame : public WriteImageFileFrameInterface {
public:
    void setSize(int32_t height, int32_t width) override;
    void setDataModelKind(int32_t kind) override { _kind = kind; }
    void setStorageBits(int32_t bits) override { _storageBits = bits; }
    void setBitsPerPixel(int32_t bits) override { _bitsPerPixel = bits; }
    // Kept for 1 to 256 entries, ignored otherwise.
    void setPaletteSize(int32_t entries) override;
    // Palette-size triples (red, green, blue).
    void setPalette(const uint8_t* entries) override;
    // The frame's correlations (valid or not).
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    // 7: a copy of the first correlation.
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    // Takes a copy of a valid correlation; refuses anything else.
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override {}
    bool requiredPropertiesSet() override { return true; }

    // Whether the settings make an image the codec can write.
    virtual bool isConsistent() const { return _height >= 1 && _width >= 1; }

    int32_t height() const { return _height; }
    int32_t width() const { return _width; }
    int32_t kind() const { return _kind; }
    int32_t storageBits() const { return _storageBits; }
    int32_t bitsPerPixel() const { return _bitsPerPixel; }
    int32_t paletteSize() const { return _paletteSize; }
    const uint8_t* palette() const { return _palette; }
    const CodecWriteFile* writer() const { return _writer; }
    FormatCodecPropertySetIterator& correlations() { return *_correlations; }

    // Gives every valid external correlation the image's size and BITS and
    // has it write its side file.
    void writeSideFiles(int32_t bits);
    // The same for the correlations of SET.
    void writeSideFiles(FormatCodecPropertySetIterator& set, int32_t bits);

protected:
    // Takes over CORRELATIONS (may be null).
    CodecWriteFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    int32_t _height = 0;
    int32_t _width = 0;
    int32_t _kind = 0;
    int32_t _storageBits = 0;
    int32_t _bitsPerPixel = 0;
    int32_t _paletteSize = 0;
    uint8_t _palette[3 * 256] = {};

private:
    const CodecWriteFile* _writer;
    std::unique_ptr<FormatCodecPropertySetIterator> _correlations;
};

// A writer: a new output file (never an existing one) or a caller's stream,
// and the frames written to it. writeFrame checks, in this order: a frame
// and rows at all (code 0), a frame of this writer's class (code 0), the
// codec's own checks (checkFrame), and for single-image writers a frame
// already written (code 5); then writeImage writes. A file created by open
// but never written is removed when the writer goes. A row iterator whose
// next answers false before the last row stops the write: writeImage
// answers through stopWriting, and writeFrame removes the file (the frames
// written before it included) and answers 0.
class CodecWriteFile : public WriteImageFileInterface {
public:
    ~CodecWriteFile() override;

    WriteImageFileFrameInterface* createFrame() override;
    ImageFormatCodec* getFormatCodec() override { return _codec; }
    // Creates the file; false for a kind other than 0, an empty path, or a
    // path where anything exists already.
    bool open(const FileSpecifier& file) override;
    FileSpecifier& getFileSpecifier() override { return _file; }
    int32_t queryWriterFlag() override { return 1; }
    FileSpecifier& copyFileSpecifier(FileSpecifier& out) override;
    int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) override;

    int32_t framesWritten() const { return _framesWritten; }

    // writeFrame's answer to a write its row iterator stopped.
    static constexpr int32_t kWriteStopped = 0;
    // Moves ROWS past row ROW of COUNT; false when the iterator asks to stop
    // before the last row (after the last one its answer does not matter).
    static bool moveOn(RowIteratorInterface& rows, int32_t row, int32_t count) {
        return rows.next() || row + 1 >= count;
    }

protected:
    // SINGLE_FRAME is the error of a second frame, null for writers of
    // several frames.
    CodecWriteFile(ImageFormatCodec* codec, const CodecError* singleFrame);
    // Writes to STREAM, which stays the caller's.
    CodecWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream, const CodecError* singleFrame);

    // A new frame of the codec's class; called only with an output.
    virtual CodecWriteFrame* makeFrame() = 0;
    virtual bool isOwnFrame(const CodecWriteFrame& frame) const = 0;
    // The usual sequence: required properties (code 1), positive row and
    // column counts (code 2), counts equal to the frame's size (code 3), a
    // consistent frame (code 4). A codec overrides it to change it.
    virtual void checkFrame(CodecWriteFrame& frame, RowIteratorInterface& rows);
    // Writes the image; the answer is writeFrame's.
    virtual int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) = 0;

    // A new set of the correlations to write beside the output file, for a
    // new frame to take over; null when writing to a stream.
    CorrelationPropertySetIterator* newSideFileCorrelations();
    bool hasOutput() const { return _output.isOpen() || _stream != nullptr; }
    CodecFile& output() { return _output; }
    DataStreamInterface* stream() const { return _stream; }

    static void requireProperties(CodecWriteFrame& frame);
    static void requireRowDimensions(RowIteratorInterface& rows);
    static void requireMatchingSize(const CodecWriteFrame& frame, RowIteratorInterface& rows);
    static void requireConsistent(const CodecWriteFrame& frame);

    // Ends a write its row iterator stopped: finishes ROWS and answers
    // kWriteStopped, which writeImage returns; writeFrame then discards the
    // output.
    int32_t stopWriting(RowIteratorInterface& rows);
    // Closes the file this writer created and removes it; a stream is left
    // as it is. A codec holding the file through a library releases it
    // first.
    virtual void discardOutput();

private:
    ImageFormatCodec* _codec;
    const CodecError* _singleFrame;
    FileSpecifier _file;
    CodecFile _output;
    DataStreamInterface* _stream = nullptr;
    int32_t _framesWritten = 0;
    bool _stopped = false;
};

// The class test of a writer whose frames are of class FRAME.
template <class Frame>
class CodecWriteFileOf : public CodecWriteFile {
protected:
    using CodecWriteFile::CodecWriteFile;
    bool isOwnFrame(const CodecWriteFrame& frame) const override {
        return dynamic_cast<const Frame*>(&frame) != nullptr;
    }
};

// A writer of one image that refuses without raising: no frame or one of
// another class, no row iterator, no output, or an image already written
// make writeFrame write nothing and answer 0, which is also its answer
// after writing.
template <class Frame>
class QuietCodecWriteFileOf : public CodecWriteFileOf<Frame> {
public:
    int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) override {
        if (dynamic_cast<Frame*>(frame) == nullptr || rows == nullptr || !this->hasOutput() ||
            this->framesWritten() > 0)
            return 0;
        return CodecWriteFile::writeFrame(frame, rows);
    }

protected:
    using CodecWriteFileOf<Frame>::CodecWriteFileOf;
};

}  // namespace Imra
