/*
 * Holds the step tables for the five mask-and-value records declared alongside, and hands each
 * table to Y3D_RECORD_READ_WRITE for its record. A table is a list of rows run in order, for
 * writing and reading alike; a guarded row runs only when its condition holds on the fields
 * already written or read. Conditions are built from MaskHas and BothHave, and Rendering_Options
 * adds conditions for its nested sub-words. Some tables start with an unsent step that drops bits
 * a reader could never receive, so the writer tests the same values the reader will see.
 */
#include "rvx/y3dtk/BOpcodeRendering.h"

#include "rvx/y3dtk/BRecordFields.h"

namespace {

// The conditions every record here is made of: bits of the mask, and bits
// of both the mask and the value.
template <class T, uint32_t Bits>
bool MaskHas(const T& h, const RecordIO&) {
    // True when any of Bits is set in the mask, whatever the value says. For example, Bits 0x3000
    // and mask 0x1000 give true, so a field sent this way travels whether the setting is turned on
    // or off.
    return (h.mask & Bits) != 0;
}
template <class T, uint32_t Bits>
bool BothHave(const T& h, const RecordIO&) {
    // True only when a bit is set in both mask and value. With mask 0x40 and value 0 the result is
    // false, so the field is left out when a setting is touched but switched off.
    return (h.mask & h.value & Bits) != 0;
}

}  // namespace

// Rendering_Options ------------------------------------------------------

void TK_Rendering_Options::ClearState() {
    // Only these fields are zeroed because the conditions read them: the mask and extended words,
    // and sub_mask_1 and sub_value_1, which guard later rows.
    BBaseOpcodeHandler::ClearState();
    mask = extended_mask = value = extended_value = 0;
    byte_3000 = byte_C0000 = 0;
    sub_mask_1 = sub_value_1 = 0;
    value_1a = value_1b = value_1c = value_1d = 0;
    ext_byte_1 = ext_byte_2 = ext_flags_8 = 0;
    word_4_mask = 0;
}

