#pragma once

// Helpers of the codec tests: file specifiers, a captured diagnostic sink,
// a lowered pixel limit, and running one identification.

#include <memory>
#include <string>
#include <vector>

#include "imra/IMRAException.h"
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

}  // namespace codectest
