/*
 * Copies, searches and compares URL lists, and writes and reads the URL attribute. On writing, a
 * definition list in the stream's desired state records which indexes are already written, and
 * later uses write only the bare index. On reading, the current state's list collects definitions
 * so that later bare indexes resolve to their address and name. read_operands resumes across
 * More_Data_Needed through stage_ and started_, and each fresh read takes a new incarnation from
 * the stream.
 */
#include "y2d/YT_URL.h"

#include "y2d/YT_Stream.h"

YT_URL_List& YT_URL_List::operator=(const YT_URL_List& other) {
    // Without this guard, clear() would empty the source before it was copied.
    if (this == &other)
        return *this;
    clear();
    for (YT_Item* i = other.head; i != nullptr; i = i->next) {
        auto* item = static_cast<YT_URL_Item*>(i);
        add(item->index, item->address, item->name);
        // add appends at the tail, so the written flag is copied onto the new tail item to match
        // the source.
        static_cast<YT_URL_Item*>(tail)->written = item->written;
    }
    return *this;
}

void YT_URL_List::add(int32_t index, const YT_Dual_String& address, const YT_Dual_String& name) {
    auto* item = new YT_URL_Item();
    item->index = index;
    item->address = address;
    item->name = name;
    add_back(item);
}

YT_URL_Item* YT_URL_List::find(int32_t index) const {
    // Linear search from the head. With duplicate indexes the first one added wins, and nullptr
    // means the index is unknown.
    for (YT_Item* i = head; i != nullptr; i = i->next)
        if (static_cast<YT_URL_Item*>(i)->index == index)
            return static_cast<YT_URL_Item*>(i);
    return nullptr;
}

void YT_URL_List::mark_written(int32_t index) {
    // An index that is not in the list is ignored.
    if (YT_URL_Item* item = find(index))
        item->written = true;
}

bool YT_URL_List::operator==(const YT_URL_List& other) const {
    YT_Item* a = head;
    YT_Item* b = other.head;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        auto* x = static_cast<YT_URL_Item*>(a);
        auto* y = static_cast<YT_URL_Item*>(b);
        // Only addresses and names are compared; indexes and written flags may differ.
        if (x->address != y->address || x->name != y->name)
            return false;
    }
    // Both walks must end together, so lists of different lengths are unequal.
    return a == nullptr && b == nullptr;
}

YT_Result::Enum YT_URL_List::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    return YT_Result::Not_For_This_Object;
}

// ---------------------------------------------------------------------------

bool YT_URL::equals(const YT_Object& other) const {
    auto* o = dynamic_cast<const YT_URL*>(&other);
    if (o == nullptr)
        return false;
    // Two URLs match when they share an incarnation and an item count, or else when their lists
    // are equal item by item.
    return (o->incarnation_ == incarnation_ && o->items_.count() == items_.count()) || o->items_ == items_;
}

YT_Result::Enum YT_URL::write(YT_Stream& stream) {
    YT_TRY(stream.begin_record());
    // Marking the code page dirty forces its sync to be written ahead of the record, whatever the
    // desired state already held.
    stream.desired_state.dirty |= YT_Attribute_State::Code_Page_Bit;
    YT_TRY(stream.desired_state.sync(stream, YT_Attribute_State::Code_Page_Bit));
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(URL"));
    YT_URL_List& definitions = stream.desired_state.get<YT_URL_List>();
    for (YT_Item* i = items_.head; i != nullptr; i = i->next) {
        auto* item = static_cast<YT_URL_Item*>(i);
        YT_TRY(stream.write_byte(' '));
        if (stream.version() < 37) {
            YT_TRY(stream.write_dual_string(item->address));
            break;  // older streams hold one address
        }
        YT_URL_Item* known = definitions.find(item->index);
        // mark_written flags only an index the definitions list already holds, so an item missing
        // from that list is written in full every time.
        if (known != nullptr && known->written) {
            YT_TRY(stream.write_ascii_int(item->index));
            continue;
        }
        YT_TRY(stream.write_byte('('));
        YT_TRY(stream.write_ascii_int(item->index));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_dual_string(item->address));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_dual_string(item->name));
        YT_TRY(stream.write_byte(')'));
        definitions.mark_written(item->index);
    }
    return stream.write_byte(')');
}

