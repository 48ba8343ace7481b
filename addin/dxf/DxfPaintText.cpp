// Painting TEXT and MTEXT: where each is placed (its plane, a mirroring
// placement drawn as the upright mirrored box, its justification, an
// MTEXT's lines and runs), what its paint lost, and the measuring that
// rests on: widths, cap heights, the drawn box that frames the sheet and
// the wrap at an MTEXT's reference width.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "addin/dxf/DxfPaintInternal.h"
#include "y2d/YT_Text_Measurer.h"

namespace dxf_detail {

namespace {

// The length of the face name NAME as the measurer takes it: its first 31
// characters.
size_t faceLength(const std::u16string& name) { return std::min<size_t>(name.size(), 31); }

// Whether FACE, a face as the measurer takes it, is that of the name NAME.
bool sameFace(const std::u16string& face, const std::u16string& name) {
    const size_t length = faceLength(name);
    return face.size() == length && std::equal(face.begin(), face.end(), name.begin());
}

// The face of FONT as the measurer takes it, with its style or without
// (STYLED): made again only where the font's face or style changes, as
// texts come in runs of one font. Painting runs on one thread.
const YT_Font_Description& descriptionOf(const dxf_paint_font& font, bool styled = true) {
    static YT_Font_Description kept[2];
    YT_Font_Description& description = kept[styled ? 1 : 0];
    if (!sameFace(description.face, font.name)) description.face.assign(font.name, 0, faceLength(font.name));
    description.bold = styled && font.bold;
    description.italic = styled && font.italic;
    return description;
}

}  // namespace

int64_t textWidth(const dxf_paint_font& font, const char16_t* text, size_t length) {
    if (length == 0) return 0;
    int64_t width = 0, height = 0;
    if (!yt_measure_text(yt_text_measurer(), descriptionOf(font), font.height, text, length, width, height))
        width = static_cast<int64_t>(font.height) * static_cast<int64_t>(length) / 2;
    if (font.width_scale != 1024) width = width * font.width_scale / 1024;
    return width;
}

}  // namespace dxf_detail

int32_t dxf_text_width(const dxf_paint_font& font, const std::u16string& text) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(dxf_detail::textWidth(font, text.data(), text.size()), INT32_MIN, INT32_MAX));
}

