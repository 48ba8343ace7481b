/*
 * Keeps one handler per opcode byte and carries a Y3D stream's reading and writing state around
 * them. Construction fills the table with TK_Unavailable placeholders, then puts in the handler of
 * each registered opcode that has a create function. Reads, seeks and length queries go to an
 * attached input stream when one is set, else to the stdio file; writes go only to the file. Every
 * failure goes through ReportError, which stores the text for LastError and returns StatusFailed.
 * Tagging gives the last keys written consecutive indexes in the key translator; instance records,
 * external references and pause offsets build up until ResetToDefaults or destruction.
 */
#include "rvx/y3dtk/BStreamFileToolkit.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <new>

#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXInputStream.h"

// last_keys_ starts with one slot holding -1 and capacity 1, so SetLastKey and ClearLastKeys can
// always write slot 0 without growing; the count stays 0 until a key is set.
BStreamFileToolkit::BStreamFileToolkit()
    : default_handler_(new TK_Default()), last_keys_(new int32_t[1]{-1}), last_key_capacity_(1) {
    current_handler = default_handler_.get();
    // A placeholder for every byte comes first, so the table has no null slot even where no
    // registered row names the opcode.
    for (int byte = 0; byte < 256; ++byte)
        handlers_[byte].reset(new TK_Unavailable(static_cast<uint8_t>(byte)));
    // Rows without a create function keep the placeholder; a later row for the same opcode
    // replaces and frees the handler of an earlier one.
    for (const Y3DOpcodeRow& row : Y3DRegisteredOpcodes())
        if (row.create)
            handlers_[row.opcode].reset(row.create(row.opcode));
}

BStreamFileToolkit::~BStreamFileToolkit() {
    // Only the stdio file is closed; an attached input stream is only forgotten.
    if (stream_file_)
        std::fclose(stream_file_);
    ReleaseInstanceLists();
}

void BStreamFileToolkit::ResetToDefaults() {
    // The input stream is forgotten, not closed or freed.
    detachInputStream();
    accumulator.Reset();
    key_translator.Clear();
    current_handler = default_handler_.get();
    // The last-key buffer keeps its grown capacity; only its count and slot 0 are reset.
    ClearLastKeys();
    pauses_read = 0;
    next_tag_index = 0;
    file_version = 0;
    target_version = 1000;
    header_seen = false;
    segment_depth = 0;
    pause_offsets_.clear();
    jpeg_quality = 75;
    objects_written = 0;
    if (stream_file_) {
        std::fclose(stream_file_);
        stream_file_ = nullptr;
    }
    ReleaseInstanceLists();
    // Handlers are cleared, not replaced, so handlers installed through SetOpcodeHandler stay in
    // the table.
    for (auto& handler : handlers_)
        handler->ClearState();
    default_handler_->ClearState();
    error_message_.clear();
}

OpcodeStatus BStreamFileToolkit::OpenStreamFile(const char* path, uint8_t write) {
    if (stream_file_) {
        std::fclose(stream_file_);
        stream_file_ = nullptr;
    }
    // A null path leaves no file open and reports a failure.
    stream_file_ = path ? std::fopen(path, write ? "wb" : "rb") : nullptr;
    return stream_file_ ? StatusOk : ReportError("file open failure");
}

