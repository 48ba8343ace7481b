// Loading a DXF file into a drawing: the HEADER extents and units, the four
// symbol tables, the blocks with their entities and the entities, with every
// name turned into the key of the record it names.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {
namespace {

constexpr GroupField kLayerFields[] = {
    DXF_FIELD(2, Text, dxf_layer_read, name),
    DXF_FIELD(70, Int32, dxf_layer_read, flags),
    DXF_FIELD(62, Int32, dxf_layer_read, colour),
    DXF_FIELD(6, Text, dxf_layer_read, ltype),
};
constexpr GroupField kLtypeFields[] = {
    DXF_FIELD(2, Text, dxf_ltype_read, name),
    DXF_FIELD(70, Int32, dxf_ltype_read, flags),
    DXF_FIELD(3, Text, dxf_ltype_read, description),
    DXF_FIELD(73, Int32, dxf_ltype_read, dash_count),
    DXF_FIELD(40, Real, dxf_ltype_read, pattern_length),
};
constexpr GroupField kDimstyleFields[] = {
    DXF_FIELD(2, Text, dxf_dimstyle_read, name),
    DXF_FIELD(70, Byte, dxf_dimstyle_read, flags),
    DXF_FIELD(176, Int32, dxf_dimstyle_read, dimline_colour),
    DXF_FIELD(46, Real, dxf_dimstyle_read, dimline_extension),
    DXF_FIELD(177, Int32, dxf_dimstyle_read, extline_colour),
    DXF_FIELD(44, Real, dxf_dimstyle_read, extline_extension),
    DXF_FIELD(42, Real, dxf_dimstyle_read, extline_offset),
    DXF_FIELD(6, Text, dxf_dimstyle_read, arrow1),
    DXF_FIELD(7, Text, dxf_dimstyle_read, arrow2),
    DXF_FIELD(41, Real, dxf_dimstyle_read, arrow_size),
    DXF_FIELD(340, Int32, dxf_dimstyle_read, text_style_handle),
    DXF_FIELD(178, Int32, dxf_dimstyle_read, text_colour),
    DXF_FIELD(140, Real, dxf_dimstyle_read, text_height),
    DXF_FIELD(77, Int32, dxf_dimstyle_read, text_vertical),
    DXF_FIELD(147, Real, dxf_dimstyle_read, text_gap),
    DXF_FIELD(271, Int32, dxf_dimstyle_read, numbers.dec),
    DXF_FIELD(179, Int32, dxf_dimstyle_read, numbers.adec),
    DXF_FIELD(78, Int32, dxf_dimstyle_read, numbers.zin),
    DXF_FIELD(79, Int32, dxf_dimstyle_read, numbers.azin),
    DXF_FIELD(278, Int32, dxf_dimstyle_read, numbers.dsep),
    DXF_FIELD(144, Real, dxf_dimstyle_read, numbers.lfac),
    DXF_FIELD(45, Real, dxf_dimstyle_read, numbers.rnd),
    DXF_FIELD(3, Text, dxf_dimstyle_read, numbers.post),
    DXF_FIELD(142, Real, dxf_dimstyle_read, tick_size),
    DXF_FIELD(40, Real, dxf_dimstyle_read, scale),
    DXF_FIELD(75, Int32, dxf_dimstyle_read, suppress_extline1),
    DXF_FIELD(76, Int32, dxf_dimstyle_read, suppress_extline2),
    DXF_FIELD(281, Int32, dxf_dimstyle_read, suppress_dimline1),
    DXF_FIELD(282, Int32, dxf_dimstyle_read, suppress_dimline2),
};

constexpr GroupField kBlockRecordFields[] = {
    DXF_FIELD(2, Text, dxf_block_record_read, name),
    DXF_FIELD(5, Text, dxf_block_record_read, handle),
};

constexpr GroupField kBlockFields[] = {
    DXF_FIELD(2, Text, dxf_block_read, name),
    DXF_FIELD(8, Text, dxf_block_read, layer),
    DXF_FIELD(70, Byte, dxf_block_read, flags),
    DXF_FIELD(10, Real, dxf_block_read, base_x),
    DXF_FIELD(20, Real, dxf_block_read, base_y),
    DXF_FIELD(30, Real, dxf_block_read, base_z),
};

struct TableKind {
    uint32_t type;
    FieldList fields;
    size_t size;
};

const TableKind kTableKinds[] = {
    {DXF_TABLE_LAYER, fieldList(kLayerFields), sizeof(dxf_layer_read)},
    {DXF_TABLE_LTYPE, fieldList(kLtypeFields), sizeof(dxf_ltype_read)},
    {DXF_TABLE_STYLE, fieldList(kStyleFields), sizeof(dxf_style_read)},
    {DXF_TABLE_DIMSTYLE, fieldList(kDimstyleFields), sizeof(dxf_dimstyle_read)},
    {DXF_TABLE_BLOCK_RECORD, fieldList(kBlockRecordFields), sizeof(dxf_block_record_read)},
};

// A group 420 (0xRRGGBB), an entity's or a layer's, as its stored true
// colour, 0x01RRGGBB; a negative one gives none, 0.
uint32_t storedTrueColour(int32_t rgb) {
    return rgb < 0 ? 0 : 0x01000000u | (static_cast<uint32_t>(rgb) & 0xFFFFFF);
}

const TableKind* tableKind(uint32_t type) {
    for (const TableKind& kind : kTableKinds) {
        if (kind.type == type) return &kind;
    }
    return nullptr;
}

// Reads on to the next pair of code 0, saving the position before each read;
// its value is left in VALUE.
void skipToObject(ReaderState& r, char* value) {
    int code = 0;
    do {
        savePosition(r);
        readGroup(r, code, value);
    } while (code != 0);
}

}  // namespace
}  // namespace dxf_detail

