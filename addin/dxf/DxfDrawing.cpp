// The drawing database: four symbol tables, the blocks each with an entity
// list, the main entity list, the header values and one key counter.
//
// An entity list is one block of bytes holding records back to back, each a
// header and the kind record of its kind, both at their used length
// (DxfPacking.cpp); the header's next-record offset is where the following
// record starts.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfHandles.h"
#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfMesh.h"

namespace dxf_detail {

using DrawingTable = HandleTable<dxf_drawing_data, 1>;

namespace {


// Symbol table names (layers, line types, styles, dimension styles,
// blocks) are the same name in any case of their ASCII letters.
bool sameName(const char* a, const char* b) {
    return dxf_same_name(a, b);
}

const char* nameOf(const void* record) {
    return static_cast<const dxf_table_record_head*>(record)->name;
}

// Calls F(table, capacity) with the table of TYPE; 0 for any other type.
template <class F>
int32_t withTable(dxf_drawing_data& d, uint32_t type, F&& f) {
    switch (type) {
    case DXF_TABLE_LAYER: return f(d.layers, kMaxLayers);
    case DXF_TABLE_LTYPE: return f(d.ltypes, kMaxLtypes);
    case DXF_TABLE_STYLE: return f(d.styles, kMaxStyles);
    case DXF_TABLE_DIMSTYLE: return f(d.dimstyles, kMaxDimstyles);
    default: return 0;
    }
}

template <class Record>
const Record* byKey(const Table<Record>& table, int32_t key) {
    if (key == 0) return nullptr;
    for (const Record& record : table.records) {
        if (record.key == key) return &record;
    }
    return nullptr;
}

bool nextKey(dxf_drawing_data& d, int32_t& key) {
    if (d.keyCounter == INT32_MAX) return false;
    key = d.keyCounter + 1;
    return true;
}

void syncSummary(BlockSlot& slot) {
    dxf_entity_list& s = slot.record.entities;
    s.capacity = static_cast<uint32_t>(std::min<size_t>(slot.list.storage.capacity(), UINT32_MAX));
    s.used = slot.list.used;
    s.last = slot.list.last;
    s.cursor = slot.list.cursor;
    s.count = slot.list.count;
}

uint32_t nextOffset(const EntityList& list, uint32_t offset) {
    return static_cast<uint32_t>(list.field(offset, kStoredNext));
}

// Where the entries of a record's arrays go when it is copied out: kept by
// the drawing under the entity's key, so that the record's pointers stay
// valid while the drawing holds the entity unchanged.
class EntriesOut : public ArraySink {
public:
    EntriesOut(dxf_drawing_data& d, int32_t key) : d_(d), key_(key) {}
    void* room(size_t index, size_t count, size_t size) override {
        std::vector<unsigned char>& kept = d_.entriesOut[{key_, index}];
        if (kept.size() != count * size) kept.assign(count * size, 0);
        return kept.data();
    }

private:
    dxf_drawing_data& d_;
    int32_t key_;
};

// Copies out the record at OFFSET: its header and, when RECORD is given, its
// kind record, cleared first so that it is the record stored.
void readAt(dxf_drawing_data& d, const EntityList& list, uint32_t offset, dxf_entity_header* header, void* record) {
    dxf_entity_header stored;
    const unsigned char* at = list.storage.data() + offset;
    const size_t headerSize = unpackHeader(at, stored);
    if (header) *header = stored;
    const KindInfo* info = kindInfo(stored.kind);
    if (!record || !info) return;
    std::memset(record, 0, info->storedSize);
    EntriesOut sink(d, stored.key);
    unpack(*info, at + headerSize, headerSize, record, sink, false);
}

// Forgets the entries copied out of the entity with KEY.
void forgetEntriesOut(dxf_drawing_data& d, int32_t key) {
    d.entriesOut.erase(d.entriesOut.lower_bound({key, 0}), d.entriesOut.upper_bound({key, SIZE_MAX}));
}

// Releases a list and what was copied out of its records.
void releaseList(dxf_drawing_data& d, EntityList& list) {
    if (!d.entriesOut.empty()) {
        for (uint32_t offset = 0; offset < list.used; offset = nextOffset(list, offset))
            forgetEntriesOut(d, list.field(offset, kStoredKey));
    }
    list = EntityList{};
}

// Appends a record, its arrays in line.
bool append(EntityList& list, dxf_entity_header header, const KindInfo& info, const void* record) {
    const size_t headerSize = storedHeaderSize(header);
    const size_t size = packedSize(info, record, headerSize);
    const uint64_t end = uint64_t(list.used) + headerSize + size;
    if (end > INT32_MAX) return false;
    header.prev_offset = list.last;
    header.next_offset = static_cast<int32_t>(end);
    unsigned char* at = list.storage.extend(headerSize + size);
    if (!at) return false;
    packHeader(header, at);
    pack(info, record, headerSize, at + headerSize);
    list.last = list.used;
    list.used = static_cast<uint32_t>(end);
    list.count += 1;
    return true;
}

// Makes the record at OFFSET, OLD_SIZE bytes with its header, NEW_SIZE
// bytes long: the records after it move, and every offset that names one of
// them follows. The record's own offsets are its writer's to set.
bool resizeRecord(EntityList& list, uint32_t offset, size_t oldSize, size_t newSize) {
    if (newSize == oldSize) return true;
    const uint64_t used = uint64_t(list.used) - oldSize + newSize;
    if (used > INT32_MAX || !list.storage.resizeRange(offset, oldSize, newSize)) return false;
    const int32_t delta = static_cast<int32_t>(static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize));
    list.used = static_cast<uint32_t>(used);
    for (uint32_t at = static_cast<uint32_t>(offset + newSize); at < list.used;) {
        const uint32_t previous = static_cast<uint32_t>(list.field(at, kStoredPrevious));
        if (previous > offset) list.setField(at, kStoredPrevious, static_cast<int32_t>(previous + delta));
        const int32_t next = list.field(at, kStoredNext) + delta;
        list.setField(at, kStoredNext, next);
        at = static_cast<uint32_t>(next);
    }
    if (list.last > offset) list.last += delta;
    if (list.cursor > offset) list.cursor += delta;
    return true;
}

// The offset of the record with KEY, or -1.
int64_t findOffset(const EntityList& list, int32_t key) {
    uint32_t offset = 0;
    while (offset < list.used) {
        if (list.field(offset, kStoredKey) == key) return offset;
        offset = nextOffset(list, offset);
    }
    return -1;
}

EntityList* listByName(dxf_drawing_data& d, const char* blockName) {
    if (!blockName) return &d.main;
    BlockSlot* slot = blockByName(d, blockName);
    return slot ? &slot->list : nullptr;
}

// A DIMENSION without a block gets a generated "*D<n>" block holding its
// graphics; the block's key is then recorded in the DIMENSION. A dimension
// of a style the drawing does not hold is drawn with STANDARD, or without a
// style (by the header's values and the defaults).
void generateDimensionBlock(dxf_drawing_data& d, const dxf_entity_header& header, dxf_dimension& dimension) {
    if (d.dimensionBlockCounter == UINT32_MAX) return;
    const dxf_dimstyle_record* found = dimensionStyleOf(d, dimension);
    dxf_dimstyle_record style{};
    if (found) style = *found;
    d.dimensionBlockCounter += 1;
    dxf_block_record block{};
    std::snprintf(block.name, sizeof block.name, "*D%u", d.dimensionBlockCounter);
    block.flags = 1;
    block.layer_key = static_cast<int32_t>(header.layer_key);
    const int32_t key = dxf_block_add_pinned(&d, &block);
    if (key == 0) return;
    blockByKey(d, key)->generated = true;
    dxf_dimension_make_block(&d, key, &header, &dimension, found ? &style : nullptr);
    dimension.block_key = key;
}

}  // namespace

