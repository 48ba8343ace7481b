#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imra/StringBuffer.h"

namespace Imra {

// The codec texts (names, descriptions, file-type and value texts) live in
// one UTF-8 text file, never in the program: one "id<TAB>text" per line,
// with the escapes \n, \t and \\; blank lines and lines starting with '#'
// are comments. The file is found through the environment variable below,
// else beside the file the codecs were loaded from: the shared library
// that holds them (the add-in) or the program they are linked into.
constexpr const char* kCodecStringsFileName = "ImraFormatsRes.txt";
constexpr const char* kCodecStringsVariable = "IMRA_FORMATS_RES";

class CodecStringTable {
public:
    // False when the file cannot be read. Lines that do not hold an id and
    // a text are passed over and listed in problems().
    bool load(const std::string& path);
    void parse(const std::string& text);

    // The text of ID, or null.
    const std::string* find(int32_t id) const;
    size_t size() const { return _texts.size(); }
    const std::vector<std::string>& problems() const { return _problems; }

private:
    std::map<int32_t, std::string> _texts;
    std::vector<std::string> _problems;
};

// Where the process looks for the file: the variable's value when it is set
// and not empty, else the file name in the folder of the library or program
// that holds this code.
std::string codecStringsPath();

// Sets TEXT to the text of ID with its terminating zero (code 4: UTF-8 is
// the system code page here) and answers true; an id the file does not
// hold gives the empty text and true. Without a readable file TEXT becomes
// the empty text (one zero byte, code 0) and the answer is false; the next
// call looks for the file again. Once read, the file is kept until the
// process ends.
bool loadCodecString(int32_t id, StringBuffer& text);

// Builds a text from a codec string with numbered placeholders. Placeholder
// N is the first "%N" in the text (N >= 1, not followed by another digit),
// optionally followed by a format between two exclamation marks: "%1!d!",
// "%2!.2f!". The whole placeholder is shorter than 32 bytes. A format must
// hold exactly one conversion of the argument's type (d i u x X o c for
// integers, f F e E g G for reals, s for texts), with flags, width and
// precision but no length modifier or '*'; a bare placeholder takes a text
// as %s, an integer as %d and a real as %g. Every operation that cannot
// make its replacement answers false and leaves the text as it was.
class FormatString {
public:
    FormatString() = default;
    FormatString(const FormatString&) = delete;
    FormatString& operator=(const FormatString&) = delete;
    virtual ~FormatString() = default;

    // Takes a copy of a single-byte or multibyte text (code 0 or 4); a text
    // of another code or without bytes changes nothing, an empty one drops
    // the held text. Answers whether a text is held.
    bool setText(const StringBuffer& text);
    // The text with its zero, code 4; false when none is held.
    bool getText(StringBuffer& text) const;

    bool setArgument(int32_t number, int32_t value);
    bool setArgument(int32_t number, double value);
    // A text of code 0 or 4.
    bool setArgument(int32_t number, const StringBuffer& value);
    // Puts TEXT in place of the placeholder as it stands, whatever its format.
    bool setArgumentText(int32_t number, const char* text);

private:
    enum class Argument { kInteger, kReal, kText, kVerbatim };

    struct Placeholder {
        size_t start = 0;
        size_t length = 0;
        std::string format;
    };

    bool findPlaceholder(int32_t number, Argument argument, Placeholder& placeholder) const;
    void replace(const Placeholder& placeholder, const std::string& replacement);

    bool _held = false;
    std::string _text;
};

}  // namespace Imra
