// What every handler shares: submission to an observer, the failing
// defaults, the dispatcher and the placeholder of unregistered opcodes, and
// the opcode descriptions of messages.

#include <gtest/gtest.h>

#include "rvx/y3dtk/BCompression.h"
#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

// Keeps the handler and tag it was given and answers 42, so the test can see that submit returns
// the observer's answer unchanged.
class RecordingObserver : public BaseOpcodeHandlerObserver {
public:
    OpcodeStatus onHandlerSubmitted(BBaseOpcodeHandler* handler, int32_t tag) override {
        seen = handler;
        seen_tag = tag;
        return 42;
    }
    BBaseOpcodeHandler* seen = nullptr;
    int32_t seen_tag = 0;
};

TEST(OpcodeHandler, SubmitGoesToTheObserver) {
    TK_Compression handler('Z');
    RecordingObserver observer;
    handler.observer = &observer;
    EXPECT_EQ(42, handler.submit(7)) << "the observer's answer comes back";
    EXPECT_EQ(&handler, observer.seen);
    EXPECT_EQ(7, observer.seen_tag);
}

TEST(OpcodeHandler, DefaultsFailWithTheirMessages) {
    BStreamFileToolkit toolkit;
    // 0x85 is unregistered, as its description "-- 0x85 --" shows, so its handler has only the
    // default behaviours. Each default message ends with that description.
    BBaseOpcodeHandler& handler = *toolkit.GetOpcodeHandler(0x85);
    EXPECT_EQ(StatusFailed, handler.Interpret(toolkit, 1, "special"));
    EXPECT_EQ("Interpret(string) function not implemented for opcode 0x85        -- 0x85 --          ",
              toolkit.LastError());
    EXPECT_EQ(StatusFailed, handler.Interpret(toolkit, 1, 0));
    EXPECT_EQ("Interpret function not implemented for opcode 0x85        -- 0x85 --          ",
              toolkit.LastError());
    // COPY starts non-null so the test can see Duplicate clear it; this failure sets no message.
    BBaseOpcodeHandler* copy = &handler;
    EXPECT_EQ(StatusFailed, handler.Duplicate(toolkit, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ("", toolkit.LastError());
    EXPECT_FALSE(handler.MatchesInstance(toolkit, &handler));
    EXPECT_EQ(StatusFailed, handler.Write(toolkit));
    EXPECT_EQ(StatusFailed, toolkit.DefaultHandler()->Write(toolkit));
}

TEST(OpcodeHandler, ExecuteClearsTheLastKeys) {
    BStreamFileToolkit toolkit;
    // Execute on the 0x85 handler empties the toolkit's last keys, after which LastKey(0) answers
    // -1.
    toolkit.SetLastKey(5);
    TK_Compression handler('z');
    toolkit.GetOpcodeHandler(0x85)->Execute(toolkit);
    EXPECT_EQ(0, toolkit.LastKeyCount());
    EXPECT_EQ(-1, toolkit.LastKey(0));
}

TEST(OpcodeHandler, TheDispatcherSelectsAndReadsTheRecordOfTheByteRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        OpcodeStatus status;
        const char* message;
    };
    const Case cases[] = {
        {"printable_unregistered_byte", {'\''}, StatusFailed, "unhandled opcode 0x27 (')    -- ' --              read"},
        {"extended_byte", {0xFF}, StatusFailed, "unhandled opcode 0xFF        <Extended>           read"},
        {"no_input", {}, StatusNeedBuffer, ""},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        // The input goes straight to the accumulator, so the default handler's Read takes its
        // first byte as an opcode. Empty input gives StatusNeedBuffer and no message. Otherwise
        // current_handler becomes that byte's handler, even when its read fails.
        toolkit.accumulator.PrepareInput(c.input.data(), static_cast<int32_t>(c.input.size()));
        EXPECT_EQ(c.status, toolkit.DefaultHandler()->Read(toolkit)) << c.name;
        EXPECT_EQ(c.message, toolkit.LastError()) << c.name;
        if (!c.input.empty()) {
            EXPECT_EQ(toolkit.GetOpcodeHandler(c.input[0]), toolkit.current_handler) << c.name;
        }
    }
}

TEST(OpcodeTable, NamesAndDescriptions) {
    struct Case {
        uint8_t opcode;
        const char* name;
        const char* description;
    };
    // A description pads the hex value, with any printable character in brackets, to 12 columns
    // and the name to 20. Unregistered bytes are named "-- c --" when printable and "-- 0xNN --"
    // otherwise, and 0x7F counts as not printable.
    const Case cases[] = {
        {0x00, "Termination", "0x00        Termination         "},
        {0x5A, "Start_Compression", "0x5A (Z)    Start_Compression   "},
        {0x2C, "<Streaming_Mode>", "0x2C (,)    <Streaming_Mode>    "},
        {0xE0, "Y3D_Image", "0xE0        Y3D_Image           "},
        {0x02, "-- 0x02 --", "0x02        -- 0x02 --          "},
        {0x5D, "-- ] --", "0x5D (])    -- ] --             "},
        {0x7F, "-- 0x7F --", "0x7F        -- 0x7F --          "},
        {0xFF, "<Extended>", "0xFF        <Extended>          "},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, Y3DOpcodeName(c.opcode));
        EXPECT_EQ(c.description, Y3DOpcodeDescription(c.opcode));
    }
}

