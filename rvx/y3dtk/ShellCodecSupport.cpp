/*
 * Provides the working parts that the shell compressor and decompressor share: the per-call
 * allocator record, growable lists and corner arrays, the bit stream, an open-addressing hash
 * table, quantisation and the auxiliary table codec. IntList, CornerArray and WorkArray take every
 * allocation through the AllocatorTable that an InstalledAllocator builds, so that table must
 * outlive them. OffsetVector and HashTable go to the heap or their own functions instead.
 * BitWriter and BitReader are mirror images: values go most significant bit first into
 * little-endian 32-bit words, with signed values climbing a width ladder. AuxLists::size() gives
 * the bytes that write() then fills, and read() undoes write().
 */
#include "rvx/y3dtk/ShellCodecSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace shellcodec {

// Ignores the user data and forwards to malloc, so the default pair is plain malloc and free.
void* default_allocate(size_t size, void*) { return std::malloc(size); }
void default_release(void* pointer, void*) { std::free(pointer); }
void default_hook(void*) {}

// Unit normals have components in -1..1 on every axis, so this box quantises any unit normal
// without clamping.
const float NORMAL_BOX[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

InstalledAllocator::InstalledAllocator(AllocateFn allocate, ReleaseFn release, HookFn hook,
                                       void* user_data, void* record_user_data) {
    // Absent functions are replaced before the record is allocated, so the record itself comes
    // from the same allocate function as the work arrays.
    if (!allocate)
        allocate = default_allocate;
    if (!release)
        release = default_release;
    if (!hook)
        hook = default_hook;
    void* memory = allocate(sizeof(AllocatorTable), record_user_data);
    // When the record cannot be allocated, record_ stays null and ok() reports false; table() must
    // not be used then.
    if (!memory)
        return;
    // Placement new builds the table in memory that came from the allocate function, not from
    // operator new.
    record_ = new (memory) AllocatorTable;
    record_->allocate = allocate;
    record_->release = release;
    record_->hook = hook;
    record_->user_data = user_data;
}

InstalledAllocator::~InstalledAllocator() {
    if (record_) {
        // The release function and user data are copied out first, because the record that holds
        // them is destroyed before its memory is returned.
        ReleaseFn release = record_->release;
        void* user_data = record_->user_data;
        record_->~AllocatorTable();
        release(record_, user_data);
    }
}

// ---------------------------------------------------------------- IntList

bool IntList::init(int capacity) {
    // Any earlier storage is given back first, so a repeated init never leaks. A capacity of 0
    // leaves data_ null, and the first push then grows to 2.
    release();
    if (capacity < 0)
        return false;
    if (capacity > 0) {
        data_ = static_cast<int32_t*>(al_->get(size_t(capacity) * sizeof(int32_t)));
        if (!data_)
            return false;
    }
    capacity_ = capacity;
    return true;
}

bool IntList::grow_and_push(int32_t value) {
    // Doubling stops here so that the new capacity stays within int and its byte size stays
    // moderate. Sequence from empty: 0 → 2 → 4 → 8.
    if (capacity_ > (1 << 29))
        return false;
    int capacity = capacity_ < 2 ? 2 : capacity_ * 2;
    auto* data = static_cast<int32_t*>(al_->get(size_t(capacity) * sizeof(int32_t)));
    if (!data)
        return false;
    if (count_)
        std::memcpy(data, data_, size_t(count_) * sizeof(int32_t));
    // put ignores null, so growing from an empty list frees nothing.
    al_->put(data_);
    data_ = data;
    capacity_ = capacity;
    data_[count_++] = value;
    return true;
}

int32_t IntList::remove_at(int depth) {
    // DEPTH counts down from the top and must be below count_. Example: count 5, depth 1 → index
    // 3; the element at 4 moves down to 3.
    int index = count_ - 1 - depth;
    int32_t value = data_[index];
    for (int i = index; i + 1 < count_; ++i)
        data_[i] = data_[i + 1];
    --count_;
    return value;
}

bool IntList::push_unique(int32_t value) {
    // A linear scan, so each call costs O(count). A value already present counts as success
    // without being added again.
    for (int i = 0; i < count_; ++i)
        if (data_[i] == value)
            return true;
    return push(value);
}

void IntList::release() {
    al_->put(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

// ------------------------------------------------------------ CornerArray

bool CornerArray::create(int capacity, bool with_extra) {
    release();
    // A capacity of at least 1 lets grow() work from the first append: 1 → 6.
    if (capacity < 1)
        capacity = 1;
    entries_ = static_cast<Entry*>(al_->get(size_t(capacity) * sizeof(Entry)));
    if (!entries_)
        return false;
    if (with_extra) {
        extra_ = static_cast<int32_t*>(al_->get(size_t(capacity) * sizeof(int32_t)));
        if (!extra_) {
            // Frees the entries already obtained, so a failed create leaves the array empty and
            // consistent.
            release();
            return false;
        }
    }
    capacity_ = capacity;
    // Entries are set to EMPTY as they are appended: the room beyond the
    // count is never read, and untouched pages cost nothing.
    return true;
}

bool CornerArray::grow_to(int capacity) {
    // Both new arrays are obtained before anything is freed, so a failure leaves the old contents
    // intact. Only the count_ entries in use are copied.
    auto* entries = static_cast<Entry*>(al_->get(size_t(capacity) * sizeof(Entry)));
    if (!entries)
        return false;
    int32_t* extra = nullptr;
    if (extra_) {
        extra = static_cast<int32_t*>(al_->get(size_t(capacity) * sizeof(int32_t)));
        if (!extra) {
            al_->put(entries);
            return false;
        }
    }
    std::memcpy(entries, entries_, size_t(count_) * sizeof(Entry));
    if (extra)
        std::memcpy(extra, extra_, size_t(count_) * sizeof(int32_t));
    al_->put(entries_);
    al_->put(extra_);
    entries_ = entries;
    extra_ = extra;
    capacity_ = capacity;
    return true;
}

bool CornerArray::grow() {
    // Examples: 1 → 6, 5 → 10, 6 → 7, 10 → 12, 100 → 120. A result above 2^30 fails instead of
    // growing.
    const int64_t capacity = capacity_ < 6 ? capacity_ + 5 : capacity_ + capacity_ / 5;
    return capacity <= (int64_t(1) << 30) && grow_to(int(capacity));
}

void CornerArray::release() {
    al_->put(entries_);
    al_->put(extra_);
    entries_ = nullptr;
    extra_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

// ----------------------------------------------------------- OffsetVector

bool OffsetVector::ensure(int n) {
    if (capacity_ >= n)
        return true;
    if (n > (1 << 28))
        return false;
    // Example: ensure(10) with capacity 4 gives capacity 15. Slots beyond the old capacity start
    // as EMPTY, so at() and element() see EMPTY for anything never written.
    int capacity = int(1.5 * n);
    auto* data = new (std::nothrow) int32_t[size_t(capacity)];
    if (!data)
        return false;
    for (int i = 0; i < capacity; ++i)
        data[i] = i < capacity_ ? data_[i] : EMPTY;
    delete[] data_;
    data_ = data;
    capacity_ = capacity;
    return true;
}

int32_t* OffsetVector::element(int i) {
    if (i < 0 || !ensure(i + 1))
        return nullptr;
    if (size_ < i + 1)
        size_ = i + 1;
    return &data_[i];
}

void sort_ints(int32_t* first, int32_t* last) {
    // Sorts ascending; an empty or one-element range returns at once.
    quicksort_median3(first, last, [](int32_t a, int32_t b) { return a < b; });
}

// -------------------------------------------------------------- bit stream

BitWriter::BitWriter(int buffer_size, uint8_t* buffer)
    : words_(buffer), capacity_(buffer_size > 0 ? buffer_size / 4 : 0) {
    // A buffer under 4 bytes holds no whole word, so the writer is unusable from the start.
    if (capacity_ == 0)
        ok_ = false;
}

void BitWriter::store() {
    // Past the buffer nothing is stored; ok() is already false by then.
    if (index_ >= capacity_)
        return;
    uint8_t* p = words_ + size_t(index_) * 4;
    p[0] = uint8_t(current_);
    p[1] = uint8_t(current_ >> 8);
    p[2] = uint8_t(current_ >> 16);
    p[3] = uint8_t(current_ >> 24);
}

void BitWriter::next_word() {
    store();
    ++index_;
    if (index_ >= capacity_ && !growable_) {
        // Out of room: the stream is unusable; keep going from word 0.
        ok_ = false;
        index_ = 0;
    }
    current_ = 0;
    used_ = 0;
}

void BitWriter::put(uint32_t value, int width) {
    // Bits above WIDTH are dropped. used_ == 32 means the previous put filled the word exactly, so
    // a fresh word is started only now.
    value &= width_mask(width);
    if (used_ == 32)
        next_word();
    int room = 32 - used_;
    if (width <= room) {
        // The value takes the highest free bits. Example: used 0, width 2, value 3 → bits 31 and
        // 30.
        current_ |= width == 32 ? value : value << (room - width);
        used_ += width;
        return;
    }
    // The high bits fill this word, the low bits start the next one.
    int rest = width - room;
    current_ |= value >> rest;
    used_ = 32;
    next_word();
    current_ = (value & width_mask(rest)) << (32 - rest);
    used_ = rest;
}

bool BitWriter::put_signed(int32_t value, const WidthTable& table) {
    // Each width w holds -bias..bias as value + bias, with bias 2^(w-1) - 1; all ones is the
    // escape. Example with W2: 5 is outside ±1, so the 2-bit escape 3 is written, then 5 + 31 = 36
    // in 6 bits, 8 bits in all. At 32 bits, -2^31 fits no width, so every escape is written and
    // the call returns false.
    for (int k = 0; k < table.count; ++k) {
        int w = table.widths[k];
        int64_t bias = width_bias(w);
        if (-bias <= value && value <= bias) {
            put(uint32_t(int64_t(value) + bias), w);
            return true;
        }
        put(width_mask(w), w);
    }
    return false;
}

int BitWriter::finish() {
    // Counts every word up to index_, including one that is partly filled. Exactly 32 bits written
    // gives 4 bytes.
    store();
    return 4 * (index_ + 1);
}

BitReader::BitReader(int64_t section_length, const uint8_t* section)
    : words_(section), count_(section_length > 0 ? section_length / 4 : 0) {
    // used_ = 32 and index -1 make the first get load word 0.
    used_ = 32;  // no word loaded yet
    index_ = -1;
}

bool BitReader::get(int width, uint32_t* value) {
    if (width < 1 || width > 32)
        return false;
    uint32_t result = 0;
    int need = width;
    while (need > 0) {
        if (used_ == 32) {
            // Running past the last whole word fails; trailing bytes under 4 are never read.
            if (index_ + 1 >= count_)
                return false;
            ++index_;
            const uint8_t* p = words_ + index_ * 4;
            current_ = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                       uint32_t(p[3]) << 24;
            used_ = 0;
        }
        int room = 32 - used_;
        int take = need < room ? need : room;
        // Takes the next TAKE bits below those already consumed, so a value that straddles two
        // words is joined high bits first, matching BitWriter::put.
        uint32_t bits = (current_ >> (room - take)) & width_mask(take);
        result = take == 32 ? bits : (result << take) | bits;
        used_ += take;
        need -= take;
    }
    *value = result;
    return true;
}

bool BitReader::get_signed(const WidthTable& table, int32_t* value) {
    // Mirrors put_signed: an all-ones value moves on to the next width; anything else is the value
    // with the bias removed.
    for (int k = 0; k < table.count; ++k) {
        int w = table.widths[k];
        uint32_t raw;
        if (!get(w, &raw))
            return false;
        if (raw != width_mask(w)) {
            *value = int32_t(int64_t(raw) - int64_t(width_bias(w)));
            return true;
        }
    }
    return false;  // escape after the last width
}

// -------------------------------------------------------------- hash table

bool HashTable::create(int capacity, AllocateFn allocate, ReleaseFn release_fn) {
    release();
    // Null functions fall back to the defaults. Zeroing the entries sets every state to 0, meaning
    // empty.
    allocate_ = allocate ? allocate : default_allocate;
    release_ = release_fn ? release_fn : default_release;
    if (capacity < 1)
        capacity = 1;
    entries_ = static_cast<Entry*>(allocate_(size_t(capacity) * sizeof(Entry), nullptr));
    if (!entries_)
        return false;
    std::memset(entries_, 0, size_t(capacity) * sizeof(Entry));
    capacity_ = capacity;
    used_ = 0;
    return true;
}

bool HashTable::insert(int32_t key, int32_t value) {
    if (!entries_)
        return false;
    // Keeps the table at most half full before each insert, so the probe below always meets an
    // empty slot and ends. Example: capacity 1 holding one key doubles to 2 on the next insert.
    if (2 * int64_t(used_) > capacity_ && !rebuild(capacity_ * 2))
        return false;
    if (used_ >= capacity_ && !rebuild(capacity_ * 2))
        return false;
    // Linear probing from the key, taken as unsigned, modulo the capacity. An equal key is added
    // again; lookup returns whichever comes first in probe order.
    size_t i = uint32_t(key) % uint32_t(capacity_);
    while (entries_[i].state == 2)
        i = i + 1 == size_t(capacity_) ? 0 : i + 1;
    entries_[i] = {key, value, 2};
    ++used_;
    return true;
}

bool HashTable::lookup(int32_t key, int32_t* value) const {
    if (!entries_ || used_ == 0)
        return false;
    size_t start = uint32_t(key) % uint32_t(capacity_);
    size_t i = start;
    do {
        const Entry& e = entries_[i];
        // Entries are never removed, so an empty slot ends the key's probe run.
        if (e.state == 0)
            return false;
        if (e.key == key) {
            if (value)
                *value = e.value;
            return true;
        }
        i = i + 1 == size_t(capacity_) ? 0 : i + 1;
    } while (i != start);
    return false;
}

bool HashTable::rebuild(int capacity) {
    // The new capacity is at least the number of keys and at most 2^28. When it cannot be
    // allocated, the old table stays in place.
    if (capacity < used_)
        capacity = used_;
    if (capacity < 1 || capacity > (1 << 28))
        return false;
    auto* entries = static_cast<Entry*>(allocate_(size_t(capacity) * sizeof(Entry), nullptr));
    if (!entries)
        return false;
    std::memset(entries, 0, size_t(capacity) * sizeof(Entry));
    Entry* old = entries_;
    int old_capacity = capacity_;
    entries_ = entries;
    capacity_ = capacity;
    used_ = 0;
    for (int k = 0; k < old_capacity; ++k) {
        if (old[k].state != 2)
            continue;
        size_t i = uint32_t(old[k].key) % uint32_t(capacity_);
        while (entries_[i].state == 2)
            i = i + 1 == size_t(capacity_) ? 0 : i + 1;
        entries_[i] = old[k];
        ++used_;
    }
    // The old array goes back through the table's own release function, with null user data just
    // as it was allocated.
    release_(old, nullptr);
    return true;
}

void HashTable::release() {
    if (entries_)
        release_(entries_, nullptr);
    entries_ = nullptr;
    used_ = 0;
    capacity_ = 0;
}

// ------------------------------------------------------------ quantisation

void quantise(int count, const float* values, const int32_t* gather, const float* box, const int* bits,
              int32_t* out) {
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box[axis], hi = box[axis + 3];
        // top is 2^b - 1. Example: b 11, box 0..1, v 0.5 → 0.5 * 2047 + 0.5 = 1024.0 → 1024. A
        // flat axis (hi == lo) has scale 0, so every finite value gives 0.5 → 0.
        const uint32_t top = width_mask(bits[axis]);
        const float scale = hi == lo ? 0.0f : float(top) / (hi - lo);
        for (int i = 0; i < count; ++i) {
            const int64_t from = gather ? gather[i] : i;
            const float q = (values[3 * from + axis] - lo) * scale + 0.5f;
            uint32_t v;
            // Comparing in double matters at 32 bits, where float(top) rounds up to 2^32 and a
            // float comparison would let q overflow uint32.
            if (!(q > 0.0f))  // also NaN
                v = 0;
            else if (double(q) >= double(top))
                v = top;
            else
                v = uint32_t(q);
            // At 32 bits the one pattern the width ladders cannot code,
            // 2^31, moves to its neighbour (a step far below a float's).
            if (v == 0x80000000u)
                v = 0x7FFFFFFFu;
            out[3 * i + axis] = int32_t(v);
        }
    }
}

void dequantise(int count, const int32_t* values, const float* box, const int* bits, float* out) {
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box[axis], hi = box[axis + 3];
        const uint32_t top = width_mask(bits[axis]);
        const float step = hi == lo ? 0.0f : (hi - lo) / float(top);
        for (int i = 0; i < count; ++i) {
            const uint32_t q = uint32_t(values[3 * i + axis]);
            // The top code gives hi exactly, free of rounding in step. Example with 11 bits on
            // 0..1: 2047 → 1.0, 1024 → about 0.50024.
            out[3 * i + axis] = q == top ? hi : float(q) * step + lo;
        }
    }
}

// ------------------------------------------------------ auxiliary table

float get_f32(const uint8_t* p) {
    // memcpy reinterprets the stored bits as a float without breaking aliasing rules.
    uint32_t bits = uint32_t(get_i32(p));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void put_f32(uint8_t* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put_i32(p, int32_t(bits));
}

void AuxLists::clear() {
    // Counts are reset but list storage is kept. Bit counts go back to 11, so only non-default
    // counts raise their flags.
    flags = 0;
    a.clear();
    b.clear();
    c.clear();
    d.clear();
    e.clear();
    has_box = false;
    for (int i = 0; i < 3; ++i)
        coord_bits[i] = normal_bits[i] = DEFAULT_BITS;
    a_cursor = bc_cursor = 0;
}

namespace {

bool default_bits(const int* bits) {
    return bits[0] == DEFAULT_BITS && bits[1] == DEFAULT_BITS && bits[2] == DEFAULT_BITS;
}

// The flags that describe what the lists and fields hold.
int32_t aux_flags(const AuxLists& aux) {
    // Derived from the lists' contents rather than the stored flags field, so size() and write()
    // always agree. A non-empty C alone also sets BC_PRESENT.
    int32_t flags = 0;
    if (aux.a.count())
        flags |= AUX_A_PRESENT;
    if (aux.b.count() || aux.c.count())
        flags |= AUX_BC_PRESENT;
    if (aux.c.count())
        flags |= AUX_C_NOT_EMPTY;
    if (aux.d.count())
        flags |= AUX_D_PRESENT;
    if (aux.e.count())
        flags |= AUX_E_PRESENT;
    if (aux.has_box)
        flags |= AUX_BOX_PRESENT;
    if (!default_bits(aux.coord_bits))
        flags |= AUX_COORD_BITS_PRESENT;
    if (!default_bits(aux.normal_bits))
        flags |= AUX_NORMAL_BITS_PRESENT;
    return flags;
}

}  // namespace

int64_t AuxLists::size() const {
    int32_t f = aux_flags(*this);
    // One flag word, then a count word plus the entries for each present list; B and C share one
    // count. Example: 3 A entries and a box → 1 + 4 + 6 = 11 words = 44 bytes.
    int64_t words = 1;
    if (f & AUX_A_PRESENT)
        words += 1 + a.count();
    if (f & AUX_BC_PRESENT)
        words += 1 + 2 * int64_t(b.count());
    if (f & AUX_D_PRESENT)
        words += 1 + d.count();
    if (f & AUX_E_PRESENT)
        words += 1 + e.count();
    if (f & AUX_BOX_PRESENT)
        words += 6;
    if (f & AUX_COORD_BITS_PRESENT)
        words += 3;
    if (f & AUX_NORMAL_BITS_PRESENT)
        words += 3;
    return 4 * words;
}

void AuxLists::write(uint8_t* out) const {
    const int32_t f = aux_flags(*this);
    auto word = [&out](int32_t v) {
        put_i32(out, v);
        out += 4;
    };
    // All counts come first, then the lists in the order A, B, C, D, E, as the layout prescribes.
    word(f);
    if (f & AUX_A_PRESENT)
        word(a.count());
    if (f & AUX_BC_PRESENT)
        word(b.count());
    if (f & AUX_D_PRESENT)
        word(d.count());
    if (f & AUX_E_PRESENT)
        word(e.count());
    for (int i = 0; (f & AUX_A_PRESENT) && i < a.count(); ++i)
        word(a[i]);
    for (int i = 0; (f & AUX_BC_PRESENT) && i < b.count(); ++i)
        word(b[i]);
    for (int i = 0; (f & AUX_BC_PRESENT) && i < b.count(); ++i)
        word(c[i]);
    for (int i = 0, last = 0; i < d.count(); last = d[i], ++i)
        word(int32_t(uint32_t(d[i]) - uint32_t(last)));
    // Only the first word of each pair is differenced. Example: (10, 3), (14, 8) is written as 10,
    // 3, 4, 8.
    for (int i = 0, last = 0; i + 1 < e.count(); last = e[i], i += 2) {
        word(int32_t(uint32_t(e[i]) - uint32_t(last)));
        word(e[i + 1]);
    }
    if (f & AUX_BOX_PRESENT)
        for (float v : box) {
            put_f32(out, v);
            out += 4;
        }
    if (f & AUX_COORD_BITS_PRESENT)
        for (int v : coord_bits)
            word(v);
    if (f & AUX_NORMAL_BITS_PRESENT)
        for (int v : normal_bits)
            word(v);
}

bool AuxLists::read(int64_t length, const uint8_t* in) {
    clear();
    // Bytes past the last whole word are ignored; AT counts the words used so far.
    int64_t words = length / 4;
    int64_t at = 0;
    auto word = [&](int32_t* v) {
        if (at >= words)
            return false;
        *v = get_i32(in + 4 * at++);
        return true;
    };
    // A list of COUNT words, each bounded by what is left of the table.
    auto list = [&](IntList& target, int32_t count) {
        // A count is checked against the words still left, so a damaged count fails here instead
        // of reading past the table.
        if (count < 0 || count > words - at || !target.init(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
            target.push(get_i32(in + 4 * at++));
        return true;
    };
    int32_t na = 0, nbc = 0, nd = 0, ne = 0;
    if (!word(&flags))
        return false;
    if ((flags & AUX_A_PRESENT) && !word(&na))
        return false;
    if ((flags & AUX_BC_PRESENT) && !word(&nbc))
        return false;
    if ((flags & AUX_D_PRESENT) && !word(&nd))
        return false;
    if ((flags & AUX_E_PRESENT) && !word(&ne))
        return false;
    // E holds pairs, so an odd word count cannot be a valid table.
    if (ne % 2)
        return false;  // pairs
    if (!list(a, na) || !list(b, nbc) || !list(c, nbc) || !list(d, nd) || !list(e, ne))
        return false;
    // Undo the differences of D and of the first words of E.
    for (int i = 1; i < d.count(); ++i)
        d[i] = int32_t(uint32_t(d[i]) + uint32_t(d[i - 1]));
    for (int i = 2; i < e.count(); i += 2)
        e[i] = int32_t(uint32_t(e[i]) + uint32_t(e[i - 2]));
    if (flags & AUX_BOX_PRESENT) {
        // The box needs six whole words; a table that ends sooner fails.
        if (words - at < 6)
            return false;
        for (float& v : box)
            v = get_f32(in + 4 * at++);
        has_box = true;
    }
    // Each pair holds a pointer to the member array, so writing bits[i] updates coord_bits or
    // normal_bits. Only 1..32 is accepted, the range that width_mask and width_bias serve.
    for (auto [flag, bits] : {std::pair{AUX_COORD_BITS_PRESENT, coord_bits},
                              std::pair{AUX_NORMAL_BITS_PRESENT, normal_bits}}) {
        if (!(flags & flag))
            continue;
        for (int i = 0; i < 3; ++i) {
            int32_t v;
            if (!word(&v) || v < 1 || v > 32)
                return false;
            bits[i] = v;
        }
    }
    // The flags word is kept as it was read, not recomputed from the lists.
    return true;
}

}  // namespace shellcodec
