#pragma once

// Records that other records carry inside themselves (the GUIDs, times and
// enumerations of a block reference, the GUID list of signature data) are
// made through the opcode factory by their binary id, so the owner needs no
// more of their class than the factory knows.

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Object.h"

class YT_Attribute_State;

// A default object of the class whose extended binary id is ID, or null when
// the factory has no class for it (or memory runs out).
YT_Object* yt_create_nested(int id);

// True when A and B write the same binary record. A null side stands for the
// default object of ID.
bool yt_nested_equal(int id, const YT_Object* a, const YT_Object* b);

// The binary record that RECORD writes (with binary opcodes on); false when
// it cannot be written.
bool yt_binary_form(const YT_Object& record, std::vector<uint8_t>& out);

// A copy of RECORD, or null.
inline std::unique_ptr<YT_Object> yt_clone_nested(const YT_Object* record) {
    return std::unique_ptr<YT_Object>(record != nullptr ? record->clone() : nullptr);
}
