#pragma once

// Generated R2000 sheets of 10,000 texts each, as title blocks, notes and
// dimension texts hold them, on a 1,000 x 1,000 sheet in cells of 10 x 10:
// MTEXTs whose values carry inline codes (heights, colours, fonts, stacks,
// tolerance stacks, "%%" codes, paragraph breaks), plain MTEXTs broken into
// lines only by "\P", TEXTs at their insertion point (justification 0) and
// TEXTs centred on their alignment point (72 = 1), and MTEXT notes that
// differ from each other, wrapped at their reference width: short ones of
// two to four lines and long ones of seven to fifteen. Each file is written
// once per process into a temporary folder and removed at exit.

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench/dxf/DxfGroups.h"

namespace {

// The values of plain MTEXTs (broken into lines by "\\P" only) and of
// TEXTs, as title blocks and notes hold them.
const char* const kPlainMtextValues[] = {
    "Drawn by J. Smith", "All dimensions in mm\\Punless stated otherwise", "SCALE 1:10",
    "Break sharp edges\\P0.5 x 45%%d", "MATERIAL: STEEL S235", "Sheet 1 of 3",
};
const char* const kTextValues[] = {
    "12.50", "%%c25", "DETAIL A", "SCALE 1:10", "Drawn by J. Smith", "2x45%%d", "MATERIAL: STEEL S235",
};

enum class TextSheetKind { CodedMtext = 0, PlainMtext = 1, Text = 2, CentredText = 3, Notes = 4, LongNotes = 5 };

inline const char* textSheetLabel(TextSheetKind kind) {
    switch (kind) {
    case TextSheetKind::CodedMtext: return "MTEXT with codes and stacks";
    case TextSheetKind::PlainMtext: return "plain MTEXT";
    case TextSheetKind::Text: return "TEXT at its insertion point";
    case TextSheetKind::CentredText: return "centred TEXT";
    case TextSheetKind::Notes: return "MTEXT notes, each its own";
    case TextSheetKind::LongNotes: return "long MTEXT notes, each its own";
    }
    return "";
}

class TextSheet : DxfGroupWriter {
public:
    static constexpr int kTexts = 10000;

    explicit TextSheet(TextSheetKind kind) : kind_(kind) {
        path_ = folder_.path() + "/texts.dxf";
        write();
    }
    const std::string& path() const { return path_; }

private:
    void write() {
        static const char* const kCoded[] = {
            "{\\fArial|b1|i0|c0|p34;TITLE}\\P{\\H0.7x;subtitle of the sheet}",
            "\\A1;%%c25\\S+0.1^-0.1;",
            "36.5\\S+0.1^-0.25; mm",
            "\\H1.8;Auftraggeber:",
            "2\\S1/2;\" {\\C1;%%c}8 H7",
            "\\pxqc;{\\C1;RED} note with \\~ no-break\\Psecond line",
            "3{\\H0.75x;\\S1/2;} in {\\W0.8;narrow} \\Lunder\\l",
            "A\\H5;B\\H2x;C",
        };
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        header(1000, 1000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        for (int i = 0; i < kTexts; ++i) {
            const double x = 10.0 * (i % 100), y = 10.0 * (i / 100);
            switch (kind_) {
            case TextSheetKind::CodedMtext:
            case TextSheetKind::PlainMtext: {
                const bool coded = kind_ == TextSheetKind::CodedMtext;
                g(0, "MTEXT"), g(8, "0"), gr(10, x), gr(20, y + 8), gr(30, 0), gr(40, 1), gr(41, 9), gi(71, 1 + i % 9);
                g(1, coded ? kCoded[i % std::size(kCoded)] : kPlainMtextValues[i % std::size(kPlainMtextValues)]);
                break;
            }
            case TextSheetKind::Notes: {
                // Two to four lines each at the width of 9, the words of
                // the notes with a number of each one's own.
                static const char* const kNotes[] = {
                    "Break all sharp edges %d x 45%%%%d unless stated otherwise",
                    "{\\H0.8x;Surface finish Ra %d.2} on all machined faces\\Pdeburr",
                    "Tolerances to ISO 2768-m; holes %%%%c%d H7 through",
                };
                char note[160];
                std::snprintf(note, sizeof note, kNotes[i % std::size(kNotes)], i);
                g(0, "MTEXT"), g(8, "0"), gr(10, x), gr(20, y + 8), gr(30, 0), gr(40, 0.5), gr(41, 9), gi(71, 1 + i % 9);
                g(1, note);
                break;
            }
            case TextSheetKind::LongNotes: {
                g(0, "MTEXT"), g(8, "0"), gr(10, x), gr(20, y + 8), gr(30, 0), gr(40, 0.5), gr(41, 9), gi(71, 1 + i % 9);
                // In chunks of 250 characters, as the format stores long texts.
                const std::string note = longNote(i);
                size_t at = 0;
                for (; note.size() - at > 250; at += 250) g(3, note.substr(at, 250).c_str());
                g(1, note.substr(at).c_str());
                break;
            }
            case TextSheetKind::Text:
            case TextSheetKind::CentredText: {
                const bool centred = kind_ == TextSheetKind::CentredText;
                g(0, "TEXT"), g(8, "0"), gr(10, x), gr(20, y), gr(30, 0), gr(40, 1);
                g(1, kTextValues[i % std::size(kTextValues)]);
                if (centred) gi(72, 1), gr(11, x + 5), gr(21, y), gr(31, 0);
                break;
            }
            }
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    // Note I: its number, then 28 to 60 words of the notes of a drawing
    // from a place of its own among them, a number of its own in every
    // fourth; seven to fifteen lines at the width of 9.
    static std::string longNote(int i) {
        static const char* const kWords[] = {
            "Break", "all", "sharp", "edges", "and", "remove", "burrs", "before", "assembly;", "surfaces",
            "marked", "with", "the", "symbol", "are", "ground", "to", "Ra", "0.8;", "holes", "drilled",
            "and", "reamed", "to", "H7", "after", "heat", "treatment;", "threads", "to", "ISO", "965-1",
            "class", "6H;", "paint", "outer", "faces", "RAL", "7035", "except", "mating", "faces;", "weld",
            "seams", "to", "ISO", "5817", "level", "C;", "tolerances", "not", "shown", "to", "ISO",
            "2768-mK;", "material", "certificate", "EN", "10204", "3.1", "required.",
        };
        constexpr int kCount = static_cast<int>(std::size(kWords));
        std::string note = "Note " + std::to_string(i) + ":";
        const int words = 28 + 4 * (i % 9);
        for (int k = 0; k < words; ++k) {
            note += ' ';
            note += kWords[(i * 7 + k) % kCount];
            if (k % 4 == 3) note += " " + std::to_string((i + k) % 1000);
        }
        return note;
    }

    TextSheetKind kind_;
    ScratchFolder folder_{"/tmp/dxf_texts_XXXXXX"};
    std::string path_;
};

// The sheet of KIND, written when first asked for.
inline const TextSheet& textSheet(TextSheetKind kind) {
    static TextSheet sheets[] = {TextSheet(TextSheetKind::CodedMtext), TextSheet(TextSheetKind::PlainMtext),
                                 TextSheet(TextSheetKind::Text), TextSheet(TextSheetKind::CentredText),
                                 TextSheet(TextSheetKind::Notes), TextSheet(TextSheetKind::LongNotes)};
    return sheets[static_cast<int>(kind)];
}

}  // namespace