namespace dxf_detail {

void capAndDescender(const dxf_paint_font& font, double& cap, double& descender) {
    // Those of the font height and face asked last are kept: texts come in
    // runs of one font.
    static struct {
        uint64_t serial = UINT64_MAX;
        int32_t height = 0;
        std::u16string face;
        double cap = 0, descender = 0;
    } last;
    const uint64_t serial = yt_text_measurer_serial();
    if (!(last.serial == serial && last.height == font.height && sameFace(last.face, font.name))) {
        const YT_Font_Description& description = descriptionOf(font, false);
        int32_t measuredCap = 0, measuredDescender = 0;
        if (yt_measure_heights(yt_text_measurer(), description, font.height, measuredCap, measuredDescender) &&
            measuredCap > 0) {
            last.cap = measuredCap;
            last.descender = measuredDescender;
        } else {
            last.cap = font.height / 1.3;
            last.descender = font.height - last.cap;
        }
        last.serial = serial;
        last.height = font.height;
        last.face = description.face;
    }
    cap = last.cap;
    descender = last.descender;
}

namespace {

// Whether C draws no glyph: a blank.
bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

}  // namespace

bool drawsGlyph(const std::u16string& text) { return !std::all_of(text.begin(), text.end(), blank); }

namespace {

// How far the glyphs of TEXT drawn in FONT reach above and below its
// baseline, as the measurer tells it (false where it does not): asked once
// for a text in a face, style and height while the measurer stays, as the
// measurer finds each character's advance once, since texts come again
// and again (in blocks inserted many times, in every measure of a sheet).
// The answers are kept by a hash of what they depend on, all of them while
// there are at most kKeptTexts (a sheet's lines come round again only after
// all the others), then let go; a text longer than kLongest is measured
// each time.
bool measuredInk(const dxf_paint_font& font, const std::u16string& text, int32_t& up, int32_t& down) {
    constexpr size_t kKeptTexts = 16384, kAlike = 4, kLongest = 256;
    struct Kept {
        std::u16string face, text;
        int32_t height = 0;
        bool bold = false, italic = false;
        bool told = false;
        int32_t up = 0, down = 0;
    };
    static std::unordered_multimap<uint64_t, Kept> kept;
    static uint64_t keptSerial = UINT64_MAX;
    auto measure = [&] {
        return yt_measure_ink(yt_text_measurer(), descriptionOf(font), font.height, text.data(), text.size(), up,
                              down);
    };
    if (text.size() > kLongest) return measure();
    // The hash of the text's length, its first, middle and last four
    // characters, its height and style: texts alike there share one, and
    // are told apart by their whole text.
    uint64_t hash = text.size() ^ (uint64_t(uint32_t(font.height)) << 16) ^ (font.bold ? 1ull << 48 : 0) ^
                    (font.italic ? 1ull << 49 : 0);
    auto mix = [&](size_t at) {
        uint64_t four = 0;
        std::memcpy(&four, text.data() + at, std::min<size_t>(4, text.size() - at) * sizeof(char16_t));
        hash = (hash ^ four) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 32;
    };
    mix(0);
    if (text.size() > 4) {
        mix(text.size() / 2 - 2);
        mix(text.size() - 4);
    }
    const uint64_t serial = yt_text_measurer_serial();
    if (keptSerial != serial || kept.size() >= kKeptTexts) {
        kept.clear();
        keptSerial = serial;
    }
    const auto [first, last] = kept.equal_range(hash);
    size_t alike = 0;
    for (auto it = first; it != last; ++it, ++alike) {
        const Kept& slot = it->second;
        if (slot.height == font.height && slot.bold == font.bold && slot.italic == font.italic &&
            slot.text.size() == text.size() &&
            std::memcmp(slot.text.data(), text.data(), text.size() * sizeof(char16_t)) == 0 &&
            sameFace(slot.face, font.name)) {
            up = slot.up;
            down = slot.down;
            return slot.told;
        }
    }
    const bool told = measure();
    Kept slot;
    slot.face.assign(font.name, 0, faceLength(font.name));
    slot.text = text;
    slot.height = font.height;
    slot.bold = font.bold;
    slot.italic = font.italic;
    slot.told = told;
    slot.up = up;
    slot.down = down;
    // A few texts share a hash; past them, the first is let go.
    if (alike >= kAlike) {
        first->second = std::move(slot);
    } else {
        kept.emplace(hash, std::move(slot));
    }
    return told;
}

// How far the glyphs of TEXT drawn in FONT reach above its baseline (TOP)
// and below it (FOOT): as the measurer finds them, else the font's cap
// height and descender. False, with those, where TEXT draws no glyph.
bool inkOf(const dxf_paint_font& font, const std::u16string& text, double& top, double& foot) {
    int32_t up = 0, down = 0;
    if (measuredInk(font, text, up, down)) {
        top = up;
        foot = down;
        return true;
    }
    capAndDescender(font, top, foot);
    return drawsGlyph(text);
}

}  // namespace

DrawnTextBox drawnTextBox(const dxf_paint_font& font, dxf_logical_point at, const std::u16string& value,
                          double width) {
    if (width < 0) width = static_cast<double>(textWidth(font, value.data(), value.size()));
    double cap = 0, descender = 0;
    capAndDescender(font, cap, descender);
    const double above = std::fabs(double(font.height)) - descender;
    // The oblique angle leans the glyphs about the baseline: the top one
    // way, the descender's foot the other; one past 85 degrees either way
    // is taken as 85.
    double slant = 0, foot = 0;
    if (font.oblique != 0) {
        double oblique = font.oblique * (kTurn / 65536);
        if (oblique > M_PI) oblique -= kTurn;
        const double lean = std::tan(std::clamp(oblique, -85 * kToRadians, 85 * kToRadians));
        slant = lean * above;
        foot = -lean * descender;
    }
    const CosSin u = cosSin(font.rotation * (kTurn / 65536));
    // The point ALONG the baseline and UP across it.
    auto corner = [&](double along, double up) {
        return PlacedCorner{at.x + along * u.c - up * u.s, at.y + along * u.s + up * u.c};
    };
    return {{corner(foot, -descender), corner(width + foot, -descender), corner(width + slant, above),
             corner(slant, above)}};
}

namespace {

// The text height a font is drawn at is this share of its font height.
constexpr double kFontPerText = 1.3;

bool breaksLine(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// How far each line of a kept MTEXT layout reaches above its baseline and
// below it (MtextRuns::reach: its top and foot), as measured at the drawing
// scale SCALE and FACTOR logical units of height per drawing unit; none
// while SCALE is not a number.
struct MtextReaches {
    double scale = NAN, factor = NAN;
    std::vector<std::pair<double, double>> lines;
};

// What the paints of a drawing keep of its MTEXTs, for a revision of the
// drawing and a measurer: where each wrapped one breaks its paragraphs,
// which is all its lines need beside its text, read again for each paint;
// the lines of a text laid out more than once in one paint (an MTEXT
// repeated, or in a block inserted many times), up to a budget; and the
// widths words are measured by, at a font height of 1 by style.
struct MtextLayouts {
    uint64_t revision = UINT64_MAX;
    uint64_t measurerSerial = UINT64_MAX;
    // The lines of a text, and the text they were read from.
    struct Stored {
        std::string text;
        std::vector<dxf_mtext_line> lines;
        MtextReaches reaches{};
    };
    // An MTEXT by the hash of its text, height and width (mtextKey): where
    // its breaks lie in BREAKS and how many there are (of a wrapped one,
    // once found), the paint that laid it out last, and its lines where
    // they are stored. The breaks are, paragraph by paragraph, the number
    // of its lines after the first, then where each of them starts among
    // its runs' characters (a stack counts one).
    struct Kept {
        uint32_t at = 0, count = 0;
        bool broken = false;
        uint64_t paint = 0;
        std::unique_ptr<Stored> stored;
    };
    std::unordered_map<uint64_t, Kept> kept;
    std::vector<uint32_t> breaks;
    size_t storedBytes = 0;
    std::unordered_map<std::u16string, double> words;
    size_t wordBytes = 0;
    // The widths of the characters below 256 by style (bold 1, italic 2),
    // -1 until measured.
    double advances[4][256];
    // The lines of the MTEXT laid out last, where they are not stored.
    std::vector<dxf_mtext_line> lines;

    // Past this what is kept is let go, and found again as needed; past the
    // second no more lines are stored.
    static constexpr size_t kMaxBytes = size_t(16) << 20;
    static constexpr size_t kMaxStoredBytes = size_t(8) << 20;

    MtextLayouts() { clear(); }
    void clear() {
        kept.clear();
        breaks.clear();
        storedBytes = 0;
        words.clear();
        wordBytes = 0;
        for (double(&style)[256] : advances) std::fill(std::begin(style), std::end(style), -1.0);
    }
    size_t bytes() const {
        return storedBytes + wordBytes + breaks.capacity() * sizeof(uint32_t) + kept.size() * 64 +
               kept.bucket_count() * sizeof(void*);
    }

    // The width of TEXT in STYLE's face at a font height of 1, measured at
    // a large font height, so that the rounding of the measure does not
    // count.
    static double measured(int style, const char16_t* text, size_t length) {
        constexpr int64_t kHeight = int64_t(1) << 20;
        YT_Font_Description description;
        description.face = u"Arial";
        description.bold = (style & 1) != 0;
        description.italic = (style & 2) != 0;
        int64_t width = 0, height = 0;
        if (!yt_measure_text(yt_text_measurer(), description, kHeight, text, length, width, height))
            return 0.5 * static_cast<double>(length);
        return static_cast<double>(width) / static_cast<double>(kHeight);
    }
    static int styleOf(const dxf_mtext_run& run) { return (run.bold ? 1 : 0) | (run.italic ? 2 : 0); }
    // The widths of the characters below 256 in STYLE, all measured the
    // first time a wrap takes the style.
    const double* advancesOf(int style) {
        double(&table)[256] = advances[style];
        if (table[0] < 0) {
            for (char16_t c = 0; c < 256; ++c)
                if (table[c] < 0) table[c] = measured(style, &c, 1);
        }
        return table;
    }
    // The width of TEXT in STYLE at a font height of 1: the sum of its
    // characters' widths, each measured once; a text of other characters
    // is measured once as a whole.
    double unitWidth(int style, const char16_t* text, size_t length) {
        double sum = 0;
        for (size_t i = 0; i < length; ++i) {
            const char16_t c = text[i];
            if (c >= 256) return wordWidth(style, text, length);
            double& advance = advances[style][c];
            if (advance < 0) advance = measured(style, &c, 1);
            sum += advance;
        }
        return sum;
    }
    double wordWidth(int style, const char16_t* text, size_t length) {
        std::u16string key(1, static_cast<char16_t>(style));
        key.append(text, length);
        const auto found = words.find(key);
        if (found != words.end()) return found->second;
        const double unit = measured(style, text, length);
        wordBytes += key.size() * sizeof(char16_t) + 64;
        words.emplace(std::move(key), unit);
        return unit;
    }
    // Drawing units per unit width of RUN: its height, width factor and
    // the font height a text height is drawn at; of a stack, its parts'.
    static double scaleOf(const dxf_mtext_run& run) {
        const double factor = run.width == 1 ? 1.0 : std::clamp(dxf_to_logical(run.width * 1024), 1, 65535) / 1024.0;
        return run.height * kFontPerText * factor * (run.stack == 0 ? 1.0 : kStackPart);
    }

    void wrap(const dxf_mtext_line& paragraph, double width, std::vector<uint32_t>& out);
};

// Where PARAGRAPH breaks into lines no wider than WIDTH where it can,
// onto OUT: a line ends at the last blank before the word that would pass
// the width, and a word wider than the width stays whole on a line of its
// own. Blanks count as what the line holds: blanks that start a paragraph
// and the word after them that passes the width end a line of those blanks
// alone. A stack is part of the word around it. Each word is measured once.
void MtextLayouts::wrap(const dxf_mtext_line& paragraph, double width, std::vector<uint32_t>& out) {
    double used = 0, wordWidth = 0;
    bool held = false, inWord = false;
    uint32_t position = 0, wordStart = 0;
    auto placeWord = [&]() {
        if (!inWord) return;
        if (held && used + wordWidth > width) {
            out.push_back(wordStart);
            used = 0;
        }
        used += wordWidth;
        held = true;
        inWord = false;
        wordWidth = 0;
    };
    for (const dxf_mtext_run& run : paragraph.runs) {
        const int style = styleOf(run);
        const double scale = scaleOf(run);
        if (run.stack != 0) {
            if (!inWord) wordStart = position;
            inWord = true;
            wordWidth += std::max(unitWidth(style, run.text.data(), run.text.size()),
                                  unitWidth(style, run.lower.data(), run.lower.size())) *
                         scale;
            position += 1;
            continue;
        }
        const char16_t* text = run.text.data();
        const size_t n = run.text.size();
        const double* advances = advancesOf(style);
        // Words and the blanks between them, each summed as it goes.
        for (size_t i = 0; i < n;) {
            const size_t from = i;
            double sum = 0;
            if (breaksLine(text[i])) {
                placeWord();
                for (; i < n && breaksLine(text[i]); ++i) sum += advances[text[i]];
                used += sum * scale;
                held = true;
                continue;
            }
            if (!inWord) wordStart = position + static_cast<uint32_t>(i);
            inWord = true;
            for (; i < n; ++i) {
                const char16_t c = text[i];
                if (c >= 256) {
                    // A word of other characters is measured whole.
                    while (i < n && !breaksLine(text[i])) ++i;
                    sum = unitWidth(style, text + from, i - from);
                    break;
                }
                if (breaksLine(c)) break;
                sum += advances[c];
            }
            wordWidth += sum * scale;
        }
        position += static_cast<uint32_t>(n);
    }
    placeWord();
}

namespace {

// The key an MTEXT's breaks are kept by: a hash of its TEXT, its HEIGHT
// and its WIDTH.
uint64_t mtextKey(const std::string& text, double height, double width) {
    uint64_t key = std::hash<std::string>{}(text);
    for (const double value : {height, width}) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        key = (key ^ bits) * 0x9E3779B97F4A7C15u;
        key ^= key >> 29;
    }
    return key;
}

// The number of positions PARAGRAPH's runs take: a character each, a
// stack one.
size_t positionsOf(const dxf_mtext_line& paragraph) {
    size_t n = 0;
    for (const dxf_mtext_run& run : paragraph.runs) n += run.stack != 0 ? 1 : run.text.size();
    return n;
}

// Whether BREAKS (COUNT of them) are, paragraph by paragraph, as many
// break counts and rising positions as PARAGRAPHS hold.
bool breaksFit(const uint32_t* breaks, size_t count, const std::vector<dxf_mtext_line>& paragraphs) {
    size_t at = 0;
    for (const dxf_mtext_line& paragraph : paragraphs) {
        if (at >= count) return false;
        const size_t lines = breaks[at++];
        if (lines > count - at) return false;
        const size_t end = positionsOf(paragraph);
        uint32_t last = 0;
        for (size_t k = 0; k < lines; ++k, ++at) {
            if (breaks[at] <= last || breaks[at] >= end) return false;
            last = breaks[at];
        }
    }
    return at == count;
}

// LINE, made the line of PARAGRAPH from position FROM to TO: its runs'
// parts there, the blanks at its end dropped, its height that of its
// tallest run that draws. What LINE held before is written over, so that
// its storage serves again.
void sliceLine(const dxf_mtext_line& paragraph, size_t from, size_t to, dxf_mtext_line& line) {
    line.underscore = paragraph.underscore;
    std::vector<dxf_mtext_run>& runs = line.runs;
    size_t made = 0, start = 0;
    for (const dxf_mtext_run& run : paragraph.runs) {
        const size_t length = run.stack != 0 ? 1 : run.text.size();
        const size_t begin = std::max(from, start), end = std::min(to, start + length);
        if (begin < end) {
            if (made == runs.size()) runs.emplace_back();
            dxf_mtext_run& piece = runs[made++];
            if (run.stack != 0) {
                piece = run;
            } else {
                // The run's look, with the part's text.
                piece.stack = 0;
                piece.height = run.height;
                piece.colour = run.colour;
                piece.true_colour = run.true_colour;
                piece.width = run.width;
                piece.oblique = run.oblique;
                piece.bold = run.bold;
                piece.italic = run.italic;
                piece.underline = run.underline;
                piece.overline = run.overline;
                piece.strike = run.strike;
                piece.text.assign(run.text, begin - start, end - begin);
                piece.lower.clear();
            }
        }
        start += length;
        if (start >= to) break;
    }
    while (made > 0 && runs[made - 1].stack == 0) {
        std::u16string& text = runs[made - 1].text;
        while (!text.empty() && breaksLine(text.back())) text.pop_back();
        if (!text.empty()) break;
        --made;
    }
    runs.resize(made);
    bool drawn = false;
    for (const dxf_mtext_run& run : runs) {
        if (run.text.empty() && run.lower.empty()) continue;
        if (!drawn || run.height > line.height) line.height = run.height;
        drawn = true;
    }
    if (!drawn) line.height = paragraph.height;
}

}  // namespace

namespace {

// About the bytes LINES of TEXT take.
size_t bytesOf(const std::string& text, const std::vector<dxf_mtext_line>& lines) {
    size_t bytes = sizeof(MtextLayouts::Stored) + text.capacity() + lines.capacity() * sizeof(dxf_mtext_line);
    for (const dxf_mtext_line& line : lines) {
        bytes += line.runs.capacity() * sizeof(dxf_mtext_run);
        for (const dxf_mtext_run& run : line.runs)
            bytes += (run.text.capacity() + run.lower.capacity()) * sizeof(char16_t);
    }
    return bytes;
}

}  // namespace

const std::vector<dxf_mtext_line>& mtextLayout(dxf_drawing_data& d, const dxf_mtext& r, MtextReaches** reaches) {
    if (reaches) *reaches = nullptr;
    if (!d.mtextLayouts) d.mtextLayouts = std::make_shared<MtextLayouts>();
    MtextLayouts& all = *d.mtextLayouts;
    const uint64_t serial = yt_text_measurer_serial();
    if (all.revision != d.revision || all.measurerSerial != serial || all.bytes() > MtextLayouts::kMaxBytes) {
        all.clear();
        all.revision = d.revision;
        all.measurerSerial = serial;
    }
    // A reference width that is not above 0 or not finite wraps nothing.
    const double width = r.ref_width > 0 && std::isfinite(r.ref_width) ? r.ref_width : 0.0;
    const std::string text = mtextText(r);
    MtextLayouts::Kept& kept = all.kept[mtextKey(text, r.height, width)];
    if (kept.stored && kept.stored->text == text) {
        if (reaches) *reaches = &kept.stored->reaches;
        return kept.stored->lines;
    }
    // Laid out before in this paint: its lines are stored.
    const bool again = kept.paint == d.paints;
    kept.paint = d.paints;
    std::vector<dxf_mtext_line>& lines = all.lines;
    // The text is read by its codes as the format defines them, "\\P" too:
    // a paragraph starts with its first character.
    std::vector<dxf_mtext_line> paragraphs =
        dxf_mtext_lines(dxf_text_to_utf16(text.c_str(), d.codePage), d.codePage, r.height);
    if (width == 0) {
        lines = std::move(paragraphs);
    } else {
        if (kept.broken && !breaksFit(all.breaks.data() + kept.at, kept.count, paragraphs)) kept.broken = false;
        if (!kept.broken) {
            kept.at = static_cast<uint32_t>(all.breaks.size());
            for (const dxf_mtext_line& paragraph : paragraphs) {
                const size_t counted = all.breaks.size();
                all.breaks.push_back(0);
                all.wrap(paragraph, width, all.breaks);
                all.breaks[counted] = static_cast<uint32_t>(all.breaks.size() - counted - 1);
            }
            kept.count = static_cast<uint32_t>(all.breaks.size() - kept.at);
            kept.broken = true;
        }
        // The lines are made in the storage of the lines laid out before.
        const uint32_t* breaks = all.breaks.data() + kept.at;
        size_t made = 0;
        auto nextLine = [&]() -> dxf_mtext_line& {
            if (made == lines.size()) lines.emplace_back();
            return lines[made++];
        };
        for (dxf_mtext_line& paragraph : paragraphs) {
            const uint32_t count = *breaks++;
            // A paragraph that fits is kept as it is.
            if (count == 0) {
                nextLine() = std::move(paragraph);
                continue;
            }
            size_t from = 0;
            for (uint32_t k = 0; k < count; ++k) {
                sliceLine(paragraph, from, breaks[k], nextLine());
                from = breaks[k];
            }
            sliceLine(paragraph, from, positionsOf(paragraph), nextLine());
            breaks += count;
        }
        lines.resize(made);
    }
    if (again && all.storedBytes < MtextLayouts::kMaxStoredBytes) {
        kept.stored = std::make_unique<MtextLayouts::Stored>(MtextLayouts::Stored{text, lines});
        all.storedBytes += bytesOf(kept.stored->text, kept.stored->lines);
        if (reaches) *reaches = &kept.stored->reaches;
        return kept.stored->lines;
    }
    return lines;
}


namespace {

// A TEXT's width factor (41) as the font's width scale, 1024 to 1.0:
// absent, 0, negative or not a number it is 1. PAST is set where the
// width scale does not reach it (heldWidthScale).
int32_t widthScale(double factor, bool& past) {
    if (!(factor > 0)) return 1024;
    return heldWidthScale(factor * 1024, past);
}

// The font height an aligned text is measured at where its own is less:
// its height is that its points give it, and its shape is measured finely
// at every scale (a measure rounds to whole logical units), so that the
// frame's measures and the sheet's paint draw it alike.
constexpr int32_t kAlignedMeasure = 1 << 20;

// Where a text's baseline starts: ALONG its direction and UP across it
// from its ANCHOR, the point it is placed by.
struct TextStart {
    PlacedPoint anchor;
    double along = 0, up = 0;
    bool insertion = false;  // the anchor is the insertion point (10)
    double span = 0;         // of an aligned or fit text: how long it runs
    double width = -1;       // the text's width as drawn, where it was found (logical units)
};

// The width of TEXT drawn in FONT in logical units, not held to 32 bits.
double widthIn(const dxf_paint_font& font, const std::u16string& text) {
    return static_cast<double>(textWidth(font, text.data(), text.size()));
}

// The start of the text R of justification HORIZONTAL (72) and VERTICAL
// (73), not both 0, and of alignment point (11), drawn in the font W holds
// for it at the direction DEGREES. Aligned (3) and fit (5) texts run from
// the insertion point (10) to the alignment point, mirrored halfway: their
// direction is that of the two points, and the font's height (aligned) or
// width scale (fit) is scaled so the text spans them; where the points
// coincide or the text has no width, the text stays at its insertion point.
// An aligned text is measured at kAlignedMeasure at least; a height the
// logical range does not hold is told (past_logical_range).
// PAST says whether a fit text's width scale is past what the stream takes.
// The others place the point of the text their justification names at the
// alignment point: 1 centre, 2 right, 4 middle (centred both ways on the
// text from its descender to its cap height); 73 1 bottom (the descender),
// 2 middle (half the cap height), 3 top (the cap height), 0 the baseline.
TextStart justifiedStart(PaintWalk& w, const dxf_text& r, const dxf_placement& p, int horizontal, int vertical,
                         const std::u16string& text, double& degrees, bool& past) {
    dxf_paint_font& font = w.out.font;
    if (horizontal == 3 || horizontal == 5) {
        const PlacedPoint from = placedPoint(p, r.x, r.y), to = placedPoint(p, r.ax, r.ay);
        const double span = std::hypot(to.x - from.x, to.y - from.y);
        if (!(span > 0) || !std::isfinite(span)) return {from, 0, 0, true};
        const int32_t own = font.height;
        if (horizontal == 3 && own < kAlignedMeasure && r.height > 0) font.height = kAlignedMeasure;
        const double width = widthIn(font, text);
        if (!(width > 0)) {
            font.height = own;
            return {from, 0, 0, true};
        }
        degrees = std::atan2(to.y - from.y, to.x - from.x) * kToDegrees;
        // Drawn between the two points, as far as the font's height and
        // width scale reach: its box runs that long.
        double drawn = span;
        if (horizontal == 3) {
            const double height = font.height, spanned = height * (span / width);
            font.height = dxf_to_logical(spanned);
            if (!(std::fabs(spanned) <= kLogicalHigh)) w.out.past_logical_range();
            drawn = width * (font.height / height);
        } else {
            // The width factor's own scale gives way to the one that fits.
            const double scale = font.width_scale;
            past = false;
            font.width_scale = heldWidthScale(scale * (span / width), past);
            drawn = width * (font.width_scale / scale);
        }
        TextStart start{from, 0, 0, false, span};
        start.width = drawn;
        return start;
    }
    TextStart start{placedPoint(p, r.ax, r.ay)};
    if (horizontal == 1 || horizontal == 2 || horizontal == 4) {
        start.width = widthIn(font, text);
        start.along = horizontal == 2 ? -start.width : -start.width / 2;
    }
    if (horizontal == 4 || vertical != 0) {
        double cap = 0, descender = 0;
        capAndDescender(font, cap, descender);
        if (horizontal == 4) {
            start.up = -(cap - descender) / 2;
        } else {
            start.up = vertical == 1 ? descender : vertical == 2 ? -cap / 2 : -cap;
        }
    }
    return start;
}

// A text of generation flags FLAGS (71) mirrored about its anchor (an
// aligned or fit text about the middle of its span) along its baseline
// (backward) and across it (upside down), drawn in the font W holds for it:
// mirrored both ways it is the text turned half a turn, which the font's
// rotation draws; mirrored one way, it takes the mirrored place, its glyphs
// drawn as they read: backward, its advance where the mirrored one runs;
// upside down, its glyphs from where the mirrored ones reach down to where
// they reach up (inkOf).
void mirrorText(PaintWalk& w, uint8_t flags, const std::u16string& text, TextStart& start, double& degrees) {
    const bool backward = (flags & DXF_TEXT_BACKWARD) != 0, upsideDown = (flags & DXF_TEXT_UPSIDE_DOWN) != 0;
    if (backward && upsideDown) {
        start.along -= start.span;
        degrees += degrees < 180 ? 180 : -180;
        return;
    }
    if (backward) {
        if (start.width < 0) start.width = widthIn(w.out.font, text);
        start.along = start.span - start.along - start.width;
    }
    if (upsideDown) {
        double top = 0, foot = 0;
        inkOf(w.out.font, text, top, foot);
        start.up = -start.up - top + foot;
    }
}

// The logical point of START of the text R placed by P at the direction
// DEGREES.
dxf_logical_point startPoint(const TextStart& start, const dxf_text& r, const dxf_placement& p, double degrees) {
    if (start.along == 0 && start.up == 0) {
        if (start.insertion) return toLogical(p, r.x, r.y);
        return {dxf_to_logical(start.anchor.x), dxf_to_logical(start.anchor.y)};
    }
    double c = std::cos(degrees * kToRadians), s = std::sin(degrees * kToRadians);
    // Along the axes, the offsets stay whole.
    const double quarters = degrees / 90;
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e9) {
        static constexpr double kSin[4] = {0, 1, 0, -1};
        const int quarter = static_cast<int>(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
        s = kSin[quarter];
        c = kSin[(quarter + 1) % 4];
    }
    return {dxf_to_logical(start.anchor.x + start.along * c - start.up * s),
            dxf_to_logical(start.anchor.y + start.along * s + start.up * c)};
}

// placedTextAxes for a placement whose axes lie near unit size.
TextAxes unitTextAxes(const dxf_placement& p, double degrees) {
    // A placement that scales the block's axes alike and keeps them square
    // to each other keeps the text's shape (a plane seen tilted can give
    // axes alike in length that are not).
    const double size = p.xx * p.xx + p.yx * p.yx;
    if (std::fabs(size - (p.xy * p.xy + p.yy * p.yy)) <= 1e-9 * size &&
        std::fabs(p.xx * p.xy + p.yx * p.yy) <= 1e-9 * size) {
        return {placedDegrees(p, degrees), lengthFactor(p, degrees + 90), 1, 0};
    }
    // The baseline and the upright strokes, placed.
    const double radians = degrees * kToRadians;
    const double c = std::cos(radians), s = std::sin(radians);
    const double bx = p.xx * c + p.xy * s, by = p.yx * c + p.yy * s;
    const double ux = p.xy * c - p.xx * s, uy = p.yy * c - p.yx * s;
    TextAxes axes{std::atan2(by, bx) * kToDegrees, std::hypot(ux, uy), 1, 0};
    axes.shaped = true;
    // The upright strokes lean off the perpendicular of the placed baseline
    // (of the mirrored one where the placement mirrors: the glyphs are
    // drawn as they read) by the oblique angle; the height is taken square
    // to the baseline.
    const double along = std::hypot(bx, by);
    const double cross = bx * uy - by * ux, sense = cross < 0 ? -1.0 : 1.0;
    const double oblique = std::atan2(sense * (bx * ux + by * uy), sense * cross) * kToDegrees;
    if (!(along > 0) || !std::isfinite(oblique) || std::fabs(oblique) >= 89) {
        // Drawn at its height along the baseline, shorter than its run
        // where the baseline is placed longer (by more than a part in 1024,
        // as the width scale is held).
        axes.shorter = along > axes.across * (1 + 1.0 / 1024);
        return axes;
    }
    axes.oblique = oblique;
    axes.across = sense * cross / along;
    if (axes.across > 0 && std::isfinite(along / axes.across)) axes.stretch = along / axes.across;
    if (oblique != 0) {
        axes.upX = ux / axes.across;
        axes.upY = uy / axes.across;
    }
    return axes;
}

// textAxes for a placement that does not keep angles: one whose axes lie
// far from unit size (a block scaled by 1e300 or 1e-200) is measured
// scaled near it, its height scaled back.
TextAxes placedTextAxes(const dxf_placement& p, double degrees) {
    const int exponent = farAxesExponent(p.xx, p.yx, p.xy, p.yy);
    if (exponent == 0) return unitTextAxes(p, degrees);
    dxf_placement near = p;
    scaleAxes(exponent, near.xx, near.yx, near.xy, near.yy);
    TextAxes axes = unitTextAxes(near, degrees);
    axes.across = std::scalbn(axes.across, exponent);
    return axes;
}

}  // namespace

TextAxes textAxes(const dxf_placement& p, double degrees) {
    if (keepsAngles(p)) return {degrees, p.xx, 1, 0};
    // Kept by the placement's axes and the angle, each in the slot their
    // bits give.
    struct Kept {
        double key[5];
        TextAxes axes;
        bool used;
    };
    static Kept kept[64];
    const double key[5] = {p.xx, p.xy, p.yx, p.yy, degrees};
    uint64_t hash = 0;
    for (const double v : key) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 0x9E3779B97F4A7C15u;
    }
    Kept& slot = kept[hash >> 58];
    if (!(slot.used && std::memcmp(slot.key, key, sizeof key) == 0)) {
        std::memcpy(slot.key, key, sizeof key);
        slot.axes = placedTextAxes(p, degrees);
        slot.used = true;
    }
    return slot.axes;
}

namespace {

// R's justification (72 and 73) as it is drawn: those outside the format's
// own are its first, left on the baseline, which a text takes at its
// insertion point; an aligned or fit text has no vertical one.
struct Justification {
    int horizontal, vertical;
    bool placed;  // by its alignment point (11)
};
Justification justificationOf(const dxf_text& r) {
    int horizontal = r.justification & 0xFF, vertical = r.justification >> 8;
    if (horizontal > 5) horizontal = 0;
    if (vertical > 3 || horizontal >= 3) vertical = 0;
    return {horizontal, vertical, (horizontal != 0 || vertical != 0) && r.no_alignment == 0};
}

// Sets the font W draws the text R in through P, of generation flags
// GENERATION, and answers where its baseline starts; WIDTH, where given,
// takes the text's drawn width where it was found (logical units), else -1,
// and PAST whether its width is past what the width scale reaches.
dxf_logical_point layOutText(PaintWalk& w, const dxf_text& r, const dxf_placement& p, uint8_t generation,
                             const std::u16string& text, double* width = nullptr, bool* past = nullptr) {
    dxf_paint_font& font = w.out.font;
    font.name = u"Arial";
    // A stretching placement draws the text as it maps its axes.
    const TextAxes axes = textAxes(p, r.rotation);
    const double height = drawingScale * (r.height * axes.across) * 1.3;
    font.height = dxf_to_logical(height);
    if (!(std::fabs(height) <= kLogicalHigh) && std::isfinite(height)) w.out.past_logical_range();
    font.spacing = 1200;
    // A text drawn shorter than its run is told as one past the width scale.
    bool pastWidthScale = axes.shorter;
    font.width_scale = widthScale((r.width_factor > 0 ? r.width_factor : 1) * axes.stretch, pastWidthScale);
    font.oblique = axes.oblique == 0 ? dxf_to_logical(r.reserved) : degreesToUnits(axes.oblique);
    double degrees = axes.degrees;
    const Justification j = justificationOf(r);
    TextStart start;
    if (j.placed) {
        start = justifiedStart(w, r, p, j.horizontal, j.vertical, text, degrees, pastWidthScale);
    } else {
        start = {placedPoint(p, r.x, r.y), 0, 0, true};
    }
    if ((generation & (DXF_TEXT_BACKWARD | DXF_TEXT_UPSIDE_DOWN)) != 0) mirrorText(w, generation, text, start, degrees);
    font.rotation = dxf_to_logical(degrees * kAngleUnits);
    if (width) *width = start.width;
    if (past) *past = pastWidthScale;
    return startPoint(start, r, p, degrees);
}

// Whether a placement that runs a baseline along (AX, AY) on the sheet
// draws it backward: to the left, or straight down.
bool runsBackward(double ax, double ay) {
    const double level = 1e-9 * std::hypot(ax, ay);
    return ax < -level || (std::fabs(ax) <= level && ay < 0);
}

// P after the reflection (x, y) -> L (x, y) + (ox, oy).
dxf_placement reflected(const dxf_placement& p, const double (&l)[2][2], double ox, double oy) {
    dxf_placement q = p;
    q.xx = p.xx * l[0][0] + p.xy * l[1][0];
    q.xy = p.xx * l[0][1] + p.xy * l[1][1];
    q.yx = p.yx * l[0][0] + p.yy * l[1][0];
    q.yy = p.yx * l[0][1] + p.yy * l[1][1];
    q.x0 = p.xx * ox + p.xy * oy + p.x0;
    q.y0 = p.yx * ox + p.yy * oy + p.y0;
    return q;
}

// A placement P that mirrors (an INSERT of a negative scale, a plane facing
// down) places the text R as a text mirrored by its own flags is placed: P
// is P after the mirror that one of its flags makes, about its anchor
// along or across its baseline, and the flag GENERATION holds is turned
// over. Of the two, the one whose glyphs read more nearly left to right
// (else upwards): a backward text where P runs the baseline to the left.
void unmirror(const dxf_text& r, dxf_placement& p, uint8_t& generation) {
    // The anchor the flags mirror about, and the baseline's direction, in
    // the block: the alignment point of a text placed by it, the middle of
    // an aligned or fit text's two points, else the insertion point.
    const Justification j = justificationOf(r);
    double anchorX = r.x, anchorY = r.y, radians = r.rotation * kToRadians;
    if (j.placed && (j.horizontal == 3 || j.horizontal == 5)) {
        if (r.ax != r.x || r.ay != r.y) {
            anchorX = (r.x + r.ax) / 2;
            anchorY = (r.y + r.ay) / 2;
            radians = std::atan2(r.ay - r.y, r.ax - r.x);
        }
    } else if (j.placed) {
        anchorX = r.ax;
        anchorY = r.ay;
    }
    const double ux = std::cos(radians), uy = std::sin(radians);
    if (!std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(anchorX) || !std::isfinite(anchorY)) return;
    // Where P runs the baseline.
    const bool backward = runsBackward(p.xx * ux + p.xy * uy, p.yx * ux + p.yy * uy);
    // The mirror along the baseline (backward) runs it the other way; the
    // one across it (upside down) turns its upright.
    const double mx = backward ? ux : -uy, my = backward ? uy : ux;
    const double l[2][2] = {{1 - 2 * mx * mx, -2 * mx * my}, {-2 * mx * my, 1 - 2 * my * my}};
    const double along = 2 * (anchorX * mx + anchorY * my);
    p = reflected(p, l, along * mx, along * my);
    generation ^= backward ? DXF_TEXT_BACKWARD : DXF_TEXT_UPSIDE_DOWN;
}

// Whether P flattens what it places onto a line (a plane seen edge on).
bool flattens(const dxf_placement& p) { return flatAxes(p.xx, p.yx, p.xy, p.yy); }

// The text R seen edge on through P: the line its box, laid out in its
// own plane, flattens to. What it lost (TextLoss).
unsigned paintFlattenedText(PaintWalk& w, const dxf_text& r, const dxf_placement& p, uint8_t generation,
                            const std::u16string& text) {
    if (text.empty()) return kTextDrawn;
    // Laid out near the origin of its plane, which the logical range holds.
    const dxf_placement own = {1, 0, 0, 1, -r.x, -r.y};
    return paintFlattened(w, withOrigin(p, p, r.x, r.y), [&](PaintWalk& flat) {
        writeText(flat.out, layOutText(flat, r, own, generation, text), text);
    });
}

}  // namespace

unsigned writeText(dxf_paint_target& out, dxf_logical_point at, const std::u16string& value, double width) {
    if (out.font.height == 0 && !out.measures_only()) return drawsGlyph(value) ? kTextTooSmall : kTextDrawn;
    out.text_width = width;
    out.text(at, value);
    out.text_width = -1;
    return kTextDrawn;
}

unsigned paintText(PaintWalk& w, const dxf_text& r, const dxf_placement& placement) {
    // Colour, fill off and line pattern 1 are set by the walk, which leaves
    // the line type's pattern out for texts.
    char value[DXF_VALUE_SIZE];
    copyText(value, r.text);
    bool underscore = false;
    const std::u16string text = dxf_decode_unicode_escapes(
        dxf_decode_text_codes(dxf_text_to_utf16(value, w.d.codePage), &underscore, w.d.codePage));
    dxf_paint_font& font = w.out.font;
    if (underscore) font.underscore = 255;
    dxf_placement p = placement;
    uint8_t generation = r.generation;
    if (p.xx * p.yy - p.xy * p.yx < 0) unmirror(r, p, generation);
    unsigned loss = kTextDrawn;
    if (flattens(p)) {
        loss = paintFlattenedText(w, r, p, generation, text);
    } else {
        double width = -1;
        bool past = false;
        const dxf_logical_point at = layOutText(w, r, p, generation, text, &width, &past);
        loss = writeText(w.out, at, text, width);
        if (loss == kTextDrawn && past && !text.empty()) loss = kTextPastWidthScale;
    }
    font.underscore = 0;
    font.width_scale = 1024;
    font.oblique = 0;
    return loss;
}

namespace {

// Radians to 1/65536 of a turn, as the font rotation holds it.
int32_t radiansToUnits(double radians) {
    return dxf_to_logical(radians * 65536 * 0.15915494309644432);
}

// A direction on the sheet, in logical units.
struct Vector {
    double x, y;
};

// The font heights a run of text height T (logical units) is drawn in: its
// text's, and each part of its stack's.
int32_t runFont(double t) { return logicalValue(t * 1.3); }
int32_t stackPartFont(double t) { return logicalValue(t * kStackPart * 1.3); }

// Where the stack of a run of text height T lies across the baseline: the
// baselines of its upper and lower parts, and its middle, where its bar
// lies (a slash rises from GAP below it to GAP above it; a strike-through
// lies there too).
struct StackPlaces {
    double upper, lower, middle, gap;
};
StackPlaces stackPlaces(double t) {
    const double middle = t / 2, gap = t * 0.1;
    return {middle + gap, middle - gap - t * kStackPart, middle, gap};
}

// How the runs of one MTEXT are drawn: their heights in logical units and
// the colour set last.
struct MtextRuns {
    PaintWalk& w;
    double height;  // the MTEXT's own (group 40)
    double t;       // that height in logical units
    double factor;  // logical units per drawing unit of height
    // What a stretching placement adds: a factor of the runs' width
    // factors, and an oblique angle (degrees).
    double stretch = 1, shear = 0;
    // The colour the runs set last: -1 and -1 while the entity's own holds.
    int colour = -1;
    int32_t trueColour = -1;
    // What the runs drawn so far lost (TextLoss).
    unsigned loss = kTextDrawn;
    // The widths of the runs of the line being drawn, where they are known
    // (else -1).
    std::vector<double> widths{};

