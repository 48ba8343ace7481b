#pragma once

// CALS type 1 raster files: a 2048-byte text header of sixteen 128-byte
// records, then the rows coded in Group 4, first bit in the most
// significant bit of each byte, ended by EOFB.
//
//   record  offset  keyword      value
//   0       0       srcdocid:    text
//   1       128     dstdocid:    text
//   2       256     txtfilid:    text
//   3       384     figid:       text
//   4       512     srcgph:      text
//   5       640     doccls:      text
//   6       768     rtype:       1
//   7       896     rorient:     primary, secondary (at least 3 digits each)
//   8       1024    rpelcnt:     pixels a line, lines (at least 6 digits each)
//   9       1152    rdensty:     pixels an inch (at least 4 digits)
//   10      1280    notes:       text
//   11..15  1408    blank
//
// A record is the keyword, one space and the value, padded with spaces.

#include <cstdint>
#include <memory>
#include <string>

#include "imra/codecs/CCITTCoder.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecProperties.h"

namespace Imra {

class CalsHeader {
public:
    static constexpr int32_t kBytes = 2048;
    static constexpr int32_t kRecordBytes = 128;

    // The seven text records: keyword, record and the description text of
    // its property, in the order the properties are listed.
    struct TextRecord {
        const char* keyword;
        int32_t record;
        int32_t descriptionId;
    };
    static constexpr int32_t kTextRecordCount = 7;
    static const TextRecord kTextRecords[kTextRecordCount];
    static constexpr const char* kDensityKeyword = "rdensty:";

    // The header of a new frame: texts "NONE", type 1, orientation 0, 270,
    // size 1 x 1, density 300.
    CalsHeader();

    uint8_t* bytes() { return _bytes; }
    const uint8_t* bytes() const { return _bytes; }

    // The text record of KEYWORD (an index of kTextRecords), or -1.
    static int32_t textRecordIndex(const std::string& keyword);
    // The value of record RECORD: from after its first colon, leading
    // spaces skipped, to its last non-space byte.
    std::string getText(int32_t record) const;
    // Writes the record of text record INDEX; a value past the record's end
    // is cut there.
    void setText(int32_t index, const std::string& value);

    void setOrientation(int32_t primary, int32_t secondary);
    void getOrientation(int32_t& primary, int32_t& secondary) const;
    void setSize(int32_t width, int32_t height);
    void getSize(int32_t& width, int32_t& height) const;
    void setDensity(int32_t density);
    int32_t getDensity() const;
    void setRasterType(int32_t type);

    // The frame orientation code (0..7) of rorient.
    int32_t orientationCode() const;
    // The text records back to "NONE", the density to 300.
    void clearTexts();

private:
    void formatRecord(int32_t record, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The first and second numbers of RECORD: after its colon and after its
    // first comma (0 where there is none).
    void numbers(int32_t record, int32_t& first, int32_t& second) const;

    uint8_t _bytes[kBytes];
};

// A text record as a property; the name is the record's keyword.
class CalsStringProperty : public FormatCodecStringProperty {
public:
    static constexpr int32_t kMaximumLength = 128;

    // The property of text record INDEX (of CalsHeader::kTextRecords) with
    // VALUE; a new one holds "NONE" followed by spaces.
    explicit CalsStringProperty(int32_t index);
    CalsStringProperty(int32_t index, const std::string& value);
    FormatCodecPropertyInterface* clone() const override;

    int32_t recordIndex() const { return _index; }
    std::string valueText() const { return textOf(_value); }

private:
    int32_t _index;
};

// The density in pixels an inch, x and y alike, a whole number.
class CalsDensityProperty : public FormatCodecDensity {
public:
    // Named by its keyword.
    explicit CalsDensityProperty(int32_t density);
    // As asked for by id: named "Density", starting at 200, then DENSITY.
    static CalsDensityProperty* byId(int32_t density);
    FormatCodecPropertyInterface* clone() const override;

    // Only equal whole numbers.
    bool setDensity(double x, double y) override;
    // Only per inch.
    bool setUnit(int32_t unit) override;
    int32_t getDensityCode() const override { return _density; }
    int32_t density() const { return _density; }
    void setFlagA(bool flag) { _flagA = flag; }

private:
    CalsDensityProperty(int32_t density, int32_t nameId);

    int32_t _density;
};

// Whether the writer should size the page for older readers; kept and
// offered, but the size written is the size set.
class CalsCompatabilityProperty : public FormatCodecBooleanProperty {
public:
    explicit CalsCompatabilityProperty(bool value);
    FormatCodecPropertyInterface* clone() const override;

