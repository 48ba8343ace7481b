// Measuring painted text: MTEXT lines are placed by their width and wrapped
// at an MTEXT's reference width, and a text's drawn box frames the sheet.

#include <algorithm>
#include <unordered_map>

#include "addin/dxf/DxfPaintInternal.h"
#include "y2d/YT_Text_Measurer.h"

namespace dxf_detail {

namespace {

YT_Font_Description descriptionOf(const dxf_paint_font& font) {
    YT_Font_Description description;
    description.face = font.name.size() <= 31 ? font.name : font.name.substr(0, 31);
    description.bold = font.bold;
    description.italic = font.italic;
    return description;
}

// dxf_text_width, the font described by DESCRIPTION.
int32_t textWidth(const YT_Font_Description& description, const dxf_paint_font& font, const std::u16string& text) {
    if (text.empty()) return 0;
    int64_t width = 0, height = 0;
    if (!yt_measure_text(yt_text_measurer(), description, font.height, text.data(), text.size(), width, height)) {
        width = static_cast<int64_t>(font.height) * static_cast<int64_t>(text.size()) / 2;
    }
    if (font.width_scale != 1024) width = width * font.width_scale / 1024;
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

// capAndDescender, the face described by DESCRIPTION (its style not
// counted).
void capAndDescenderIn(YT_Font_Description description, const dxf_paint_font& font, double& cap,
                       double& descender) {
    description.bold = description.italic = false;
    int32_t measuredCap = 0, measuredDescender = 0;
    if (yt_measure_heights(yt_text_measurer(), description, font.height, measuredCap, measuredDescender) &&
        measuredCap > 0) {
        cap = measuredCap;
        descender = measuredDescender;
        return;
    }
    cap = font.height / 1.3;
    descender = font.height - cap;
}

}  // namespace

}  // namespace dxf_detail

int32_t dxf_text_width(const dxf_paint_font& font, const std::u16string& text) {
    if (text.empty()) return 0;
    return dxf_detail::textWidth(dxf_detail::descriptionOf(font), font, text);
}

namespace dxf_detail {

void capAndDescender(const dxf_paint_font& font, double& cap, double& descender) {
    capAndDescenderIn(descriptionOf(font), font, cap, descender);
}

DrawnTextBox drawnTextBox(const dxf_paint_font& font, dxf_logical_point at, const std::u16string& value) {
    const YT_Font_Description description = descriptionOf(font);
    const double width = textWidth(description, font, value);
    double cap = 0, descender = 0;
    capAndDescenderIn(description, font, cap, descender);
    const double above = std::fabs(double(font.height)) - descender;
    // The oblique angle slants the top; one past 85 degrees either way is
    // taken as 85.
    double slant = 0;
    if (font.oblique != 0) {
        double oblique = font.oblique * (kTurn / 65536);
        if (oblique > M_PI) oblique -= kTurn;
        slant = std::tan(std::clamp(oblique, -85 * kToRadians, 85 * kToRadians)) * above;
    }
    const CosSin u = cosSin(font.rotation * (kTurn / 65536));
    // The point ALONG the baseline and UP across it.
    auto corner = [&](double along, double up) {
        return PlacedCorner{at.x + along * u.c - up * u.s, at.y + along * u.s + up * u.c};
    };
    return {{corner(0, -descender), corner(width, -descender), corner(width + slant, above), corner(slant, above)}};
}

namespace {

// The text height a font is drawn at is this share of its font height.
constexpr double kFontPerText = 1.3;

bool breaksLine(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// The lines of the MTEXTs of a drawing as they are drawn, each read once
// for a revision of the drawing and a measurer; and the widths of the words
// measured for their wrap, at a font height of 1 by style.
struct MtextLayouts {
    uint64_t revision = UINT64_MAX;
    const YT_Text_Measurer* measurer = nullptr;
    std::unordered_map<std::string, std::vector<dxf_mtext_line>> lines;
    std::unordered_map<std::u16string, double> words;
    // The widths of the characters below 256 by style (bold 1, italic 2),
    // -1 until measured.
    double advances[4][256];
    size_t bytes = 0;

    // Past these the layouts kept are let go, and read again as needed.
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    MtextLayouts() { clear(); }
    void clear() {
        lines.clear();
        words.clear();
        bytes = 0;
        for (double(&style)[256] : advances) std::fill(std::begin(style), std::end(style), -1.0);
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
    // The width of TEXT in the face of RUN at a font height of 1: the sum
    // of its characters' widths, each measured once; a text of other
    // characters is measured once as a whole.
    double unitWidth(const dxf_mtext_run& run, const char16_t* text, size_t length) {
        const int style = (run.bold ? 1 : 0) | (run.italic ? 2 : 0);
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
        bytes += key.size() * sizeof(char16_t) + 64;
        words.emplace(std::move(key), unit);
        return unit;
    }
    // The width in drawing units of the text from FROM to TO of RUN, in its
    // height, width factor and face; of a stack, its wider part.
    double widthOf(const dxf_mtext_run& run, size_t from, size_t to) {
        const double factor = run.width == 1 ? 1.0 : std::clamp(dxf_to_logical(run.width * 1024), 1, 65535) / 1024.0;
        const double font = run.height * kFontPerText * factor;
        if (run.stack == 0) return unitWidth(run, run.text.data() + from, to - from) * font;
        return std::max(unitWidth(run, run.text.data(), run.text.size()),
                        unitWidth(run, run.lower.data(), run.lower.size())) *
               font * kStackPart;
    }

    void wrap(dxf_mtext_line& paragraph, double width, std::vector<dxf_mtext_line>& out);
};

// Breaks PARAGRAPH into lines no wider than WIDTH where it can, onto OUT:
// each line ends at the last blank before the word that would pass the
// width, a word wider than the width stays whole on a line of its own, and
// the blanks at the end of a line it ends are dropped. A stack is part of
// the word around it. A paragraph that fits is kept as it is.
void MtextLayouts::wrap(dxf_mtext_line& paragraph, double width, std::vector<dxf_mtext_line>& out) {
    const std::vector<dxf_mtext_run>& runs = paragraph.runs;
    const size_t first = out.size();
    // A piece of run RUN: its text from FROM to TO (a stack whole).
    struct Piece {
        size_t run, from, to;
    };
    std::vector<Piece> word;
    double used = 0, wordWidth = 0;
    bool worded = false, broken = false;
    // Where the last run of the line being made comes from, to join it.
    size_t lastRun = SIZE_MAX, lastTo = 0;
    out.emplace_back().underscore = paragraph.underscore;
    auto append = [&](const Piece& p) {
        const dxf_mtext_run& run = runs[p.run];
        std::vector<dxf_mtext_run>& made = out.back().runs;
        if (run.stack == 0 && lastRun == p.run && lastTo == p.from && !made.empty()) {
            made.back().text.append(run.text, p.from, p.to - p.from);
        } else if (run.stack != 0) {
            made.push_back(run);
        } else {
            // The run's look, with the piece's text.
            dxf_mtext_run& piece = made.emplace_back();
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
            piece.text.assign(run.text, p.from, p.to - p.from);
        }
        lastRun = p.run;
        lastTo = p.to;
    };
    // Ends the line being made: its trailing blanks dropped, its height
    // that of its tallest run that draws.
    auto endLine = [&]() {
        dxf_mtext_line& line = out.back();
        while (!line.runs.empty() && line.runs.back().stack == 0) {
            std::u16string& text = line.runs.back().text;
            while (!text.empty() && breaksLine(text.back())) text.pop_back();
            if (!text.empty()) break;
            line.runs.pop_back();
        }
        bool drawn = false;
        for (const dxf_mtext_run& run : line.runs) {
            if (run.text.empty() && run.lower.empty()) continue;
            if (!drawn || run.height > line.height) line.height = run.height;
            drawn = true;
        }
        if (!drawn) line.height = paragraph.height;
    };
    auto placeWord = [&]() {
        if (word.empty()) return;
        if (worded && used + wordWidth > width) {
            endLine();
            out.emplace_back().underscore = paragraph.underscore;
            lastRun = SIZE_MAX;
            used = 0;
            broken = true;
        }
        for (const Piece& p : word) append(p);
        used += wordWidth;
        worded = true;
        word.clear();
        wordWidth = 0;
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        const dxf_mtext_run& run = runs[r];
        if (run.stack != 0) {
            word.push_back({r, 0, 0});
            wordWidth += widthOf(run, 0, 0);
            continue;
        }
        const std::u16string& text = run.text;
        for (size_t i = 0; i < text.size();) {
            const bool blank = breaksLine(text[i]);
            size_t j = i + 1;
            while (j < text.size() && breaksLine(text[j]) == blank) ++j;
            const double w = widthOf(run, i, j);
            if (blank) {
                placeWord();
                append({r, i, j});
                used += w;
            } else {
                word.push_back({r, i, j});
                wordWidth += w;
            }
            i = j;
        }
    }
    placeWord();
    if (!broken) {
        out.resize(first);
        out.push_back(std::move(paragraph));
        return;
    }
    endLine();
}

const std::vector<dxf_mtext_line>& mtextLayout(dxf_drawing_data& d, const dxf_mtext& r) {
    if (!d.mtextLayouts) d.mtextLayouts = std::make_shared<MtextLayouts>();
    MtextLayouts& kept = *d.mtextLayouts;
    const YT_Text_Measurer* measurer = yt_text_measurer();
    if (kept.revision != d.revision || kept.measurer != measurer || kept.bytes > MtextLayouts::kMaxBytes) {
        kept.clear();
        kept.revision = d.revision;
        kept.measurer = measurer;
    }
    // A reference width that is not above 0 or not finite wraps nothing.
    const double width = r.ref_width > 0 && std::isfinite(r.ref_width) ? r.ref_width : 0.0;
    std::string key = mtextText(r);
    const size_t text = key.size();
    key.resize(text + 2 * sizeof(double));
    std::memcpy(&key[text], &r.height, sizeof(double));
    std::memcpy(&key[text + sizeof(double)], &width, sizeof(double));
    const auto found = kept.lines.find(key);
    if (found != kept.lines.end()) return found->second;
    // Wrapped text is read by its codes as the format defines them, "\\P"
    // too: a paragraph starts with its first character.
    const std::string value = key.substr(0, text);
    std::vector<dxf_mtext_line> read =
        width > 0 ? dxf_mtext_lines(dxf_text_to_utf16(value.c_str(), d.codePage), d.codePage, r.height)
                  : mtextLines(r, value, d.codePage);
    std::vector<dxf_mtext_line> lines;
    if (width > 0) {
        lines.reserve(read.size());
        for (dxf_mtext_line& paragraph : read) kept.wrap(paragraph, width, lines);
    } else {
        lines = std::move(read);
    }
    kept.bytes += key.size() * 4 + 256;
    return kept.lines.emplace(std::move(key), std::move(lines)).first->second;
}

}  // namespace dxf_detail
