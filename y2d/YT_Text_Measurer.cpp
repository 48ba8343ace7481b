#include "y2d/YT_Text_Measurer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

std::string utf8_of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < 31; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The cell height (ascender to descender) in design units, which a text
// height is taken as.
int64_t cell_of(FT_Face face) {
    const int64_t cell = static_cast<int64_t>(face->ascender) - face->descender;
    if (cell > 0)
        return cell;
    return face->units_per_EM > 0 ? face->units_per_EM : 1000;
}

// A face and the advances of its characters in design units, each found
// the first time it is measured: those of the first 256 in a table (-1
// until found), the others by their code point. A character the face lacks
// is measured in the face fontconfig gives for it (FALLBACK), its advance
// taken to this face's cell height.
struct Measured_Face {
    FT_Face face = nullptr;
    FT_Fixed advances[256];
    std::unordered_map<uint32_t, FT_Fixed> others;
    // The faces fontconfig gives for this face's family and style, best
    // first, each adding characters to those before it; sorted the first
    // time a character is missing (null where fontconfig cannot).
    FcFontSet* fallbacks = nullptr;
    bool fallbacks_sorted = false;
    // The top of "H" and the depth of "p" in design units, found the first
    // time they are asked (cap -1 until then, 0 for a font without them).
    int64_t cap = -1, descender = 0;
    // How far the outline of each character reaches above and below the
    // baseline in design units, found the first time it is asked: those of
    // the first 256 in a table, the others by their code point, as the
    // advances are.
    struct Span {
        int32_t top = 0, foot = 0;
        bool drawn = false;  // the character draws an outline
        bool known = false;
    };
    Span spans[256];
    std::unordered_map<uint32_t, Span> other_spans;

    // The characters past the first 256 whose advances are kept at most:
    // a text of more distinct characters has the others measured each time.
    static constexpr size_t kMaxOthers = 65536;

    explicit Measured_Face(FT_Face f) : face(f) { std::fill(std::begin(advances), std::end(advances), -1); }

    template <class Fallback>
    FT_Fixed advance(uint32_t c, Fallback&& fallback) {
        return kept(c, advances, others, [](FT_Fixed v) { return v >= 0; }, [&] { return measure(c, fallback); });
    }

    template <class Fallback>
    Span span(uint32_t c, Fallback&& fallback) {
        return kept(c, spans, other_spans, [](const Span& v) { return v.known; },
                    [&] { return measure_span(c, fallback); });
    }

private:
    // What is kept of the character C: in TABLE for the first 256 (KNOWN
    // telling those found), else in OTHERS; found by MEASURE the first time
    // it is asked.
    template <class Value, class Known, class Measure>
    static Value kept(uint32_t c, Value (&table)[256], std::unordered_map<uint32_t, Value>& others, Known&& known,
                      Measure&& measure) {
        if (c < 256 && known(table[c]))
            return table[c];
        if (c >= 256) {
            const auto found = others.find(c);
            if (found != others.end())
                return found->second;
        }
        const Value measured = measure();
        if (c < 256)
            table[c] = measured;
        else if (others.size() < kMaxOthers)
            others.emplace(c, measured);
        return measured;
    }

    template <class Fallback>
    FT_Fixed measure(uint32_t c, Fallback&& fallback) {
        FT_Fixed found = 0;
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Control characters draw nothing in any face.
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (glyph == 0 && !control) {
            // In the face that has the character, at the same cell height.
            FT_Face other = fallback(c);
            FT_UInt there = other ? FT_Get_Char_Index(other, c) : 0;
            if (there != 0 && FT_Get_Advance(other, there, FT_LOAD_NO_SCALE, &found) == 0)
                return static_cast<FT_Fixed>(static_cast<double>(found) * cell_of(face) / cell_of(other));
        }
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &found) != 0)
            found = 0;
        return found;
    }

    // The span of C's outline: in the face that has the character, at the
    // same cell height, as its advance is measured.
    template <class Fallback>
    Span measure_span(uint32_t c, Fallback&& fallback) {
        Span found;
        found.known = true;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return found;  // control characters draw nothing
        FT_Face in = face;
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (glyph == 0) {
            FT_Face other = fallback(c);
            const FT_UInt there = other ? FT_Get_Char_Index(other, c) : 0;
            if (there != 0) {
                in = other;
                glyph = there;
            }
        }
        if (FT_Load_Glyph(in, glyph, FT_LOAD_NO_SCALE) != 0 || in->glyph->metrics.height <= 0)
            return found;
        const FT_Glyph_Metrics& metrics = in->glyph->metrics;
        const double scale = in == face ? 1.0 : static_cast<double>(cell_of(face)) / cell_of(in);
        found.top = static_cast<int32_t>(metrics.horiBearingY * scale);
        found.foot = static_cast<int32_t>((metrics.height - metrics.horiBearingY) * scale);
        found.drawn = true;
        return found;
    }
};

