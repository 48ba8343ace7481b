/*
 * Writes and reads the group bracket records and keeps the stream's current node in step with
 * them. Both writers go through begin_record, which refuses streams of version 600 or later. Both
 * readers skip the ASCII record body and then call select_node, which makes a node current and
 * adds it to the stream's node list when it is new. A group begin selects the node of its name,
 * and a group end selects node 0.
 */
#include "y2d/YT_Group.h"

#include "y2d/YT_Layer.h"
#include "y2d/YT_Stream.h"

namespace {

YT_Result::Enum begin_record(YT_Stream& stream, const char* keyword) {
    // Version 600 and later get Improper_Use before anything is flushed or written.
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    return stream.write_text(keyword);
}

YT_Result::Enum skip_ascii(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}

// Makes the node of NUMBER and NAME the stream's current node; a node not
// in the stream's list yet is put at its front.
YT_Result::Enum select_node(YT_Stream& stream, const YT_Node_List::Entry* entry, int32_t number,
                            const YT_Dual_String& name) {
    // Constructing a YT_Node may throw a YT_Result::Enum, which is returned, and an allocation
    // failure becomes No_Memory.
    try {
        if (entry != nullptr) {
            number = entry->number;
        }
        const YT_Dual_String& chosen = entry != nullptr ? entry->name : name;
        // An empty name is passed as an empty wide string instead of asking the dual string for
        // its text.
        YT_Node node(stream, number, chosen.empty() ? u"" : chosen.wide_text());
        if (entry == nullptr)
            stream.node_list().add(number, chosen, node.incarnation(), 0);
        YT_Attribute_State& current = stream.current_state();
        current.dirty |= YT_Attribute_State::Node_Bit;
        current.get<YT_Node>().assign(node);
    } catch (YT_Result::Enum thrown) {
        return thrown;
    } catch (const std::bad_alloc&) {
        return YT_Result::No_Memory;
    }
    return YT_Result::Ok;
}

}  // namespace

YT_Result::Enum YT_Group_Begin::write(YT_Stream& stream) {
    YT_TRY(begin_record(stream, "(GroupBegin "));
    YT_TRY(stream.write_dual_string(name));
    return stream.write_byte(')');
}

YT_Result::Enum YT_Group_Begin::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        YT_Result::Enum r = stream.read_dual_string(name);
        if (r != YT_Result::Ok)
            return r;
        stage_ = 1;
    }
    // stage_ 1 means the name is already in, so a skip that ran short does not read the name
    // again. Any other result resets stage_ before YT_TRY can return it.
    YT_Result::Enum r = opcode.skip(stream);
    if (r == YT_Result::More_Data_Needed)
        return r;
    stage_ = 0;
    YT_TRY(r);
    materialized = true;
    // The group becomes the current node: the one of its name, or a new one
    // numbered after the highest so far.
    const YT_Node_List& nodes = stream.node_list();
    const YT_Node_List::Entry* entry = nodes.find_by_name(name);
    // next is one past the highest number in the list (numbers 0, 3, 1 give 4; an empty list gives
    // 0). It is used only when no node has this name.
    int32_t next = 0;
    for (const YT_Item* i = nodes.head; i != nullptr; i = i->next) {
        int32_t n = static_cast<const YT_Node_List::Entry*>(i)->number;
        if (n >= next)
            next = n + 1;
    }
    return select_node(stream, entry, next, name);
}

YT_Result::Enum YT_Group_Begin::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Skipping abandons any name half read, so the next record reads its own name afresh.
    stage_ = 0;
    return skip_ascii(opcode, stream);
}

YT_Result::Enum YT_Group_End::write(YT_Stream& stream) { return begin_record(stream, "(GroupEnd)"); }

YT_Result::Enum YT_Group_End::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    YT_TRY(skip_ascii(opcode, stream));
    materialized = true;
    // Back to node 0, made when the stream has none.
    return select_node(stream, stream.node_list().find(0), 0, YT_Dual_String());
}

YT_Result::Enum YT_Group_End::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    return skip_ascii(opcode, stream);
}
