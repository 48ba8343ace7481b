/*
 * Reads the codec texts from an id-tab-text file into one table shared by the process, and builds
 * texts from them by filling numbered placeholders. codecStrings() loads the table on first use
 * under a lock and publishes it through an atomic pointer, so later callers read it without
 * locking. A failed load publishes nothing, and the next call tries again. FormatString keeps one
 * text and splices each argument into it in place. It checks each placeholder's printf format
 * before passing it to snprintf, which runs under the "C" numeric locale.
 */
#include "imra/codecs/CodecStrings.h"

#include <dlfcn.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "imra/codecs/CodecSupport.h"

namespace Imra {

namespace {

// Undoes the file's escapes; false for a backslash before anything else.
bool unescape(const std::string& raw, std::string& text) {
    text.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            text += raw[i];
            continue;
        }
        // A backslash that is the last character has nothing to escape, so the line is rejected.
        if (++i == raw.size())
            return false;
        switch (raw[i]) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '\\': text += '\\'; break;
        default: return false;
        }
    }
    return true;
}

// A decimal id of at most nine digits.
bool parseId(const std::string& digits, int32_t& id) {
    // Nine decimal digits reach at most 999999999, which fits in int32_t, so the loop cannot
    // overflow.
    if (digits.empty() || digits.size() > 9)
        return false;
    id = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        id = id * 10 + (c - '0');
    }
    return true;
}

