#pragma once

// The opcode factory's table: one row per opcode (single byte, extended
// ASCII keyword or extended binary id) giving its statistics index, its
// statistics name and the creator of its object. A row without a creator
// is an opcode whose class this toolkit does not read: a single byte answers
// Unknown_Opcode, an extended record becomes a YT_Unknown.

#include <cstddef>
#include <cstdint>

#include "y2d/YT_Object.h"

class YT_Opcode;
class YT_Attribute_State;

typedef YT_Object* (*YT_Object_Creator)(const YT_Opcode& opcode, YT_Attribute_State& state, int argument);

struct YT_Factory_Row {
    enum Form { Single_Byte, Keyword, Binary };
    Form form;
    int key;              // byte, or first binary id
    int last_key;         // last binary id of a range (= key otherwise)
    const char* keyword;  // extended ASCII keyword, '(' included
    int index;            // statistics index
    int name_at;          // statistics index that carries NAME
    const char* name;
    YT_Object_Creator create;
    int argument;         // handed to the creator
};

// The whole table, and its length.
const YT_Factory_Row* yt_factory_rows(size_t& count);

// Creators shared by the rows.
template <class T>
YT_Object* yt_make(const YT_Opcode&, YT_Attribute_State&, int) {
    return new (std::nothrow) T();
}

template <class T>
YT_Object* yt_make_with(const YT_Opcode&, YT_Attribute_State&, int argument) {
    return new (std::nothrow) T(argument);
}
