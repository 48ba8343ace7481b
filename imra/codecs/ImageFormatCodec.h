#pragma once

#include <cstdint>

#include "imra/FileName.h"
#include "imra/StringBuffer.h"

namespace Imra {

class CorrelationFileLocatorInterface;
class DataModel;
class DataStreamInterface;
class ReadImageFileInterface;
class WriteImageFileInterface;

// Answers of ImageFormatCodec::identify (and of the session's codec choice).
constexpr int32_t kIdentifyReadable = 0;       // in this format and readable
constexpr int32_t kIdentifyUnsupported = 1;    // in this format, a variant the codec cannot read
constexpr int32_t kIdentifyNotThisFormat = 2;  // not this format, or opening or reading failed
constexpr int32_t kIdentifyTruncated = 3;      // shorter than its header says; still opened

// Bits of ImageFormatCodec::getCapabilities.
constexpr int32_t kCodecReadsFiles = 1;
constexpr int32_t kCodecWritesFiles = 16;

// The feature of ImageFormatCodec::supportsFeature that says the codec reads
// from and writes to byte streams through ImageFormatCodecStreamingInterface.
constexpr int32_t kStreamingFeature = 6;

// The codec interface version the library accepts: codecs whose major
// number differs are not registered.
constexpr int32_t kCodecApiMajor = 3;

// The interface version a codec was written against.
class FormatCodecApiVersionInterface {
public:
    virtual ~FormatCodecApiVersionInterface() = default;
    virtual int32_t getApiMajor() = 0;
    virtual int32_t getApiMinor() = 0;
};

// One raster file format. Codecs hold no state: the application creates
// them, registers them with the imaging session and keeps ownership. Every
// reader or writer a codec hands out is new and owned by the caller.
class ImageFormatCodec {
public:
    virtual ~ImageFormatCodec() = default;

    // The codec's own version; answers the build number.
    virtual int32_t getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) = 0;
    virtual void getApiVersion(int32_t& major, int32_t& minor) = 0;
    // kCodecReadsFiles and kCodecWritesFiles.
    virtual int32_t getCapabilities() = 0;
    virtual bool canCreateFile(const FileSpecifier& file) = 0;
    // 1 moves the codec's identification into the session's second pass.
    virtual int32_t isSecondaryIdentify() = 0;
    virtual int32_t queryFlagOne() = 0;
    virtual int32_t queryFlagTwo() = 0;
    virtual bool supportsFeature(int32_t feature) = 0;
    // Whether frames know the property with that standard id, or for id 0
    // the codec-specific property with that name (NAME may be null).
    virtual bool supportsProperty(int32_t id, const StringBuffer* name) = 0;
    virtual int32_t getFileTypeCount() = 0;
    virtual bool getFileTypeText(int32_t index, StringBuffer& text) = 0;
    virtual bool getName(StringBuffer& text) = 0;
    virtual bool getDescription(StringBuffer& text) = 0;
    virtual bool getNoticeText(StringBuffer& text) = 0;
    // One of the kIdentify answers; LOCATOR may be null. Never throws.
    virtual int32_t identify(const FileSpecifier& file, CorrelationFileLocatorInterface* locator) = 0;
    virtual bool canEncode(const DataModel& model, int32_t width, int32_t height) = 0;
    virtual ReadImageFileInterface* openReadFile(const FileSpecifier& file,
                                                 CorrelationFileLocatorInterface* locator) = 0;
    virtual ReadImageFileInterface* openReadFile(const FileSpecifier& file) = 0;
    // A new writer not yet opened; null for a codec that cannot write.
    virtual WriteImageFileInterface* openWriteFile() = 0;
    // A second, independent reader of the file OTHER reads.
    virtual ReadImageFileInterface* openReadFile(ReadImageFileInterface& other) = 0;
};

// Second base of the codecs that say why they refuse a file.
class ImageFormatCodecRefusalInterface {
public:
    virtual ~ImageFormatCodecRefusalInterface() = default;
    // ImageFormatCodec::identify's answer. When it is kIdentifyUnsupported
    // and the codec knows what it does not read, kIdentifyTruncated and it
    // knows what is missing, or kIdentifyNotThisFormat for a file that
    // begins as one of its format but ends too early to be judged, REASON
    // receives that as a text naming the format ("BMP run-length
    // compression is not read", "TIFF file of 72 bytes ends before its
    // directory at byte 80"); otherwise REASON is left empty.
    virtual int32_t identifyWithReason(const FileSpecifier& file, CorrelationFileLocatorInterface* locator,
                                       StringBuffer& reason) = 0;
};

// Second base of the codecs that read and write byte streams
// (kStreamingFeature). The stream stays the caller's.
class ImageFormatCodecStreamingInterface {
public:
    virtual ~ImageFormatCodecStreamingInterface() = default;
    virtual ReadImageFileInterface* openReadStream(DataStreamInterface* stream) = 0;
    virtual WriteImageFileInterface* openWriteStream(DataStreamInterface* stream) = 0;
};

}  // namespace Imra