using namespace dxf_detail;

uint32_t dxf_read_table_record(dxf_reader reader, dxf_table_read_buffer* record) {
    ReaderState* r = resolveReader(reader);
    if (!r || !record || r->section != DXF_SECTION_TABLES) return 0;
    if (r->table == 0 && dxf_next_table(reader) == 0) {
        r->section = 0;
        return 0;
    }
    uint32_t result = 0;
    char value[DXF_VALUE_SIZE];
    if (const TableKind* kind = tableKind(r->table)) {
        if (findGroupBefore(*r, 0, keywordOf(kTableNames, kind->type), {"ENDTAB", "TABLE", "ENDSEC"})) {
            r->recordStart = r->position;
            std::memset(record, 0, kind->size);
            // A layer that gives no colour has the format's default, 7,
            // which is what it is drawn in and saved with.
            if (kind->type == DXF_TABLE_LAYER) record->layer.colour = 7;
            size_t dashes = 0;
            bool acad = false;  // in the extended data of the application ACAD
            readFields(*r, kind->fields, record, value, [&](int code, const char* text) {
                // Dash lengths beyond the thirtieth are dropped.
                if (kind->type == DXF_TABLE_LTYPE && code == 49 && dashes < DXF_MAX_DASHES) {
                    record->ltype.dashes[dashes++] = parseDouble(text);
                }
                if (kind->type == DXF_TABLE_DIMSTYLE) {
                    if (const NumberGroup* g = numberGroupByCode(code)) record->dimstyle.numbers.given |= g->bit;
                    if (const int size = dimensionSizeByCode(code); size >= 0) {
                        record->dimstyle.sizes_given |= 1u << size;
                    }
                    // Its arrows by the later groups (its own handle is 105).
                    setArrowVariable(record->dimstyle.arrows, code, text, r->codePage);
                }
                if (kind->type == DXF_TABLE_LAYER && code == 420) {
                    record->layer.true_colour = storedTrueColour(parseInt(text));
                }
                // A style's font flags lie in its extended data.
                if (code == 1001) acad = std::strcmp(text, "ACAD") == 0;
                if (kind->type == DXF_TABLE_STYLE && code == 1071 && acad) {
                    record->style.font_flags = parseInt(text);
                }
                return false;
            });
            restorePosition(*r);
            result = kind->type;
        }
    }
    int code = 0;
    savePosition(*r);
    readGroup(*r, code, value);
    if (code == 0 && std::strcmp(value, "ENDTAB") == 0) {
        r->table = 0;
        savePosition(*r);
        readGroup(*r, code, value);
        if (code == 0 && std::strcmp(value, "ENDSEC") == 0) {
            r->section = 0;
            return result;
        }
    }
    restorePosition(*r);
    return result;
}