int32_t findKeyByName(dxf_drawing_data& d, uint32_t type, const char* name) {
    if (!name || !name[0]) return 0;
    return withTable(d, type, [&](auto& table, size_t) -> int32_t {
        int32_t key = 0;
        for (const auto& record : table.records) {
            if (sameName(record.name, name)) key = record.key;
        }
        return key;
    });
}

const dxf_layer_record* layerByKey(const dxf_drawing_data& d, int32_t key) { return byKey(d.layers, key); }
const dxf_ltype_record* ltypeByKey(const dxf_drawing_data& d, int32_t key) { return byKey(d.ltypes, key); }
const dxf_style_record* styleByKey(const dxf_drawing_data& d, int32_t key) { return byKey(d.styles, key); }
const dxf_dimstyle_record* dimstyleByKey(const dxf_drawing_data& d, int32_t key) { return byKey(d.dimstyles, key); }

BlockSlot* blockByKey(dxf_drawing_data& d, int32_t key) {
    return key == 0 ? nullptr : d.blocks.byKey(key);
}

BlockSlot* blockByName(dxf_drawing_data& d, const char* name) {
    return name ? d.blocks.byName(name) : nullptr;
}

const ArrowNameBlocks::Named& arrowBlocks(dxf_drawing_data& d, const char* name) {
    ArrowNameBlocks& kept = d.arrowNames;
    const BlockStore& blocks = d.blocks;
    if (kept.removals != blocks.removals()) {
        kept.used = kept.next = kept.last = 0;
        kept.removals = blocks.removals();
        kept.blocksSeen = blocks.size();
    } else if (kept.blocksSeen != blocks.size()) {
        // Blocks were only added since: one that takes a name kept is the
        // block of that name (names are unique, so it had none before).
        const FoldedNameEqual same;
        for (size_t i = kept.blocksSeen; i < blocks.size(); ++i) {
            BlockSlot& added = blocks.at(i);
            const std::string_view addedName = nameView(added.record.name);
            for (size_t k = 0; k < kept.used; ++k) {
                ArrowNameBlocks::Named& entry = kept.names[k];
                if (same(addedName, nameView(entry.name))) entry.named = &added;
                if (entry.underscoredName[0] && same(addedName, nameView(entry.underscoredName)))
                    entry.underscored = &added;
            }
        }
        kept.blocksSeen = blocks.size();
    }
    const std::string_view asked = nameView(name);
    if (kept.used > 0 && nameView(kept.names[kept.last].name) == asked) return kept.names[kept.last];
    for (size_t k = 0; k < kept.used; ++k) {
        if (nameView(kept.names[k].name) == asked) {
            kept.last = k;
            return kept.names[k];
        }
    }
    // Found now, in place of the name asked longest ago once all are used.
    const size_t k = kept.next;
    kept.next = (k + 1) % ArrowNameBlocks::kNames;
    kept.used = std::max(kept.used, k + 1);
    kept.last = k;
    ArrowNameBlocks::Named& entry = kept.names[k];
    std::memcpy(entry.name, asked.data(), asked.size());
    entry.name[asked.size()] = 0;
    entry.named = blocks.byName(entry.name);
    entry.underscoredName[0] = 0;
    entry.underscored = nullptr;
    if (entry.name[0] && entry.name[0] != '_') {
        entry.underscoredName[0] = '_';
        copyText(entry.underscoredName + 1, sizeof entry.underscoredName - 1, entry.name);
        entry.underscored = blocks.byName(entry.underscoredName);
    }
    return entry;
}