namespace {

using R = TK_Rendering_Options;
using SR = Steps<R>;
using FR = FieldSteps<R>;

// Conditions of the rows. XV AND XM is 0 whenever XM is.
template <uint32_t Bits>
constexpr bool (*M)(const R&, const RecordIO&) = MaskHas<R, Bits>;
template <uint32_t Bits>
constexpr bool (*MV)(const R&, const RecordIO&) = BothHave<R, Bits>;
template <uint32_t Bits>
bool Sub1(const R& h, const RecordIO& io) {
    // A nested group: row 10's value_1a travels only when bit 0x100000 is on in both M and V, and
    // 0x4 is on in both sub_mask_1 and sub_value_1. For example, mask = value = 0x100000 with
    // sub_mask_1 = sub_value_1 = 0x4 sends rows 10 and 11 but not 12 and 13.
    return MV<0x100000>(h, io) && (h.sub_value_1 & h.sub_mask_1 & Bits);
}
template <uint32_t Bits>
bool Sub2(const R& h, const RecordIO& io) {
    return MV<0x800000>(h, io) && (h.sub_value_2 & h.sub_mask_2 & Bits);
}
template <uint32_t Bits>
bool Word3(const R& h, const RecordIO& io) {
    // The third group has a single word, so its bits are tested alone, with no separate value.
    return MV<0x1000000>(h, io) && (h.word_3 & Bits);
}
// The fourth group counts as present when either of its mask bits 0x8000000 or 0x10000000 is set;
// its high bytes also need bit 0x80 of the low byte of word_4_mask.
bool Word4High(const R& h, const RecordIO& io) { return M<0x18000000>(h, io) && (h.word_4_mask & 0x80); }
template <uint32_t Group, uint32_t Bits>
bool Word4(const R& h, const RecordIO& io) {
    // Group picks which of the two MV bits guards the field, and Bits must be set in both
    // word_4_mask and word_4_value.
    return MV<Group>(h, io) && (h.word_4_value & h.word_4_mask & Bits);
}
template <uint32_t Bits>
bool S5(const R& h, const RecordIO& io) {
    // S5 tests the fifth sub-mask alone, so its fields travel whether the setting is on or off. T5
    // below needs the bit in both sub-mask and sub-value.
    return MV<0x4000000>(h, io) && (h.sub_mask_5 & Bits);
}
template <uint32_t Bits>
bool T5(const R& h, const RecordIO& io) {
    return MV<0x4000000>(h, io) && (h.sub_value_5 & h.sub_mask_5 & Bits);
}
// Streams before version 9.08 lack the byte after the 0x200 list.
bool S5From908(const R& h, const RecordIO& io) { return S5<0x200>(h, io) && io.version() >= 908; }
template <uint32_t Bits>
bool X(const R& h, const RecordIO&) {
    // When the mask lacks bit 31, Mask zeroes both extended words on reading, so every row guarded
    // by X is skipped.
    return (h.extended_value & h.extended_mask & Bits) != 0;
}
// Bit 0x1 of ext_byte_1 decides whether its counted list follows. That byte itself travels only
// under X<0x1>.
bool X1Bytes(const R& h, const RecordIO& io) { return X<0x1>(h, io) && (h.ext_byte_1 & 0x1); }
template <uint32_t Bits>
bool X8(const R& h, const RecordIO& io) {
    return X<0x8>(h, io) && (h.ext_flags_8 & Bits);
}

// Bit 31 of the mask says whether the extended words follow: set exactly
// when there is an extended mask. The high bytes of the fourth group's
// words travel only with bit 0x80 of its mask; without it they are dropped
// before rows 29 to 36 test them, as a reader never sees them.
OpcodeStatus Mask(R& h, RecordIO& io) {
    if (io.writing()) {
        // Bit 31 is derived and not taken as given. An extended_mask of 0x8 sets it; an
        // extended_mask of 0 clears it even if the caller had set it. This keeps rows 2 and 4 in
        // step with whether there is anything extended to send.
        h.mask = h.extended_mask ? h.mask | R::kExtended : h.mask & ~R::kExtended;
        // This runs before the mask goes out, so rows 26, 28 and 29 to 36 test the trimmed words.
        FR::unsent<&R::word_4_mask, &R::word_4_value, 0x80, 0xFF>().run(h, io);
    }
    OpcodeStatus status = io.value(h.mask);
    // A record read without bit 31 must not keep the extended words of an earlier record. If it
    // did, the X rows would go on to read fields that are not in the stream.
    if (status == StatusOk && io.reading() && !(h.mask & R::kExtended))
        h.extended_mask = h.extended_value = 0;
    return status;
}

// A count of one signed byte, bounded by the room of its list.
template <auto Count>
OpcodeStatus ListCount(R& h, RecordIO& io) {
    // Each count row sits just before its list row under the same condition, so the list's length
    // is known, and limited to kListRoom (8), before any element is written or read.
    return BoundedCount<int8_t>(io, h.*Count, R::kListRoom, "list count", "bad Rendering Options count");
}

template <auto Count>
constexpr RecordStep<R> CountRow(bool (*condition)(const R&, const RecordIO&)) {
    return SR::when(condition, SR::step(ListCount<Count>));
}

// The row order is the wire order, and the row numbers are the ones the comments refer to. In rows
// 20 and 21, word_3 goes as its low byte, then bits 8 to 15 only when that low byte has 0x80. For
// example, word_3 = 0x0184 sends 0x84 and then 0x01. Rows 25 to 28 treat both fourth-group words
// in the same way, with the high byte of each gated by word_4_mask.
constexpr RecordStep<R> kRenderingSteps[] = {
    SR::opcode(),
    /*  1 */ SR::step(Mask),
    /*  2 */ SR::when(M<R::kExtended>, SR::field<&R::extended_mask>()),
    /*  3 */ SR::field<&R::value>(),
    /*  4 */ SR::when(M<R::kExtended>, SR::field<&R::extended_value>()),
    /*  5 */ SR::when(M<0x3000>, SR::field<&R::byte_3000>()),
    /*  6 */ SR::when(M<0xC0000>, SR::field<&R::byte_C0000>()),
    /*  7 */ SR::when(MV<0x200000>, SR::field<&R::value_200000>()),
    /*  8 */ SR::when(MV<0x100000>, SR::field<&R::sub_mask_1>()),
    /*  9 */ SR::when(MV<0x100000>, SR::field<&R::sub_value_1>()),
    /* 10 */ SR::when(Sub1<0x4>, SR::field<&R::value_1a>()),
    /* 11 */ SR::when(Sub1<0x4>, SR::field<&R::value_1b>()),
    /* 12 */ SR::when(Sub1<0x8000000>, SR::field<&R::value_1c>()),
    /* 13 */ SR::when(Sub1<0x8000000>, SR::field<&R::value_1d>()),
    /* 14 */ SR::when(MV<0x400000>, SR::field<&R::pair_400000>()),
    /* 15 */ SR::when(M<0x20000>, SR::field<&R::value_20000>()),
    /* 16 */ SR::when(M<0x40000000>, SR::field<&R::value_40000000>()),
    /* 17 */ SR::when(MV<0x800000>, SR::field<&R::sub_mask_2>()),
    /* 18 */ SR::when(MV<0x800000>, SR::field<&R::sub_value_2>()),
    /* 19 */ SR::when(Sub2<0x1>, SR::field<&R::value_2a>()),
    /* 20 */ SR::when(MV<0x1000000>, FR::slice<&R::word_3, uint8_t>()),
    /* 21 */ SR::when(Word3<0x80>, FR::slice<&R::word_3, uint8_t, 8>()),
    /* 22 */ SR::when(Word3<0x4>, SR::field<&R::value_3a>()),
    /* 23 */ SR::when(Word3<0x10>, SR::field<&R::value_3b>()),
    /* 24 */ SR::when(Word3<0x8>, SR::field<&R::value_3c>()),
    /* 25 */ SR::when(M<0x18000000>, FR::slice<&R::word_4_mask, uint8_t>()),
    /* 26 */ SR::when(Word4High, FR::slice<&R::word_4_mask, uint8_t, 8>()),
    /* 27 */ SR::when(M<0x18000000>, FR::slice<&R::word_4_value, uint8_t>()),
    /* 28 */ SR::when(Word4High, FR::slice<&R::word_4_value, uint8_t, 8>()),
    /* 29 */ SR::when(Word4<0x8000000, 0x1>, SR::field<&R::value_4_1>()),
    /* 30 */ SR::when(Word4<0x8000000, 0x2>, SR::field<&R::value_4_2>()),
    /* 31 */ SR::when(Word4<0x10000000, 0x10>, SR::field<&R::value_4_10>()),
    /* 32 */ SR::when(Word4<0x10000000, 0x20>, SR::field<&R::value_4_20>()),
    /* 33 */ SR::when(Word4<0x10000000, 0x400>, SR::field<&R::value_4_400>()),
    /* 34 */ SR::when(Word4<0x10000000, 0x100>, SR::field<&R::value_4_100>()),
    /* 35 */ SR::when(Word4<0x10000000, 0x200>, SR::field<&R::value_4_200>()),
    /* 36 */ SR::when(Word4<0x10000000, 0x40>, SR::field<&R::value_4_40>()),
    /* 37 */ SR::when(MV<0x4000000>, SR::field<&R::sub_mask_5>()),
    /* 38 */ SR::when(MV<0x4000000>, SR::field<&R::sub_value_5>()),
    /* 39 */ SR::when(S5<0x80000>, SR::field<&R::byte_5_80000>()),
    /* 40 */ SR::when(T5<0x80>, SR::field<&R::six_5_80>()),
    /* 41 */ CountRow<&R::count_5_10000>(T5<0x10000>),
    /* 42 */ SR::when(T5<0x10000>, FR::list<&R::list_5_10000, &R::count_5_10000>()),
    /* 43 */ SR::when(T5<0x800>, SR::field<&R::byte_5_800>()),
    /* 44 */ SR::when(T5<0x20000>, SR::field<&R::byte_5_20000>()),
    /* 45 */ SR::when(T5<0x2000>, SR::field<&R::value_5_2000>()),
    /* 46 */ SR::when(S5<0x400>, SR::field<&R::value_5_400>()),
    /* 47 */ SR::when(S5<0x1000>, SR::field<&R::byte_5_1000>()),
    /* 48 */ CountRow<&R::count_5_100>(S5<0x100>),
    /* 49 */ SR::when(S5<0x100>, FR::list<&R::list_5_100, &R::count_5_100>()),
    /* 50 */ CountRow<&R::count_5_200>(S5<0x200>),
    /* 51 */ SR::when(S5<0x200>, FR::list<&R::list_5_200, &R::count_5_200>()),
    /* 52 */ SR::when(S5From908, SR::field<&R::byte_5_200>()),
    /* 53 */ SR::when(T5<0x8000>, SR::field<&R::byte_5_8000>()),
    /* 54 */ SR::when(X<0x1>, SR::field<&R::ext_byte_1>()),
    /* 55 */ CountRow<&R::ext_count_1>(X1Bytes),
    /* 56 */ SR::when(X1Bytes, FR::list<&R::ext_bytes_1, &R::ext_count_1>()),
    /* 57 */ SR::when(X<0x2>, SR::field<&R::ext_byte_2>()),
    /* 58 */ SR::when(X<0x8>, SR::field<&R::ext_flags_8>()),
    /* 59 */ SR::when(X8<0x1>, SR::field<&R::ext_byte_8_1>()),
    /* 60 */ SR::when(X8<0x2>, SR::field<&R::ext_value_8_2>()),
    /* 61 */ SR::when(X<0x10>, SR::field<&R::ext_pair_10>()),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Rendering_Options, kRenderingSteps)

// Heuristics -------------------------------------------------------------

namespace {

using H = TK_Heuristics;
using SH = Steps<H>;
using FH = FieldSteps<H>;


// unsent comes before the opcode, so the high half of mask and value is trimmed first. As in Mask,
// it is dropped when bit 0x8000 of the mask is clear. The high half travels only when the low half
// it follows has 0x8000. For example, mask 0x18000 sends 0x8000 and then 0x0001, and only then can
// the byte_10000 row apply.
constexpr RecordStep<H> kHeuristicsSteps[] = {
    FH::unsent<&H::mask, &H::value, 0x8000, 0xFFFF>(),
    SH::opcode(),
    FH::slice<&H::mask, uint16_t>(),
    SH::when(MaskHas<H, 0x8000>, FH::slice<&H::mask, uint16_t, 16>()),
    FH::slice<&H::value, uint16_t>(),
    SH::when(MaskHas<H, 0x8000>, FH::slice<&H::value, uint16_t, 16>()),
    SH::when(BothHave<H, 0x40>, SH::field<&H::value_40>()),
    SH::when(BothHave<H, 0x80>, SH::field<&H::value_80>()),
    SH::when(BothHave<H, 0x0C>, SH::field<&H::byte_0C>()),
    SH::when(BothHave<H, 0x10000>, SH::field<&H::byte_10000>()),
};

// Visibility -------------------------------------------------------------

using V = TK_Visibility;
using SV = Steps<V>;
using FV = FieldSteps<V>;

// Both low bytes come before either high part, so a reader knows the mask bit 0x80 before it is
// asked for bits 8 to 23. Without that bit the record is two bytes after the opcode.
constexpr RecordStep<V> kVisibilitySteps[] = {
    FV::unsent<&V::mask, &V::value, 0x80, 0xFF>(),
    SV::opcode(),
    FV::slice<&V::mask, uint8_t>(),
    FV::slice<&V::value, uint8_t>(),
    SV::when(MaskHas<V, 0x80>, FV::slice<&V::mask, uint16_t, 8>()),
    SV::when(MaskHas<V, 0x80>, FV::slice<&V::value, uint16_t, 8>()),
};

// Selectability ----------------------------------------------------------

using L = TK_Selectability;
using SL = Steps<L>;
using FL = FieldSteps<L>;

// The opposite of MaskHas<L, 0x80>, so exactly one of each pair of rows below applies.
bool NarrowMask(const L& h, const RecordIO& io) { return !MaskHas<L, 0x80>(h, io); }

// A value in the width of the mask.
template <auto Member>
constexpr RecordStep<L> InMaskWidth[2] = {
    SL::when(NarrowMask, FL::slice<Member, uint8_t>()),
    SL::when(MaskHas<L, 0x80>, FL::slice<Member, uint16_t>()),
};

// The mask comes first because its bit 0x80 sets the width of all five values that follow.
constexpr RecordStep<L> kSelectabilitySteps[] = {
    SL::opcode(),
    FL::continued<&L::mask, 2>(),
    InMaskWidth<&L::value_1>[0], InMaskWidth<&L::value_1>[1],
    InMaskWidth<&L::value_2>[0], InMaskWidth<&L::value_2>[1],
    InMaskWidth<&L::value_3>[0], InMaskWidth<&L::value_3>[1],
    InMaskWidth<&L::value_4>[0], InMaskWidth<&L::value_4>[1],
    InMaskWidth<&L::value_5>[0], InMaskWidth<&L::value_5>[1],
};

// Text_Font --------------------------------------------------------------

using F = TK_Text_Font;
using SF = Steps<F>;
using FF = FieldSteps<F>;

// Like Visibility, but the high part is one byte, giving a 16-bit mask and value. The optional
// fields then follow in bit order, with 0x100 and 0x200 after 0x40 because they come from the high
// byte.
constexpr RecordStep<F> kTextFontSteps[] = {
    FF::unsent<&F::mask, &F::value, 0x80, 0xFF>(),
    SF::opcode(),
    FF::slice<&F::mask, uint8_t>(),
    FF::slice<&F::value, uint8_t>(),
    SF::when(MaskHas<F, 0x80>, FF::slice<&F::mask, uint8_t, 8>()),
    SF::when(MaskHas<F, 0x80>, FF::slice<&F::value, uint8_t, 8>()),
    SF::when(BothHave<F, 0x01>, SF::name<&F::names>()),
    SF::when(BothHave<F, 0x02>, SF::field<&F::value_2>()),
    SF::when(BothHave<F, 0x02>, SF::field<&F::units_2>()),
    SF::when(BothHave<F, 0x04>, SF::field<&F::value_4>()),
    SF::when(BothHave<F, 0x04>, SF::field<&F::units_4>()),
    SF::when(BothHave<F, 0x08>, SF::field<&F::byte_8>()),
    SF::when(BothHave<F, 0x10>, SF::field<&F::value_10>()),
    SF::when(BothHave<F, 0x20>, SF::field<&F::value_20>()),
    SF::when(BothHave<F, 0x40>, SF::field<&F::value_40>()),
    SF::when(BothHave<F, 0x100>, SF::field<&F::value_100>()),
    SF::when(BothHave<F, 0x100>, SF::field<&F::units_100>()),
    SF::when(BothHave<F, 0x200>, SF::field<&F::value_200>()),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Heuristics, kHeuristicsSteps)
Y3D_RECORD_READ_WRITE(TK_Visibility, kVisibilitySteps)
Y3D_RECORD_READ_WRITE(TK_Selectability, kSelectabilitySteps)
Y3D_RECORD_READ_WRITE(TK_Text_Font, kTextFontSteps)

void TK_Text_Font::ClearState() {
    BBaseOpcodeHandler::ClearState();
    names.Release();
}