int dxf_read_header_value(dxf_reader reader, dxf_header_values* values) {
    ReaderState* r = resolveReader(reader);
    if (!r || !values || r->section != DXF_SECTION_HEADER) return 0;
    int code = 0;
    char value[DXF_VALUE_SIZE];
    readGroup(*r, code, value);
    // The pairs of a variable, by their codes: a 2-D point has no 30, so
    // what follows it is left for the next call.
    auto readPoint = [&](double* x, double* y, double* z) {
        for (;;) {
            savePosition(*r);
            readGroup(*r, code, value);
            double* target = code == 10 ? x : code == 20 ? y : code == 30 ? z : nullptr;
            if (!target) break;
            *target = parseDouble(value);
        }
        restorePosition(*r);
    };
    // The value of a variable held in one pair of CODE; false when the
    // pair that follows has another code (it is left for the next call).
    auto readOne = [&](int wanted) {
        savePosition(*r);
        readGroup(*r, code, value);
        if (code == wanted) return true;
        restorePosition(*r);
        return false;
    };
    if (std::strcmp(value, "$EXTMAX") == 0) {
        r->lastHeaderVariable = 2;
        readPoint(&values->extmax_x, &values->extmax_y, &values->extmax_z);
    } else if (std::strcmp(value, "$EXTMIN") == 0) {
        r->lastHeaderVariable = 1;
        readPoint(&values->extmin_x, &values->extmin_y, &values->extmin_z);
    } else if (std::strcmp(value, "$INSUNITS") == 0) {
        r->lastHeaderVariable = 3;
        if (readOne(70)) values->insunits = parseInt(value);
    } else if (const NumberGroup* number = numberGroupByVariable(value)) {
        if (readOne(number->variableCode)) setNumber(values->dimension_numbers, *number, value, r->codePage);
    } else if (const int size = dimensionSizeByVariable(value); size >= 0) {
        if (readOne(40)) {
            values->dimension_sizes.value[size] = parseDouble(value);
            values->dimension_sizes.given |= 1u << size;
        }
    } else if (std::strcmp(value, "$MEASUREMENT") == 0) {
        if (readOne(70)) values->measurement = parseInt(value);
    } else if (std::strcmp(value, "$DWGCODEPAGE") == 0) {
        if (readOne(3)) copyText(r->codepage, value);
        r->codePage = dxf_code_page(r->codepage, r->version);
    } else if (std::strcmp(value, "$ACADVER") == 0) {
        if (readOne(1)) copyText(r->version, value);
        r->codePage = dxf_code_page(r->codepage, r->version);
    } else if (code == 0 && std::strcmp(value, "ENDSEC") == 0) {
        r->section = 0;
    }
    return 1;
}

int dxf_read_block(dxf_reader reader, dxf_block_read* block) {
    ReaderState* r = resolveReader(reader);
    if (!r || !block || r->section != DXF_SECTION_BLOCKS) return 0;
    if (!findGroupBefore(*r, 0, "BLOCK", {"ENDSEC"})) return 0;
    std::memset(block, 0, sizeof *block);
    char value[DXF_VALUE_SIZE];
    // Group 2 is the name. Group 3 names the block only in a header without
    // a 2: some programs write another name there (a dimension block "*D2"
    // with a 3 of "*D").
    bool named = false;
    char other[DXF_NAME_SIZE] = {};
    readFields(*r, fieldList(kBlockFields), block, value, [&](int code, const char* text) {
        if (code == 2) named = true;
        if (code == 3) copyValue(other, text, r->codePage);
        return false;
    });
    if (!named) copyText(block->name, other);
    if (std::strcmp(value, "ENDBLK") != 0) {
        restorePosition(*r);
        r->inBlock = r->section == DXF_SECTION_BLOCKS ? 1 : 0;
        return 1;
    }
    r->inBlock = 0;
    skipToObject(*r, value);
    if (std::strcmp(value, "ENDSEC") == 0) {
        r->section = 0;
    } else {
        restorePosition(*r);
    }
    return 1;
}

namespace {

// The slot of table TYPE among dxf_drawing_data::refusedNames; -1 for none.
int refusedSlot(uint32_t type) {
    switch (type) {
    case DXF_TABLE_LAYER: return 0;
    case DXF_TABLE_LTYPE: return 1;
    case DXF_TABLE_STYLE: return 2;
    case DXF_TABLE_DIMSTYLE: return 3;
    default: return -1;
    }
}

}  // namespace

void dxf_detail::noteRefusedRecord(dxf_drawing_data& d, uint32_t type, const char* name) {
    const int slot = refusedSlot(type);
    if (slot < 0 || !name || !name[0]) return;
    try {
        d.refusedNames[slot].emplace(nameView(name));
    } catch (const std::bad_alloc&) {
        // Without room to note it, entities naming it go untold.
    }
}

uint32_t dxf_detail::NamedLayers::keep(std::string_view name) {
    if (name.empty()) return 0;
    if (const uint32_t known = key(name)) return known;
    if (names_.size() >= kFirstKey) return 0;
    try {
        names_.emplace_back(name);
        const uint32_t added = kFirstKey + static_cast<uint32_t>(names_.size() - 1);
        keys_.emplace(names_.back(), added);
        return added;
    } catch (const std::bad_alloc&) {
        if (names_.size() > keys_.size()) names_.pop_back();
        return 0;
    }
}