size_t FoldedNameHash::operator()(std::string_view name) const {
    // FNV-1a over the letters as dxf_same_name compares them.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= foldedLetter(static_cast<unsigned char>(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool FoldedNameEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldedLetter(static_cast<unsigned char>(a[i])) != foldedLetter(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

BlockSlot* BlockStore::byName(const char* name) const {
    const auto found = names_.find(nameView(name));
    return found == names_.end() ? nullptr : found->second;
}

BlockSlot& BlockStore::add(std::unique_ptr<BlockSlot> slot) {
    BlockSlot* added = slot.get();
    added->index = order_.size();
    if (order_.size() == order_.capacity()) order_.reserve(std::max<size_t>(16, order_.size() * 2));
    keys_.emplace(added->record.key, added);
    try {
        names_.emplace(nameView(added->record.name), added);
    } catch (...) {
        keys_.erase(added->record.key);
        throw;
    }
    order_.push_back(std::move(slot));  // reserved: it cannot fail
    return *added;
}

std::unique_ptr<BlockSlot> BlockStore::remove(BlockSlot& slot) {
    const size_t index = slot.index;
    std::unique_ptr<BlockSlot> taken = std::move(order_[index]);
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
    for (size_t i = index; i < order_.size(); ++i) order_[i]->index = i;
    keys_.erase(taken->record.key);
    names_.erase(nameView(taken->record.name));
    removals_ += 1;
    return taken;
}

}  // namespace dxf_detail

using namespace dxf_detail;

bool dxf_same_name(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (size_t i = 0; i < DXF_NAME_SIZE; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (foldedLetter(x) != foldedLetter(y)) return false;
        if (x == 0) return true;
    }
    return true;
}

dxf_drawing_data::~dxf_drawing_data() {
    view.state = 0;
    releaseList(*this, main);
    for (const auto& slot : blocks.all()) releaseList(*this, slot->list);
}

// ---------------------------------------------------------------- lifecycle

dxf_drawing dxf_drawing_create() {
    try {
        auto data = std::make_unique<dxf_drawing_data>();
        if (!data->main.storage.reserve(65536)) return dxf_drawing{};
        data->view.state = 1;
        return dxf_drawing{DrawingTable::instance().insert(std::move(data))};
    } catch (const std::bad_alloc&) {
        return dxf_drawing{};
    }
}

int dxf_drawing_destroy(dxf_drawing drawing) {
    std::unique_ptr<dxf_drawing_data> data = DrawingTable::instance().release(static_cast<uint64_t>(drawing));
    return data ? 1 : 0;
}

dxf_drawing_data* dxf_drawing_pin(dxf_drawing drawing) {
    return DrawingTable::instance().resolve(static_cast<uint64_t>(drawing));
}

dxf_view* dxf_drawing_view_pinned(dxf_drawing_data* data) {
    return data ? &data->view : nullptr;
}

// ---------------------------------------------------------------- tables

