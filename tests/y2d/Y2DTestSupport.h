#pragma once

// Helpers of the Y2D tests: streams over memory, reading every record of a
// stream into a printable list, and byte strings.

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/y2d/MemoryActions.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Header.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Unknown.h"

namespace y2dtest {

inline std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

inline std::string points_text(const YT_Logical_Point* p, int n) {
    std::ostringstream out;
    for (int i = 0; i < n; ++i)
        out << ' ' << p[i].m_x << ',' << p[i].m_y;
    return out.str();
}

// One line per record: class code and what the record holds.
inline std::string describe(const YT_Object& o) {
    std::ostringstream out;
    out << o.class_code();
    if (auto* unknown = dynamic_cast<const YT_Unknown*>(&o))
        out << ' ' << hex(unknown->bytes());
    else if (auto* header = dynamic_cast<const YT_Header*>(&o))
        out << ' ' << header->major << '.' << header->minor;
    else if (auto* marker = dynamic_cast<const YT_Compression*>(&o))
        out << " id " << marker->id();
    else if (auto* p = dynamic_cast<const YT_Polyline*>(&o))
        out << points_text(p->points(), p->count());
    else if (auto* g = dynamic_cast<const YT_Polygon*>(&o))
        out << points_text(g->points(), g->count());
    else if (auto* c = dynamic_cast<const YT_Contour*>(&o))
        out << ' ' << c->loop_count() << points_text(c->points(), c->total());
    else if (auto* e = dynamic_cast<const YT_Ellipse*>(&o))
        out << ' ' << e->centre().m_x << ',' << e->centre().m_y << ' ' << e->major() << ',' << e->minor() << ' '
            << e->start() << ',' << e->end() << ' ' << e->rotation();
    else if (auto* k = dynamic_cast<const YT_Color*>(&o))
        out << ' ' << std::hex << k->rgba() << std::dec << ' ' << k->index();
    else if (auto* l = dynamic_cast<const YT_Layer*>(&o))
        out << ' ' << l->number() << ' ' << l->name().ascii_text();
    else if (auto* w = dynamic_cast<const YT_Line_Weight*>(&o))
        out << ' ' << w->value();
    else if (auto* f = dynamic_cast<const YT_Fill*>(&o))
        out << ' ' << int(f->value());
    return out.str();
}

struct ReadResult {
    YT_Result::Enum result = YT_Result::Ok;
    std::vector<std::string> records;
};

// Reads records until a result other than Ok; at most LIMIT records.
inline ReadResult read_all(const std::vector<uint8_t>& data, size_t limit = 100000) {
    ReadResult out;
    MemoryFile file;
    YT_Stream stream;
    out.result = open_reader(stream, file, data);
    for (size_t i = 0; out.result == YT_Result::Ok && i < limit; ++i) {
        out.result = next_record(stream);
        bool read = out.result == YT_Result::Ok || out.result == YT_Result::End_Of_Stream;
        if (read && stream.current_object() != nullptr)
            out.records.push_back(describe(*stream.current_object()));
    }
    return out;
}

// Reads BYTES record by record, handing each record read to SEEN; AFTER
// may look at the stream once reading stopped. PREPARE runs before opening
// (to replace handlers). Answers the result that ended the reading.
inline YT_Result::Enum read_each(const std::vector<uint8_t>& bytes,
                                 const std::function<void(YT_Stream&, YT_Object&)>& seen,
                                 const std::function<void(YT_Stream&)>& after = nullptr,
                                 const std::function<void(YT_Stream&)>& prepare = nullptr) {
    MemoryFile file;
    YT_Stream reader;
    if (prepare)
        prepare(reader);
    YT_Result::Enum r = open_reader(reader, file, bytes);
    while (r == YT_Result::Ok) {
        r = next_record(reader);
        if (r == YT_Result::Ok && seen)
            seen(reader, *reader.current_object());
    }
    if (after)
        after(reader);
    return r;
}

// Opens a stream that writes into FILE.
inline void open_for_writing(YT_Stream& stream, MemoryFile& file) {
    use_memory(stream, file);
    stream.set_file_mode(YT_Stream::Write);
}

// Writes a whole stream (header, what WRITE writes, end record) and
// answers its bytes.
inline std::vector<uint8_t> write_stream_with(const std::function<void(YT_Stream&)>& write, bool binary,
                                              int version = 600) {
    MemoryFile file;
    YT_Stream stream;
    open_for_writing(stream, file);
    stream.binary_opcodes = binary;
    stream.set_version(version, &stream);
    if (stream.open() != YT_Result::Ok)
        return {};
    write(stream);
    stream.close();
    return file.data;
}

// BODY without the directory that streams before 6.00 write at their end.
inline std::string strip_directory(const std::string& body) {
    size_t end = body.size();
    size_t ascii = body.rfind("\r\n(Directory ");
    if (ascii != std::string::npos && end > 0 && body[end - 1] == ')')
        return body.substr(0, ascii);
    for (size_t at = 0; at + 7 <= end; ++at) {
        uint32_t size = static_cast<uint8_t>(body[at + 1]) | static_cast<uint8_t>(body[at + 2]) << 8 |
                        static_cast<uint8_t>(body[at + 3]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(body[at + 4])) << 24;
        if (body[at] == '{' && body.compare(at + 5, 2, "\x60\x01") == 0 && at + 5 + size == end)
            return body.substr(0, at);
    }
    return body;
}

// The bytes between the header and the end record.
inline std::string body_of(const std::vector<uint8_t>& stream) {
    std::string text = text_of(stream);
    size_t start = text.find(')') + 1;
    size_t end = text.rfind("(EndOfRVX)");
    if (end == std::string::npos || end < start)
        return text;
    // The ASCII end record begins with its own line break.
    if (end >= start + 2 && text.compare(end - 2, 2, "\r\n") == 0)
        end -= 2;
    return strip_directory(text.substr(start, end - start));
}

}  // namespace y2dtest
