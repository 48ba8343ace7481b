#pragma once

// The object model shared by every record of a Y2D stream: the five bases
// (object, attribute, drawable, option, item), the category and class code
// of each record, and the table of handler entries that dispatch reaches.

#include <cstdint>
#include <new>
#include <typeinfo>

#include "y2d/YT_Logical_Point.h"
#include "y2d/YT_Result.h"

class YT_Stream;
class YT_Opcode;
class YT_Optioncode;

// The kind of a record (value of YT_Object::category).
struct YT_Category {
    enum Enum {
        Unrecognised = 0,
        Attribute = 1,
        Drawable = 2,
        Definition = 3,
        Compression_Marker = 4,
        Structural = 6,
        Option = 7,
        Informational = 8
    };
};

// Class codes (value of YT_Object::class_code), constant per class.
struct YT_Class_Code {
    enum Enum {
        Unknown = 0, Author = 2, Background = 3, Code_Page = 4, Color = 5, Color_Map = 6,
        Comments = 7, Compression = 8, Contour = 9, Copyright = 10, Creator = 11, Created = 12,
        Dash_Pattern = 13, Description = 14, Header = 16, Embed = 17, Embedded_Font = 18,
        End_Of_Stream = 19, Fill = 20, Fill_Pattern = 21, Filled_Ellipse = 22,
        Gouraud_Polyline = 23, Gouraud_Polytriangle = 24, Image = 25, Inked_Area = 26,
        Keywords = 27, Layer = 28, Layer_List = 29, Line_Pattern = 32, Line_Style = 33,
        Line_Weight = 35, Marker_Size = 36, Marker_Symbol = 37, Lines_Overwrite = 38,
        Modified = 41, Named_View = 42, Named_View_List = 43, Trusted_Font_List = 44, Node = 45,
        Node_List = 46, Pattern_Option = 47, Origin = 48, Outline_Ellipse = 49, Plot_Info = 50,
        Polygon = 51, Polyline = 52, Polymarker = 53, Polytriangle = 54, Projection = 55,
        Source_Created = 56, Source_Filename = 57, Source_Modified = 58, Subject = 59, Text = 60,
        Title = 61, Units = 62, URL = 63, URL_List = 64, View = 65, Viewport = 66,
        Viewport_Option_Viewport_Units = 67, Visibility = 68, Font = 69,
        Font_Option_Name = 70, Font_Option_Charset = 71, Font_Option_Pitch = 72,
        Font_Option_Family = 73, Font_Option_Style = 74, Font_Option_Height = 75,
        Font_Option_Rotation = 76, Font_Option_Width_Scale = 77, Font_Option_Spacing = 78,
        Font_Option_Oblique = 79, Font_Option_Flags = 80,
        Text_Option_First = 81, Text_Option_Last = 84,
        Group4_PNG_Image = 85, Plot_Optimized = 86, Group_Begin = 87, Group_End = 88,
        Block_Meaning = 89, Encryption = 90, Orientation = 91, Alignment = 92, Password = 93,
        Guid = 94, File_Time = 95, Block_Ref = 96, Directory = 97, User_Data = 98,
        Pen_Pattern = 99, Sign_Data = 100, Guid_List = 101, Font_Extension = 102,
        Pen_Pattern_Options = 103
    };
};

// The stream's handler table, in table order (78 entries). The second column
// is what the entry does until an application replaces it:
//   Nothing      answers Ok;
//   Store        copies the record into the matching member of the stream's
//                current attribute state and sets its bit;
//   Compression  makes the marker's id the stream's compression kind;
//   Origin       moves the stream's running point;
//   End          answers End_Of_Stream;
//   Directory    rebuilds the stream's directory;
//   Layer, Node  store, and enter the record into the stream's list;
//   Informational  stores the record and applies the creator test;
//   Named_View   appends the view to the current state's named views;
//   Font, Line_Style  merge the options read into the current member;
//   Line_Pattern empties the current dash pattern and stores the pattern.
//   Plot_Info    store, and correct the units of a marked creator's plot.
#define YT_HANDLER_TABLE(X)                                                             \
    X(Alignment, Nothing) X(Author, Informational) X(Background, Store) X(Block_Meaning, Nothing) \
    X(Block_Ref, Store) X(Code_Page, Store) X(Color, Store) X(Color_Map, Store)           \
    X(Comments, Informational) X(Compression, Compression) X(Contour, Nothing)                    \
    X(Copyright, Informational) X(Created, Store) X(Creator, Informational) X(Dash_Pattern, Store)        \
    X(Description, Informational) X(Directory, Directory) X(Unused_17, Nothing) X(Header, Nothing) \
    X(Embed, Nothing) X(Embedded_Font, Nothing) X(Encryption, Nothing)                    \
    X(End_Of_Stream, End) X(File_Time, Store) X(Fill, Store) X(Fill_Pattern, Store)       \
    X(Filled_Ellipse, Nothing) X(Font, Font) X(Font_Extension, Store)                    \
    X(Gouraud_Polyline, Nothing) X(Gouraud_Polytriangle, Nothing) X(Group_Begin, Nothing) \
    X(Group_End, Nothing) X(Guid, Nothing) X(Guid_List, Nothing) X(Image, Nothing)        \
    X(Inked_Area, Store) X(Keywords, Informational) X(Layer, Layer) X(Line_Pattern, Line_Pattern)        \
    X(Line_Style, Line_Style) X(Line_Weight, Store) X(Marker_Size, Store)                      \
    X(Marker_Symbol, Store) X(Lines_Overwrite, Store) X(Modified, Store)                  \
    X(Named_View, Named_View) X(Unused_47, Nothing) X(Node, Node) X(Orientation, Nothing)     \
    X(Origin, Origin) X(Outline_Ellipse, Nothing) X(Password, Nothing)                    \
    X(Pen_Pattern, Store) X(Pen_Pattern_Options, Store) X(Plot_Info, Plot_Info)               \
    X(Plot_Optimized, Store) X(Group4_PNG_Image, Nothing) X(Polygon, Nothing)             \
    X(Polyline, Nothing) X(Polymarker, Nothing) X(Polytriangle, Nothing)                  \
    X(Projection, Nothing) X(Sign_Data, Nothing) X(Source_Created, Store)                 \
    X(Source_Filename, Informational) X(Source_Modified, Store) X(Subject, Informational) X(Text, Nothing) \
    X(Title, Informational) X(Trusted_Font_List, Nothing) X(Units, Store) X(Unknown, Nothing)     \
    X(URL, Store) X(User_Data, Nothing) X(View, Store) X(Viewport, Store)                 \
    X(Visibility, Store)