int32_t dxf_table_add_pinned(dxf_drawing_data* d, uint32_t type, const void* record) {
    if (!d || !record) return 0;
    return withTable(*d, type, [&](auto& table, size_t capacity) -> int32_t {
        using Record = typename std::decay_t<decltype(table.records)>::value_type;
        if (findKeyByName(*d, type, nameOf(record)) != 0) return 0;
        if (table.records.size() >= capacity) return 0;
        Record copy;
        std::memcpy(&copy, record, sizeof copy);
        copy.name[DXF_NAME_SIZE - 1] = 0;
        if constexpr (std::is_same_v<Record, dxf_layer_record>) {
            if (!ltypeByKey(*d, copy.ltype_key)) return 0;
        }
        int32_t key;
        if (!nextKey(*d, key)) return 0;
        copy.key = key;
        try {
            table.records.push_back(copy);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        d->keyCounter = key;
        changed(*d);
        return key;
    });
}

int32_t dxf_table_add(dxf_drawing drawing, uint32_t type, const void* record) {
    return dxf_table_add_pinned(dxf_drawing_pin(drawing), type, record);
}

int dxf_table_remove(dxf_drawing drawing, uint32_t type, int32_t key) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d) return 0;
    return withTable(*d, type, [&](auto& table, size_t) -> int32_t {
        for (auto it = table.records.begin(); it != table.records.end(); ++it) {
            if (it->key == key) {
                table.records.erase(it);
                changed(*d);
                return 1;
            }
        }
        return 0;
    });
}

int32_t dxf_table_find_pinned(dxf_drawing_data* d, uint32_t type, uint32_t flags, void* query) {
    if (!d || !query) return 0;
    if (flags & (DXF_FIRST | DXF_LAST | DXF_PREVIOUS | DXF_NEXT)) {
        return withTable(*d, type, [&](auto& table, size_t) -> int32_t {
            const size_t count = table.records.size();
            size_t index;
            if (flags & DXF_FIRST) {
                if (count == 0) return 0;
                index = 0;
            } else if (flags & DXF_LAST) {
                if (count == 0) return 0;
                index = count - 1;
            } else if (flags & DXF_PREVIOUS) {
                // A cursor left behind by a removal may lie past the end.
                if (table.cursor == 0 || table.cursor > count) return 0;
                index = table.cursor - 1;
            } else {
                if (size_t(table.cursor) + 1 >= count) return 0;
                index = table.cursor + 1;
            }
            table.cursor = static_cast<uint32_t>(index);
            std::memcpy(query, &table.records[index], sizeof table.records[index]);
            return table.records[index].key;
        });
    }
    if (!(flags & (DXF_BY_NAME | DXF_BY_KEY))) return 0;
    const int32_t queryKey = static_cast<const dxf_table_record_head*>(query)->key;
    char queryName[DXF_NAME_SIZE];
    copyText(queryName, sizeof queryName, nameOf(query));
    static constexpr uint32_t kOrder[] = {DXF_TABLE_DIMSTYLE, DXF_TABLE_LAYER, DXF_TABLE_LTYPE, DXF_TABLE_STYLE};
    for (uint32_t each : kOrder) {
        if (type != 0 && type != each) continue;
        const int32_t key = withTable(*d, each, [&](auto& table, size_t) -> int32_t {
            int32_t found = 0;
            for (const auto& record : table.records) {
                if (((flags & DXF_BY_KEY) && record.key == queryKey) ||
                    ((flags & DXF_BY_NAME) && sameName(record.name, queryName))) {
                    std::memcpy(query, &record, sizeof record);
                    found = record.key;
                }
            }
            return found;
        });
        if (key != 0) return key;
    }
    return 0;
}

int32_t dxf_table_find(dxf_drawing drawing, uint32_t type, uint32_t flags, void* query) {
    return dxf_table_find_pinned(dxf_drawing_pin(drawing), type, flags, query);
}

// ---------------------------------------------------------------- blocks

int32_t dxf_block_add_pinned(dxf_drawing_data* d, const dxf_block_record* block) {
    if (!d || !block) return 0;
    if (blockByName(*d, block->name)) return 0;
    int32_t key;
    if (!nextKey(*d, key)) return 0;
    try {
        // The entity list starts empty and grows as entities arrive.
        auto slot = std::make_unique<BlockSlot>();
        slot->record = *block;
        slot->record.name[DXF_NAME_SIZE - 1] = 0;
        slot->record.key = key;
        syncSummary(*slot);
        d->blocks.add(std::move(slot));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    d->keyCounter = key;
    changed(*d);
    return key;
}

int32_t dxf_block_add(dxf_drawing drawing, const dxf_block_record* block) {
    return dxf_block_add_pinned(dxf_drawing_pin(drawing), block);
}

int dxf_block_remove(dxf_drawing drawing, int32_t key) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    BlockSlot* slot = d ? blockByKey(*d, key) : nullptr;
    if (!slot) return 0;
    releaseList(*d, slot->list);
    d->blocks.remove(*slot);
    changed(*d);
    return 1;
}

