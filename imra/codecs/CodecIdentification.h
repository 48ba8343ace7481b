#pragma once

#include <cstdint>
#include <string>

namespace Imra {

class CodecFile;
class DataModel;

// The identification test of each codec, given its file open for reading.
// Each answers kIdentifyReadable (0), kIdentifyUnsupported (1),
// kIdentifyNotThisFormat (2) or, for BMP, kIdentifyTruncated (3), judges no
// byte it did not read, and never throws. With answer 1 a test may set
// REASON (unless null) to what it does not read, with answer 3 to what is
// missing, with answer 2 to where a file that begins as one of its format
// ends too early; a text naming the format.
int32_t identifyBmpFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyCalsFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyFlicFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyGifFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyIg4File(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyJfifFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyPcxFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyPictFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyPngFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
int32_t identifyRlcFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
// OPTION is the codec's LZW mode: 0 makes LZW-compressed directories
// unreadable.
int32_t identifyTiffFile(CodecFile& file, int32_t option, std::string* reason = nullptr);

// Targa files carry no leading signature: a file is taken for Targa when
// its last 26 bytes are the version 2 footer, or when its 18-byte header is
// plausible. Leaves the file positioned at 0.
int32_t identifyTargaFile(CodecFile& file, std::string* reason = nullptr);
int32_t identifyTargaFile(CodecFile& file, int32_t option, std::string* reason = nullptr);
// Whether the Targa writer can write an image of the colour model (1 true
// colour, 2 colour-mapped, 3 gray), storage bits and size.
bool canEncodeTarga(int32_t colorModel, int32_t bits, int32_t width, int32_t height);

// The 344-byte trailer of IG4 files, which RLC files may carry too.
constexpr int64_t kIg4TrailerBytes = 344;
constexpr uint8_t kIg4TrailerSignature[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};

}  // namespace Imra