// The folder of the file this code was loaded from: the shared library
// that holds the codecs (the add-in), or the program they are linked into.
// Found once: the code does not move.
std::string findCodeFolder() {
    Dl_info info{};
    std::string path;
    // dladdr on a function defined here names the object that holds this code. A name without a
    // slash cannot be resolved as a path, so the executable's link is used instead.
    if (dladdr(reinterpret_cast<const void*>(&codecStringsPath), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        char resolved[PATH_MAX];
        if (::realpath(info.dli_fname, resolved) != nullptr)
            path = resolved;
    }
    if (path.empty()) {
        // readlink does not add a terminating zero. The buffer leaves one byte spare, and resize
        // keeps exactly the bytes it wrote.
        path.assign(4096, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
        if (length <= 0)
            return std::string();
        path.resize(static_cast<size_t>(length));
    }
    const size_t slash = path.rfind('/');
    // The trailing slash is kept, so the file name can be appended directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const std::string& codeFolder() {
    static const std::string folder = findCodeFolder();
    return folder;
}

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

// Set once, under the lock, and kept until the process ends or the
// library that holds the codecs is unloaded (the add-in), when the owner
// frees it and a later call reads the file again.
std::atomic<const CodecStringTable*> g_table{nullptr};
struct TableOwner {
    // The destructor body runs before the member table is destroyed, so g_table is cleared before
    // the table it points to is freed.
    ~TableOwner() { g_table.store(nullptr, std::memory_order_release); }
    std::unique_ptr<const CodecStringTable> table;
} g_tableOwner;

const CodecStringTable* codecStrings() {
    if (const CodecStringTable* table = g_table.load(std::memory_order_acquire))
        return table;
    std::lock_guard<std::mutex> guard(tableLock());
    // Checked again under the lock, so two threads that both missed the first load read the file
    // only once.
    if (const CodecStringTable* table = g_table.load(std::memory_order_acquire))
        return table;
    auto table = std::make_unique<CodecStringTable>();
    const std::string path = codecStringsPath();
    // An unreadable or unnamed file returns null without storing anything, so a later call
    // retries.
    if (!table->load(path))
        return nullptr;
    // Problems are reported once, when the table is first built.
    for (const std::string& problem : table->problems())
        codecDiagnostic(path + ": " + problem);
    // The pointer is published only after the table is fully parsed. The release store pairs with
    // the acquire loads above.
    g_table.store(table.get(), std::memory_order_release);
    g_tableOwner.table = std::move(table);
    return g_tableOwner.table.get();
}

// The text is a single zero byte carrying the given code.
void setEmptyText(StringBuffer& text, int32_t code) { text.setData(1, "", code); }

// Counts the conversions of FORMAT and answers whether there is exactly one
// and it is one of ALLOWED, without length modifiers or '*'.
bool oneConversionOf(const std::string& format, const char* allowed) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // "%%" is a literal percent sign and does not count as a conversion.
        if (++i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        // Anything that is not in ALLOWED rejects the whole format, including a length modifier
        // such as 'l' in "%ld" or a '*'. For example, "%.2f" skips '.', '2' and ends on 'f',
        // giving one conversion, while "%d%d" counts two and fails.
        if (i >= format.size() || std::strchr(allowed, format[i]) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

// Formats in the "C" locale whatever the program chose: a decimal point,
// no grouping.
class ClassicNumbers {
public:
    // uselocale changes only the calling thread's locale. If newlocale fails, formatting uses
    // whatever locale is current.
    ClassicNumbers() : _classic(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))) {
        if (_classic != static_cast<locale_t>(0))
            _previous = uselocale(_classic);
    }
    ~ClassicNumbers() {
        if (_classic != static_cast<locale_t>(0)) {
            uselocale(_previous);
            freelocale(_classic);
        }
    }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t _classic;
    locale_t _previous = static_cast<locale_t>(0);
};

template <typename Value>
std::string formatted(const std::string& format, Value value, size_t room) {
    ClassicNumbers classic;
    // snprintf writes at most ROOM characters plus the zero, and cuts off longer output.
    std::string text(room + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    // Trims the buffer to the written characters. For example, "%d" with 42 leaves "42" out of 32
    // bytes.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Numbers are formatted into at most 31 characters.
constexpr size_t kNumberRoom = 31;
// A whole placeholder such as "%2!.2f!" must be shorter than this many bytes.
constexpr size_t kPlaceholderLimit = 32;
// The longest format allowed between the two exclamation marks.
constexpr size_t kFormatLimit = 30;

}  // namespace

bool CodecStringTable::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An empty path means neither the variable nor the code folder gave a location.
    if (path.empty() || !in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    // Parsing never fails as a whole; bad lines are only recorded in _problems.
    parse(content.str());
    return true;
}

void CodecStringTable::parse(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Drops the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        int32_t id = 0;
        std::string value;
        // Only the first tab separates the id. Any later tab belongs to the text. For example,
        // "15117\tName\\n" gives id 15117 and the text "Name" followed by a newline.
        if (tab == std::string::npos || !parseId(line.substr(0, tab), id) || !unescape(line.substr(tab + 1), value)) {
            _problems.push_back("line " + std::to_string(lineNumber) + " is not an id, a tab and a text");
            continue;
        }
        // emplace does not overwrite, so the first line with an id wins and each repeat is
        // reported.
        if (!_texts.emplace(id, value).second)
            _problems.push_back("line " + std::to_string(lineNumber) + " repeats id " + std::to_string(id));
    }
}

const std::string* CodecStringTable::find(int32_t id) const {
    const auto found = _texts.find(id);
    return found == _texts.end() ? nullptr : &found->second;
}

std::string codecStringsPath() {
    const char* variable = std::getenv(kCodecStringsVariable);
    // A set, non-empty variable wins even if the file it names cannot be read.
    if (variable != nullptr && *variable != '\0')
        return variable;
    const std::string folder = codeFolder();
    return folder.empty() ? std::string() : folder + kCodecStringsFileName;
}

bool loadCodecString(int32_t id, StringBuffer& text) {
    const CodecStringTable* table = codecStrings();
    if (table == nullptr) {
        // Code 0 with false marks the missing file, unlike the code 4 empty text returned for an
        // unknown id.
        setEmptyText(text, StringBuffer::kAscii);
        return false;
    }
    const std::string* found = table->find(id);
    if (found == nullptr) {
        setEmptyText(text, StringBuffer::kAnsi);
        return true;
    }
    // The length counts the terminating zero.
    text.setData(static_cast<int32_t>(found->size() + 1), found->c_str(), StringBuffer::kAnsi);
    return true;
}

bool FormatString::setText(const StringBuffer& text) {
    const int32_t code = text.getEncoding();
    // A text that is refused leaves the held text and its state unchanged.
    if ((code != StringBuffer::kAscii && code != StringBuffer::kAnsi) || text.getBytes() == nullptr ||
        text.getLength() <= 0)
        return _held;
    _text = textOf(text);
    _held = !_text.empty();
    if (!_held)
        _text.clear();
    return _held;
}

bool FormatString::getText(StringBuffer& text) const {
    if (!_held)
        return false;
    text.setData(static_cast<int32_t>(_text.size() + 1), _text.c_str(), StringBuffer::kAnsi);
    return true;
}

bool FormatString::findPlaceholder(int32_t number, Argument argument, Placeholder& placeholder) const {
    if (!_held || number < 1)
        return false;
    const std::string key = "%" + std::to_string(number);
    size_t at = _text.find(key);
    // "%1" is not the start of "%12".
    while (at != std::string::npos && at + key.size() < _text.size() && _text[at + key.size()] >= '0' &&
           _text[at + key.size()] <= '9')
        at = _text.find(key, at + 1);
    if (at == std::string::npos)
        return false;
    size_t end = at + key.size();
    std::string format;
    // A '!' after the number starts a format, which must be closed by a second '!'. For example,
    // "%2!.2f!" gives ".2f" and a placeholder 7 bytes long.
    if (end < _text.size() && _text[end] == '!') {
        const size_t close = _text.find('!', end + 1);
        if (close == std::string::npos)
            return false;
        format = _text.substr(end + 1, close - end - 1);
        if (format.size() > kFormatLimit)
            return false;
        end = close + 1;
    }
    if (end - at >= kPlaceholderLimit)
        return false;
    placeholder.start = at;
    placeholder.length = end - at;
    // The '%' is prepended to the format from the text before the conversion check.
    switch (argument) {
    case Argument::kInteger:
        placeholder.format = format.empty() ? "%d" : "%" + format;
        return oneConversionOf(placeholder.format, "diuxXoc");
    case Argument::kReal:
        placeholder.format = format.empty() ? "%g" : "%" + format;
        return oneConversionOf(placeholder.format, "fFeEgG");
    case Argument::kText:
        placeholder.format = format.empty() ? "%s" : "%" + format;
        return oneConversionOf(placeholder.format, "s");
    case Argument::kVerbatim:
        // A verbatim argument replaces the whole placeholder, format included, and its format is
        // never checked.
        return true;
    }
    return false;
}

void FormatString::replace(const Placeholder& placeholder, const std::string& replacement) {
    // The replacement becomes part of the text. A later search for a placeholder number also sees
    // any "%N" that a replacement brought in.
    _text = _text.substr(0, placeholder.start) + replacement + _text.substr(placeholder.start + placeholder.length);
}

bool FormatString::setArgument(int32_t number, int32_t value) {
    Placeholder placeholder;
    if (!findPlaceholder(number, Argument::kInteger, placeholder))
        return false;
    // The cast matches the int that %d, %x, %c and the other integer conversions expect.
    replace(placeholder, formatted(placeholder.format, static_cast<int>(value), kNumberRoom));
    return true;
}

bool FormatString::setArgument(int32_t number, double value) {
    Placeholder placeholder;
    if (!findPlaceholder(number, Argument::kReal, placeholder))
        return false;
    replace(placeholder, formatted(placeholder.format, value, kNumberRoom));
    return true;
}

bool FormatString::setArgument(int32_t number, const StringBuffer& value) {
    const int32_t code = value.getEncoding();
    if (code != StringBuffer::kAscii && code != StringBuffer::kAnsi)
        return false;
    Placeholder placeholder;
    if (!findPlaceholder(number, Argument::kText, placeholder))
        return false;
    const std::string text = textOf(value);
    // Measures the output first, so a width or precision such as "%-40s" gets all the room it
    // needs. A negative answer is an encoding error, and the text is left as it was.
    const int length = std::snprintf(nullptr, 0, placeholder.format.c_str(), text.c_str());
    if (length < 0)
        return false;
    replace(placeholder, formatted(placeholder.format, text.c_str(), static_cast<size_t>(length)));
    return true;
}

bool FormatString::setArgumentText(int32_t number, const char* text) {
    Placeholder placeholder;
    if (text == nullptr || !findPlaceholder(number, Argument::kVerbatim, placeholder))
        return false;
    replace(placeholder, text);
    return true;
}

}  // namespace Imra
