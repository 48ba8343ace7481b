#pragma once

// Layers and object nodes: a number with a name, defined once per stream
// by its ASCII record with the name and referred to by number afterwards.
//
//   (Layer 5 name)      definition         0xAC count    reference (binary)
//   (Layer 5 )          reference (ASCII)
//   (Node 7 name)       definition         0x0E          next node (binary)
//   (Node 7)            reference          'N' i32 / 'n' i16 difference

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

// The stream's lists of the numbers defined so far, newest first.
template <class Derived, int Code>
class YT_Number_List : public YT_Record<Derived, YT_Object, Code, YT_Category::Definition, YT_Handler_Index::None>,
                       public YT_Item_List {
public:
    struct Entry : YT_Item {
        int32_t number = 0;
        YT_Dual_String name;
        int incarnation = -1;
        uint8_t flag = 0;
        void release() override { delete this; }
    };

    YT_Number_List() = default;
    YT_Number_List(const YT_Number_List& other) : YT_Number_List() { *this = other; }
    YT_Number_List& operator=(const YT_Number_List& other) {
        if (this == &other)
            return *this;
        clear();
        for (YT_Item* i = other.tail; i != nullptr; i = i->previous) {
            auto* e = static_cast<Entry*>(i);
            add(e->number, e->name, e->incarnation, e->flag);
        }
        return *this;
    }
    ~YT_Number_List() override { clear(); }

    void add(int32_t number, const YT_Dual_String& name, int incarnation, uint8_t flag) {
        auto* e = new Entry();
        e->number = number;
        e->name = name;
        e->incarnation = incarnation;
        e->flag = flag;
        add_front(e);
    }
    const Entry* find(int32_t number) const {
        for (YT_Item* i = head; i != nullptr; i = i->next)
            if (static_cast<Entry*>(i)->number == number)
                return static_cast<Entry*>(i);
        return nullptr;
    }
    const Entry* find_by_name(const YT_Dual_String& name) const {
        for (YT_Item* i = head; i != nullptr; i = i->next)
            if (static_cast<Entry*>(i)->name == name)
                return static_cast<Entry*>(i);
        return nullptr;
    }

    YT_Result::Enum read_operands(const YT_Opcode&, YT_Stream&) override { return YT_Result::Unexpected_Opcode; }
    // The lists are the stream's own records; they are not written.
    YT_Result::Enum write(YT_Stream& stream) override;
};

class YT_Layer_List : public YT_Number_List<YT_Layer_List, YT_Class_Code::Layer_List> {};
class YT_Node_List : public YT_Number_List<YT_Node_List, YT_Class_Code::Node_List> {};

class YT_Layer : public YT_Record<YT_Layer, YT_Attribute, YT_Class_Code::Layer, YT_Category::Attribute,
                                  YT_Handler_Index::Layer> {
public:
    YT_Layer() = default;
    // A layer of the application: a fresh incarnation from the stream.
    YT_Layer(YT_Stream& stream, int32_t number, const char16_t* name);

    int32_t number() const { return number_; }
    const YT_Dual_String& name() const { return name_; }
    int incarnation() const { return incarnation_; }
    uint8_t flag() const { return flag_; }
    void assign(const YT_Layer& other) { *this = other; }
    using YT_Record::assign;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Dual_String name_;
    int32_t number_ = 0;
    uint8_t flag_ = 255;
    int incarnation_ = -1;
    int stage_ = 0;
};

class YT_Node : public YT_Record<YT_Node, YT_Attribute, YT_Class_Code::Node, YT_Category::Attribute,
                                 YT_Handler_Index::Node> {
public:
    YT_Node() = default;
    YT_Node(YT_Stream& stream, int32_t number, const char16_t* name);

    int32_t number() const { return number_; }
    int32_t previous() const { return previous_; }
    void set_previous(int32_t previous) { previous_ = previous; }
    const YT_Dual_String& name() const { return name_; }
    int incarnation() const { return incarnation_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;

private:
    YT_Dual_String name_;
    int32_t number_ = 0;
    int32_t previous_ = -1;
    int incarnation_ = -1;
    int stage_ = 0;
};