TEST(OpcodeTable, EachOpcodeIsRegisteredOnceWithItsOwnHandler) {
    bool seen[256] = {};
    size_t rows = 0;
    for (const Y3DOpcodeRow& row : Y3DRegisteredOpcodes()) {
        EXPECT_FALSE(seen[row.opcode]) << "opcode registered twice: " << int(row.opcode);
        seen[row.opcode] = true;
        ++rows;
    }
    // 89 registered opcodes; together with the 167 refusing bytes of the next test they cover all
    // 256.
    EXPECT_EQ(89u, rows);
    BStreamFileToolkit toolkit;
    for (const Y3DOpcodeRow& row : Y3DRegisteredOpcodes()) {
        BBaseOpcodeHandler* handler = toolkit.GetOpcodeHandler(row.opcode);
        EXPECT_EQ(row.opcode, handler->Opcode()) << row.name;
        // Rows without a create function are not checked for their handler type.
        if (row.create) {
            EXPECT_EQ(nullptr, dynamic_cast<TK_Unavailable*>(handler)) << row.name;
        }
    }
}

TEST(OpcodeTable, EveryUnregisteredByteRefusesToRead) {
    bool registered[256] = {};
    for (const Y3DOpcodeRow& row : Y3DRegisteredOpcodes())
        registered[row.opcode] = true;
    BStreamFileToolkit toolkit;
    int refusing = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (registered[byte])
            continue;
        BBaseOpcodeHandler* handler = toolkit.GetOpcodeHandler(static_cast<uint8_t>(byte));
        ASSERT_NE(nullptr, dynamic_cast<TK_Unavailable*>(handler)) << byte;
        EXPECT_EQ(byte, handler->Opcode());
        EXPECT_EQ(StatusFailed, handler->Read(toolkit));
        EXPECT_EQ("unhandled opcode " + Y3DOpcodeDescription(static_cast<uint8_t>(byte)) + " read", toolkit.LastError());
        ++refusing;
    }
    // 256 - 89 = 167, and 0xFF, the extended byte, is among them.
    EXPECT_EQ(167, refusing);
    EXPECT_FALSE(registered[0xFF]);
}

}  // namespace

namespace {

TEST(Text, SetTextLengthGrowsToLengthPlus16WhenTheCapacityIsNotAbove) {
    struct Step {
        int32_t length;
        int32_t capacity;  // after the call
    };
    // Capacity grows to length + 16 only when it is not above the length. 5 gives 21, 10 and 20
    // fit, 21 equals the capacity and grows to 37, and 0 keeps 37.
    const Step steps[] = {{5, 21}, {10, 21}, {20, 21}, {21, 37}, {0, 37}};
    Y3DText text;
    for (const Step& step : steps) {
        text.SetTextLength(step.length);
        EXPECT_EQ(step.length, text.length());
        EXPECT_EQ(step.capacity, text.capacity()) << step.length;
        EXPECT_EQ('\0', text.c_str()[step.length]);
    }
    text.Assign("segment");
    EXPECT_STREQ("segment", text.c_str());
    EXPECT_EQ(37, text.capacity()) << "assigning keeps a buffer large enough";
    // 40 characters do not fit in 37, so the buffer grows to 40 + 16 = 56.
    text.Assign(std::string(40, 'x').c_str());
    EXPECT_EQ(56, text.capacity());
    text.Empty();
    EXPECT_STREQ("", text.c_str());
    // Release frees the buffer, leaving a capacity of 0.
    text.Release();
    EXPECT_EQ(0, text.capacity());
}

}  // namespace