// Faces are looked up once per name and style and kept for the process.
class Freetype_Measurer : public YT_Text_Measurer {
public:
    ~Freetype_Measurer() override {
        for (auto& entry : faces_) {
            if (entry.second.face != nullptr)
                FT_Done_Face(entry.second.face);
            if (entry.second.fallbacks != nullptr)
                FcFontSetDestroy(entry.second.fallbacks);
        }
        for (auto& entry : fallbacks_)
            if (entry.second != nullptr)
                FT_Done_Face(entry.second);
        if (library_ != nullptr)
            FT_Done_FreeType(library_);
        if (fontconfig_started_)
            FcFini();  // releases fontconfig's caches
    }

    bool em_size(const YT_Font_Description& font, int32_t& em) override {
        FT_Face face = face_for(font).face;
        if (face == nullptr)
            return false;
        em = FT_IS_SCALABLE(face) ? face->units_per_EM : 0;
        return true;
    }

    bool extent(const YT_Font_Description& font, int32_t height, const char16_t* text, size_t length, int32_t& width,
                int32_t& text_height) override {
        Measured_Face& measured = face_for(font);
        if (measured.face == nullptr)
            return false;
        extent_in(font, measured, height, text, length, width, text_height);
        return true;
    }

    // em_size and extent at that size (1000 for a font without outlines),
    // the face looked up once.
    bool extent_at_em(const YT_Font_Description& font, const char16_t* text, size_t length, int32_t& em,
                      int32_t& width, int32_t& text_height) {
        Measured_Face& measured = face_for(font);
        if (measured.face == nullptr)
            return false;
        em = FT_IS_SCALABLE(measured.face) ? measured.face->units_per_EM : 0;
        if (em <= 0)
            em = 1000;
        extent_in(font, measured, em, text, length, width, text_height);
        return true;
    }

    // The top of "H" and the foot of "p", scaled from the cell as the
    // advances are; kept by face.
    bool heights(const YT_Font_Description& font, int32_t height, int32_t& cap, int32_t& descender) override {
        Measured_Face& measured = face_for(font);
        FT_Face face = measured.face;
        if (face == nullptr || !FT_IS_SCALABLE(face))
            return false;
        if (measured.cap < 0) {
            // A font without the two letters keeps a cap height of 0.
            int64_t top = 0, foot = 0, other = 0;
            if (!glyph_span(face, u'H', top, other) || !glyph_span(face, u'p', other, foot) || top <= 0)
                top = foot = 0;
            measured.cap = top;
            measured.descender = foot < 0 ? -foot : 0;
        }
        if (measured.cap <= 0)
            return false;
        const int64_t cell = cell_of(face);
        cap = static_cast<int32_t>(measured.cap * height / cell);
        descender = static_cast<int32_t>(measured.descender * height / cell);
        return true;
    }

