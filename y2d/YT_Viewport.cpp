/*
 * Handles the viewport attribute: a name, a contour that gives the clipping region, and an
 * optional units option. Copies own a deep copy of the contour and keep the incarnation number, so
 * equals can treat two objects with the same incarnation as equal without comparing their
 * contents. write always emits ASCII, with the stream's binary setting switched off for the whole
 * record. read_operands is a resumable state machine driven by stage_: on More_Data_Needed it
 * keeps the stage and any partly read point set, token or option, and on any other result it
 * starts over. write_if_changed writes only when this viewport differs from the state's copy, and
 * after a successful write it copies itself into the state.
 */
#include "y2d/YT_Viewport.h"

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Contour.h"

// This is the only keyword given to option_code_ (see its initializer in the header).
const char* const YT_Viewport::yt_viewport_option_keywords[1] = {"(Units"};

namespace {

// A null contour gives null. A failed allocation throws the result code, because the constructors
// that use this cannot return one.
std::unique_ptr<YT_Contour> copy_of(const YT_Contour* contour) {
    if (contour == nullptr)
        return nullptr;
    std::unique_ptr<YT_Contour> copy(new (std::nothrow) YT_Contour(*contour));
    if (!copy)
        throw YT_Result::No_Memory;
    return copy;
}

}  // namespace

YT_Viewport::YT_Viewport() = default;

// The stream's counter is read and then incremented, so viewports built one after another get
// distinct incarnations.
YT_Viewport::YT_Viewport(YT_Stream& stream, const YT_Dual_String& viewport_name, const YT_Contour& region, int)
    : name(viewport_name), incarnation(stream.incarnation++), contour_(copy_of(&region)) {}

// The read progress (stage_, old points, token, pending option) is not copied; the copy starts
// with its defaults.
YT_Viewport::YT_Viewport(const YT_Viewport& other)
    : YT_Record(other),
      name(other.name),
      incarnation(other.incarnation),
      field_flags(other.field_flags),
      units_option(other.units_option),
      contour_(copy_of(other.contour_.get())) {}

YT_Viewport& YT_Viewport::operator=(const YT_Viewport& other) {
    if (this == &other)
        return *this;
    // The contour is copied before any member changes, so a throw from copy_of leaves this object
    // untouched.
    std::unique_ptr<YT_Contour> contour = copy_of(other.contour_.get());
    old_points_.reset();
    token_.reset();
    materialized = other.materialized;
    name = other.name;
    incarnation = other.incarnation;
    stage_ = 0;
    // Units are taken only when OTHER carries them. The flags are ORed, so once Units_Field is set
    // on this object it stays set.
    if (other.field_flags & Units_Field)
        units_option = other.units_option;
    field_flags = static_cast<uint16_t>(field_flags | other.field_flags);
    contour_ = std::move(contour);
    return *this;
}

YT_Viewport::~YT_Viewport() = default;

bool YT_Viewport::equals(const YT_Object& other) const {
    if (other.class_code() != YT_Class_Code::Viewport)
        return false;
    const auto& viewport = static_cast<const YT_Viewport&>(other);
    // Copies share an incarnation, so they count as equal without their contours being compared.
    if (incarnation == viewport.incarnation)
        return true;
    if (name != viewport.name || units_option.differs(viewport.units_option))
        return false;
    // When only one side has a contour the two are unequal; when neither has one they are equal.
    if (!contour_ || !viewport.contour_)
        return !contour_ && !viewport.contour_;
    return *contour_ == *viewport.contour_;
}

YT_Result::Enum YT_Viewport::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& state = stream.current_state();
    state.dirty |= YT_Attribute_State::Viewport_Bit;
    YT_Viewport& current = state.get<YT_Viewport>();
    if (equals(current))
        return YT_Result::Ok;
    YT_TRY(write(stream));
    state.dirty |= YT_Attribute_State::Viewport_Bit;
    // The state's copy is updated only after the write has succeeded.
    current = *this;
    return YT_Result::Ok;
}

// The nested records are ASCII: the binary setting is off until the record
// ends (and stays off after a failure).
YT_Result::Enum YT_Viewport::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    // The flag is restored only on the success path.
    bool binary = stream.binary_opcodes;
    stream.binary_opcodes = false;
    YT_Attribute_State& state = stream.current_state();
    state.dirty |= YT_Attribute_State::Viewport_Bit;
    YT_Viewport& current = state.get<YT_Viewport>();
    // The state's viewport is marked as carrying units before the comparison that decides whether
    // the units are written.
    current.field_flags |= Units_Field;
    bool units_differ = units_option.differs(current.units_option);
    YT_TRY(stream.write_text("(Viewport"));
    // With no contour, or one with no loops, the record is just "(Viewport)"; the name is not
    // written either.
    if (contour_ && contour_->loop_count() >= 1) {
        YT_TRY(stream.write_text(" "));
        YT_TRY(stream.write_dual_string(name));
        if (stream.version() >= 42) {
            YT_TRY(stream.write_text(" "));
            YT_TRY(contour_->write_contour(stream, true));
            YT_TRY(stream.write_text(" "));
        } else {
            // Older streams get only the first loop: loop_sizes()[0] points, taken from the start
            // of the point array.
            YT_Point_Set first(contour_->loop_sizes()[0], contour_->points());
            YT_TRY(first.write_points(stream, 0x20, 0x20, 0x10));
        }
        if (units_differ) {
            // The indent is restored before YT_TRY can return, so a failed units write does not
            // leave it raised.
            stream.tab_level += 5;
            YT_Result::Enum r = units_option.write_option(stream);
            stream.tab_level -= 5;
            YT_TRY(r);
        }
    }
    YT_TRY(stream.write_text(")"));
    stream.binary_opcodes = binary;
    return YT_Result::Ok;
}