int32_t dxf_block_get_pinned(dxf_drawing_data* d, uint32_t flags, dxf_block_record* query) {
    if (!d || !query || d->blocks.empty()) return 0;
    const size_t count = d->blocks.size();
    size_t index = 0;
    switch (flags) {
    case DXF_FIRST: index = 0; break;
    case DXF_LAST: index = count - 1; break;
    case DXF_NEXT:
        if (size_t(d->blockCursor) + 1 >= count) return 0;
        index = d->blockCursor + 1;
        break;
    case DXF_PREVIOUS:
        if (d->blockCursor == 0 || d->blockCursor > count) return 0;
        index = d->blockCursor - 1;
        break;
    case DXF_BY_NAME:
    case DXF_BY_KEY: {
        char name[DXF_NAME_SIZE];
        copyText(name, sizeof name, query->name);
        const BlockSlot* found = flags == DXF_BY_NAME ? blockByName(*d, name) : blockByKey(*d, query->key);
        if (!found) return 0;
        index = found->index;
        break;
    }
    default: return 0;
    }
    d->blockCursor = static_cast<uint32_t>(index);
    BlockSlot& slot = d->blocks.at(index);
    syncSummary(slot);
    *query = slot.record;
    return query->key;
}

int32_t dxf_block_get(dxf_drawing drawing, uint32_t flags, dxf_block_record* query) {
    return dxf_block_get_pinned(dxf_drawing_pin(drawing), flags, query);
}

// ---------------------------------------------------------------- entities

int32_t dxf_detail::addEntity(dxf_drawing_data& d, int32_t listKey, const dxf_entity_header& header,
                              const void* record, bool makeDimensionBlock) {
    const KindInfo* info = kindInfo(header.kind);
    if (!info || !record) return 0;
    if (listKey != 0 && !blockByKey(d, listKey)) return 0;
    dxf_entity_header stored = header;
    // The generated block takes its keys first, so the DIMENSION's own key is
    // the next one and no two records share a key. Every other record is
    // packed from the caller's, at its used length.
    dxf_dimension dimension;
    if (stored.kind == DXF_ENTITY_DIMENSION) {
        std::memcpy(&dimension, record, sizeof dimension);
        if (dimension.block_key == 0) {
            dimension.text[sizeof dimension.text - 1] = 0;
            if (makeDimensionBlock) generateDimensionBlock(d, stored, dimension);
        }
        record = &dimension;
    }
    int32_t key;
    if (!nextKey(d, key)) return 0;
    stored.key = key;
    stored.hidden = 0;
    EntityList* list = listKey == 0 ? &d.main : &blockByKey(d, listKey)->list;
    if (!append(*list, stored, *info, record)) return 0;
    d.keyCounter = key;
    changed(d);
    return key;
}

void dxf_detail::resolveBlockReferences(dxf_drawing_data& d, const std::vector<BlockReference>& references) {
    EntityScratch scratch;
    // Looked up again after a block is generated, which adds to the blocks.
    auto listOf = [&](const BlockReference& reference) -> EntityList* {
        if (reference.listKey == 0) return &d.main;
        BlockSlot* owner = blockByKey(d, reference.listKey);
        return owner ? &owner->list : nullptr;
    };
    for (const BlockReference& reference : references) {
        EntityList* list = listOf(reference);
        if (!list || reference.offset >= list->used) continue;
        dxf_entity_header header;
        const void* stored = scratch.read(*list, reference.offset, header);
        const KindInfo* info = kindInfo(header.kind);
        if (!stored || !info) continue;
        const dxf_entity_record& read = *static_cast<const dxf_entity_record*>(stored);
        dxf_entity_record record;
        if (header.kind == DXF_ENTITY_INSERT) {
            char name[DXF_NAME_SIZE];
            copyText(name, read.insert.block);
            const BlockSlot* block = blockByName(d, name);
            if (!block) continue;
            record.insert = read.insert;
            record.insert.block_key = block->record.key;
        } else if (header.kind == DXF_ENTITY_DIMENSION) {
            dxf_dimension& dimension = record.dimension;
            dimension = read.dimension;
            char name[sizeof dimension.block];
            copyText(name, dimension.block);
            const BlockSlot* block = name[0] ? blockByName(d, name) : nullptr;
            if (block) {
                dimension.block_key = block->record.key;
            } else {
                // The generated block goes to a list of its own, its keys
                // after the DIMENSION's: the record stays where it is.
                generateDimensionBlock(d, header, dimension);
            }
            if (dimension.block_key == 0) continue;
        } else {
            continue;
        }
        // Only a key changes: the record keeps its packed length, and is
        // packed over itself.
        list = listOf(reference);
        const size_t headerSize = storedHeaderSize(header);
        const uint64_t end = uint64_t(reference.offset) + headerSize + packedSize(*info, &record, headerSize);
        if (end != static_cast<uint32_t>(header.next_offset)) continue;
        pack(*info, &record, headerSize, list->storage.data() + reference.offset + headerSize);
        changed(d);
    }
}