    // The highest top and the lowest foot of the outlines of TEXT, scaled
    // from the cell as the advances are. A surrogate pair is one character.
    bool ink(const YT_Font_Description& font, int32_t height, const char16_t* text, size_t length, int32_t& top,
             int32_t& foot) override {
        Measured_Face& measured = face_for(font);
        if (measured.face == nullptr || !FT_IS_SCALABLE(measured.face))
            return false;
        const auto fallback = [&](uint32_t c) { return fallback_face(font, measured, c); };
        int64_t highest = 0, lowest = 0;
        bool drawn = false;
        for (size_t i = 0; i < length;) {
            uint32_t c = text[i++];
            if (c >= 0xD800 && c <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
            const Measured_Face::Span span = measured.span(c, fallback);
            if (!span.drawn)
                continue;
            highest = drawn ? std::max<int64_t>(highest, span.top) : span.top;
            lowest = drawn ? std::max<int64_t>(lowest, span.foot) : span.foot;
            drawn = true;
        }
        if (!drawn)
            return false;
        // A glyph may reach past the cell, as the height may reach the
        // 32-bit range's end.
        const int64_t cell = cell_of(measured.face);
        top = static_cast<int32_t>(std::clamp<int64_t>(highest * height / cell, INT32_MIN, INT32_MAX));
        foot = static_cast<int32_t>(std::clamp<int64_t>(lowest * height / cell, INT32_MIN, INT32_MAX));
        return true;
    }

private:
    // The top and the foot of the outline of CHARACTER in design units.
    static bool glyph_span(FT_Face face, char16_t character, int64_t& top, int64_t& foot) {
        FT_UInt glyph = FT_Get_Char_Index(face, character);
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0)
            return false;
        top = face->glyph->metrics.horiBearingY;
        foot = top - face->glyph->metrics.height;
        return true;
    }

    // The cell height (ascender to descender) is HEIGHT; advances are summed
    // in design units and scaled to it. A surrogate pair is one character.
    void extent_in(const YT_Font_Description& font, Measured_Face& measured, int32_t height, const char16_t* text,
                   size_t length, int32_t& width, int32_t& text_height) {
        const FT_Face face = measured.face;
        const int64_t cell = cell_of(face);
        int64_t total = 0;
        const auto fallback = [&](uint32_t c) { return fallback_face(font, measured, c); };
        const FT_Fixed* known = measured.advances;
        for (size_t i = 0; i < length;) {
            // The characters whose advances are at hand, in a row.
            for (; i < length; ++i) {
                const char16_t c = text[i];
                if (c >= 256 || known[c] < 0)
                    break;
                total += known[c];
            }
            if (i == length)
                break;
            uint32_t c = text[i++];
            if (c >= 0xD800 && c <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
            total += measured.advance(c, fallback);
        }
        width = static_cast<int32_t>(total * height / cell);
        text_height = height;
    }

    // A fontconfig pattern asking for FONT's family, weight and slant, with
    // the configuration's substitutions made; null where none is made.
    static FcPattern* font_pattern(const YT_Font_Description& font) {
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr)
            return nullptr;
        const std::string family = utf8_of(font.face);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    // The face fontconfig gives FONT's family and style (MEASURED's) for
    // the character C: the best of its faces for the family that holds C,
    // as a match asking for C finds it; null where no face does. Each face
    // is opened once.
    FT_Face fallback_face(const YT_Font_Description& font, Measured_Face& measured, uint32_t c) {
        if (!measured.fallbacks_sorted) {
            measured.fallbacks_sorted = true;
            if (FcPattern* pattern = font_pattern(font)) {
                FcResult result = FcResultNoMatch;
                measured.fallbacks = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
                FcPatternDestroy(pattern);
            }
        }
        if (measured.fallbacks == nullptr)
            return nullptr;
        for (int i = 0; i < measured.fallbacks->nfont; ++i) {
            FcPattern* candidate = measured.fallbacks->fonts[i];
            FcCharSet* characters = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &characters) != FcResultMatch ||
                !FcCharSetHasChar(characters, c) ||
                FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
            auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
            auto found = fallbacks_.find(key);
            if (found == fallbacks_.end()) {
                FT_Face opened = nullptr;
                if (FT_New_Face(library_, key.first.c_str(), index, &opened) != 0)
                    opened = nullptr;
                found = fallbacks_.emplace(std::move(key), opened).first;
            }
            if (found->second != nullptr && FT_Get_Char_Index(found->second, c) != 0)
                return found->second;
        }
        return nullptr;
    }

    // Texts come in runs of one font: the face found last for each style is
    // kept at hand, and a font asked again is compared with it before any
    // key is made; only a face not found last takes the look-up.
    Measured_Face& face_for(const YT_Font_Description& font) {
        const size_t length = std::min<size_t>(font.face.size(), 31);
        Face_Entry* last = last_[font.bold][font.italic];
        if (last != nullptr) {
            const std::u16string& name = std::get<0>(last->first);
            if (name.size() == length) {
                size_t same = 0;
                while (same < length && name[same] == font.face[same])
                    ++same;
                if (same == length)
                    return last->second;
            }
        }
        return face_looked_up(font, length);
    }