    bool value() const { return _value; }
    void setValue(bool value) { _value = _default = value; }
};

// The properties of a frame: the seven texts and the density of its
// header, then (a write frame) the compatibility flag, then correlations.
class CalsPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    CalsPropertySetIterator(const CalsHeader& header, const CalsCompatabilityProperty* compatibility);
    explicit CalsPropertySetIterator(const FormatCodecPropertySetIterator& other)
        : FormatCodecPropertySetIterator(other) {}

    void addAll(const FormatCodecPropertySetIterator& properties);
};

// A file as a stream: mode 0 closed, 1 reading, 2 writing. Reading goes
// through a small buffer; positions and rewind are those of the file.
class CalsStreamIo : public DataStreamInterface {
public:
    CalsStreamIo() = default;
    // Opens FILE for reading (mode 1 when that worked).
    explicit CalsStreamIo(const FileSpecifier& file);

    // When closed: opens FILE for reading, or creates it for writing (an
    // existing file is never replaced), then takes the mode.
    bool openFile(const FileSpecifier& file, bool forWriting);
    // COUNT is -1 outside mode 1 or on a failed read, 0 at the end.
    void read(int32_t length, void* buffer, int32_t& count) override;
    bool write(int32_t length, const void* bytes) override;
    // False when a mode is set already or no file is open.
    bool open(int32_t mode) override;
    bool rewind() override;
    void close() override;

    int32_t mode() const { return _mode; }
    const std::string& path() const { return _file.path(); }

private:
    static constexpr int32_t kBufferBytes = 4096;

    CodecFile _file;
    int32_t _mode = 0;
    uint8_t _buffer[kBufferBytes];
    int32_t _at = 0;
    int32_t _filled = 0;
};

class CalsReadFile : public CodecReadFile {
public:
    // Takes over CORRELATIONS (may be null). A file that cannot be opened
    // has no frames.
    CalsReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Reads the caller's STREAM, which it never deletes.
    CalsReadFile(ImageFormatCodec* codec, DataStreamInterface* stream);

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;

private:
    std::unique_ptr<CalsStreamIo> _file;
    DataStreamInterface* _input;
};

class CalsReadFileFrame : public CodecReadFrame {
public:
    // Reads the header from the start of INPUT; CORRELATIONS may be null.
    CalsReadFileFrame(DataStreamInterface* input, const FormatCodecPropertySetIterator* correlations);

    // None for a size of 0 or less or over the codecs' pixel limit.
    RowIteratorInterface* createRowIterator() override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    // 3: the density; 7: the first correlation; none otherwise.
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

    const CalsHeader& header() const { return _header; }

private:
    DataStreamInterface* _input;
    CalsHeader _header;
};

// Rows decoded one at a time from the body after the header. Each start
// reads the body from its beginning again when the stream can rewind.
// Frames beyond the pixel limit are refused; a body that ends early or does
// not decode is a read failure (its rows are delivered as the decoder left
// them, white past the break).
class CalsRowIterator : public CodecRowIterator {
public:
    CalsRowIterator(DataStreamInterface* input, int32_t height, int32_t width);

protected:
    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;
    void endRows() override;

private:
    DataStreamInterface* _input;
    std::unique_ptr<CCITTDecoder> _decoder;
    // The body ended or broke off: the remaining rows are white.
    bool _ended = false;
};

class CalsWriteFile;

class CalsWriteFileFrame : public CodecWriteFrame {
public:
    CalsWriteFileFrame(const CalsWriteFile* writer, CorrelationPropertySetIterator* correlations);

    void setSize(int32_t height, int32_t width) override;
    // Bitonal only.
    void setDataModelKind(int32_t kind) override;
    // One bit only.
    void setStorageBits(int32_t bits) override;
    void setBitsPerPixel(int32_t bits) override;
    void setPaletteSize(int32_t) override {}
    void setPalette(const uint8_t*) override {}
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override { _header.clearTexts(); }

    const CalsHeader& header() const { return _header; }
    bool compatibility() const { return _compatibility; }

private:
    CalsHeader _header;
    bool _compatibility = false;
};

// Writes one frame to a new file or to a caller's stream. A failed write
// raises an error and removes the partial file.
class CalsWriteFile : public CodecWriteFileOf<CalsWriteFileFrame> {
public:
    explicit CalsWriteFile(ImageFormatCodec* codec);
    CalsWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream);

protected:
    CodecWriteFrame* makeFrame() override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;

private:
    // Writes COUNT bytes to the output; false when they did not all go.
    bool put(const uint8_t* bytes, int32_t count);
    [[noreturn]] void writeFailed();
};

}  // namespace Imra