int32_t dxf_entity_add_pinned(dxf_drawing_data* d, int32_t blockKey, const dxf_entity_header* header,
                              const void* record) {
    if (!d || !header) return 0;
    return addEntity(*d, blockKey, *header, record);
}

int32_t dxf_entity_add(dxf_drawing drawing, int32_t blockKey, const dxf_entity_header* header, const void* record) {
    return dxf_entity_add_pinned(dxf_drawing_pin(drawing), blockKey, header, record);
}

int32_t dxf_entity_get_pinned(dxf_drawing_data* d, const char* blockName, dxf_entity_header* header, void* record,
                              uint32_t flags, uint32_t* offset) {
    if (!d || !header) return 0;
    EntityList* list = listByName(*d, blockName);
    if (!list || list->count == 0) return 0;
    uint32_t at;
    if (flags & DXF_BY_KEY) {
        const int32_t wanted = header->key;
        at = 0;
        for (;;) {
            if (at >= list->used) return 0;
            list->cursor = nextOffset(*list, at);
            if (list->field(at, kStoredKey) == wanted) break;
            at = list->cursor;
        }
    } else if (flags & DXF_FIRST) {
        at = 0;
        list->cursor = nextOffset(*list, at);
    } else if (flags & DXF_LAST) {
        at = list->last;
        list->cursor = list->used;
    } else if (flags & DXF_NEXT) {
        if (list->cursor >= list->used) return 0;
        at = list->cursor;
        list->cursor = nextOffset(*list, at);
    } else {
        return 0;
    }
    readAt(*d, *list, at, header, record);
    if (offset) *offset = at;
    return header->key;
}

int32_t dxf_entity_get(dxf_drawing drawing, const char* blockName, dxf_entity_header* header, void* record,
                       uint32_t flags) {
    return dxf_entity_get_pinned(dxf_drawing_pin(drawing), blockName, header, record, flags, nullptr);
}

int dxf_entity_update(dxf_drawing drawing, const char* blockName, const dxf_entity_header* header,
                      const void* record) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !header || !record) return 0;
    EntityList* list = listByName(*d, blockName);
    if (!list) return 0;
    const int64_t found = findOffset(*list, header->key);
    if (found < 0) return 0;
    const uint32_t at = static_cast<uint32_t>(found);
    dxf_entity_header old;
    unpackHeader(list->storage.data() + at, old);
    if (old.kind != header->kind) return 0;
    const KindInfo* info = kindInfo(old.kind);
    if (!info) return 0;
    dxf_entity_header stored = *header;
    stored.prev_offset = old.prev_offset;
    // Packed from the record passed (its arrays may be those copied out of
    // this very entity) before anything changes.
    const size_t headerSize = storedHeaderSize(stored);
    const size_t newSize = headerSize + packedSize(*info, record, headerSize);
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[newSize]);
    if (!packed) return 0;
    stored.next_offset = static_cast<int32_t>(at + newSize);
    packHeader(stored, packed.get());
    pack(*info, record, headerSize, packed.get() + headerSize);
    const size_t oldSize = static_cast<size_t>(old.next_offset) - at;
    if (!resizeRecord(*list, at, oldSize, newSize)) return 0;
    // The records of the list's dots are no longer known to be as drawn.
    list->dots.clear();
    std::memcpy(list->storage.data() + at, packed.get(), newSize);
    // Entries copied out before stay when the record passed points at them
    // (it was copied out and changed in other fields); else they are
    // released, as replaced arrays are.
    for (size_t i = 0; i < info->arrayCount; ++i) {
        void* passed;
        std::memcpy(&passed, static_cast<const unsigned char*>(record) + info->arrays[i].pointerOffset, sizeof passed);
        auto kept = d->entriesOut.find({old.key, i});
        if (kept != d->entriesOut.end() && kept->second.data() != passed) d->entriesOut.erase(kept);
    }
    changed(*d);
    return 1;
}

int dxf_entity_hide(dxf_drawing drawing, const char* blockName, int32_t key) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d) return 0;
    dxf_entity_header header{};
    header.key = key;
    dxf_entity_record record;
    if (dxf_entity_get_pinned(d, blockName, &header, &record, DXF_BY_KEY, nullptr) == 0) return 0;
    header.hidden = 1;
    return dxf_entity_update(drawing, blockName, &header, &record);
}

// ---------------------------------------------------------------- header, extents

