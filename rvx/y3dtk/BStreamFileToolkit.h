#pragma once

// The state of one Y3D stream: one handler per opcode byte, the data
// accumulator through which every handler writes and reads, the defaults
// the handlers consult, the pause list and external references, and the
// file or input stream a stream is read from.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStream.h"
#include "rvx/y3dtk/DataAccumulator.h"
#include "rvx/y3dtk/KeyTranslator.h"

namespace RVXCore {
class RVXInputStream;
}

// Bits of BStreamFileToolkit::write_flags.
constexpr uint32_t kWriteFlagTagging = 0x20;       // geometry and segment records tag their keys
constexpr uint32_t kWriteFlagDictionary = 0x400;   // the stream ends with a dictionary

class BStreamFileToolkit : public BControlledMemoryObject {
public:
    struct ExternalReference {
        std::string name;
        int32_t key;
    };

    BStreamFileToolkit();
    BStreamFileToolkit(const BStreamFileToolkit&) = delete;
    BStreamFileToolkit& operator=(const BStreamFileToolkit&) = delete;

    virtual void HookNoArgument() {}
    virtual ~BStreamFileToolkit();
    virtual void HookOneArgumentA(int32_t) {}
    virtual void HookOneArgumentB(int32_t) {}
    virtual void HookOneArgumentC(int32_t) {}
    // Back to the state after construction; the write flags, quantisation
    // bit counts, dictionary format and options and global bounds stay.
    virtual void ResetToDefaults();
    // Opens PATH for writing ("wb") when WRITE is non-zero, else for reading
    // ("rb"); a stream file already open is closed first.
    virtual OpcodeStatus OpenStreamFile(const char* path, uint8_t write);
    virtual OpcodeStatus attachInputStream(RVXCore::RVXInputStream* stream);
    virtual OpcodeStatus detachInputStream();
    virtual OpcodeStatus CloseStreamFile();
    // Reads up to COUNT bytes from the input stream when one is attached,
    // else from the stream file; READ is the count read.
    virtual OpcodeStatus ReadFromFile(void* buffer, int32_t count, int32_t& read);
    virtual OpcodeStatus WriteToFile(const void* bytes, int32_t count);
    // From the start for OFFSET >= 0, from the end for a negative OFFSET.
    virtual OpcodeStatus SeekFile(int32_t offset);
    virtual OpcodeStatus FileLength(int64_t& length);
    // Positions the input at the dictionary record named by the last five
    // bytes (its offset, then the Termination byte).
    virtual OpcodeStatus FindDictionary();
    // Positions the input at a variant of a recorded entity.
    virtual OpcodeStatus FindEntity(int32_t key, int32_t variant);
    // Records MESSAGE (may be null) as the last error: StatusFailed.
    virtual OpcodeStatus ReportError(const char* message);
    // Gives the next indexes to the last keys that have none, writing a Tag
    // record for each; with VARIANT not -1 each key's entry gets an entity
    // record. Resumable: keys tagged before a full buffer are not tagged again.
    virtual OpcodeStatus RecordTag(int32_t variant);
    // Frees the external references and the other per-stream record lists.
    virtual void ReleaseInstanceLists();

    // The keys of the object just written, for tagging.
    OpcodeStatus append_last_key(int32_t key);
    void SetLastKey(int32_t key);
    void ClearLastKeys();
    int32_t LastKeyCount() const { return last_key_count_; }
    int32_t LastKeyCapacity() const { return last_key_capacity_; }
    int32_t LastKey(int32_t i) const { return last_keys_[i]; }

    OpcodeStatus FindIndexOfKey(int32_t key, int32_t& index) const {
        return key_translator.FindIndexOfKey(key, index);
    }
    OpcodeStatus FindKeyOfIndex(int32_t index, int32_t& key) const {
        return key_translator.FindKeyOfIndex(index, key);
    }

    // Pause offsets: where Pause records were written, or what a dictionary
    // lists. An offset past the 32-bit range, or a 65536th pause, fails.
    OpcodeStatus RecordPause(int64_t offset);
    void SetFirstPause(int32_t offset);
    const std::vector<int32_t>& PauseOffsets() const { return pause_offsets_; }
    void ReplacePauses(std::vector<int32_t> offsets) { pause_offsets_ = std::move(offsets); }

    void SetGlobalBounds(const float bounds[6]);
    void SetGlobalBoundsFromSphere(const float centre[3], float radius);
    void AddExternalReference(const char* name, int32_t key);
    const std::vector<ExternalReference>& ExternalReferences() const { return external_references_; }

    // What a polyhedron record leaves behind for instancing: its key and
    // variant, two sizes that identify its geometry (rows and columns of a
    // mesh; point count and face list length of a shell) and its instance
    // variant. Kept in memory for the stream's life, never written.
    struct InstanceRecord {
        int32_t key;
        int32_t variant;
        int32_t first_size;
        int32_t second_size;
        int32_t instance_variant;
    };
    OpcodeStatus AddInstanceRecord(int32_t key, int32_t variant, int32_t first_size, int32_t second_size,
                                   int32_t instance_variant);
    const std::vector<InstanceRecord>& InstanceRecords() const { return instance_records_; }
    // Told the sample bits and box (dims minimum values, then dims maximum
    // values) of every quantised block written, to track the error that
    // quantisation makes. Does nothing here.
    virtual void ReportQuantizationError(int32_t, const float*, int32_t) {}

    // The handler of OPCODE; never null.
    BBaseOpcodeHandler* GetOpcodeHandler(uint8_t opcode) const { return handlers_[opcode].get(); }
    // Puts HANDLER (owned from now on) at OPCODE in place of the table's.
    void SetOpcodeHandler(uint8_t opcode, BBaseOpcodeHandler* handler);
    BBaseOpcodeHandler* DefaultHandler() const { return default_handler_.get(); }

    // The message of the last failure reported.
    const std::string& LastError() const { return error_message_; }

    DataAccumulator accumulator;
    KeyTranslator key_translator;
    BBaseOpcodeHandler* current_handler;  // handler of the opcode being read
    int32_t pauses_read = 0;
    int32_t next_tag_index = 0;
    uint32_t write_flags = 0;
    int32_t normal_bits = 10;
    int32_t point_bits = 24;
    int32_t parameter_bits = 24;
    int32_t colour_bits = 24;
    int32_t index_bits = 8;
    int32_t file_version = 0;     // from the header of a stream being read
    int32_t target_version = 1000;  // what writers write: 10.00
    bool header_seen = false;
    int32_t segment_depth = 0;
    int32_t dictionary_format = 2;
    int32_t dictionary_options = 1;
    int32_t jpeg_quality = 75;
    std::optional<std::array<float, 6>> global_bounds;  // minimum x, y, z, maximum x, y, z
    // Records written with the counted flag of PutOpcode.
    int64_t objects_written = 0;

private:
    std::array<std::unique_ptr<BBaseOpcodeHandler>, 256> handlers_;
    std::unique_ptr<BBaseOpcodeHandler> default_handler_;
    std::unique_ptr<int32_t[]> last_keys_;
    int32_t last_key_count_ = 0;
    int32_t last_key_capacity_ = 0;
    std::vector<int32_t> pause_offsets_;
    std::vector<ExternalReference> external_references_;
    std::vector<InstanceRecord> instance_records_;
    std::FILE* stream_file_ = nullptr;
    RVXCore::RVXInputStream* input_stream_ = nullptr;
    std::string error_message_;
};