// Stages: 0 what comes next, 1 a definition's index, 2 its address, 3 its
// name, 4 its ')', 5 a reference, 6 a quoted address, 7 the rest of the
// record, 8 the single address of an old stream.
YT_Result::Enum YT_URL::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (!opcode.is_keyword("(URL"))
        return YT_Result::Unexpected_Opcode;
    if (!started_) {
        // Each fresh read takes the stream's next incarnation, which equals() compares.
        incarnation_ = stream.incarnation++;
        items_.clear();
        // Streams at version 36 or below hold one plain address, which stage 8 reads.
        stage_ = stream.read_version() <= 36 ? 8 : 0;
        started_ = true;
    }
    // Any result except More_Data_Needed ends this read, so the next call starts over with a
    // cleared item list.
    auto finish = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed)
            started_ = false;
        return yt_end_stage(r, stage_);
    };
    // Definitions go into the current state, where references in later records can find them.
    YT_URL_List& definitions = stream.current_state().get<YT_URL_List>();
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        uint8_t b = 0;
        switch (stage_) {
        case 0:
            r = stream.skip_white_space();
            if (r == YT_Result::Ok)
                r = stream.read_byte(b);
            if (r != YT_Result::Ok)
                break;
            // A '(' opens a definition, ')' ends the record, a digit starts a reference and a
            // quote starts an address. The digit or quote is put back so the following stage reads
            // it whole.
            if (b == '(') {
                ++stream.depth;
                stage_ = 1;
            } else if (b == ')') {
                --stream.depth;
                materialized = true;
                return finish(YT_Result::Ok);
            } else if (b >= '0' && b <= '9') {
                stream.unread(b);
                stage_ = 5;
            } else if (b == '\'') {
                stream.unread(b);
                stage_ = 6;
            } else {
                r = YT_Result::Bad_Data;
            }
            break;
        case 1:
            r = stream.read_ascii_int(reading_index_);
            if (r == YT_Result::Ok)
                stage_ = 2;
            break;
        case 2:
            r = stream.read_dual_string(address_);
            if (r == YT_Result::Ok)
                stage_ = 3;
            break;
        case 3:
            r = stream.read_dual_string(name_);
            if (r == YT_Result::Ok)
                stage_ = 4;
            break;
        case 4:
            r = stream.skip_white_space();
            if (r == YT_Result::Ok)
                r = stream.read_byte(b);
            if (r != YT_Result::Ok)
                break;
            if (b != ')')
                return finish(YT_Result::Bad_Data);  // a definition ends with its ')'
            --stream.depth;
            items_.add(reading_index_, address_, name_);
            // A definition is kept both in this record and in the stream's list, so later bare
            // indexes can resolve it.
            definitions.add(reading_index_, address_, name_);
            stage_ = 0;
            break;
        case 5:
            r = stream.read_ascii_int(reading_index_);
            if (r == YT_Result::Ok) {
                // A reference to an index that was never defined adds nothing.
                if (YT_URL_Item* known = definitions.find(reading_index_))
                    items_.add(reading_index_, known->address, known->name);
                stage_ = 0;
            }
            break;
        case 6:
        case 8:
            r = stream.read_dual_string(address_);
            if (r == YT_Result::Ok) {
                if (stage_ == 8)
                    items_.add(next_index_++, address_, YT_Dual_String());
                stage_ = 7;
            }
            break;
        default:
            // Stage 7 lets the opcode skip whatever is left of the record.
            r = opcode.skip(stream);
            if (r == YT_Result::Ok) {
                materialized = true;
                return finish(YT_Result::Ok);
            }
            break;
        }
        if (r != YT_Result::Ok)
            return finish(r);
    }
}
