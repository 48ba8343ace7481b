// Measuring painted text: MTEXT lines are placed by their width and wrapped
// at an MTEXT's reference width, and a text's drawn box frames the sheet.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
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

const std::vector<dxf_mtext_line>& mtextLayout(dxf_drawing_data& d, const dxf_mtext& r) {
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
    if (kept.stored && kept.stored->text == text) return kept.stored->lines;
    // Laid out before in this paint: its lines are stored.
    const bool again = kept.paint == d.paints;
    kept.paint = d.paints;
    std::vector<dxf_mtext_line>& lines = all.lines;
    if (width == 0) {
        lines = mtextLines(r, text, d.codePage);
    } else {
        // Wrapped text is read by its codes as the format defines them,
        // "\\P" too: a paragraph starts with its first character.
        std::vector<dxf_mtext_line> paragraphs =
            dxf_mtext_lines(dxf_text_to_utf16(text.c_str(), d.codePage), d.codePage, r.height);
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
        return kept.stored->lines;
    }
    return lines;
}

}  // namespace dxf_detail
