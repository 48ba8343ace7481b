/*
 * Implements the Tag, Repeat_Object and Dictionary records. A Tag carries only its opcode;
 * executing it assigns tag indices, counting up from the toolkit's next_tag_index, to the keys the
 * toolkit last recorded. A Dictionary writes out the toolkit's key_translator: on writing it walks
 * every translator position and emits the ones in use; on reading it stores variants, flags and
 * bounds into entries whose index already has a key. The format, 0, 1 or 2 and taken from
 * dictionary_format on writing, decides which parts are present: pause offsets, a second int per
 * variant, per-entry flags and bounds, and a first-pause field. Each format ends with the offset
 * where the dictionary began.
 */
#include "rvx/y3dtk/BOpcodeTags.h"

#include <climits>
#include <cstring>

#include "rvx/y3dtk/BRecordFields.h"

// Tag --------------------------------------------------------------------

namespace {

// The record is its opcode alone.
constexpr RecordStep<TK_Tag> kTagSteps[] = {
    Steps<TK_Tag>::opcode(false),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Tag, kTagSteps)

OpcodeStatus TK_Tag::Execute(BStreamFileToolkit& toolkit) {
    // 'q' is the only byte this class is registered for in the opcode table.
    if (opcode != 'q')
        return Fail(toolkit, "internal error in TK_Tag::Execute -- unrecognized opcode");
    // With 3 last keys and next_tag_index 10, indices 10, 11 and 12 map to LastKey(0..2) and
    // next_tag_index ends at 13. With no last keys, one index is still used, mapped to -1.
    int32_t count = toolkit.LastKeyCount();
    return Guarded(toolkit, [&] {
        for (int32_t i = 0; i < (count ? count : 1); ++i) {
            // On failure next_tag_index stays at the failed index; the keys added before it
            // remain.
            if (toolkit.key_translator.AddKey(toolkit.next_tag_index, count ? toolkit.LastKey(i) : -1) != StatusOk)
                return Fail(toolkit, "tag index out of range");
            ++toolkit.next_tag_index;
        }
        return StatusOk;
    });
}

OpcodeStatus TK_Tag::Interpret(BStreamFileToolkit& toolkit, int32_t, int32_t) {
    // Tags are only made by executing a read record, never interpreted from a scene.
    return Fail(toolkit, "TK_Tag::Interpret should never be possible");
}

// Repeat_Object ----------------------------------------------------------

TK_Instance::TK_Instance(int32_t first_index_, int32_t first_variant_, int32_t second_index_,
                         int32_t second_variant_, uint8_t options_, const float* matrix_)
    : BBaseOpcodeHandler('&'),
      first_index(first_index_),
      first_variant(first_variant_),
      second_index(second_index_),
      second_variant(second_variant_),
      options(options_) {
    // A non-null matrix must hold the whole array, since sizeof matrix bytes are copied from it.
    if (matrix_)
        std::memcpy(matrix, matrix_, sizeof matrix);
    else
        std::memset(matrix, 0, sizeof matrix);
}

void TK_Instance::ClearState() {
    BBaseOpcodeHandler::ClearState();
    // Every field becomes zero, whatever values the constructor was given.
    first_index = first_variant = second_index = second_variant = 0;
    options = 0;
    std::memset(matrix, 0, sizeof matrix);
}

namespace {

using SI = Steps<TK_Instance>;

OpcodeStatus InstanceMatrix(TK_Instance& h, RecordIO& io) { return AffineMatrix(io, h.matrix); }

// Runs only on writing, after the matrix; the tag is recorded with second_variant.
OpcodeStatus InstanceTags(TK_Instance& h, RecordIO& io) { return io.toolkit().RecordTag(h.second_variant); }

// The step order is the byte layout: four int32 fields, the options byte, then the matrix.
constexpr RecordStep<TK_Instance> kInstanceSteps[] = {
    SI::opcode(),
    SI::field<&TK_Instance::first_index>(),
    SI::field<&TK_Instance::first_variant>(),
    SI::field<&TK_Instance::second_index>(),
    SI::field<&TK_Instance::second_variant>(),
    SI::field<&TK_Instance::options>(),
    SI::step(InstanceMatrix),
    SI::on_write(SI::step(InstanceTags)),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Instance, kInstanceSteps)

// Dictionary -------------------------------------------------------------

namespace {

using SD = Steps<TK_Dictionary>;

OpcodeStatus DictionaryStart(TK_Dictionary& h, RecordIO& io) {
    // Taken in the first step, before the opcode is put, so this is the offset of the dictionary's
    // own opcode byte; it is written at the end of the record as start_offset.
    int64_t offset = io.toolkit().accumulator.output_count();
    // start_offset is an int32, so a larger offset fails rather than being cut.
    if (offset > INT32_MAX)
        return io.fail("Dictionary: start offset past the 32-bit range");
    h.start_offset = static_cast<int32_t>(offset);
    return StatusOk;
}

OpcodeStatus DictionaryFormat(TK_Dictionary& h, RecordIO& io) {
    // On writing the format comes from the toolkit and is range-checked before it is narrowed to a
    // byte.
    if (io.writing()) {
        if (io.toolkit().dictionary_format < 0 || io.toolkit().dictionary_format > 2)
            return io.fail("Dictionary: format must be 0, 1 or 2");
        h.format = static_cast<uint8_t>(io.toolkit().dictionary_format);
    }
    OpcodeStatus status = io.value(h.format);
    // On reading, a format byte above 2 fails.
    if (status == StatusOk && h.format > 2)
        return io.fail();
    return status;
}

bool Format2(const TK_Dictionary& h, const RecordIO&) { return h.format == 2; }
bool Format1(const TK_Dictionary& h, const RecordIO&) { return h.format == 1; }

OpcodeStatus PauseCount(TK_Dictionary& h, RecordIO& io) {
    if (io.writing()) {
        // The offsets are copied into pauses so that the Pauses step writes exactly the list that
        // was counted.
        h.pauses = io.toolkit().PauseOffsets();
        h.pause_count = static_cast<uint16_t>(h.pauses.size());
    }
    return io.value(h.pause_count);
}

OpcodeStatus Pauses(TK_Dictionary& h, RecordIO& io) { return io.array(h.pauses, h.pause_count); }

OpcodeStatus ReplacePauses(TK_Dictionary& h, RecordIO& io) {
    // On reading, the file's pause list replaces the toolkit's.
    io.toolkit().ReplacePauses(h.pauses);
    return StatusOk;
}

OpcodeStatus EntryCount(TK_Dictionary& h, RecordIO& io) {
    if (io.writing()) {
        const KeyTranslator& keys = io.toolkit().key_translator;
        h.entry_count = 0;
        // Only positions in use are counted, matching the entries that Entries writes.
        for (int32_t i = 0; i < keys.capacity(); ++i)
            h.entry_count += keys.InUse(i);
    }
    return io.count(h.entry_count, kMaxStreamCount, "entry count");
}

// Entries: on writing every position of the translator, skipping free ones;
// on reading the entries the record counts.
bool EntryPresent(const TK_Dictionary&, int32_t i, const RecordIO& io) {
    // On reading, each of the entry_count entries is present.
    return io.reading() || io.toolkit().key_translator.InUse(i);
}

// Format 0 entries carry no flags, and so no bounds.
bool EntryFlagged(const TK_Dictionary& h, int32_t i, const RecordIO& io) {
    return h.format != 0 && EntryPresent(h, i, io);
}

// Bounds follow only when bit 0 of the entry's flags is set.
bool EntryBounded(const TK_Dictionary& h, int32_t i, const RecordIO& io) {
    return EntryFlagged(h, i, io) && (h.entry_flags & 1);
}

const EntityRecord* WrittenEntity(RecordIO& io, int32_t i) {
    // Null when the position has no entity record.
    return io.toolkit().key_translator.entry(i).entity.get();
}

// The entity record of the entry being read: null when its index has no
// key (the entry is read and dropped) or, unless CREATE, has no record.
EntityRecord* ReadEntity(TK_Dictionary& h, RecordIO& io, bool create) {
    KeyTranslator& keys = io.toolkit().key_translator;
    int32_t key;
    // An index with no key gives null, and the values read for it are dropped.
    if (keys.FindKeyOfIndex(h.entry_index, key) != StatusOk)
        return nullptr;
    if (!create && !keys.entry(h.entry_index).entity)
        return nullptr;
    return keys.Entity(key);
}

OpcodeStatus EntryIndex(TK_Dictionary& h, int32_t i, RecordIO& io) {
    if (io.writing())
        h.entry_index = i;
    return io.value(h.entry_index);
}

OpcodeStatus EntryMask(TK_Dictionary& h, int32_t i, RecordIO& io) {
    if (io.writing()) {
        const EntityRecord* record = WrittenEntity(io, i);
        h.entry_mask = 0;
        // Bit v is set when variant v's first value is nonzero: nonzero variants 0 and 2 give mask
        // 5. A null record gives mask 0.
        for (int v = 0; record && v < EntityRecord::kVariants; ++v)
            if (record->variants[v][0] != 0)
                h.entry_mask |= static_cast<uint8_t>(1 << v);
    }
    return io.value(h.entry_mask);
}

OpcodeStatus EntryVariants(TK_Dictionary& h, int32_t i, RecordIO& io) {
    // Format 0 carries one int per variant; formats 1 and 2 carry two.
    const int per_variant = h.format == 0 ? 1 : 2;
    int32_t wire[EntityRecord::kVariants * 2];
    int32_t n = 0;
    if (io.writing()) {
        const EntityRecord* record = WrittenEntity(io, i);
        for (int v = 0; v < EntityRecord::kVariants; ++v)
            if (h.entry_mask & (1 << v))
                for (int k = 0; k < per_variant; ++k)
                    wire[n++] = record->variants[v][k];
        // With mask 5 and format 1, four ints are written: variant 0's pair, then variant 2's
        // pair.
        return h.PutInts(io.toolkit(), wire, n);
    }
    // The int count is derived from the mask the same way, so reading consumes what writing put.
    for (int v = 0; v < EntityRecord::kVariants; ++v)
        if (h.entry_mask & (1 << v))
            n += per_variant;
    OpcodeStatus status = h.GetInts(io.toolkit(), wire, n);
    if (status != StatusOk)
        return status;
    int32_t key;
    // With no key for the index, the ints are consumed and dropped.
    if (io.toolkit().key_translator.FindKeyOfIndex(h.entry_index, key) != StatusOk)
        return StatusOk;
    for (int v = 0, at = 0; v < EntityRecord::kVariants; ++v) {
        if (!(h.entry_mask & (1 << v)))
            continue;
        // Format 0 has no second value, so 0 is stored for it.
        io.toolkit().key_translator.AddVariant(key, v, wire[at], per_variant == 2 ? wire[at + 1] : 0);
        at += per_variant;
    }
    return StatusOk;
}

OpcodeStatus EntryFlags(TK_Dictionary& h, int32_t i, RecordIO& io) {
    if (io.writing()) {
        const EntityRecord* record = WrittenEntity(io, i);
        // Only the flags that are also in dictionary_options are written; a null record writes 0.
        h.entry_flags = record ? static_cast<uint8_t>(record->flags & io.toolkit().dictionary_options) : 0;
    }
    OpcodeStatus status = io.value(h.entry_flags);
    if (status == StatusOk && io.reading()) {
        // A record is created only for nonzero flags, so zero flags never add an entity.
        if (EntityRecord* record = ReadEntity(h, io, h.entry_flags != 0))
            record->flags = h.entry_flags;
    }
    return status;
}

OpcodeStatus EntryBounds(TK_Dictionary& h, int32_t i, RecordIO& io) {
    float bounds[6];
    if (io.writing()) {
        // Bit 0 of the written flags needs a non-null record, since a null one writes 0, so the
        // entity here is never null.
        std::memcpy(bounds, WrittenEntity(io, i)->bounds, sizeof bounds);
        return h.PutFloats(io.toolkit(), bounds, 6);
    }
    OpcodeStatus status = h.GetFloats(io.toolkit(), bounds, 6);
    if (status == StatusOk) {
        // Bounds follow nonzero flags, for which EntryFlags already created the record when the
        // index has a key, so no record needs creating here.
        if (EntityRecord* record = ReadEntity(h, io, false))
            std::memcpy(record->bounds, bounds, sizeof bounds);
    }
    return status;
}

// Per-entry layout in order: index, mask, variants, then flags and bounds when their predicates
// allow.
constexpr ElementStep<TK_Dictionary> kEntrySteps[] = {
    {EntryIndex, EntryPresent},
    {EntryMask, EntryPresent},
    {EntryVariants, EntryPresent},
    {EntryFlags, EntryFlagged},
    {EntryBounds, EntryBounded},
};

OpcodeStatus Entries(TK_Dictionary& h, RecordIO& io) {
    // Writing walks every translator position, skipping free ones; reading takes the count from
    // the record.
    int32_t count = io.writing() ? io.toolkit().key_translator.capacity() : h.entry_count;
    return RunEach(h, io, count, kEntrySteps);
}

OpcodeStatus FirstPause(TK_Dictionary& h, RecordIO& io) {
    // The first pause offset, or 0 when there is none.
    if (io.writing())
        h.first_pause = io.toolkit().PauseOffsets().empty() ? 0 : io.toolkit().PauseOffsets()[0];
    OpcodeStatus status = io.value(h.first_pause);
    if (status == StatusOk && io.reading())
        io.toolkit().SetFirstPause(h.first_pause);
    return status;
}

// Format 2 carries the pause list and format 1 a first pause. On reading, ReplacePauses runs only
// after the list has been read.
constexpr RecordStep<TK_Dictionary> kDictionarySteps[] = {
    SD::on_write(SD::step(DictionaryStart)),
    SD::opcode(),
    SD::step(DictionaryFormat),
    SD::when(Format2, SD::step(PauseCount)),
    SD::when(Format2, SD::step(Pauses)),
    SD::on_read(SD::when(Format2, SD::step(ReplacePauses))),
    SD::step(EntryCount),
    SD::step(Entries),
    SD::when(Format1, SD::step(FirstPause)),
    SD::field<&TK_Dictionary::start_offset>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Dictionary, kDictionarySteps)

OpcodeStatus TK_Dictionary::Execute(BStreamFileToolkit&) { return StatusOk; }

// Everything written is gathered from the toolkit during Write, so there is nothing to interpret.
OpcodeStatus TK_Dictionary::Interpret(BStreamFileToolkit&, int32_t, int32_t) { return StatusOk; }

void TK_Dictionary::ClearState() {
    BBaseOpcodeHandler::ClearState();
    format = 0;
    start_offset = 0;
    pause_count = 0;
    // Swapping with an empty vector frees the storage as well as the elements.
    std::vector<int32_t>().swap(pauses);
    entry_count = entry_index = first_pause = 0;
    entry_mask = entry_flags = 0;
}
