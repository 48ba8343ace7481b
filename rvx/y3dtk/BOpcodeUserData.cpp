/*
 * Reads and writes the records whose contents the stream carries without interpreting them, each
 * as a table of steps run in order by Y3D_RECORD_READ_WRITE for both reading and writing. On
 * writing, an on_write step first sets the record's length from its text or data; the next step
 * then reads or writes that length, and the last ones move the contents. Option records guard
 * every step with a content test, so an empty option text writes nothing. ClearState in each
 * record frees its storage and zeroes its length so the handler can be reused.
 */
#include "rvx/y3dtk/BOpcodeUserData.h"

#include <climits>

#include "rvx/y3dtk/BRecordFields.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

// Length form shared by User_Options and Unicode_Options; kReferenceLength serves
// External_Reference and URL, since URL inherits its steps.
constexpr EscapedLengthForm kOptionLength = {2, 1, {0xFFFF, 0}, {4, 0}};
constexpr EscapedLengthForm kReferenceLength = {1, 2, {254, 255}, {2, 4}};

int64_t Units(const Y3DText& text) { return text.length(); }
template <class T>
int64_t Units(const std::vector<T>& items) {
    return static_cast<int64_t>(items.size());
}

// When writing, the record's length is the length of its content.
template <class H, auto Content>
OpcodeStatus TakeLength(H& h, RecordIO& io) {
    // A five-character text gives 5; a list of five 16-bit units also gives 5, not 10 bytes.
    int64_t units = Units(h.*Content);
    // Lengths travel as int32, so longer content is refused rather than truncated.
    if (units > INT32_MAX)
        return RefuseCount(io, "length", units, INT32_MAX);
    h.length = static_cast<int32_t>(units);
    return StatusOk;
}

// An option record without text is no record at all.
template <class H, auto Content>
bool HasContent(const H& h, const RecordIO& io) {
    // Reading always runs the steps. Writing runs them only for non-empty content, which is how
    // every guarded step, the opcode included, is skipped.
    return io.reading() || Units(h.*Content) > 0;
}

}  // namespace

// User_Options and Unicode_Options ---------------------------------------

void TK_User_Options::AssignOptionText(const char* option_text) {
    text.Assign(option_text);
    // Keeps length in step with the copied text; on writing, TakeLength sets it again anyway.
    length = text.length();
}

