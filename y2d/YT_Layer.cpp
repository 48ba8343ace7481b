/*
 * Reads and writes layer and node records, which tie a number to a name. Each stream keeps one
 * list of defined numbers per record kind. The first write of a number puts out the named ASCII
 * definition and adds the number to that list; later writes refer to it by number, in binary where
 * the stream allows. Reading can stop and resume across calls through the stage_ counter, and the
 * ASCII forms of both records share read_number_and_name. Each object made from a stream takes the
 * next value of the stream's incarnation counter, and equality requires the same incarnation.
 */
#include "y2d/YT_Layer.h"

#include <string>

#include "y2d/YT_Stream.h"

// The number lists are never output: a record is begun, and then the call declines with
// Not_For_This_Object.
template <class Derived, int Code>
YT_Result::Enum YT_Number_List<Derived, Code>::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    return YT_Result::Not_For_This_Object;
}

// The template's write is defined in this file, so both list types are instantiated here.
template class YT_Number_List<YT_Layer_List, YT_Class_Code::Layer_List>;
template class YT_Number_List<YT_Node_List, YT_Class_Code::Node_List>;

namespace {

// "(Keyword number name" then the rest of the record: stage 0 the number,
// 1 the name, 2 the closing parenthesis.
YT_Result::Enum read_number_and_name(const YT_Opcode& opcode, YT_Stream& stream, int& stage, int32_t& number,
                                     YT_Dual_String& name) {
    // Resumable: when a read reports More_Data_Needed, stage keeps its value, and the next call
    // continues with the same operand.
    YT_Result::Enum r = YT_Result::Ok;
    if (stage == 0) {
        r = stream.read_ascii_int(number);
        if (r == YT_Result::Ok) {
            name = YT_Dual_String();
            stage = 1;
        }
    }
    // The name is optional. If the byte after the whitespace is ')', the name stays empty, as in
    // "(Node 7)".
    if (r == YT_Result::Ok && stage == 1) {
        uint8_t next = 0;
        r = stream.skip_white_space();
        if (r == YT_Result::Ok)
            r = stream.read_byte(next);
        if (r == YT_Result::Ok) {
            stream.unread(next);
            if (next != ')')
                r = stream.read_dual_string(name);
        }
        if (r == YT_Result::Ok)
            stage = 2;
    }
    // opcode.skip consumes the rest of the record up to its closing parenthesis.
    if (r == YT_Result::Ok && stage == 2)
        r = opcode.skip(stream);
    return yt_end_stage(r, stage);
}

}  // namespace

// ---------------------------------------------------------------------------

YT_Layer::YT_Layer(YT_Stream& stream, int32_t number, const char16_t* name)
    : name_(name), number_(number), flag_(1), incarnation_(stream.incarnation++) {}

// Two layers built separately with the same number and name still differ, because each constructor
// draws a new incarnation.
bool YT_Layer::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Layer*>(&other);
    return o != nullptr && o->number_ == number_ && o->incarnation_ == incarnation_ && o->name_ == name_;
}

YT_Result::Enum YT_Layer::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    // A number not yet in the stream's layer list is a first use. For example, layer 5 is written
    // as "(Layer 5 name)" and listed, and each later write of 5 becomes a reference.
    if (stream.layer_list().find(number_) == nullptr) {
        // The definition with the name goes out in ASCII in any stream.
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text("(Layer "));
        YT_TRY(stream.write_ascii_int(number_));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_dual_string(name_));
        YT_TRY(stream.write_byte(')'));
        stream.layer_list().add(number_, name_, incarnation_, flag_);
        return YT_Result::Ok;
    }
    // The binary count holds 1 to 65791; other numbers keep the ASCII form.
    if (stream.binary_opcodes && number_ >= 1 && number_ <= 65791) {
        YT_TRY(stream.write_byte(0xAC));
        return stream.write_count(number_);
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Layer "));
    YT_TRY(stream.write_ascii_int(number_));
    return stream.write_text(" )");
}

