/*
 * Holds the step tables for the colour records: the general Color with its channel mask, four
 * single-colour records that share a geometry mask, and the colour map. In Color the channels mask
 * chooses which parts travel. On reading, each channel's name is moved before the test that
 * decides whether a colour follows it. AssignChannelName keeps the mask and the names in step when
 * a caller builds a record.
 */
#include "rvx/y3dtk/BOpcodeColor.h"

#include "rvx/y3dtk/BRecordFields.h"

// Color ------------------------------------------------------------------

void TK_Color::ClearState() {
    BBaseOpcodeHandler::ClearState();
    for (Channel& c : channel)
        c.name.Release();
    geometry = 0;
    channels = 0;
}

void TK_Color::AssignChannelName(int index, const char* text, int bit) {
    // An index outside the channel array is ignored. A bit outside 0 to 15 gives mask 0, so the
    // name still changes but the mask does not.
    if (index < 0 || index >= kChannels)
        return;
    uint16_t mask = bit >= 0 && bit < 16 ? static_cast<uint16_t>(1u << bit) : 0;
    // For example, bit 9 gives mask 0x200, which is above 0xFF, so channels gains 0x280; bit 2
    // gives only 0x04.
    if (text) {
        channel[index].name.Assign(text);
        // A bit of the second byte travels only with the continuation bit.
        channels |= mask | (mask > 0xFF ? 0x80 : 0);
    } else {
        channel[index].name.Release();
        // Clearing removes only this channel's bit; the continuation bit 0x80 stays set.
        channels &= static_cast<uint16_t>(~mask);
    }
}

namespace {

using SC = Steps<TK_Color>;
using FC = FieldSteps<TK_Color>;

template <uint16_t Bit>
bool Has(const TK_Color& h, const RecordIO&) {
    return (h.channels & Bit) != 0;
}
// A colour channel without a name carries its colour instead.
template <int I>
bool HasColor(const TK_Color& h, const RecordIO& io) {
    // A channel whose bit is set always moves its name. When that name is empty, three colour
    // bytes follow. The reader finds them because NameOf has already filled the name before this
    // test runs.
    return Has<TK_Color::kChannelBits[I]>(h, io) && h.channel[I].name.length() == 0;
}
template <int I>
OpcodeStatus ChannelName(TK_Color& h, RecordIO& io) {
    return io.name(h.channel[I].name, "channel name");
}
template <int I>
OpcodeStatus ChannelColor(TK_Color& h, RecordIO& io) {
    return ColorBytes(io, h.channel[I].rgb, 3);
}

template <int I>
constexpr RecordStep<TK_Color> NameOf() {
    return SC::when(Has<TK_Color::kChannelBits[I]>, SC::step(ChannelName<I>));
}
template <int I>
constexpr RecordStep<TK_Color> ColorOf() {
    return SC::when(HasColor<I>, SC::step(ChannelColor<I>));
}

// Channels 0 to 4 may each carry a colour, then come the two scalars, then channels 5 and 6 with a
// name only. This order is the wire order.
constexpr RecordStep<TK_Color> kColorSteps[] = {
    SC::opcode(),
    FC::continued<&TK_Color::geometry, 3>(),
    FC::continued<&TK_Color::channels, 2>(),
    NameOf<0>(), ColorOf<0>(),
    NameOf<1>(), ColorOf<1>(),
    NameOf<2>(), ColorOf<2>(),
    NameOf<3>(), ColorOf<3>(),
    NameOf<4>(), ColorOf<4>(),
    SC::when(Has<TK_Color::kScalarA>, SC::field<&TK_Color::scalar_a>()),
    SC::when(Has<TK_Color::kScalarB>, SC::field<&TK_Color::scalar_b>()),
    NameOf<5>(),
    NameOf<6>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Color, kColorSteps)

// Color_RGB, Color_By_Value, Color_By_Index, Color_By_FIndex ---------------

namespace {

template <class H>
constexpr RecordStep<H> GeometryMask() {
    // The four single-colour records all start with this geometry mask, moved with the same
    // continued step as in Color.
    return FieldSteps<H>::template continued<&H::geometry, 3>();
}

constexpr RecordStep<TK_Color_RGB> kRGBSteps[] = {
    Steps<TK_Color_RGB>::opcode(),
    GeometryMask<TK_Color_RGB>(),
    FieldSteps<TK_Color_RGB>::colors<&TK_Color_RGB::rgb, 3>(),
};

constexpr RecordStep<TK_Color_By_Value> kByValueSteps[] = {
    Steps<TK_Color_By_Value>::opcode(),
    GeometryMask<TK_Color_By_Value>(),
    Steps<TK_Color_By_Value>::field<&TK_Color_By_Value::space>(),
    Steps<TK_Color_By_Value>::field<&TK_Color_By_Value::value>(),
};

using SI = Steps<TK_Color_By_Index>;
using FI = FieldSteps<TK_Color_By_Index>;

bool Narrow(const TK_Color_By_Index& h, const RecordIO&) { return h.opcode == 0x08; }
bool Wide(const TK_Color_By_Index& h, const RecordIO&) { return h.opcode == 0x09; }

// The opcode decides the index width; no other opcode has one.
OpcodeStatus IndexOpcode(TK_Color_By_Index& h, RecordIO& io) {
    // This runs before the opcode step, so a handler built with any opcode other than 0x08 or 0x09
    // fails before anything is moved.
    return Narrow(h, io) || Wide(h, io) ? StatusOk : io.fail();
}

// Opcode 0x08 moves the index as one byte and 0x09 moves it as two.
constexpr RecordStep<TK_Color_By_Index> kByIndexSteps[] = {
    SI::step(IndexOpcode),
    SI::opcode(),
    GeometryMask<TK_Color_By_Index>(),
    SI::when(Narrow, FI::slice<&TK_Color_By_Index::index, uint8_t>()),
    SI::when(Wide, FI::slice<&TK_Color_By_Index::index, uint16_t>()),
};

constexpr RecordStep<TK_Color_By_FIndex> kByFIndexSteps[] = {
    Steps<TK_Color_By_FIndex>::opcode(),
    GeometryMask<TK_Color_By_FIndex>(),
    Steps<TK_Color_By_FIndex>::field<&TK_Color_By_FIndex::index>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Color_RGB, kRGBSteps)
Y3D_RECORD_READ_WRITE(TK_Color_By_Value, kByValueSteps)
Y3D_RECORD_READ_WRITE(TK_Color_By_Index, kByIndexSteps)
Y3D_RECORD_READ_WRITE(TK_Color_By_FIndex, kByFIndexSteps)

// Color_Map --------------------------------------------------------------

namespace {

using SM = Steps<TK_Color_Map>;

OpcodeStatus MapCount(TK_Color_Map& h, RecordIO& io) {
    // The count is handled here, before MapColors sizes its bytes by it.
    return BoundedCount<int32_t>(io, h.count, TK_Color_Map::kMaxColors, "count", "bad Color Map length");
}

// Each colour is three bytes, so a count of 2 moves 6 bytes.
OpcodeStatus MapColors(TK_Color_Map& h, RecordIO& io) { return ColorBytes(io, h.colours, h.count * 3); }

constexpr RecordStep<TK_Color_Map> kMapSteps[] = {
    SM::opcode(),
    SM::field<&TK_Color_Map::format>(),
    SM::step(MapCount),
    SM::step(MapColors),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Color_Map, kMapSteps)