    // Whether a text of the logical height T is drawn in a font height the
    // logical range holds.
    static bool fits(double t) { return std::fabs(t) * 1.3 <= kLogicalHigh; }
    // The text height of RUN in logical units: a run of the MTEXT's own
    // height is drawn at exactly the height the MTEXT is. A height code
    // whose drawn size the logical range does not hold is ignored.
    double heightOf(const dxf_mtext_run& run) const {
        if (run.height == height) return t;
        const double drawn = drawingScale * (run.height * factor);
        if (fits(drawn)) return drawn;
        w.out.past_logical_range();
        return t;
    }
    // The height of the line DRAWN in logical units: its tallest run's.
    double heightOf(const dxf_mtext_line& drawn) const {
        if (drawn.height == height) return t;
        const double tallest = drawingScale * (drawn.height * factor);
        if (fits(tallest)) return tallest;
        double shown = 0;
        for (const dxf_mtext_run& run : drawn.runs) {
            if (!run.text.empty() || !run.lower.empty()) shown = std::max(shown, heightOf(run));
        }
        return shown > 0 ? shown : t;
    }
    // The font of RUN, but for its height: a width code whose drawn size
    // the logical range does not hold is ignored, and the run drawn at its
    // own width is past the width scale, as is one held to it.
    void setLook(const dxf_mtext_run& run, bool underscore) {
        dxf_paint_font& font = w.out.font;
        const bool wide = run.width != 1 && !fits(heightOf(run) * run.width);
        if (wide) w.out.past_logical_range();
        const double width = (run.width == 1 || wide ? 1 : run.width) * stretch;
        bool past = wide;
        font.width_scale = width == 1 ? 1024 : heldWidthScale(width * 1024, past);
        if (past) loss |= kTextPastWidthScale;
        font.oblique = run.oblique + shear == 0 ? 0 : degreesToUnits(run.oblique + shear);
        font.bold = run.bold;
        font.italic = run.italic;
        font.underscore = underscore || run.underline ? 255 : 0;
    }
    void setColour(const dxf_mtext_run& run) {
        if (run.colour == colour && run.true_colour == trueColour) return;
        colour = run.colour;
        trueColour = run.true_colour;
        setPartColour(w, colour, trueColour);
    }
    // How far what the line DRAWN draws reaches above its baseline (TOP)
    // and below it (FOOT): its runs' glyphs (inkOf), its stacks' parts and
    // bars, and its overlines and strike-throughs; where it draws nothing,
    // the cap height and descender of its font.
    void reach(const dxf_mtext_line& drawn, double& top, double& foot) {
        dxf_paint_font& font = w.out.font;
        bool any = false;
        const auto add = [&](double up, double down) {
            top = any ? std::max(top, up) : up;
            foot = any ? std::max(foot, down) : down;
            any = true;
        };
        // The glyphs of TEXT in the font height HEIGHT on a baseline AT
        // above the line's.
        const auto glyphs = [&](const std::u16string& text, int32_t height, double at) {
            double up = 0, down = 0;
            font.height = height;
            if (inkOf(font, text, up, down)) add(at + up, down - at);
        };
        for (const dxf_mtext_run& run : drawn.runs) {
            const double t = heightOf(run);
            setLook(run, drawn.underscore);
            if (run.stack == 0) {
                glyphs(run.text, runFont(t), 0);
            } else if (!run.text.empty() || !run.lower.empty()) {
                const StackPlaces places = stackPlaces(t);
                glyphs(run.text, stackPartFont(t), places.upper);
                glyphs(run.lower, stackPartFont(t), places.lower);
                if (run.stack == u'/') add(places.middle, -places.middle);
                if (run.stack == u'#') add(places.middle + places.gap, places.gap - places.middle);
            }
            if (run.overline && (!run.text.empty() || run.stack != 0)) add(t, -t);
            if (run.strike && (!run.text.empty() || run.stack != 0)) add(t / 2, -t / 2);
        }
        if (!any) {
            font.height = runFont(heightOf(drawn));
            capAndDescender(font, top, foot);
        }
    }
};

// The line DRAWN of an MTEXT, its foot at AT along the direction A
// (radians): COLUMN 0 starts it there, 1 centres it on the point and 2 ends
// it there, the blanks around its text left out. Its runs follow each other
// by their widths, each in its own height, font and colour; a stack draws
// its upper part above its run's middle and its lower part below it, both
// at the stack's start and at 0.7 of the run's height, its bar ('/') or
// slash ('#') between them as wide as the wider part, and the text after it
// goes on past that part. A run overlined or struck through gets a line at
// its height or at half of it, as long as the run is wide. The blanks at
// the end of the line draw nothing: a measure is not handed them. UP is
// the way a logical unit of height goes from the baseline: square to it,
// or leaning with a placement that leans the glyphs' upright strokes.
void paintMtextLine(MtextRuns& m, const dxf_mtext_line& drawn, dxf_logical_point at, CosSin u, Vector up,
                    int column) {
    PaintWalk& w = m.w;
    dxf_paint_font& font = w.out.font;
    // The width of LENGTH characters of TEXT from FROM.
    auto width = [&](int32_t height, const std::u16string& text, size_t from = 0, size_t length = SIZE_MAX) {
        font.height = height;
        length = std::min(length, text.size() - from);
        return static_cast<double>(std::clamp<int64_t>(textWidth(font, text.data() + from, length), INT32_MIN,
                                                       INT32_MAX));
    };
    // RUN's width, its look set.
    auto runWidth = [&](const dxf_mtext_run& run, double t) {
        if (run.stack == 0) return width(runFont(t), run.text);
        return std::max(width(stackPartFont(t), run.text), width(stackPartFont(t), run.lower));
    };
    const std::vector<dxf_mtext_run>& runs = drawn.runs;
    // The run that draws the line's last glyph, and how much of its text
    // that takes, where a measure is handed the line: the blanks after it
    // draw nothing.
    const bool measuring = w.out.measures_only();
    size_t lastRun = runs.size(), lastLength = 0;
    if (measuring) {
        for (size_t i = runs.size(); i-- > 0;) {
            if (runs[i].stack != 0) {
                lastRun = i;
                break;
            }
            const std::u16string& text = runs[i].text;
            size_t end = text.size();
            while (end > 0 && blank(text[end - 1])) --end;
            if (end > 0) {
                lastRun = i;
                lastLength = end;
                break;
            }
        }
        if (lastRun == runs.size()) lastRun = 0;  // blanks alone: none drawn
    }
    // How far back from the point the line starts.
    double back = 0;
    // The widths of the runs where they are known (else -1), and of the
    // last run without its trailing spaces (SHOWN_LENGTH of its characters).
    std::vector<double>& widths = m.widths;
    widths.assign(runs.size(), -1);
    size_t shownLength = SIZE_MAX;
    double shownLast = -1;
    if (column != 0 && !runs.empty()) {
        // The leading blanks of its first text and the trailing ones of its
        // last are left out: the text itself is centred or ends at the point.
        size_t first = 0, last = 0;
        if (runs.front().stack == 0) {
            const std::u16string& text = runs.front().text;
            first = std::min(text.find_first_not_of(u' '), text.size());
        }
        if (runs.back().stack == 0) {
            const std::u16string& text = runs.back().text;
            const size_t end = text.find_last_not_of(u' ');
            last = end == std::u16string::npos ? text.size() : text.size() - end - 1;
        }
        double shown = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const dxf_mtext_run& run = runs[i];
            m.setLook(run, drawn.underscore);
            const double t = m.heightOf(run);
            if (run.stack != 0) {
                shown += widths[i] = runWidth(run, t);
                continue;
            }
            const size_t from = i == 0 ? first : 0;
            const size_t to = i + 1 == runs.size() ? run.text.size() - std::min(last, run.text.size() - from)
                                                   : run.text.size();
            const double shownWidth = width(runFont(t), run.text, from, to - from);
            if (from == 0 && to == run.text.size()) widths[i] = shownWidth;
            if (from == 0 && i + 1 == runs.size()) {
                shownLength = to;
                shownLast = shownWidth;
            }
            shown += shownWidth;
        }
        if (runs.front().stack == 0 && first > 0) {
            m.setLook(runs.front(), drawn.underscore);
            back = width(runFont(m.heightOf(runs.front())), runs.front().text, 0, first);
        }
        back += column * 0.5 * shown;
    }
    // The point X along the line and Y above its foot.
    const double c = u.c, s = u.s;
    auto place = [&](double x, double y) {
        if (x == 0 && y == 0) return at;
        return dxf_logical_point{logicalValue(at.x + x * c + y * up.x), logicalValue(at.y + x * s + y * up.y)};
    };
    // The text VALUE of a run, of the width KNOWN where that is not below 0.
    auto text = [&](int32_t height, double x, double y, const std::u16string& value, double known = -1) {
        if (value.empty()) return;
        font.height = height;
        m.loss |= writeText(w.out, place(x, y), value, known);
    };
    double x = -back;
    for (size_t i = 0; i < runs.size(); ++i) {
        const dxf_mtext_run& run = runs[i];
        const double t = m.heightOf(run);
        const StackPlaces places = stackPlaces(t);
        const double middle = places.middle, gap = places.gap;
        m.setLook(run, drawn.underscore);
        if (!run.text.empty() || !run.lower.empty()) m.setColour(run);
        const bool lined = run.overline || run.strike;
        // The width of the last run is not needed unless it is a stack or
        // lined.
        const double advance =
            widths[i] >= 0 ? widths[i] : run.stack != 0 || lined || i + 1 < runs.size() ? runWidth(run, t) : 0;
        if (run.stack == 0) {
            // The width of the whole run, where it was measured.
            const double whole = widths[i] >= 0 || lined || i + 1 < runs.size() ? advance : -1;
            if (i < lastRun || lastRun == runs.size()) {
                text(runFont(t), x, 0, run.text, whole);
            } else if (i == lastRun && lastLength > 0) {
                const double known = lastLength == run.text.size() ? whole
                                     : lastLength == shownLength   ? shownLast
                                                                   : -1;
                text(runFont(t), x, 0, lastLength == run.text.size() ? run.text : run.text.substr(0, lastLength),
                     known);
            }
        } else {
            text(stackPartFont(t), x, places.upper, run.text);
            text(stackPartFont(t), x, places.lower, run.lower);
            if (advance > 0 && run.stack == u'/') line(w.out, place(x, middle), place(x + advance, middle));
            if (advance > 0 && run.stack == u'#')
                line(w.out, place(x, middle - gap), place(x + advance, middle + gap));
        }
        if (lined && advance > 0) {
            if (run.overline) line(w.out, place(x, t), place(x + advance, t));
            if (run.strike) line(w.out, place(x, middle), place(x + advance, middle));
        }
        x += advance;
    }
}

// How a mirroring placement has an MTEXT drawn: its box mirrored along its
// baseline (backward) or across it (upside down), its glyphs as they read.
enum class MtextMirror { None, Backward, UpsideDown };

// The MTEXT R drawn through P with its insertion point at AT and its
// baseline at A (radians) in the coordinates P places, its box mirrored by
// MIRROR about its insertion point: backward, each line lies where its
// mirror along the baseline does (a line that starts at the point ends
// there); upside down, where its mirror across the baseline does (the
// lines rise from the point, each its cap height less its descender
// higher). What it lost (TextLoss).
unsigned paintMtextAt(PaintWalk& w, const dxf_mtext& r, dxf_logical_point at, double a, const dxf_placement& p,
                      MtextMirror mirror) {
    dxf_paint_font& font = w.out.font;
    font.name = u"Arial";
    // A stretching placement draws the runs as it maps their axes.
    const TextAxes axes = textAxes(p, a * kToDegrees);
    const double factor = axes.across;
    MtextRuns runs{w, r.height, drawingScale * (r.height * factor), factor};
    runs.stretch = axes.stretch;
    runs.shear = axes.oblique;
    const double t = runs.t;
    if (!MtextRuns::fits(t) && std::isfinite(t)) w.out.past_logical_range();
    const double placed = axes.shaped ? axes.degrees * kToRadians : placedAngle(p, a);
    font.rotation = radiansToUnits(placed);
    MtextReaches* reaches = nullptr;
    const std::vector<dxf_mtext_line>& lines =
        mtextLayout(w.d, r, mirror == MtextMirror::UpsideDown ? &reaches : nullptr);
    MtextLineLayout layout =
        layOutMtextLines(r, lines, t, [&](const dxf_mtext_line& line) { return runs.heightOf(line); });
    const CosSin u{std::cos(placed), std::sin(placed)};
    // A unit of height goes along the placed upright, which leans where the
    // placement shears the text.
    Vector up{-u.s, u.c};
    if (axes.oblique != 0 && std::isfinite(axes.upX) && std::isfinite(axes.upY)) up = {axes.upX, axes.upY};
    if (mirror == MtextMirror::Backward) layout.column = 2 - layout.column;
    if (mirror == MtextMirror::UpsideDown && !lines.empty()) {
        // Each line's foot at the height its mirrored box puts it: the
        // line's distance below the point, less how far it reaches up, plus
        // how far it reaches down, above it.
        // Where the lines are kept, so is how far they reach, measured at
        // the same scales (the lines' own paints tell what their runs lose).
        const bool known = reaches && reaches->scale == drawingScale && reaches->factor == factor &&
                           reaches->lines.size() == lines.size();
        if (reaches && !known) {
            reaches->scale = NAN;
            reaches->lines.clear();
        }
        double below = layout.down, before = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) below += layout.steps[i];
            double top = 0, foot = 0;
            if (known) {
                std::tie(top, foot) = reaches->lines[i];
            } else {
                runs.reach(lines[i], top, foot);
                if (reaches) reaches->lines.emplace_back(top, foot);
            }
            const double mirrored = -below + top - foot;
            if (i == 0) {
                layout.down = mirrored;
            } else {
                layout.steps[i] = mirrored - before;
            }
            before = mirrored;
        }
        if (reaches && !known) {
            reaches->scale = drawingScale;
            reaches->factor = factor;
        }
    }
    const double down = layout.down;
    if (down != 0) {
        at.x = dxf_to_logical(at.x - down * up.x);
        at.y = dxf_to_logical(at.y - down * up.y);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // The next line sits one step further down.
            at.x = dxf_to_logical(at.x - layout.steps[i] * up.x);
            at.y = dxf_to_logical(at.y - layout.steps[i] * up.y);
        }
        paintMtextLine(runs, lines[i], at, u, up, layout.column);
    }
    // A text drawn shorter than its run is told as one past the width
    // scale, where it draws a glyph the sheet shows.
    if (axes.shorter && runs.loss == kTextDrawn) {
        for (const dxf_mtext_line& line : lines) {
            for (const dxf_mtext_run& run : line.runs) {
                if (drawsGlyph(run.text) || drawsGlyph(run.lower)) runs.loss = kTextPastWidthScale;
            }
        }
    }
    // The next text starts from the plain font.
    font.height = dxf_to_logical(t * 1.3);
    font.underscore = 0;
    font.width_scale = 1024;
    font.oblique = 0;
    font.bold = false;
    font.italic = false;
    return runs.loss;
}