const char* dxf_detail::layerName(const dxf_drawing_data& d, uint32_t key) {
    if (NamedLayers::isKey(key)) return d.namedLayers.name(key);
    const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(key));
    return layer ? layer->name : nullptr;
}

uint32_t dxf_detail::layerZeroKey(dxf_drawing_data& d) {
    if (const int32_t key = findKeyByName(d, DXF_TABLE_LAYER, "0")) return static_cast<uint32_t>(key);
    return d.namedLayers.key("0");
}

bool dxf_detail::namesRefusedRecord(const dxf_drawing_data& d, uint32_t type, const char* name) {
    const int slot = refusedSlot(type);
    if (slot < 0 || !name || !name[0] || d.refusedNames[slot].empty()) return false;
    try {
        return d.refusedNames[slot].count(std::string(nameView(name))) != 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The key of the layer NAME, which an entity or block names (layer 0 where
// it names none): its record's, else the key of the name as the drawing
// keeps it without a record, kept now where KEEP says so; 0 where it has
// neither.
uint32_t layerKeyOf(dxf_drawing_data& d, const char* name, bool keep) {
    if (!name[0]) name = "0";
    if (const int32_t key = findKeyByName(d, DXF_TABLE_LAYER, name)) return static_cast<uint32_t>(key);
    return keep ? d.namedLayers.keep(nameView(name)) : d.namedLayers.key(nameView(name));
}

// Converts the common record into a header, names into keys.
dxf_entity_header makeHeader(dxf_drawing_data& d, const dxf_entity_common& common) {
    dxf_entity_header h{};
    h.kind = common.kind;
    h.layer_key = layerKeyOf(d, common.layer, true);
    h.ltype_key = static_cast<uint32_t>(findKeyByName(d, DXF_TABLE_LTYPE, common.ltype));
    h.colour = common.colour;
    h.thickness = common.thickness;
    h.ltype_scale = common.ltype_scale;
    std::copy(std::begin(common.extrusion), std::end(common.extrusion), std::begin(h.extrusion));
    h.flag = common.flag;
    h.true_colour = storedTrueColour(common.true_colour);
    h.invisible = common.visibility != 0;
    return h;
}

// Turns the kind record as read into the record as stored, in place where
// the two are the same record: names of styles, blocks and dimension styles
// become keys; the arrays stay those of the record as read. TEXT, whose
// stored record differs, is made in TEXT. Answers the stored record. A
// block not read yet leaves its key 0: a file may define a block after the
// blocks that insert it (a dimension drawn into a block comes before its
// "*D" block), so such names are looked up once the whole file is read.
const void* makeStored(dxf_drawing_data& d, uint16_t kind, dxf_entity_read_buffer& read, dxf_text& text) {
    switch (kind) {
    case DXF_ENTITY_TEXT: {
        const dxf_text_read& t = read.text;
        // Up to the text, which is copied as far as it goes: a stored
        // record is kept at its used length.
        std::memset(&text, 0, offsetof(dxf_text, text));
        text.x = t.x;
        text.y = t.y;
        text.z = t.z;
        text.height = t.height;
        text.rotation = t.rotation;
        text.width_factor = t.width_factor;
        text.reserved = t.reserved;
        text.no_alignment = t.no_alignment;
        text.justification = t.justification;
        text.ax = t.ax;
        text.ay = t.ay;
        text.az = t.az;
        text.style_key = findKeyByName(d, DXF_TABLE_STYLE, t.style);
        copyText(text.text, t.text);
        std::memset(&text.generation, 0, sizeof text - offsetof(dxf_text, generation));
        text.generation = t.generation;
        return &text;
    }
    case DXF_ENTITY_INSERT: {
        const BlockSlot* block = read.insert.block[0] ? blockByName(d, read.insert.block) : nullptr;
        read.insert.block_key = block ? block->record.key : 0;
        break;
    }
    case DXF_ENTITY_DIMENSION: {
        dxf_dimension& dim = read.dimension;
        const BlockSlot* block = dim.block[0] ? blockByName(d, dim.block) : nullptr;
        dim.block_key = block ? block->record.key : 0;
        dim.style_key = findKeyByName(d, DXF_TABLE_DIMSTYLE, dim.style);
        // Generated names must not repeat a "*D<n>" name of the file.
        if (std::strlen(dim.block) > 2 && dim.block[2] >= '0' && dim.block[2] <= '9') {
            const uint32_t number = static_cast<uint32_t>(parseInt(dim.block + 2));
            d.dimensionBlockCounter = std::max(d.dimensionBlockCounter, number);
        }
        break;
    }
    default: break;
    }
    return &read;
}

// Whether the stored record READ names a block that was not found when it
// was read: an INSERT of a named block, or a DIMENSION, whose block is
// generated when the file defines none.
bool namesLaterBlock(uint16_t kind, const dxf_entity_read_buffer& read) {
    if (kind == DXF_ENTITY_INSERT) return read.insert.block_key == 0 && read.insert.block[0] != 0;
    return kind == DXF_ENTITY_DIMENSION && read.dimension.block_key == 0;
}

// The index of KEYWORD among the kinds D passed over, added when it is new:
// cut to its first 31 bytes, each byte that is not printable ASCII as '?';
// past kMaxPassedOverKinds keywords every further one is "other".
uint32_t passedOverKind(dxf_drawing_data& d, const char* keyword) {
    std::string name(keyword, strnlen(keyword, kCodeSize - 1));
    for (char& c : name) {
        if (c < ' ' || c > '~') c = '?';
    }
    std::vector<std::string>& kinds = d.passedOverKinds;
    const auto found = d.passedOverIndex.find(name);
    if (found != d.passedOverIndex.end()) return found->second;
    if (kinds.size() + 1 >= kMaxPassedOverKinds) {
        if (kinds.size() + 1 == kMaxPassedOverKinds) kinds.push_back("other");
        return static_cast<uint32_t>(kinds.size() - 1);
    }
    kinds.push_back(name);
    const uint32_t index = static_cast<uint32_t>(kinds.size() - 1);
    d.passedOverIndex.emplace(std::move(name), index);
    return index;
}

// Keeps, in the list a load fills, the objects the reader passes over. The
// parts of other entities are not objects of their own (SEQEND, VERTEX, a
// block's ATTDEF: a POLYLINE's end and vertices, a block's attribute
// definitions), nor is a layout's VIEWPORT; paper-space objects of the main
// list are not drawn in any case, nor are objects the file marks invisible
// (group 60), nor invisible ATTRIBs and ATTDEFs (flag 1 of their group 70).
// The ATTRIBs that follow an INSERT, up to its SEQEND, are kept as the
// INSERT's.
class PassedOverObjects : public PassedOverSink {
public:
    // LIST null: the objects go nowhere.
    PassedOverObjects(dxf_drawing_data& d, EntityList* list) : d_(d), list_(list) {}

    // The entity just stored: the key of an INSERT, else 0.
    void follows(int32_t insertKey) { insert_ = insertKey; }

    void passedOver(const char* keyword, const dxf_entity_common& common, int32_t flags) override {
        const int32_t insert = insert_;
        insert_ = 0;
        const bool attribute = std::strcmp(keyword, "ATTRIB") == 0;
        const bool invisible = common.visibility != 0 ||
                               ((attribute || std::strcmp(keyword, "ATTDEF") == 0) && (flags & 1) != 0);
        if (attribute && insert != 0) {
            insert_ = insert;
            if (!invisible) noteAttribute(insert, common);
            return;
        }
        if (invisible) return;
        static constexpr const char* kParts[] = {"SEQEND", "VERTEX", "VIEWPORT"};
        for (const char* part : kParts) {
            if (std::strcmp(keyword, part) == 0) return;
        }
        if (!list_ || (list_ == &d_.main && common.flag != 0)) return;
        if (list_ != &d_.main && std::strcmp(keyword, "ATTDEF") == 0) return;
        try {
            const uint32_t kind = passedOverKind(d_, keyword);
            list_->noteUnkept(kind, layerKey(common), common.colour);
        } catch (const std::bad_alloc&) {
            // Without room to note it, the object goes untold.
        }
    }

private:
    uint32_t layerKey(const dxf_entity_common& common) { return layerKeyOf(d_, common.layer, false); }

    void noteAttribute(int32_t insert, const dxf_entity_common& common) {
        const uint32_t layer = layerKey(common);
        std::vector<InsertAttributes>& all = d_.attributes;
        if (!all.empty()) {
            InsertAttributes& run = all.back();
            if (run.insertKey == insert && run.layerKey == layer && run.colour == common.colour &&
                run.count < UINT32_MAX) {
                run.count += 1;
                return;
            }
        }
        try {
            all.push_back({insert, layer, common.colour, 1});
        } catch (const std::bad_alloc&) {
            // Without room to note it, the attribute goes untold.
        }
    }

    dxf_drawing_data& d_;
    EntityList* list_;
    int32_t insert_ = 0;
};

bool anyRefusedRecord(const dxf_drawing_data& d) {
    return std::any_of(std::begin(d.refusedNames), std::end(d.refusedNames),
                       [](const auto& names) { return !names.empty(); });
}

// Whether an entity as read names a table record the drawing refused
// because its table was full: its layer, its line type, a DIMENSION's
// dimension style. Only names that found no record are looked at.
bool namesRefusedRecords(const dxf_drawing_data& d, const dxf_entity_common& common, const dxf_entity_header& header,
                         const dxf_entity_read_buffer& read) {
    if (NamedLayers::isKey(header.layer_key) && namesRefusedRecord(d, DXF_TABLE_LAYER, common.layer)) return true;
    if (header.ltype_key == 0 && namesRefusedRecord(d, DXF_TABLE_LTYPE, common.ltype)) return true;
    switch (common.kind) {
    case DXF_ENTITY_DIMENSION:
        return read.dimension.style_key == 0 && namesRefusedRecord(d, DXF_TABLE_DIMSTYLE, read.dimension.style);
    default: return false;
    }
}

// Adds the entities of the open section or block to the list of LIST_KEY
// (0: the main list; -1: nowhere, the entities are read and dropped); those
// whose block is still to be found are noted in UNRESOLVED. The list keeps
// note of the objects it does not hold as they would be drawn.
void loadEntities(dxf_drawing_data& d, ReaderState& r, int32_t listKey, std::vector<BlockReference>& unresolved) {
    dxf_entity_common common;
    dxf_entity_read_buffer read;
    dxf_text text;
    EntityList* list = listKey == 0 ? &d.main : nullptr;
    if (BlockSlot* block = listKey > 0 ? blockByKey(d, listKey) : nullptr) list = &block->list;
    PassedOverObjects passed(d, list);
    const bool refused = anyRefusedRecord(d);
    // The arrays are lent by the reader: the list copies their entries in
    // line, so a load allocates nothing per entity.
    while (readEntity(r, common, read, true, &passed) == 1) {
        if (!list) continue;
        const dxf_entity_header header = makeHeader(d, common);
        const void* stored = makeStored(d, common.kind, read, text);
        const int32_t key = addEntity(d, listKey, header, stored, false);
        passed.follows(common.kind == DXF_ENTITY_INSERT ? key : 0);
        if (key == 0) continue;
        if (refused && !(list == &d.main && inPaperSpace(header)) &&
            namesRefusedRecords(d, common, header, read)) {
            try {
                list->noteUnkept(kRefusedRecord, header.layer_key, header.colour);
            } catch (const std::bad_alloc&) {
                // Without room to note it, the entity goes untold.
            }
        }
        if (!namesLaterBlock(common.kind, read)) continue;
        try {
            unresolved.push_back({listKey, list->last});
        } catch (const std::bad_alloc&) {
            // Without room to note it, the record keeps key 0, as a block
            // the file does not define leaves it.
        }
    }
}

// Why a load stopped: what went wrong, and the file offset it concerns.
struct LoadFailure {
    int64_t offset = 0;
    std::string what;
};

constexpr const char* kContinuous = "CONTINUOUS";
// The line types the format defines in every drawing, as it spells them.
constexpr const char* kImplicitLtypes[] = {kContinuous, "BYLAYER", "BYBLOCK"};

// When NAME is one of the line types every drawing has, adds its record (a
// solid line) in the format's spelling; its key, else 0.
int32_t addImplicitLtype(dxf_drawing_data& d, const char* name) {
    for (const char* implicit : kImplicitLtypes) {
        if (!dxf_same_name(implicit, name)) continue;
        dxf_ltype_record record{};
        copyText(record.name, implicit);
        return dxf_table_add_pinned(&d, DXF_TABLE_LTYPE, &record);
    }
    return 0;
}

// Adds RECORD to table TYPE; a record the table refuses while it holds no
// record of its name (a full table) is noted as refused where TOLD: where
// the entities naming it draw otherwise without it. The name of a layer so
// refused is kept as one without a record, in the order of the table.
template <class Record>
void addRecord(dxf_drawing_data& d, uint32_t type, const Record& record, bool told = true) {
    if (dxf_table_add_pinned(&d, type, &record) == 0 && told && findKeyByName(d, type, record.name) == 0) {
        noteRefusedRecord(d, type, record.name);
        if (type == DXF_TABLE_LAYER) d.namedLayers.keep(nameView(record.name));
    }
}

// Adds a table record; false (with the reason in FAILURE) when a layer
// names a line type that the drawing does not hold.
bool addTableRecord(dxf_drawing_data& d, const ReaderState& r, uint32_t type, const dxf_table_read_buffer& record,
                    LoadFailure& failure) {
    switch (type) {
    case DXF_TABLE_LTYPE: {
        const dxf_ltype_read& in = record.ltype;
        dxf_ltype_record out{};
        ltypeFieldPairs(out, in, loadField(r.codePage));
        // The count never promises more dashes than the record holds.
        out.dash_count = static_cast<uint16_t>(std::clamp<int32_t>(in.dash_count, 0, DXF_MAX_DASHES));
        addRecord(d, type, out);
        break;
    }
    case DXF_TABLE_LAYER: {
        const dxf_layer_read& in = record.layer;
        dxf_layer_record out{};
        copyText(out.name, in.name);
        out.flags = static_cast<uint8_t>(in.flags);
        out.colour = clampInt16(in.colour);
        out.true_colour = in.true_colour;
        // A layer without a line type is drawn continuous, and the line
        // types every drawing has need no record in the LTYPE table.
        const char* ltype = in.ltype[0] ? in.ltype : kContinuous;
        out.ltype_key = findKeyByName(d, DXF_TABLE_LTYPE, ltype);
        if (out.ltype_key == 0) out.ltype_key = addImplicitLtype(d, ltype);
        if (out.ltype_key == 0) {
            failure.offset = r.recordStart - 1;
            failure.what = std::string("layer \"") + in.name + "\" names line type \"" + in.ltype +
                           "\", which the LTYPE table does not define";
            return false;
        }
        addRecord(d, type, out);
        break;
    }
    case DXF_TABLE_STYLE: {
        const dxf_style_read& in = record.style;
        dxf_style_record out{};
        styleFieldPairs(out, in, loadField(r.codePage));
        // Texts are drawn by their own groups: a style refused goes untold.
        addRecord(d, type, out, false);
        break;
    }
    case DXF_TABLE_DIMSTYLE: {
        const dxf_dimstyle_read& in = record.dimstyle;
        dxf_dimstyle_record out{};
        // Arrow block names longer than 15 characters are cut to the field.
        dimstyleFieldPairs(out, in, loadField(r.codePage));
        out.text_style_key = 0;
        addRecord(d, type, out);
        break;
    }
    case DXF_TABLE_BLOCK_RECORD: {
        // Kept by handle; the first record of a handle holds it.
        const dxf_block_record_read& in = record.block_record;
        const uint64_t handle = parseHandle(in.handle);
        if (handle == 0 || !in.name[0]) break;
        try {
            d.blockRecordNames.emplace(handle, std::string(in.name, strnlen(in.name, sizeof in.name)));
        } catch (const std::bad_alloc&) {
            // Without room to keep it, an arrow naming it draws the closed one.
        }
        break;
    }
    default: break;
    }
    return true;
}

// Whether the line TEXT is a group code: a whole number from 0 to 1071,
// blanks around it allowed.
bool isGroupCode(const char* text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*text)) ++text;
    int32_t code = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9' && digits < 5; ++text, ++digits) code = code * 10 + (*text - '0');
    while (blank(*text)) ++text;
    return digits > 0 && *text == 0 && code <= 1071;
}

// Why the file of R is no DXF text file, judged by its start (the reader
// stands there): binary DXF, or a first pair that is no group. Null when it
// may be one.
const char* notDxfText(ReaderState& r) {
    static constexpr char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";
    if (r.count >= static_cast<int64_t>(sizeof kBinarySentinel) &&
        std::memcmp(r.buffer.data(), kBinarySentinel, sizeof kBinarySentinel) == 0) {
        return "a binary DXF file, which is not read (DXF text files are)";
    }
    savePosition(r);
    char code[kCodeSize];
    readLine(r, code, sizeof code);
    // The code line needs its value line after it.
    const bool pair = isGroupCode(code) && !r.atEnd();
    restorePosition(r);
    return pair ? nullptr : "not a DXF file (its first line is no group code)";
}

// One load on an open reader; false when the file is no DXF file, a layer
// names a missing line type or the file ends inside a section, with the
// reason in FAILURE.
bool load(dxf_drawing_data& d, dxf_reader reader, ReaderState& r, int32_t blockKey, LoadFailure& failure,
          std::vector<BlockReference>& unresolved) {
    if (const char* why = notDxfText(r)) {
        failure.offset = r.position;
        failure.what = why;
        return false;
    }
    dxf_table_read_buffer record;
    bool sections = false;
    while (uint32_t section = dxf_next_section(reader)) {
        sections = true;
        switch (section) {
        case DXF_SECTION_HEADER: {
            dxf_header_values values{};
            while (r.section == DXF_SECTION_HEADER) dxf_read_header_value(reader, &values);
            d.header = values;
            d.codePage = r.codePage;
            changed(d);
            break;
        }
        case DXF_SECTION_TABLES:
            while (r.section == DXF_SECTION_TABLES) {
                const uint32_t type = dxf_next_table(reader);
                if (type == 0) break;
                if (!tableKind(type)) continue;
                while (r.table == type && r.section == DXF_SECTION_TABLES) {
                    if (dxf_read_table_record(reader, &record) != type) break;
                    if (!addTableRecord(d, r, type, record, failure)) return false;
                }
            }
            break;
        case DXF_SECTION_BLOCKS: {
            dxf_block_read header;
            while (r.section == DXF_SECTION_BLOCKS && dxf_read_block(reader, &header) == 1) {
                dxf_block_record block{};
                copyText(block.name, header.name);
                block.flags = header.flags;
                block.base_x = header.base_x;
                block.base_y = header.base_y;
                block.base_z = header.base_z;
                block.layer_key = static_cast<int32_t>(layerKeyOf(d, header.layer, true));
                const int32_t key = dxf_block_add_pinned(&d, &block);
                // The entities of a block the drawing refused are dropped,
                // not added to the main list.
                loadEntities(d, r, key != 0 ? key : -1, unresolved);
            }
            break;
        }
        case DXF_SECTION_ENTITIES:
            loadEntities(d, r, blockKey, unresolved);
            break;
        default: break;
        }
    }
    failure.offset = r.length - 1;
    if (!sections && !r.sectionOpen) {
        failure.what = "not a DXF file (it holds no section)";
        return false;
    }
    if (!r.cutOff && !r.sectionOpen) return true;
    failure.what = r.sectionName[0] ? std::string("the file ends inside its ") + r.sectionName + " section"
                                    : std::string("the file ends inside a section, before its name");
    return false;
}

// Generated names must not meet a block of the file, whether a DIMENSION
// names it or not: the counter passes the highest "*D<n>" among the blocks.
void passDimensionBlockNames(dxf_drawing_data& d) {
    for (const auto& slot : d.blocks.all()) {
        const char* name = slot->record.name;
        if (name[0] == '*' && (name[1] == 'D' || name[1] == 'd') && name[2] >= '0' && name[2] <= '9') {
            const uint32_t number = static_cast<uint32_t>(parseInt(name + 2));
            d.dimensionBlockCounter = std::max(d.dimensionBlockCounter, number);
        }
    }
}

// The line (from 1) of the file at PATH that holds the byte at OFFSET; lines
// end at CR LF, CR or LF as the reader reads them.
int64_t lineAt(const char* path, int64_t offset) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    int64_t line = 1, at = 0;
    char previous = 0;
    char chunk[kBufferSize];
    size_t n;
    // A lone CR ends its line when the next byte is seen; an LF always does.
    while (at <= offset && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; i < n && at <= offset; ++i, ++at) {
            if (previous == '\r' && chunk[i] != '\n') ++line;
            if (chunk[i] == '\n' && at < offset) ++line;
            previous = chunk[i];
        }
    }
    std::fclose(file);
    return line;
}

}  // namespace

