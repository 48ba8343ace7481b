#pragma once

// Helpers of the codec tests: file specifiers, a captured diagnostic sink,
// a lowered pixel limit, running one identification, and small files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/ImraTestSupport.h"

namespace codectest {

using imratest::fileSpec;

// Collects what the codecs report while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture() {
        Imra::setCodecDiagnosticSink([this](const std::string& message) { messages.push_back(message); });
    }
    ~DiagnosticCapture() { Imra::setCodecDiagnosticSink(nullptr); }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    std::vector<std::string> messages;
};

// Lowers the pixel limit while it lives.
class PixelLimit {
public:
    explicit PixelLimit(int64_t pixels) : _previous(Imra::setCodecPixelLimit(pixels)) {}
    ~PixelLimit() { Imra::setCodecPixelLimit(_previous); }
    PixelLimit(const PixelLimit&) = delete;
    PixelLimit& operator=(const PixelLimit&) = delete;

private:
    int64_t _previous;
};

// What an imaging exception raised by CALL said: its code and message;
// code -1 when nothing was raised.
struct Raised {
    int32_t code = -1;
    std::string message;
};

template <typename Call>
Raised raisedBy(Call call) {
    Raised raised;
    try {
        call();
    } catch (Imra::IMRAException* error) {
        const std::unique_ptr<Imra::IMRAException> owned(error);
        raised.code = error->getCode();
        raised.message = Imra::textOf(error->getMessage());
    }
    return raised;
}

// Why ROWS tells its rows were not read, or empty; "(no reason given)" for
// an iterator that cannot tell.
inline std::string readFailureOf(Imra::RowIteratorInterface& rows) {
    auto* failures = dynamic_cast<Imra::ReadFailureInterface*>(&rows);
    if (failures == nullptr)
        return "(no reason given)";
    Imra::StringBuffer reason;
    return failures->getReadFailure(reason) ? Imra::textOf(reason) : std::string();
}

// A FLIC file of a header only: one frame of WIDTH x HEIGHT palette
// indexes, without chunks (a file that holds no frame).
inline std::vector<uint8_t> flicHeader(int32_t width, int32_t height) {
    std::vector<uint8_t> b(128, 0);
    Imra::putLe32(&b[0], 128);
    Imra::putLe16(&b[4], 0xAF12);
    Imra::putLe16(&b[6], 1);
    Imra::putLe16(&b[8], static_cast<uint32_t>(width));
    Imra::putLe16(&b[10], static_cast<uint32_t>(height));
    Imra::putLe16(&b[12], 8);
    return b;
}

// The same header and its frame: a frame chunk holding one black chunk,
// 150 bytes that declare a frame of WIDTH x HEIGHT black pixels.
inline std::vector<uint8_t> flicBlackFrame(int32_t width, int32_t height) {
    std::vector<uint8_t> b = flicHeader(width, height);
    b.resize(128 + 16 + 6, 0);
    Imra::putLe32(&b[0], static_cast<uint32_t>(b.size()));
    Imra::putLe32(&b[128], 16 + 6);
    Imra::putLe16(&b[132], 0xF1FA);
    Imra::putLe16(&b[134], 1);
    Imra::putLe32(&b[144], 6);
    Imra::putLe16(&b[148], 13);
    return b;
}

}  // namespace codectest