YT_Result::Enum YT_Layer::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // The opcode is checked only on a fresh record; a resumed call (stage_ above 0) continues with
    // the record it started.
    if (stage_ == 0 && !opcode.is_byte(0xAC) &&
        !opcode.is_keyword("(Layer"))
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        // The incarnation is drawn once per record, not again on resumed calls.
        incarnation_ = stream.incarnation++;
        stage_ = 1;
    }
    if (opcode.token_type() == YT_Opcode::Single_Byte) {
        int count = 0;
        YT_Result::Enum r = stream.read_count(count);
        // A short read keeps stage_, so the count is read again on the next call; any other
        // failure starts the record over.
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        number_ = count;
        name_ = YT_Dual_String();
    } else {
        // stage_ is the helper's stage plus one, since stage_ 0 means no record has started.
        // Helper stage 1 (the name) is kept as stage_ 2.
        int sub = stage_ - 1;
        YT_Result::Enum r = read_number_and_name(opcode, stream, sub, number_, name_);
        // Only a short read keeps the position; success and errors both return stage_ to 0.
        stage_ = r == YT_Result::More_Data_Needed ? sub + 1 : 0;
        if (r != YT_Result::Ok)
            return r;
    }
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------

YT_Node::YT_Node(YT_Stream& stream, int32_t number, const char16_t* name)
    : name_(name), number_(number), incarnation_(stream.incarnation++) {}

bool YT_Node::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_Node*>(&other);
    return o != nullptr && o->incarnation_ == incarnation_ && o->number_ == number_ && o->name_ == name_;
}

YT_Result::Enum YT_Node::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    // Streams below version 600 carry no node records, so the node is dropped and the call still
    // returns Ok.
    if (stream.version() < 600)
        return YT_Result::Ok;
    // Numbers already defined, and nodes without a name, go out as references.
    if (stream.node_list().find(number_) != nullptr || name_.empty()) {
        if (stream.binary_opcodes) {
            // The difference is taken in 64 bits, so numbers far apart cannot overflow it.
            // Example: previous_ 7 and number_ 8 give the single byte 0x0E, and previous_ 7 with
            // number_ 107 gives 'n' with 100. A difference beyond ±32767, or a negative previous_,
            // gives 'N' with the full number.
            int64_t d = static_cast<int64_t>(number_) - previous_;
            if (d == 1 && previous_ >= 0)
                return stream.write_byte(0x0E);
            if (d > 32767 || d < -32767 || previous_ < 0) {
                YT_TRY(stream.write_byte('N'));
                return stream.write_int32(number_);
            }
            YT_TRY(stream.write_byte('n'));
            return stream.write_int16(static_cast<int16_t>(d));
        }
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text("(Node "));
        YT_TRY(stream.write_ascii_int(number_));
        return stream.write_byte(')');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Node "));
    YT_TRY(stream.write_ascii_int(number_));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_dual_string(name_));
    YT_TRY(stream.write_byte(')'));
    stream.node_list().add(number_, name_, incarnation_, 0);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Node::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // The binary forms 0x0E and 'n' are relative to the node number in the stream's current
    // attribute state.
    int32_t current = stream.current_state().get<YT_Node>().number();
    if (opcode.token_type() == YT_Opcode::Single_Byte) {
        switch (opcode.opcode_byte()) {
        case 0x0E:
            // The sum is done in unsigned 32 bits, so INT32_MAX plus one wraps to INT32_MIN rather
            // than being a signed overflow.
            number_ = static_cast<int32_t>(static_cast<uint32_t>(current) + 1u);
            stream.current_state().dirty |= YT_Attribute_State::Node_Bit;
            break;
        case 'N':
            YT_TRY(stream.read_int32(number_));
            break;
        case 'n': {
            int16_t d = 0;
            YT_TRY(stream.read_int16(d));
            // d is sign-extended before the unsigned add, so 'n' with -3 after node 10 gives 7.
            number_ = static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(static_cast<int32_t>(d)));
            stream.current_state().dirty |= YT_Attribute_State::Node_Bit;
            break;
        }
        default:
            return YT_Result::Unexpected_Opcode;
        }
        name_ = YT_Dual_String();
    } else if (opcode.is_keyword("(Node")) {
        // stage_ carries the helper's position, so a short read resumes at the number, the name or
        // the closing part.
        YT_TRY(read_number_and_name(opcode, stream, stage_, number_, name_));
    } else {
        return YT_Result::Unexpected_Opcode;
    }
    materialized = true;
    return YT_Result::Ok;
}
