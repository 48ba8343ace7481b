#pragma once

#include <cstdint>

namespace Imra {

// The errors a codec raises while writing frames or decoding pixels, each a
// code and its message. Raised as new FormatCodecException (by pointer);
// the catcher deletes it.
struct CodecError {
    int32_t code;
    const char* message;
};

namespace CodecErrors {
// No frame or row iterator, or a frame another writer's class made.
constexpr CodecError kNullParameter{0, "NULL parameter"};
constexpr CodecError kInvalidFrameAttributes{0, "Invalid Frame Attributes"};
constexpr CodecError kRequiredPropertiesNotSet{1, "Required Properties Not Set"};
constexpr CodecError kInvalidRowIteratorDimensions{2, "Invalid RowIterator dimensions"};
constexpr CodecError kRowIteratorMismatch{3, "RowIterator-Set Parameters mismatch"};
constexpr CodecError kParametersMismatch{4, "Parameters Set mismatch"};
// A second frame for a writer of single-image files.
constexpr CodecError kTargaSingleFrame{5, "Targa does not support multiple frames"};
constexpr CodecError kPcxSingleFrame{5, "PCX does not support multiple frames"};
constexpr CodecError kCalsSingleFrame{5, "Cals does not support multiple frames"};
constexpr CodecError kBmpSingleFrame{5, "BMP does not support multiple frames"};
// Frame setters given a model, value or bit count the codec cannot write.
constexpr CodecError kInvalidColorModel{6, "Invalid Color Model"};
constexpr CodecError kInvalidParameter{6, "Invalid parameter"};
constexpr CodecError kInvalidBitsPerPixelSetting{6, "Invalid Bits Per Pixel"};
constexpr CodecError kInvalidBitsPerPixel{7, "Invalid Bits Per Pixel"};
constexpr CodecError kInvalidBitsUsed{7, "Invalid bits used per pixel"};
constexpr CodecError kCorruptImageFile{8, "Corrupt image file"};
// The PCX frame's size setter.
constexpr CodecError kInvalidSize{9, "Invalid Bits Per Pixel"};
}  // namespace CodecErrors

[[noreturn]] void raiseCodecError(const CodecError& error);

}  // namespace Imra