    [[gnu::noinline]] Measured_Face& face_looked_up(const YT_Font_Description& font, size_t length) {
        Face_Entry*& last = last_[font.bold][font.italic];
        auto key = std::make_tuple(font.face.substr(0, length), font.bold, font.italic);
        auto found = faces_.find(key);
        if (found == faces_.end()) {
            FT_Face face = nullptr;
            if (library_ != nullptr || FT_Init_FreeType(&library_) == 0)
                face = open_face(font);
            found = faces_.emplace(std::move(key), Measured_Face(face)).first;
        }
        last = &*found;
        return found->second;
    }

    FT_Face open_face(const YT_Font_Description& font) {
        if (!fontconfig_started_ && !FcInit())
            return nullptr;
        fontconfig_started_ = true;
        FcPattern* pattern = font_pattern(font);
        if (pattern == nullptr)
            return nullptr;
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr)
            return nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FT_Face face = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0)
                face = nullptr;
        }
        FcPatternDestroy(match);
        return face;
    }

    FT_Library library_ = nullptr;
    bool fontconfig_started_ = false;
    using Face_Map = std::map<std::tuple<std::u16string, bool, bool>, Measured_Face>;
    using Face_Entry = Face_Map::value_type;
    Face_Map faces_;
    // The faces opened for characters others lack, by file and index.
    std::map<std::pair<std::string, int>, FT_Face> fallbacks_;
    // The entry of faces_ found last by bold and italic (map entries stay
    // where they are).
    Face_Entry* last_[2][2] = {};
};

bool g_measurer_set = false;
YT_Text_Measurer* g_measurer = nullptr;
uint64_t g_measurer_serial = 0;

}  // namespace

namespace {

Freetype_Measurer& freetype_measurer() {
    static Freetype_Measurer measurer;
    return measurer;
}

}  // namespace

YT_Text_Measurer& yt_freetype_text_measurer() { return freetype_measurer(); }

void yt_set_text_measurer(YT_Text_Measurer* measurer) {
    g_measurer = measurer;
    g_measurer_set = true;
    ++g_measurer_serial;
}

uint64_t yt_text_measurer_serial() { return g_measurer_serial; }

YT_Text_Measurer* yt_text_measurer() { return g_measurer_set ? g_measurer : &yt_freetype_text_measurer(); }

bool yt_measure_text(YT_Text_Measurer* measurer, const YT_Font_Description& font, int64_t font_height,
                     const char16_t* text, size_t length, int64_t& width, int64_t& height) {
    if (measurer == nullptr)
        return false;
    int32_t em = 0, w = 0, h = 0;
    if (measurer == &freetype_measurer()) {
        if (!freetype_measurer().extent_at_em(font, text, length, em, w, h))
            return false;
    } else {
        if (!measurer->em_size(font, em))
            return false;
        if (em <= 0)
            em = 1000;  // a font without outlines
        if (!measurer->extent(font, em, text, length, w, h))
            return false;
    }
    width = static_cast<int64_t>(w) * font_height / em;
    height = font_height * h / em;
    return true;
}

bool YT_Text_Measurer::heights(const YT_Font_Description&, int32_t, int32_t&, int32_t&) { return false; }

bool YT_Text_Measurer::ink(const YT_Font_Description&, int32_t, const char16_t*, size_t, int32_t&, int32_t&) {
    return false;
}

bool yt_measure_ink(YT_Text_Measurer* measurer, const YT_Font_Description& font, int32_t font_height,
                    const char16_t* text, size_t length, int32_t& top, int32_t& foot) {
    return measurer != nullptr && measurer->ink(font, font_height, text, length, top, foot);
}

bool yt_measure_heights(YT_Text_Measurer* measurer, const YT_Font_Description& font, int32_t font_height,
                        int32_t& cap, int32_t& descender) {
    return measurer != nullptr && measurer->heights(font, font_height, cap, descender);
}