// Stages: 0 white space, 1 the byte after it, 2 the name, 3 the byte after
// it, 8 the points of old streams or 9 the contour's token, 4 the contour,
// 5 an option keyword, 6 an option, 7 the end.
YT_Result::Enum YT_Viewport::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    // Each call takes a new incarnation, including a call that resumes after More_Data_Needed.
    incarnation = stream.incarnation++;
    // On More_Data_Needed the stage and the partial objects are kept so the next call resumes. On
    // any other result the parse returns to stage 0 and the partial point set and token are
    // dropped.
    auto fail = [this](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            stage_ = 0;
            old_points_.reset();
            token_.reset();
        }
        return r;
    };
    auto peek = [&stream](uint8_t& b) {
        YT_TRY(stream.read_byte(b));
        stream.unread(b);
        return YT_Result::Ok;
    };
    YT_Result::Enum r = YT_Result::Ok;
    for (;;) {
        uint8_t next = 0;
        switch (stage_) {
        case 0:
            if ((r = stream.skip_white_space()) != YT_Result::Ok)
                return fail(r);
            contour_.reset();
            token_.reset();
            stage_ = 1;
            break;
        case 1:
            if ((r = peek(next)) != YT_Result::Ok)
                return fail(r);
            // A ')' right after the white space means an empty viewport: "(Viewport)" goes from
            // stage 1 straight to 7 and reads no name.
            stage_ = next == ')' ? 7 : 2;
            break;
        case 2:
            if ((r = stream.read_dual_string(name)) != YT_Result::Ok)
                return fail(r);
            stage_ = 3;
            break;
        case 3:
            if ((r = stream.skip_white_space()) != YT_Result::Ok || (r = peek(next)) != YT_Result::Ok)
                return fail(r);
            // After the name, ')' ends the record. Otherwise streams older than version 42 take
            // the point path (8) and newer ones the nested contour record (9).
            stage_ = next == ')' ? 7 : stream.read_version() < 42 ? 8 : 9;
            break;
        case 8:  // streams before 0.42: the points of one loop
            if (!old_points_) {
                old_points_.reset(new (std::nothrow) YT_Point_Set());
                if (!old_points_)
                    return fail(YT_Result::No_Memory);
            }
            if ((r = old_points_->read_points_ascii(stream)) != YT_Result::Ok)
                return fail(r);
            // The single loop becomes a contour, and the temporary point set is released whether
            // or not the allocation succeeded.
            contour_.reset(new (std::nothrow) YT_Contour(stream, old_points_->count(), old_points_->points()));
            old_points_.reset();
            if (!contour_)
                return fail(YT_Result::No_Memory);
            stage_ = 5;
            break;
        case 9: {  // the token of the nested contour record
            if (!token_) {
                token_.reset(new (std::nothrow) YT_Opcode());
                if (!token_)
                    return fail(YT_Result::No_Memory);
            }
            if ((r = token_->read_token(stream, false)) != YT_Result::Ok)
                return fail(r);
            // The object is made only to check that the token opens a contour record and is then
            // discarded. The operands are read into contour_ in stage 4 using the same token.
            std::unique_ptr<YT_Object> made(token_->create_object(stream.current_state(), stream, r));
            if (r != YT_Result::Ok || !made || made->class_code() != YT_Class_Code::Contour)
                return fail(YT_Result::Bad_Data);  // the region must be a contour record
            stage_ = 4;
            break;
        }
        case 4:
            // contour_ is allocated once and kept across resumed calls, so partly read operands
            // are not lost.
            if (!contour_) {
                contour_.reset(new (std::nothrow) YT_Contour());
                if (!contour_)
                    return fail(YT_Result::No_Memory);
            }
            if ((r = contour_->read_operands(*token_, stream)) != YT_Result::Ok)
                return fail(r);
            token_.reset();
            stage_ = 5;
            break;
        case 5:
            // A negative option_number_ means no option keyword is pending. A keyword already read
            // is kept across a resumed call rather than read again.
            if (option_number_ < 0) {
                if ((r = option_code_.read_token(stream, true)) != YT_Result::Ok)
                    return fail(r);
                if (option_code_.token_type() == YT_Opcode::Close_Paren) {
                    stage_ = 7;
                    break;
                }
                option_number_ = option_code_.option_id();
            }
            stage_ = 6;
            break;
        case 6:
            // Option 1 is the units. The flag is set before the read, so it stays set even if the
            // read then fails.
            if (option_number_ == 1) {
                field_flags |= Units_Field;
                r = units_option.read_option(option_code_, stream);
            } else if (option_number_ == 0) {
                // Option 0 is skipped, as a whole record when its token starts with '(', and
                // otherwise with nothing consumed.
                r = option_code_.token_text()[0] == '(' ? option_code_.skip(stream) : YT_Result::Ok;
            } else {
                r = YT_Result::Not_For_This_Object;
            }
            if (r != YT_Result::Ok) {
                // The pending option is kept only when the read must resume; any other failure
                // drops it.
                if (r != YT_Result::More_Data_Needed)
                    option_number_ = -1;
                return fail(r);
            }
            option_number_ = -1;
            stage_ = 5;
            break;
        case 7:
            // Stage 7 consumes the closing of the viewport record itself.
            if ((r = opcode.skip(stream)) != YT_Result::Ok)
                return fail(r);
            stage_ = 0;
            materialized = true;
            return YT_Result::Ok;
        default:
            return fail(YT_Result::Not_For_This_Object);
        }
    }
}
