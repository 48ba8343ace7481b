/*
 * Reads and writes two ASCII-only records: the inked area, made of four corner points, and the
 * plot info, which carries paper size, clip box, units, rotation and a 3x3 matrix. Each
 * read_operands keeps a stage_ counter, so a read cut short by More_Data_Needed resumes where it
 * stopped; results pass through yt_end_stage together with that counter. correct_units multiplies
 * the paper size by 25.4 and rescales the matrix diagonal to match.
 */
#include "y2d/YT_Plot_Info.h"

#include <algorithm>
#include <string>

YT_Result::Enum YT_Inked_Area::write(YT_Stream& stream) {
    // Streams at version 600 or later refuse this record.
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    YT_TRY(stream.begin_record());
    // The corners are transformed in place, so the stored points change; a refused transform
    // arrives as a thrown result.
    if (stream.apply_transform) {
        try {
            for (YT_Logical_Point& p : corners_)
                p = p.transform(stream);
        } catch (YT_Result::Enum refused) {
            return refused;
        }
    }
    // An area without four corners writes nothing beyond what begin_record wrote.
    if (!has_corners())
        return YT_Result::Ok;
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(InkedArea "));
    YT_TRY(stream.write_ascii_points(4, corners_.data()));
    return stream.write_byte(')');
}

bool YT_Inked_Area::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Inked_Area*>(&other);
    return o != nullptr && o->corners_ == corners_;
}

YT_Result::Enum YT_Inked_Area::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(InkedArea"))
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        corners_.clear();
        stage_ = 1;
    }
    // Points already pushed stay across calls, so the loop resumes at the next missing corner.
    while (stage_ == 1 && corners_.size() < 4) {
        YT_Logical_Point p;
        YT_Result::Enum r = stream.read_ascii_point(p);
        if (r != YT_Result::Ok)
            return yt_end_stage(r, stage_);
        corners_.push_back(p);
    }
    stage_ = 2;
    YT_TRY(yt_end_stage(opcode.skip(stream), stage_));
    materialized = true;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------

YT_Result::Enum YT_Plot_Info::write(YT_Stream& stream) {
    if (units != Millimetres && units != Inches)
        return YT_Result::Not_For_This_Object;  // checked before anything is written
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(PlotInfo "));
    YT_TRY(stream.write_text(shown ? "show " : "hide "));
    // Versions 37 to 39 have no rotation field; read_operands skips stage 1 for the same versions.
    if (stream.version() < 37 || stream.version() > 39) {
        YT_TRY(stream.write_ascii_int(stream.transform_rotation));
        YT_TRY(stream.write_byte(' '));
    }
    YT_TRY(stream.write_text(units == Millimetres ? "mm " : "in "));
    const double values[6] = {paper_width, paper_height, clip_min_x, clip_min_y, clip_max_x, clip_max_y};
    for (double v : values) {
        YT_TRY(stream.write_ascii_double(v));
        YT_TRY(stream.write_byte(' '));
    }
    YT_TRY(matrix.write(stream));
    return stream.write_byte(')');
}

// Stages: 0 show or hide, 1 the rotation, 2 the units, 3-8 the six reals,
// 9 the matrix, 10 the closing parenthesis.
YT_Result::Enum YT_Plot_Info::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(PlotInfo"))
        return YT_Result::Unexpected_Opcode;
    int version = stream.read_version();
    double* reals[6] = {&paper_width, &paper_height, &clip_min_x, &clip_min_y, &clip_max_x, &clip_max_y};
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        std::string word;
        switch (stage_) {
        case 0:
            r = stream.read_ascii_string(40, false, word);
            if (r == YT_Result::Ok) {
                shown = word == "show";
                stage_ = (version >= 37 && version <= 39) ? 2 : 1;
            }
            break;
        case 1:
            // Versions above 40 give the rotation as an integer in degrees; older ones give a
            // word, where only "flipped" means 90.
            if (version > 40) {
                int32_t degrees = 0;
                r = stream.read_ascii_int(degrees);
                rotation = static_cast<int32_t>(degrees / 90 + 0.5) * 90;
            } else {
                r = stream.read_ascii_string(40, false, word);
                rotation = word == "flipped" ? 90 : 0;
            }
            if (r == YT_Result::Ok)
                stage_ = 2;
            break;
        case 2:
            r = stream.read_ascii_string(40, false, word);
            if (r == YT_Result::Ok) {
                // Any word other than "mm" is taken as inches.
                units = word == "mm" ? Millimetres : Inches;
                stage_ = 3;
            }
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            // Stages 3 to 8 index the reals in the order they are written: width, height, then
            // clip min x, min y, max x, max y.
            r = stream.read_ascii_double(*reals[stage_ - 3]);
            if (r == YT_Result::Ok)
                ++stage_;
            break;
        case 9:
            r = matrix.read(stream);
            if (r == YT_Result::Ok)
                stage_ = 10;
            break;
        default:
            r = opcode.skip(stream);
            if (r == YT_Result::Ok) {
                stage_ = 0;
                materialized = true;
                return YT_Result::Ok;
            }
            break;
        }
        if (r != YT_Result::Ok)
            return yt_end_stage(r, stage_);
    }
}

void YT_Plot_Info::correct_units() {
    // With the default 8.5 by 11 paper, width becomes 215.9 and height 279.4, max_x becomes 215.9
    // - (8.5 - 8.25) = 215.65 and max_y 279.15. The clip minimums keep their values, and the gap
    // below each maximum keeps its size.
    double width = paper_width * 25.4;
    double height = paper_height * 25.4;
    double max_x = width - (paper_width - clip_max_x);
    double max_y = height - (paper_height - clip_max_y);
    // e is the larger converted clip extent and f the larger original one; for the defaults e =
    // max(215.4, 278.9) = 278.9 and f = max(8.0, 10.5) = 10.5.
    double e = std::max(max_x - clip_min_x, max_y - clip_min_y);
    double f = std::max(clip_max_x - clip_min_x, clip_max_y - clip_min_y);
    double m0 = matrix.m[0];
    paper_width = width;
    paper_height = height;
    clip_max_x = max_x;
    clip_max_y = max_y;
    // A zero factor leaves the matrix as it is rather than dividing by it.
    if (f != 0 && m0 != 0) {
        // The 1.1 factors cancel, leaving e * m0 / f, about 26.56 times m0 for the defaults; the
        // same value goes into both diagonal entries 0 and 4.
        double diagonal = (e * 1.1) / ((f * 1.1) / m0);
        matrix.m[0] = diagonal;
        matrix.m[4] = diagonal;
    }
}