int dxf_drawing_set_header(dxf_drawing drawing, const dxf_header_values* values) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !values) return 0;
    d->header = *values;
    changed(*d);
    return 1;
}

int32_t dxf_drawing_units(dxf_drawing drawing) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    return d ? d->header.insunits : 0;
}

namespace {

void widen(dxf_bounds& into, const dxf_bounds& b) {
    into.top = std::max(into.top, b.top);
    into.right = std::max(into.right, b.right);
    into.left = std::min(into.left, b.left);
    into.bottom = std::min(into.bottom, b.bottom);
}

constexpr dxf_bounds kEmpty = {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};

dxf_bounds pointsBounds(const double* xs, const double* ys, size_t n, size_t stride) {
    dxf_bounds b = kEmpty;
    for (size_t i = 0; i < n; ++i) {
        const double x = xs[i * stride];
        const double y = ys[i * stride];
        widen(b, dxf_bounds{y, x, y, x});
    }
    return b;
}

// The largest and smallest value of each bound over a block's entities, so
// that an INSERT can map them with any sign of scale.
struct Extrema {
    bool any = false;
    double maxTop, minTop, maxLeft, minLeft, maxBottom, minBottom, maxRight, minRight;

    void add(const dxf_bounds& b) {
        if (!any) {
            maxTop = minTop = b.top;
            maxLeft = minLeft = b.left;
            maxBottom = minBottom = b.bottom;
            maxRight = minRight = b.right;
            any = true;
            return;
        }
        maxTop = std::max(maxTop, b.top);
        minTop = std::min(minTop, b.top);
        maxLeft = std::max(maxLeft, b.left);
        minLeft = std::min(minLeft, b.left);
        maxBottom = std::max(maxBottom, b.bottom);
        minBottom = std::min(minBottom, b.bottom);
        maxRight = std::max(maxRight, b.right);
        minRight = std::min(minRight, b.right);
    }
};

// Each block is measured once per walk, so blocks inserted many times (or
// inserting each other many times) cost no more than their entities; a
// block met again while it is being measured contributes nothing.
struct BoundsWalk {
    dxf_drawing_data& d;
    std::unordered_map<int32_t, Extrema> measured;
    std::vector<int32_t> active;
    const int32_t layerZero = static_cast<int32_t>(layerZeroKey(d));
    MeshScratch mesh{};

    // HEADER, where given, is that of the entity (a DIMENSION's text point
    // lies in its plane).
    int bounds(uint16_t kind, const void* record, dxf_bounds& out, int depth,
               const dxf_entity_header* header = nullptr);

    // The bounds of the entity of H: none on a frozen layer, and turned
    // with its coordinates where its extrusion mirrors them; where it tilts
    // them, the box of its bounds' corners at its elevation, placed in the
    // drawing and seen from above. An entity of a block on layer 0 takes the
    // layer of the INSERT that places it, which is not frozen, or the INSERT
    // would not be measured: a block measures the same wherever it is
    // inserted.
    int entityBounds(const dxf_entity_header& h, const void* record, dxf_bounds& out, int depth) {
        const bool takesInsertLayer = depth > 0 && layerZero != 0 && h.layer_key == static_cast<uint32_t>(layerZero);
        const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(h.layer_key));
        if (layer && frozenLayer(*layer) && !takesInsertLayer) return 0;
        if (!bounds(h.kind, record, out, depth, &h)) return 0;
        PlaneAxes axes;
        switch (extrusionOf(h, record, &axes)) {
        case Extrusion::Up: break;
        case Extrusion::Mirrored: {
            const double left = out.left;
            out.left = -out.right;
            out.right = -left;
            break;
        }
        case Extrusion::Tilted: {
            const dxf_bounds own = out;
            double z = elevationOf(h.kind, record);
            if (h.kind == DXF_ENTITY_SOLID) z = static_cast<const dxf_solid*>(record)->corners[0].z;
            if (h.kind == DXF_ENTITY_INSERT) z = static_cast<const dxf_insert*>(record)->z;
            out = kEmpty;
            for (const double x : {own.left, own.right}) {
                for (const double y : {own.bottom, own.top}) {
                    const dxf_point3 at = inDrawing(axes, {x, y, std::isfinite(z) ? z : 0});
                    widen(out, dxf_bounds{at.y, at.x, at.y, at.x});
                }
            }
            break;
        }
        }
        return 1;
    }

    Extrema block(BlockSlot& slot, int depth) {
        const int32_t key = slot.record.key;
        const auto found = measured.find(key);
        if (found != measured.end()) return found->second;
        Extrema e;
        if (depth >= kMaxBlockDepth || std::find(active.begin(), active.end(), key) != active.end()) return e;
        active.push_back(key);
        forEachEntity(slot.list, [&](const dxf_entity_header& h, const void* r) {
            dxf_bounds b;
            if (entityBounds(h, r, b, depth + 1)) e.add(b);
        });
        active.pop_back();
        measured.emplace(key, e);
        return e;
    }
};