namespace {

using SU = Steps<TK_User_Options>;
using SW = Steps<TK_Unicode_Options>;

constexpr auto kHasOptions = HasContent<TK_User_Options, &TK_User_Options::text>;
constexpr auto kHasUnicode = HasContent<TK_Unicode_Options, &TK_Unicode_Options::text>;

constexpr RecordStep<TK_User_Options> kUserOptionsSteps[] = {
    SU::when(kHasOptions, SU::opcode()),
    SU::on_write(SU::when(kHasOptions, SU::step(TakeLength<TK_User_Options, &TK_User_Options::text>))),
    SU::when(kHasOptions, SU::step([](TK_User_Options& h, RecordIO& io) {
                 return EscapedLength(io, h.length, kOptionLength, "bad User Options length");
             })),
    SU::when(kHasOptions, SU::step([](TK_User_Options& h, RecordIO& io) { return TextBytes(io, h.text, h.length); })),
};

constexpr RecordStep<TK_Unicode_Options> kUnicodeOptionsSteps[] = {
    SW::when(kHasUnicode, SW::opcode()),
    SW::on_write(SW::when(kHasUnicode, SW::step(TakeLength<TK_Unicode_Options, &TK_Unicode_Options::text>))),
    SW::when(kHasUnicode, SW::step([](TK_Unicode_Options& h, RecordIO& io) {
                 return EscapedLength(io, h.length, kOptionLength, "bad Unicode Options length");
             })),
    SW::when(kHasUnicode, SW::step([](TK_Unicode_Options& h, RecordIO& io) { return io.array(h.text, h.length); })),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_User_Options, kUserOptionsSteps)
Y3D_RECORD_READ_WRITE(TK_Unicode_Options, kUnicodeOptionsSteps)

void TK_User_Options::ClearState() {
    BBaseOpcodeHandler::ClearState();
    text.Release();
    length = 0;
}

void TK_Unicode_Options::ClearState() {
    BBaseOpcodeHandler::ClearState();
    // Swapping with an empty vector frees its capacity; clear() would keep it.
    std::vector<char16_t>().swap(text);
    length = 0;
}

// User_Index and User_Value ----------------------------------------------

namespace {

using SN = Steps<TK_User_Index>;

constexpr RecordStep<TK_User_Index> kUserIndexSteps[] = {
    SN::opcode(),
    SN::step([](TK_User_Index& h, RecordIO& io) {
        // A count outside 0..kMaxStreamCount fails, before either list is sized from it.
        return BoundedCount<int32_t>(io, h.count, kMaxStreamCount, "count", "bad User Index count");
    }),
    SN::array<&TK_User_Index::indexes, &TK_User_Index::count>(),
    SN::array<&TK_User_Index::values, &TK_User_Index::count>(),
};

constexpr RecordStep<TK_User_Value> kUserValueSteps[] = {
    Steps<TK_User_Value>::opcode(),
    Steps<TK_User_Value>::field<&TK_User_Value::value>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_User_Index, kUserIndexSteps)
Y3D_RECORD_READ_WRITE(TK_User_Value, kUserValueSteps)

void TK_User_Index::ClearState() {
    BBaseOpcodeHandler::ClearState();
    std::vector<int32_t>().swap(indexes);
    std::vector<int32_t>().swap(values);
    count = 0;
}

// Start_User_Data and XML ------------------------------------------------

namespace {

using SD = Steps<TK_User_Data>;
using SX = Steps<TK_XML>;

// The bound INT32_MAX with a signed field means only a negative length fails.
template <class H>
OpcodeStatus PlainLength(H& h, RecordIO& io, const char* bad_message) {
    return BoundedCount<int32_t>(io, h.length, INT32_MAX, "length", bad_message);
}

// The data ends with ']'; a stream without it fails.
OpcodeStatus UserDataEnd(TK_User_Data&, RecordIO& io) {
    uint8_t end = ']';
    // On writing this emits ']'; on reading the byte read replaces it. A status other than
    // StatusOk, such as one asking for more data, passes through unchecked.
    OpcodeStatus status = io.value(end);
    if (status == StatusOk && end != ']')
        return io.fail();
    return status;
}

constexpr RecordStep<TK_User_Data> kUserDataSteps[] = {
    SD::opcode(false),
    SD::on_write(SD::step(TakeLength<TK_User_Data, &TK_User_Data::data>)),
    SD::step([](TK_User_Data& h, RecordIO& io) { return PlainLength(h, io, "bad User Data length"); }),
    SD::array<&TK_User_Data::data, &TK_User_Data::length>(),
    SD::step(UserDataEnd),
};

constexpr RecordStep<TK_XML> kXMLSteps[] = {
    SX::opcode(false),
    SX::on_write(SX::step(TakeLength<TK_XML, &TK_XML::text>)),
    SX::step([](TK_XML& h, RecordIO& io) { return PlainLength(h, io, "bad XML length"); }),
    SX::step([](TK_XML& h, RecordIO& io) { return TextBytes(io, h.text, h.length); }),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_User_Data, kUserDataSteps)
Y3D_RECORD_READ_WRITE(TK_XML, kXMLSteps)

OpcodeStatus TK_User_Data::Execute(BStreamFileToolkit&) { return StatusOk; }

void TK_User_Data::ClearState() {
    BBaseOpcodeHandler::ClearState();
    std::vector<uint8_t>().swap(data);
    length = 0;
}

OpcodeStatus TK_XML::Execute(BStreamFileToolkit&) { return StatusOk; }

void TK_XML::ClearState() {
    BBaseOpcodeHandler::ClearState();
    text.Release();
    length = 0;
}

// External_Reference and URL ---------------------------------------------

namespace {

using SE = Steps<TK_External_Reference>;

OpcodeStatus ReferenceLength(TK_External_Reference& h, RecordIO& io) {
    // URL shares this step, so the opcode picks which message a bad length reports.
    return EscapedLength(io, h.length, kReferenceLength,
                         h.opcode == 0x12 ? "bad External Reference length" : "bad URL length");
}

constexpr RecordStep<TK_External_Reference> kReferenceSteps[] = {
    SE::opcode(),
    SE::on_write(SE::step(TakeLength<TK_External_Reference, &TK_External_Reference::text>)),
    SE::step(ReferenceLength),
    SE::step([](TK_External_Reference& h, RecordIO& io) { return TextBytes(io, h.text, h.length); }),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_External_Reference, kReferenceSteps)

OpcodeStatus TK_External_Reference::Execute(BStreamFileToolkit& toolkit) {
    return Guarded(toolkit, [&] {
        // The key -1 goes with the reference, as no object key is involved.
        toolkit.AddExternalReference(text.c_str(), -1);
        return StatusOk;
    });
}

void TK_External_Reference::ClearState() {
    BBaseOpcodeHandler::ClearState();
    text.Release();
    length = 0;
}

// Skips TK_External_Reference::Execute, so a URL is not added to the toolkit's reference list.
OpcodeStatus TK_URL::Execute(BStreamFileToolkit& toolkit) { return BBaseOpcodeHandler::Execute(toolkit); }
