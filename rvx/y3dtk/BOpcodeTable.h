#pragma once

// The opcode table of the stream format: one row per registered opcode
// (byte, name, handler factory). The toolkit builds its 256 handlers from
// it; every byte without a row, or whose row has no factory yet, gets a
// TK_Unavailable placeholder. Adding a handler is adding (or completing) one
// row in BOpcodeTable.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

class BBaseOpcodeHandler;

using Y3DHandlerFactory = BBaseOpcodeHandler* (*)(uint8_t opcode);

struct Y3DOpcodeRow {
    uint8_t opcode;
    const char* name;
    Y3DHandlerFactory create;  // null: the byte is named but not handled yet
};

// Factories of handler class T: built as it is, or (classes serving several
// opcodes) with the opcode byte.
template <class T>
BBaseOpcodeHandler* Y3DMake(uint8_t) {
    return new T();
}
template <class T>
BBaseOpcodeHandler* Y3DMakeFor(uint8_t opcode) {
    return new T(opcode);
}

struct Y3DOpcodeRows {
    const Y3DOpcodeRow* rows;
    size_t count;
    const Y3DOpcodeRow* begin() const { return rows; }
    const Y3DOpcodeRow* end() const { return rows + count; }
};

// Every row of the table, in table order.
Y3DOpcodeRows Y3DRegisteredOpcodes();

// The opcode's name; bytes without a row have placeholders "-- c --" or
// "-- 0xHH --", and 0xFF is "<Extended>".
const char* Y3DOpcodeName(uint8_t opcode);

// The opcode as messages show it: "0x%02X (%c)    %s" for printable bytes,
// "0x%02X        %s" for the others, the name padded to 20 characters.
std::string Y3DOpcodeDescription(uint8_t opcode);
