#pragma once

#include <cstdint>
#include <string>

#include "imra/FileName.h"
#include "imra/PixelValue.h"
#include "imra/StringBuffer.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

class CodecFile;
class CorrelationFileLocatorInterface;
class ImageFormatCodec;

// A correlation kept in a side file next to the image. Made for reading it
// looks for its side file at once and starts valid when the file exists and
// can be read; readSideFile (once, after setImageSize) clears the flag and
// sets it again only when the file gave a correlation. Made for writing it
// starts invalid and becomes valid when a value is set; writeSideFile
// (after setImageSize and setBitsPerPixel) writes it into the output folder,
// the image's folder unless changed. Reading never throws; writing throws
// FileIOException code 5 (by pointer).
class FormatCodecExternalCorrelation : public FormatCodecCorrelation {
public:
    static constexpr int32_t kIOErrorCode = 5;

    void setOrigin(double x, double y, double z) override;
    void setScale(const Vector2d& scale) override;
    void setRotation(double radians) override;
    void setPixelSize(const Vector2d& size) override;
    void setUnitsCode(int32_t code) override;

    virtual void getSideFile(FileSpecifier& file) const;
    virtual void getSideFileName(StringBuffer& name) const;
    virtual void setImagePath(const StringBuffer& path);
    // Where writeSideFile writes; empty means beside the image.
    virtual void setOutputFolder(const FileSpecifier& folder);
    virtual void readSideFile() = 0;
    virtual void writeSideFile() = 0;
    virtual void setMode(int32_t mode);
    virtual void setImageSize(int32_t height, int32_t width);
    virtual void setBitsPerPixel(int32_t bits);

    int32_t getMode() const { return _mode; }

protected:
    // The texts of NAME_ID and the next id become the name and description.
    FormatCodecExternalCorrelation(int32_t nameId, bool setsMarkValid, ImageFormatCodec* codec,
                                   const FileSpecifier& image, CorrelationFileLocatorInterface* locator);
    FormatCodecExternalCorrelation(const FormatCodecExternalCorrelation& other) = default;

    void loadTexts();
    // Reading: the side file found for the image (a kind-0 specifier) by
    // trying EXTENSION as derived and in all upper and all lower case, or by
    // asking the locator. Answers whether a readable file was found; the
    // side file is then that file, else the first name tried.
    bool findSideFile(const std::string& extension, bool askLocator);
    void useSideFile(const std::string& path);
    // The path writeSideFile uses: the output folder with FILE_NAME when a
    // folder is set, else the side file as named at construction.
    std::string outputPath(const std::string& fileName) const;
    [[noreturn]] static void raise(const char* message);

    int32_t _nameId;
    bool _setsMarkValid;
    FileSpecifier _sideFile;
    StringBuffer _sideFileName;
    FileSpecifier _outputFolder;
    StringBuffer _imagePath;
    int32_t _mode = 0;
    int32_t _height = 0;
    int32_t _width = 0;
    int32_t _bitsPerPixel = 0;
    ImageFormatCodec* _codec = nullptr;
    FileSpecifier _image;
    CorrelationFileLocatorInterface* _locator = nullptr;
};

// The binary ".res" side file: layout 1 (a directory of entries whose
// placement record is stored scrambled) or layout 2 (a small tag directory
// of doubles and a background colour).
class FormatCodecResourceCorrelation : public FormatCodecExternalCorrelation {
public:
    // Reading: mode 4, which lets a record's quarter turns count.
    FormatCodecResourceCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                   CorrelationFileLocatorInterface* locator);
    // Writing, next to IMAGE.
    explicit FormatCodecResourceCorrelation(const FileSpecifier& image);
    FormatCodecPropertyInterface* clone() const override;

    void readSideFile() override;
    void writeSideFile() override;

    // Answers the valid flag.
    virtual bool getBackgroundValue(PixelValue& value) const;
    // Taken for bitonal images, or for images of 8 or more bits when the
    // value is an RGBA colour (type 8); false otherwise.
    virtual bool setBackgroundValue(const PixelValue& value);

    // The 208-byte placement record as stored, and back; and its byte order
    // reversed field by field.
    static constexpr size_t kRecordBytes = 208;
    static void scrambleRecord(const uint8_t* plain, uint8_t* stored);
    static void unscrambleRecord(const uint8_t* stored, uint8_t* plain);
    static void swapRecordByteOrder(uint8_t* record);

private:
    bool readLayout1(CodecFile& file, const uint8_t* header);
    bool readLayout2(CodecFile& file, const uint8_t* header);
    void takeRecord(const uint8_t* record);

    PixelValue _background;
};

// A world file: six numbers A, D, B, E, C, F of the affine map from pixel
// centres (column c, row r from the upper-left pixel) to map coordinates,
// x = A c + B r + C, y = D c + E r + F.
class FormatCodecWorldCorrelation : public FormatCodecExternalCorrelation {
public:
    FormatCodecWorldCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                CorrelationFileLocatorInterface* locator);
    explicit FormatCodecWorldCorrelation(const FileSpecifier& image);
    FormatCodecPropertyInterface* clone() const override;

    void readSideFile() override;
    void writeSideFile() override;

    // The two extensions tried for an image extension (with its dot):
    // ".tif" gives ".tfw" then ".tiw", ".jpeg" gives ".jpew" then ".jpegw".
    static void worldExtensions(const std::string& imageExtension, std::string& first, std::string& second);
};

// A ".tab" file of control points (read only).
class FormatCodecTabCorrelation : public FormatCodecExternalCorrelation {
public:
    static constexpr int32_t kMaximumPoints = 100;
    static constexpr int64_t kMaximumFileSize = 1 << 20;

    FormatCodecTabCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                              CorrelationFileLocatorInterface* locator);
    FormatCodecPropertyInterface* clone() const override;

    void readSideFile() override;
    // Tab files are never written.
    void writeSideFile() override;
};

// The correlations one image can have in side files, gathered for a codec's
// reader (world, resource, tab) or writer (world, resource). The set always
// holds them, valid or not.
class CorrelationPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    static constexpr int32_t kForReading = 0;
    static constexpr int32_t kForWriting = 1;

    CorrelationPropertySetIterator(int32_t mode, ImageFormatCodec* codec, const FileSpecifier& file,
                                   CorrelationFileLocatorInterface* locator);
};

}  // namespace Imra
