/*
 * Declares a URL item node, a list of those nodes and the URL attribute. YT_URL_Item carries an
 * index, an address, a name and a written flag. YT_URL_List owns the items that add allocates and
 * clear releases; it copies them deeply and compares them. YT_URL holds one such list, plus the
 * state its resumable reader keeps between calls.
 */
#pragma once

// URL attributes. A URL definition is written once per index and referred
// to by its index afterwards:
//   (URL (3 'http://a' 'Name') 3)

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

struct YT_URL_Item : YT_Item {
    int32_t index = 0;
    YT_Dual_String address;
    YT_Dual_String name;
    // Set once the item's definition has been written, so that later writes refer to it by index
    // alone.
    bool written = false;
    // YT_URL_List::add allocates items with new, so releasing one deletes it.
    void release() override { delete this; }
};

// URL items in the order of addition.
class YT_URL_List : public YT_Record<YT_URL_List, YT_Object, YT_Class_Code::URL_List, YT_Category::Definition,
                                     YT_Handler_Index::None>,
                    public YT_Item_List {
public:
    YT_URL_List() = default;
    // Delegates to operator=, which clears the list and then copies each item together with its
    // written flag.
    YT_URL_List(const YT_URL_List& other) : YT_URL_List() { *this = other; }
    YT_URL_List& operator=(const YT_URL_List& other);
    ~YT_URL_List() override { clear(); }

    void add(int32_t index, const YT_Dual_String& address, const YT_Dual_String& name);
    YT_URL_Item* find(int32_t index) const;
    void mark_written(int32_t index);
    bool operator==(const YT_URL_List& other) const;

    // A URL list is never read from a stream on its own; YT_URL's reader fills it.
    YT_Result::Enum read_operands(const YT_Opcode&, YT_Stream&) override { return YT_Result::Unexpected_Opcode; }
    YT_Result::Enum write(YT_Stream& stream) override;
};

class YT_URL : public YT_Record<YT_URL, YT_Attribute, YT_Class_Code::URL, YT_Category::Attribute,
                                YT_Handler_Index::URL> {
public:
    YT_URL() = default;

    YT_URL_List& items() { return items_; }
    const YT_URL_List& items() const { return items_; }
    int incarnation() const { return incarnation_; }
    void set_incarnation(int incarnation) { incarnation_ = incarnation; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    // Stays -1 until a read takes the stream's next incarnation or set_incarnation assigns one.
    int incarnation_ = -1;
    int32_t reading_index_ = 0;
    YT_Dual_String address_;
    YT_Dual_String name_;
    YT_URL_List items_;
    int32_t next_index_ = 0;
    int stage_ = 0;
    bool started_ = false;
};