int BoundsWalk::bounds(uint16_t kind, const void* record, dxf_bounds& out, int depth,
                       const dxf_entity_header* header) {
    switch (kind) {
    case DXF_ENTITY_LINE: {
        const auto& l = *static_cast<const dxf_line*>(record);
        out = {std::max(l.y1, l.y2), std::min(l.x1, l.x2), std::min(l.y1, l.y2), std::max(l.x1, l.x2)};
        return 1;
    }
    case DXF_ENTITY_POINT: {
        const auto& p = *static_cast<const dxf_point*>(record);
        out = {p.y, p.x, p.y, p.x};
        return 1;
    }
    case DXF_ENTITY_CIRCLE: {
        const auto& c = *static_cast<const dxf_circle*>(record);
        out = {c.cy + c.radius, c.cx - c.radius, c.cy - c.radius, c.cx + c.radius};
        return 1;
    }
    case DXF_ENTITY_SOLID: {
        const auto& s = *static_cast<const dxf_solid*>(record);
        out = pointsBounds(&s.corners[0].x, &s.corners[0].y, 4, 3);
        return 1;
    }
    case DXF_ENTITY_POLYLINE: {
        const auto& p = *static_cast<const dxf_polyline*>(record);
        // A mesh by the vertices it is drawn through; one whose records
        // make none has no bounds.
        switch (readMesh(p, mesh, false)) {
        case MeshRead::Mesh:
            out = kEmpty;
            for (const dxf_vertex* v : mesh.vertices) widen(out, dxf_bounds{v->y, v->x, v->y, v->x});
            return 1;
        case MeshRead::NoMesh: return 0;
        case MeshRead::NotMesh: break;
        }
        if (!p.vertices || p.count <= 0) return 0;
        out = pointsBounds(&p.vertices[0].x, &p.vertices[0].y, static_cast<size_t>(p.count),
                           sizeof(dxf_vertex) / sizeof(double));
        return 1;
    }
    case DXF_ENTITY_DIMENSION: {
        double box[4];
        dxf_dimension_extents(&d, header, static_cast<const dxf_dimension*>(record), box);
        out = {box[0], box[1], box[2], box[3]};
        return 1;
    }
    case DXF_ENTITY_INSERT: {
        // The union of the block's entity bounds, each mapped by
        // top/bottom * scale y + y and left/right * scale x + x.
        const auto& insert = *static_cast<const dxf_insert*>(record);
        out = kEmpty;
        // An empty union answers 1 to the caller, and adds nothing inside a
        // block being measured.
        BlockSlot* slot = blockByKey(d, insert.block_key);
        if (!slot) return depth == 0 ? 1 : 0;
        const Extrema e = block(*slot, depth);
        if (!e.any) return depth == 0 ? 1 : 0;
        const double sx = insert.sx;
        const double sy = insert.sy;
        out.top = (sy >= 0 ? e.maxTop : e.minTop) * sy + insert.y;
        out.bottom = (sy >= 0 ? e.minBottom : e.maxBottom) * sy + insert.y;
        out.right = (sx >= 0 ? e.maxRight : e.minRight) * sx + insert.x;
        out.left = (sx >= 0 ? e.minLeft : e.maxLeft) * sx + insert.x;
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

int dxf_entity_bounds(dxf_drawing_data* d, uint16_t kind, const void* record, dxf_bounds* out) {
    if (!d || !record || !out) return 0;
    try {
        BoundsWalk walk{*d, {}, {}};
        return walk.bounds(kind, record, *out, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int dxf_drawing_get_extents(dxf_drawing drawing, dxf_bounds* out) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !out) return 0;
    // Measured once per revision of the drawing.
    if (d->extentsRevision != d->revision) {
        dxf_bounds extents = kEmpty;
        int result = 1;
        try {
            BoundsWalk walk{*d, {}, {}};
            forEachEntity(d->main, [&](const dxf_entity_header& h, const void* r) {
                dxf_bounds b;
                if (!inPaperSpace(h) && walk.entityBounds(h, r, b, 0)) widen(extents, b);
            });
        } catch (const std::bad_alloc&) {
            result = 0;
        }
        if (!result) {
            *out = kEmpty;
            return 0;
        }
        d->extents = extents;
        d->extentsRevision = d->revision;
    }
    *out = d->extents;
    return 1;
}

double dxf_drawing_width(dxf_drawing drawing) {
    dxf_bounds frame;
    return dxf_drawing_frame(drawing, &frame) ? frame.right - frame.left : 0;
}

double dxf_drawing_height(dxf_drawing drawing) {
    dxf_bounds frame;
    return dxf_drawing_frame(drawing, &frame) ? frame.top - frame.bottom : 0;
}