// The MTEXT R in a plane seen edge on through Q (its own placement): the
// line its lines, laid out in its plane, flatten to. What it lost
// (TextLoss).
unsigned paintFlattenedMtext(PaintWalk& w, const dxf_mtext& r, const dxf_placement& q) {
    return paintFlattened(w, q, [&](PaintWalk& own) {
        paintMtextAt(own, r, {0, 0}, 0, kDxfIdentityPlacement, MtextMirror::None);
    });
}

}  // namespace

bool mtextOwnDirection(const dxf_mtext& r, const double (&n)[3], double (&x)[3]) {
    double v[3] = {r.dx, r.dy, r.dz};
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !scaledToLargest(v)) return false;
    const double along = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    for (int i = 0; i < 3; ++i) x[i] = v[i] - along * n[i];
    const double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (!(length > 1e-9 * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))) return false;
    for (double& c : x) c /= length;
    return true;
}

PlaneAxes mtextAxes(const dxf_mtext& r, const PlaneAxes& plane) {
    PlaneAxes own;
    if (!mtextOwnDirection(r, plane.z, own.x)) {
        double s, c;
        sineCosine(std::isfinite(r.rotation) ? r.rotation : 0, s, c);
        for (int i = 0; i < 3; ++i) own.x[i] = c * plane.x[i] + s * plane.y[i];
    }
    cross(plane.z, own.x, own.y);
    std::copy(plane.z, plane.z + 3, own.z);
    return own;
}

