#pragma once

// Informational records: nine string records (author, comments, ...) and four
// time records (created, modified, ...). They describe the drawing; the
// application writes them directly and the default handlers keep them in the
// informational group of the stream's current attribute state.
//
//   string record  "(Author " text ")"                     (no binary form)
//   time record    "(Created " number " " text " " text ")"

#include <string>
#include <vector>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

class YT_Informational_String : public YT_Object {
public:
    YT_Dual_String text;

    YT_Informational_String() = default;
    explicit YT_Informational_String(const YT_Dual_String& value) : text(value) {}

    virtual const char* keyword() const = 0;
    // Writes nothing when the text is empty.
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
};

class YT_Time_Record : public YT_Object {
public:
    YT_Dual_String first;
    int32_t number = 0;
    YT_Dual_String second;

    YT_Time_Record() = default;
    YT_Time_Record(int32_t value, const YT_Dual_String& first_text, const YT_Dual_String& second_text)
        : first(first_text), number(value), second(second_text) {}

    virtual const char* keyword() const = 0;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    int stage_ = 0;
};

// One line per record class: name and keyword.
#define YT_INFORMATIONAL_STRINGS(X)                                                                  \
    X(Author, "Author") X(Comments, "Comments") X(Copyright, "Copyright") X(Creator, "Creator")    \
    X(Description, "Description") X(Keywords, "Keywords") X(Source_Filename, "SourceFilename")     \
    X(Subject, "Subject") X(Title, "Title")

#define YT_TIME_RECORDS(X)                                                                            \
    X(Created, "Created") X(Modified, "Modified") X(Source_Created, "SourceCreated")               \
    X(Source_Modified, "SourceModified")

#define YT_DECLARE_INFORMATIONAL(name, word, base, category)                                        \
    class YT_##name : public YT_Record<YT_##name, base, YT_Class_Code::name, category,              \
                                       YT_Handler_Index::name> {                                     \
    public:                                                                                          \
        using YT_Record::YT_Record;                                                                   \
        const char* keyword() const override { return word; }                                        \
    };
#define YT_DECLARE_STRING_RECORD(name, word) \
    YT_DECLARE_INFORMATIONAL(name, word, YT_Informational_String, YT_Category::Informational)
#define YT_DECLARE_TIME_RECORD(name, word) \
    YT_DECLARE_INFORMATIONAL(name, word, YT_Time_Record, YT_Category::Definition)
YT_INFORMATIONAL_STRINGS(YT_DECLARE_STRING_RECORD)
YT_TIME_RECORDS(YT_DECLARE_TIME_RECORD)
#undef YT_DECLARE_STRING_RECORD
#undef YT_DECLARE_TIME_RECORD
#undef YT_DECLARE_INFORMATIONAL

// The creator test marks streams written by particular releases of a
// drafting product, whose plot information the reader corrects. The release
// texts are a setting, empty by default; a creator text containing any of
// them (anywhere) sets the stream's written_by_creator flag.
void yt_set_creator_release_texts(std::vector<std::string> texts);
const std::vector<std::string>& yt_creator_release_texts();
YT_Result::Enum yt_note_creator(const YT_Object& record, YT_Stream& stream);

// Default handler of the string records: stores the record in the current
// state and applies the creator test.
YT_Result::Enum yt_handle_informational(YT_Object& object, YT_Stream& stream);
