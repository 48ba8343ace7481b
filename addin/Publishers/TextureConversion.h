#pragma once

// Re-encoding of texture images as JPEG: the file is read through the
// imaging library with all twelve format codecs registered, its chosen
// frame encoded in memory by the JFIF codec and written under a new name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imra/codecs/DataStreamInterface.h"

// A growable in-memory byte sink for the JFIF codec. Each growth takes at
// least the step, which doubles every time.
class WriteBufferedStream : public Imra::DataStreamInterface {
public:
    static constexpr int32_t kInitialStep = 1024;

    explicit WriteBufferedStream(int32_t step = kInitialStep) : step_(step) {}
    WriteBufferedStream(const WriteBufferedStream&) = delete;
    WriteBufferedStream& operator=(const WriteBufferedStream&) = delete;

    void read(int32_t length, void* buffer, int32_t& count) override;
    // False only when the bytes would take the stream past 2 GiB or memory
    // runs out; nothing is written then.
    bool write(int32_t length, const void* bytes) override;
    bool open(int32_t) override { return true; }
    bool rewind() override;
    void close() override {}

    const uint8_t* data() const { return data_.get(); }
    int32_t size() const { return size_; }
    int32_t capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    int32_t step_;
};

// Converts the texture file PATH (UTF-8) to JPEG in FOLDER (ending in '/').
// The new file's name is the source's file name up to a '.' exactly four
// characters before its end (the whole name when there is none), ten
// random letters or digits and ".jpg"; it is created exclusively (a taken
// name draws anew) and readable by the user only. On success PATH names the
// new file and CONVERTED is true; otherwise both are left as they were
// (CONVERTED false) and REASON, when given, tells the user why.
// A frame whose pixels cannot be brought to 24-bit RGB (16-bit samples, for
// one) is refused rather than encoded as something it is not.
void ConvertTextureToJpeg(std::string& path, bool& converted, const std::string& folder,
                          std::string* reason = nullptr);

// The frame a conversion reads, given the association type of each frame
// (-1: none) through TYPE_OF, which answers false when the frame cannot be
// selected: the first frame that is neither a reduced-resolution version
// (0) nor a transparency mask (2); without one, the first frame passed
// over; 0 when none was.
int ChooseTextureFrame(int32_t frames, const std::function<bool(int32_t frame, int32_t& type)>& typeOf);

// Ten characters drawn from the letters and digits with the random source.
std::string RandomTextureSuffix();