int dxf_drawing_load(dxf_drawing drawing, int32_t blockKey, const char* path) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d) return 0;
    d->loadError.clear();
    if (!path) {
        d->loadError = "no file was named";
        return 0;
    }
    errno = 0;
    const dxf_reader reader = dxf_reader_open(path);
    ReaderState* r = resolveReader(reader);
    if (!r) {
        d->loadError = "the file cannot be opened";
        if (errno != 0) d->loadError += std::string(" (") + std::strerror(errno) + ")";
        return 0;
    }
    // The list the entities go to is reserved from the file's size at once,
    // twice as large as its records take of the file's bytes at most: it never
    // grows (and copies) during the load, and what is not filled costs no
    // memory.
    if (EntityList* target = blockKey == 0 ? &d->main : blockKey > 0 && blockByKey(*d, blockKey)
                                                             ? &blockByKey(*d, blockKey)->list
                                                             : nullptr) {
        target->storage.reserve(static_cast<size_t>(std::clamp<int64_t>(r->length * 2, 0, INT32_MAX)));
    }
    LoadFailure failure;
    std::vector<BlockReference> unresolved;
    const bool ok = load(*d, reader, *r, blockKey, failure, unresolved);
    dxf_reader_close(reader);
    // What was loaded stays when the load stops early: its names are
    // resolved all the same.
    passDimensionBlockNames(*d);
    resolveBlockReferences(*d, unresolved);
    if (!ok) d->loadError = "line " + std::to_string(lineAt(path, failure.offset)) + ": " + failure.what;
    return ok ? 1 : 0;
}

const char* dxf_drawing_load_error(dxf_drawing drawing) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    return d ? d->loadError.c_str() : nullptr;
}
