#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecProperties.h"

namespace Imra {

class DataStreamInterface;
struct JfifDecoder;

// JPEG files and streams, coded by libjpeg. Every library error leaves the
// operation as FormatCodecException "Corrupt image file" (code 8), but for
// an image beyond JPEG's 65500 pixels a side, which says so under the same
// code; library warnings go to the codecs' diagnostic sink.

// Name and description ids of the codec's properties.
namespace JfifTexts {
constexpr int32_t kDensityName = 7104;
constexpr int32_t kCommentName = 7106;
constexpr int32_t kProgressiveName = 7108;
constexpr int32_t kQualityName = 7110;
}  // namespace JfifTexts

// Second base of the codec's own properties (comment and progressive).
class JfifProperty {
public:
    virtual ~JfifProperty() = default;
    virtual int32_t isJfifProperty() const { return 1; }
};

// Pixels per unit; values are kept as their low 16 bits.
class JfifDensity : public FormatCodecDensity {
public:
    JfifDensity();
    FormatCodecPropertyInterface* clone() const override { return new JfifDensity(*this); }
    // Each value truncated toward zero, then its low 16 bits.
    bool setDensity(double x, double y) override;
    int32_t getDensityCode() const override { return 0; }
};

// The quality (0..100) of written files.
class JfifCompression : public FormatCodecIntProperty {
public:
    JfifCompression();
    FormatCodecPropertyInterface* clone() const override { return new JfifCompression(*this); }
};

// One comment marker.
class JfifComment : public FormatCodecStringProperty, public JfifProperty {
public:
    static constexpr int32_t kReadMaximum = 65500;
    static constexpr int32_t kWriteMaximum = 65530;

    explicit JfifComment(int32_t maximumLength);
    FormatCodecPropertyInterface* clone() const override { return new JfifComment(*this); }
};

// Write a progressive file.
class JfifProgressiveOutput : public FormatCodecBooleanProperty, public JfifProperty {
public:
    explicit JfifProgressiveOutput(bool value = false);
    FormatCodecPropertyInterface* clone() const override { return new JfifProgressiveOutput(*this); }
};

class JfifPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

class JfifReadFile : public CodecReadFile {
public:
    JfifReadFile(ImageFormatCodec* codec, const FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    JfifReadFile(ImageFormatCodec* codec, DataStreamInterface* stream);

protected:
    ReadImageFileFrameInterface* makeFrame(int32_t index) override;
};

class JfifReadFileFrame : public CodecReadFrame {
public:
    // Over a file (PATH; the file may fail to open) or over STREAM.
    JfifReadFileFrame(const std::string& path, const FormatCodecPropertySetIterator* correlations);
    explicit JfifReadFileFrame(DataStreamInterface* stream);
    ~JfifReadFileFrame() override;

    // Null when the file did not open.
    RowIteratorInterface* createRowIterator() override;
    // Density by id 3, the first valid correlation by id 7.
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

    bool isDescribed() const { return _described; }

private:
    std::unique_ptr<JfifDecoder> newDecoder();
    void describe(const FormatCodecPropertySetIterator* correlations);

    FILE* _file = nullptr;
    DataStreamInterface* _stream = nullptr;
    std::unique_ptr<JfifDecoder> _decoder;
    bool _described = false;
};

// Rows of a JPEG image: RGB as R, G, B, 255 (CMYK and YCCK files converted
// to RGB), gray as one byte per pixel. Decodes up to four scanlines at a
// time. Data that ends early or whose coded pixels are damaged is read as
// libjpeg makes it, and the iterator tells why its rows are not the file's.
class JfifRowIterator : public CodecRowIterator {
public:
    static constexpr int32_t kGroupRows = 4;

    explicit JfifRowIterator(std::unique_ptr<JfifDecoder> decoder);
    ~JfifRowIterator() override;

protected:
    void beginRows() override;
    void readRow(int32_t row, uint8_t* out) override;
    void endRows() override;

private:
    void decodeGroup();

    std::unique_ptr<JfifDecoder> _decoder;
    int32_t _outputRowBytes = 0;
    int32_t _sampleStride = 0;
    int32_t _groupIndex = 0;
    int32_t _groupSize = 0;
    DataBuffer _group;
};

class JfifWriteFileFrame : public CodecWriteFrame {
public:
    // libjpeg colour spaces the frame takes.
    static constexpr int32_t kUnset = 0;
    static constexpr int32_t kGray = 1;
    static constexpr int32_t kRgb = 2;

    JfifWriteFileFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations);

    void setDataModelKind(int32_t kind) override;
    void setStorageBits(int32_t bits) override;
    void setBitsPerPixel(int32_t bits) override;
    void setPaletteSize(int32_t entries) override;
    void setPalette(const uint8_t* entries) override;
    FormatCodecPropertySetIterator* createPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;
    bool setProperty(FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    int32_t colorSpace() const { return _colorSpace; }
    const JfifPropertySetIterator& ownProperties() const { return *_own; }

private:
    int32_t _colorSpace = kUnset;
    std::unique_ptr<JfifPropertySetIterator> _own;
};

class JfifWriteFile : public QuietCodecWriteFileOf<JfifWriteFileFrame> {
public:
    explicit JfifWriteFile(ImageFormatCodec* codec);
    JfifWriteFile(ImageFormatCodec* codec, DataStreamInterface* stream);

protected:
    CodecWriteFrame* makeFrame() override;
    // Only the frame's required settings are checked: a row iterator of
    // another height is read as far as the frame's height, and one that
    // runs short fails as a corrupt image.
    void checkFrame(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override;
};

}  // namespace Imra