dxf_placement mtextPlacement(const dxf_mtext& r, const PlaneAxes& plane, const dxf_placement& p) {
    return withOrigin(throughAxes(p, mtextAxes(r, plane)), p, r.x, r.y);
}

// An MTEXT level in its block, which its placement neither mirrors nor
// flattens, is drawn at the angle its direction (11) gives, else its
// rotation; one in a plane of its own or mirrored, in its own coordinates
// through where they lie (mtextPlacement), as a TEXT is.
unsigned paintMtext(PaintWalk& w, const dxf_mtext& r, const double (&extrusion)[3], const dxf_placement& p) {
    const Extrusion kind = planeOf(w, extrusion);
    if (kind == Extrusion::Up && p.xx * p.yy - p.xy * p.yx > 0 && !flattens(p)) {
        // A rotation that is no number is none.
        static constexpr double kUpward[3] = {0, 0, 1};
        double x[3];
        const double a = mtextOwnDirection(r, kUpward, x) ? dxf_vector_angle(r.dx, r.dy)
                         : std::isfinite(r.rotation)      ? r.rotation * kPaintPi * 0.005555555555555556
                                                          : 0;
        return paintMtextAt(w, r, toLogical(p, r.x, r.y), a, p, MtextMirror::None);
    }
    dxf_placement q = mtextPlacement(r, w.plane, p);
    // Seen edge on it is the line it flattens to.
    if (flattens(q)) return paintFlattenedMtext(w, r, q);
    MtextMirror mirror = MtextMirror::None;
    if (q.xx * q.yy - q.xy * q.yx < 0) {
        // Drawn as the mirror along or across its baseline, whichever
        // reads more nearly left to right, placed by Q after that mirror.
        if (runsBackward(q.xx, q.yx)) {
            mirror = MtextMirror::Backward;
            q.xx = -q.xx;
            q.yx = -q.yx;
        } else {
            mirror = MtextMirror::UpsideDown;
            q.xy = -q.xy;
            q.yy = -q.yy;
        }
    }
    return paintMtextAt(w, r, toLogical(q, 0, 0), 0, q, mirror);
}

}  // namespace dxf_detail