struct YT_Handler_Index {
    enum Enum {
#define YT_HANDLER_ENUM(name, kind) name,
        YT_HANDLER_TABLE(YT_HANDLER_ENUM)
#undef YT_HANDLER_ENUM
        Count,
        None = -1  // options: dispatch calls no handler
    };
};
static_assert(YT_Handler_Index::Count == 78, "the handler table has 78 entries");

// Base of every record object.
class YT_Object {
public:
    bool materialized = false;

    virtual ~YT_Object() = default;
    virtual int category() const = 0;
    virtual int class_code() const = 0;
    virtual YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) = 0;
    virtual YT_Result::Enum dispatch(YT_Stream& stream) = 0;
    virtual YT_Result::Enum write(YT_Stream& stream) = 0;
    // Default: reads the operands and drops them.
    virtual YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream);

    // Value copies, used by the attribute states and the pending drawable.
    // clone answers null when memory runs out; assign answers false when the
    // other object is not of this class.
    virtual YT_Object* clone() const = 0;
    virtual bool assign(const YT_Object& other) = 0;

protected:
    YT_Object() = default;
    YT_Object(const YT_Object&) = default;
    YT_Object& operator=(const YT_Object&) = default;
};

class YT_Attribute : public YT_Object {
public:
    // Writes the record unless the stream's current state already holds the
    // same value; the current state takes the value either way.
    virtual YT_Result::Enum write_if_changed(YT_Stream& stream);
    // True when OTHER has the same class code and the same value.
    virtual bool equals(const YT_Object& other) const = 0;
};

class YT_Drawable : public YT_Object {
public:
    // Only mergeable drawables (polyline, polymarker, polytriangle) override
    // the first three.
    virtual YT_Result::Enum defer(YT_Stream& stream);
    virtual YT_Result::Enum write_deferred(YT_Stream& stream);
    virtual bool merge(const YT_Drawable& other);  // throws Not_For_This_Object
    virtual void update_bounds(YT_Stream& stream);

    // The bounding box of the drawable's points, widened by half the
    // current line weight when a stream is given.
    YT_Logical_Point bounds_min;
    YT_Logical_Point bounds_max;
    bool bounds_valid = false;
    void extend_bounds(const YT_Logical_Point& point, YT_Stream* stream);
    void extend_bounds_by_points(int count, const YT_Logical_Point* points, YT_Stream* stream);
};

// A sub-record of an attribute or drawable, read and written only through
// its owner.
class YT_Option : public YT_Object {
public:
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    virtual YT_Result::Enum read_option(const YT_Optioncode& option, YT_Stream& stream) = 0;
    virtual YT_Result::Enum write_option(YT_Stream& stream) = 0;
    virtual YT_Result::Enum skip_option(const YT_Optioncode& option, YT_Stream& stream);
};

// Second base of the objects kept in lists.
class YT_Item {
public:
    YT_Item* next = nullptr;
    YT_Item* previous = nullptr;

    YT_Item() = default;
    YT_Item(const YT_Item&) : YT_Item() {}  // a copy is in no list
    YT_Item& operator=(const YT_Item&) { return *this; }
    virtual void release() {}
    virtual ~YT_Item() { next = previous = nullptr; }
};

class YT_Item_List {
public:
    YT_Item* head = nullptr;
    YT_Item* tail = nullptr;

    YT_Item_List() = default;
    YT_Item_List(const YT_Item_List&) = delete;
    YT_Item_List& operator=(const YT_Item_List&) = delete;
    virtual ~YT_Item_List() = default;

    void add_front(YT_Item* item);  // newest first: layers, nodes, dash patterns
    void add_back(YT_Item* item);   // order of addition: every other list
    int count() const;
    // Releases every item and empties the list.
    void clear();
};

// The common part of every concrete record class: its class code, category,
// handler entry and value copies. A class declares itself as
//   class YT_Color : public YT_Record<YT_Color, YT_Attribute, YT_Class_Code::Color,
//                                     YT_Category::Attribute, YT_Handler_Index::Color>
// and supplies only its own operands. dispatch is defined in YT_Stream.h.
template <class Derived, class Base, int Code, int Category, int Handler>
class YT_Record : public Base {
public:
    static constexpr int kClassCode = Code;
    static constexpr int kCategory = Category;
    static constexpr int kHandler = Handler;

    using Base::Base;

    int category() const override { return Category; }
    int class_code() const override { return Code; }
    YT_Result::Enum dispatch(YT_Stream& stream) override;
    YT_Object* clone() const override {
        return new (std::nothrow) Derived(static_cast<const Derived&>(*this));
    }
    bool assign(const YT_Object& other) override {
        const Derived* same = dynamic_cast<const Derived*>(&other);
        if (same == nullptr)
            return false;
        if (same != this)
            static_cast<Derived&>(*this) = *same;
        return true;
    }
};