OpcodeStatus BStreamFileToolkit::attachInputStream(RVXCore::RVXInputStream* stream) {
    input_stream_ = stream;
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::detachInputStream() {
    input_stream_ = nullptr;
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::CloseStreamFile() {
    if (!stream_file_)
        return ReportError("no file open to close");
    int result = std::fclose(stream_file_);
    stream_file_ = nullptr;
    return result == 0 ? StatusOk : ReportError("file close failure");
}

OpcodeStatus BStreamFileToolkit::ReadFromFile(void* buffer, int32_t count, int32_t& read) {
    // Zero is set before any check, so every failing return reports no bytes read.
    read = 0;
    if (count < 0)
        return ReportError("negative read count");
    if (input_stream_) {
        try {
            // A short read is still StatusOk with READ below COUNT; only an empty stream fails.
            if (input_stream_->available() == 0)
                return ReportError("end of stream");
            read = static_cast<int32_t>(input_stream_->read(buffer, static_cast<size_t>(count)));
        } catch (const RVXCore::RVXException&) {
            return ReportError("RVXException occured - i/o error");
        }
        return StatusOk;
    }
    if (!stream_file_)
        return ReportError("no file open for read");
    // feof is only set by an earlier fread that hit the end, so the first short read succeeds and
    // the next call fails.
    if (std::feof(stream_file_))
        return ReportError("read past end of file");
    read = static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), stream_file_));
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::WriteToFile(const void* bytes, int32_t count) {
    if (!stream_file_)
        return ReportError("no file open for write");
    // A negative count is rejected before fwrite; a partial write counts as a failure.
    if (count < 0 || std::fwrite(bytes, 1, static_cast<size_t>(count), stream_file_) != static_cast<size_t>(count))
        return ReportError("file write failure");
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::SeekFile(int32_t offset) {
    if (input_stream_) {
        try {
            // Mode 2 is passed for a negative offset and 0 otherwise, matching the SEEK_END and
            // SEEK_SET choice of the file branch below.
            input_stream_->seek(offset < 0 ? 2 : 0, offset);
        } catch (const RVXCore::RVXException&) {
            return ReportError("RVXException - i/o error");
        }
        return StatusOk;
    }
    if (!stream_file_)
        return ReportError("no file open to position");
    if (std::fseek(stream_file_, offset, offset < 0 ? SEEK_END : SEEK_SET) != 0)
        return ReportError("file position failure");
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::FileLength(int64_t& length) {
    if (input_stream_) {
        try {
            // For an input stream the length is whatever available() reports now, not a size taken
            // from the file system.
            length = static_cast<int64_t>(input_stream_->available());
        } catch (const RVXCore::RVXException&) {
            return ReportError("RVXException - i/o error");
        }
        return StatusOk;
    }
    if (!stream_file_)
        return ReportError("no file open to query");
    struct stat status;
    // fstat takes the size from the descriptor, leaving the read position where it is.
    if (fstat(fileno(stream_file_), &status) != 0)
        return ReportError("unable to query file");
    length = static_cast<int64_t>(status.st_size);
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::FindDictionary() {
    if (!(write_flags & kWriteFlagDictionary))
        return ReportError("file not generated with dictionary");
    if (!stream_file_ && !input_stream_)
        return ReportError("no open file");
    // The five-byte tail is four offset bytes followed by a zero Termination byte, so reading
    // starts five bytes before the end.
    OpcodeStatus status = SeekFile(-5);
    if (status != StatusOk)
        return status;
    uint8_t tail[5];
    int32_t read = 0;
    status = ReadFromFile(tail, 5, read);
    if (status != StatusOk)
        return status;
    if (read != 5 || tail[4] != 0)
        return ReportError("file does not end correctly");
    return SeekFile(static_cast<int32_t>(y3dwire::get32(tail)));
}

OpcodeStatus BStreamFileToolkit::FindEntity(int32_t key, int32_t variant) {
    int32_t offset = 0, length = 0;
    OpcodeStatus status = key_translator.GetVariant(key, variant, offset, length);
    if (status != StatusOk)
        return status;
    // An offset of 0 means the variant was never recorded, which includes a key that has no entity
    // record.
    if (offset == 0)
        return StatusNotFound;
    return SeekFile(offset);
}

OpcodeStatus BStreamFileToolkit::RecordTag(int32_t variant) {
    // The stream writer tags outside any record: memory that runs out is
    // reported here, as a handler reports it.
    BBaseOpcodeHandler* tag = handlers_['q'].get();
    return tag->Guarded(*this, [&] {
        // Keys that already have an index are skipped, so a call repeated after a full buffer tags
        // only the keys still left.
        for (int32_t i = 0; i < last_key_count_; ++i) {
            int32_t key = last_keys_[i];
            int32_t index;
            if (key_translator.FindIndexOfKey(key, index) != StatusOk) {
                // The Tag record is written before AddKey, so a write that stops leaves the key
                // without an index and the key is retried next time.
                OpcodeStatus status = tag->Write(*this);
                if (status != StatusOk)
                    return status;
                // Clears the tag handler's state so the next key's record starts fresh.
                tag->ClearState();
                if (key_translator.AddKey(next_tag_index, key) != StatusOk)
                    return ReportError("tag index out of range");
                ++next_tag_index;
            }
            if (variant != -1)
                key_translator.Entity(key);
        }
        return StatusOk;
    });
}

OpcodeStatus BStreamFileToolkit::ReportError(const char* message) {
    try {
        // A null message is stored as empty text.
        error_message_ = message ? message : "";
    } catch (const std::bad_alloc&) {
        // No room for the text: memory has run out. This shorter one fits
        // in the string's own storage and needs no allocation.
        error_message_ = "out of memory";
    }
    return StatusFailed;
}

void BStreamFileToolkit::ReleaseInstanceLists() {
    external_references_.clear();
    instance_records_.clear();
}

OpcodeStatus BStreamFileToolkit::AddInstanceRecord(int32_t key, int32_t variant, int32_t first_size,
                                                   int32_t second_size, int32_t instance_variant) {
    try {
        // Records are appended in call order and never merged, so the same key may appear more
        // than once.
        instance_records_.push_back({key, variant, first_size, second_size, instance_variant});
    } catch (const std::bad_alloc&) {
        return ReportError("allocation failure in BStreamFileToolkit::AddInstanceRecord");
    }
    return StatusOk;
}

OpcodeStatus BStreamFileToolkit::append_last_key(int32_t key) {
    if (last_key_count_ == last_key_capacity_) {
        // Capacity doubles while it is at most 100, then grows by 16: 1, 2, 4, … 64, 128, 144,
        // 160.
        int32_t capacity = last_key_capacity_ <= 100 ? last_key_capacity_ * 2 : last_key_capacity_ + 16;
        // The nothrow allocation turns a failure into a reported error and leaves the old keys and
        // capacity untouched.
        std::unique_ptr<int32_t[]> grown(new (std::nothrow) int32_t[capacity]);
        if (!grown)
            return ReportError("allocation failure in BStreamFileToolkit::append_last_key");
        std::memcpy(grown.get(), last_keys_.get(), sizeof(int32_t) * last_key_count_);
        last_keys_ = std::move(grown);
        last_key_capacity_ = capacity;
    }
    last_keys_[last_key_count_++] = key;
    return StatusOk;
}

void BStreamFileToolkit::SetLastKey(int32_t key) {
    // Slot 0 always exists because the buffer starts with capacity 1.
    last_keys_[0] = key;
    last_key_count_ = 1;
}

void BStreamFileToolkit::ClearLastKeys() {
    last_keys_[0] = -1;
    last_key_count_ = 0;
}

OpcodeStatus BStreamFileToolkit::RecordPause(int64_t offset) {
    // Offsets are stored as int32_t, so anything outside 0..INT32_MAX is refused rather than
    // truncated.
    if (offset < 0 || offset > INT32_MAX)
        return ReportError("pause offset past the 32-bit range");
    // At most 65535 offsets are kept; the 65536th fails.
    if (pause_offsets_.size() >= 0xFFFF)
        return ReportError("too many pauses");
    pause_offsets_.push_back(static_cast<int32_t>(offset));
    return StatusOk;
}

void BStreamFileToolkit::SetFirstPause(int32_t offset) {
    // Neither the offset range nor the count limit of RecordPause is checked here.
    if (pause_offsets_.empty())
        pause_offsets_.push_back(offset);
    else
        pause_offsets_[0] = offset;
}

void BStreamFileToolkit::SetGlobalBounds(const float bounds[6]) {
    // emplace makes the bounds present with a fresh array, discarding any earlier bounds.
    global_bounds.emplace();
    for (int i = 0; i < 6; ++i)
        (*global_bounds)[i] = bounds[i];
}

void BStreamFileToolkit::SetGlobalBoundsFromSphere(const float centre[3], float radius) {
    float bounds[6];
    // Example: centre (1, 2, 3) with radius 2 gives bounds (-1, 0, 1, 3, 4, 5).
    for (int axis = 0; axis < 3; ++axis) {
        bounds[axis] = centre[axis] - radius;
        bounds[axis + 3] = centre[axis] + radius;
    }
    SetGlobalBounds(bounds);
}

void BStreamFileToolkit::AddExternalReference(const char* name, int32_t key) {
    // A null name is stored as empty text; duplicate names or keys are kept.
    external_references_.push_back({name ? name : "", key});
}

void BStreamFileToolkit::SetOpcodeHandler(uint8_t opcode, BBaseOpcodeHandler* handler) {
    // A null handler is replaced by a new placeholder, so the table never holds null.
    if (!handler)
        handler = new TK_Unavailable(opcode);
    // current_handler is moved before reset frees the old handler, so it does not keep pointing at
    // freed memory.
    if (current_handler == handlers_[opcode].get())
        current_handler = handler;
    handlers_[opcode].reset(handler);
}
