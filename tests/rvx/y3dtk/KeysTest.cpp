// Keys and indexes: the key translator, tagging, Repeat_Object and the
// dictionary with the seeks it allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "rvx/y3dtk/BOpcodeTags.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

// Adding index 3 is expected to grow the capacity to 4099, so 4099 is the first index past the
// end; re-adding index 3 under key 78 must unlink key 77, and Clear must empty the table back to
// capacity 0.
TEST(KeyTranslator, AddingAndFindingKeys) {
    KeyTranslator keys;
    ASSERT_EQ(StatusOk, keys.AddKey(3, 77));
    EXPECT_EQ(4099, keys.capacity());
    int32_t key = 0, index = 0;
    ASSERT_EQ(StatusOk, keys.FindKeyOfIndex(3, key));
    EXPECT_EQ(77, key);
    ASSERT_EQ(StatusOk, keys.FindIndexOfKey(77, index));
    EXPECT_EQ(3, index);
    // Index 3 now maps to key 78; the lookup by 77 that follows shows the old key no longer
    // resolves, because the index now belongs to another key.
    ASSERT_EQ(StatusOk, keys.AddKey(3, 78));
    EXPECT_EQ(StatusNotFound, keys.FindIndexOfKey(77, index)) << "a key whose index went to another key is gone";
    index = 123;
    EXPECT_EQ(StatusNotFound, keys.FindIndexOfKey(79, index));
    EXPECT_EQ(123, index) << "a failed lookup leaves the out value alone";
    // 4099 equals the capacity, so it is just past the last slot; -1 checks the low bound.
    EXPECT_EQ(StatusNotFound, keys.FindKeyOfIndex(4099, key));
    EXPECT_EQ(StatusNotFound, keys.FindKeyOfIndex(-1, key));
    // A negative index in AddKey is an error (StatusFailed), unlike a lookup miss
    // (StatusNotFound).
    EXPECT_EQ(StatusFailed, keys.AddKey(-1, 3));
    keys.Clear();
    EXPECT_EQ(0, keys.capacity());
    EXPECT_EQ(StatusNotFound, keys.FindIndexOfKey(78, index));
}

// Lookups answer what a walk of the key's chain answers (blocks of 32,
// the newest block first, each block in the order its indexes came), also
// for keys given several indexes and indexes given to another key.
TEST(KeyTranslator, LookupsAnswerAsTheChainWalk) {
    KeyTranslator keys;
    // One mirror chain per bucket, holding indexes in the order AddKey received them, stale ones
    // included.
    std::vector<std::vector<int32_t>> chains(KeyTranslator::kBuckets);
    // Current key of each index; INT_MIN marks an index that has no key.
    std::vector<int32_t> keyOf;
    // Returns the first index on the key's chain whose current key still matches, so an index
    // later given to another key is passed over; -1 if none matches.
    auto walk = [&](int32_t key) {
        const std::vector<int32_t>& chain = chains[KeyTranslator::Hash(key)];
        // Rounds up to whole blocks and counts down without unsigned wrap: a chain of 40 visits
        // 32..39 first, then 0..31.
        for (size_t block = (chain.size() + 31) / 32; block-- > 0;)
            for (size_t i = block * 32; i < std::min(chain.size(), block * 32 + 32); ++i)
                if (keyOf[chain[i]] == key)
                    return chain[i];
        return -1;
    };
    // A fixed seed keeps every run identical, so a failing round can be replayed.
    uint32_t seed = 12345;
    auto next = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits of the linear congruential state before reducing, then takes the
        // remainder below the bound.
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 20000; ++round) {
        // Mostly new keys at new indexes, as tagging adds them; now and
        // then a key again, or an index again under another key.
        const int32_t index = next(4) == 0 && !keyOf.empty() ? static_cast<int32_t>(next(keyOf.size()))
                                                               : static_cast<int32_t>(keyOf.size());
        // The 64 clustered keys lie 1024 apart between -20000 and 44512, so by the fold shown in
        // the Hash test they land in just two buckets and build chains far longer than one block;
        // other keys are spread over [-2^29, 2^29).
        const int32_t key = next(8) == 0 ? static_cast<int32_t>(next(64)) * 1024 - 20000
                                         : static_cast<int32_t>(next(1u << 30)) - (1 << 29);
        // An index may already be on another key's chain; the model keeps that older entry and
        // relies on the walk to skip it.
        ASSERT_EQ(StatusOk, keys.AddKey(index, key));
        // The index is at most the current size, so this grows keyOf by at most one slot.
        if (index >= static_cast<int32_t>(keyOf.size()))
            keyOf.resize(static_cast<size_t>(index) + 1, INT_MIN);
        keyOf[index] = key;
        chains[KeyTranslator::Hash(key)].push_back(index);
        for (int probe = 0; probe < 3; ++probe) {
            // Probes are the key just added, the current key of a random index, and a clustered
            // key that may never have been added.
            const int32_t asked = probe == 0 ? key : probe == 1 ? keyOf[next(keyOf.size())] : static_cast<int32_t>(next(64)) * 1024 - 20000;
            if (asked == INT_MIN)
                continue;
            // The -7 sentinel lets a miss prove that the out value was left untouched.
            int32_t found = -7;
            const int32_t expected = walk(asked);
            ASSERT_EQ(expected < 0 ? StatusNotFound : StatusOk, keys.FindIndexOfKey(asked, found)) << round << " key " << asked;
            ASSERT_EQ(expected < 0 ? -7 : expected, found) << round << " key " << asked;
        }
    }
}

// Hash XORs the key with its arithmetic right shift by 16 and keeps the low 10 bits: 0x12345 gives
// 0x12344 & 0x3FF = 0x344, and -2 gives -2 ^ -1 = 1.
TEST(KeyTranslator, HashFoldsTheHighHalfKeepingTheSign) {
    EXPECT_EQ(0, KeyTranslator::Hash(32 * 1024));
    EXPECT_EQ((0x12345 ^ 0x1) & 0x3FF, KeyTranslator::Hash(0x12345));
    EXPECT_EQ((-2 ^ -1) & 0x3FF, KeyTranslator::Hash(-2)) << "the shift keeps the sign";
}

// A key with no index refuses both calls; once the key has an index, a missing record reads as
// offset 0 and length 0, and a negative offset or length in AddVariant leaves the stored one
// unchanged, so 100 and 7 arrive in separate calls.
TEST(KeyTranslator, Variants) {
    KeyTranslator keys;
    int32_t offset = -1, length = -1;
    EXPECT_EQ(StatusNotFound, keys.AddVariant(9, 0, 10, 20));
    EXPECT_EQ(StatusNotFound, keys.GetVariant(9, 0, offset, length));
    keys.AddKey(0, 9);
    ASSERT_EQ(StatusOk, keys.GetVariant(9, 3, offset, length));
    EXPECT_EQ(0, offset);
    EXPECT_EQ(0, length);
    EXPECT_EQ(StatusOk, keys.AddVariant(9, 2, -1, -1));
    EXPECT_EQ(nullptr, keys.entry(0).entity) << "nothing to store creates no record";
    EXPECT_EQ(StatusOk, keys.AddVariant(9, -4, 100, -1));
    EXPECT_EQ(StatusOk, keys.AddVariant(9, 0, -1, 7));
    ASSERT_EQ(StatusOk, keys.GetVariant(9, 0, offset, length));
    EXPECT_EQ(100, offset) << "a negative variant counts as 0";
    EXPECT_EQ(7, length);
    // Variant 8 is rejected by both calls.
    EXPECT_EQ(StatusFailed, keys.AddVariant(9, 8, 1, 1));
    EXPECT_EQ(StatusFailed, keys.GetVariant(9, 8, offset, length));
}

TEST(Tagging, AVariantGivesTaggedKeysARecordWithoutTaggingThemAgain) {
    BStreamFileToolkit toolkit;
    y3dtest::BufferSink sink(toolkit, 4096);
    toolkit.append_last_key(5);
    // Variant -1 tags key 5 at index 0 without giving it a record.
    ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.RecordTag(-1); }));
    EXPECT_EQ(nullptr, toolkit.key_translator.entry(0).entity);
    toolkit.append_last_key(6);
    // Key 5 already has index 0, so only key 6 gets a new 'q'; both last keys still get a record
    // for variant 3.
    ASSERT_EQ(StatusOk, sink.drive([&] { return toolkit.RecordTag(3); }));
    EXPECT_EQ((std::vector<uint8_t>{'q', 'q'}), sink.bytes()) << "only the new key is tagged";
    EXPECT_EQ(2, toolkit.next_tag_index);
    for (int32_t index : {0, 1}) {
        ASSERT_NE(nullptr, toolkit.key_translator.entry(index).entity) << index;
        EXPECT_EQ(0, toolkit.key_translator.entry(index).entity->variants[3][0]) << "no offset: absent";
    }
}

// Each Execute gives every current last key the next index, even a key tagged before: 2 + 2 + 1
// indexes, hence 5.
TEST(Tagging, ReadTagsNumberTheLastKeys) {
    BStreamFileToolkit toolkit;
    TK_Tag& tag = *static_cast<TK_Tag*>(toolkit.GetOpcodeHandler('q'));
    toolkit.append_last_key(30);
    toolkit.append_last_key(31);
    ASSERT_EQ(StatusOk, tag.Execute(toolkit));
    ASSERT_EQ(StatusOk, tag.Execute(toolkit)) << "same keys again";
    toolkit.ClearLastKeys();
    ASSERT_EQ(StatusOk, tag.Execute(toolkit));
    EXPECT_EQ(5, toolkit.next_tag_index);
    int32_t key;
    // Index 1 came from the first Execute; key 31 was given index 3 as well.
    toolkit.FindKeyOfIndex(1, key);
    EXPECT_EQ(31, key);
    toolkit.FindKeyOfIndex(4, key);
    EXPECT_EQ(-1, key) << "no last keys: the index goes to key -1";

    EXPECT_EQ(StatusFailed, tag.Interpret(toolkit, 0, 0));
    EXPECT_EQ("TK_Tag::Interpret should never be possible", toolkit.LastError());
    // A tag handler built with an opcode other than 'q' cannot execute.
    TK_Tag stray('r');
    EXPECT_EQ(StatusFailed, stray.Execute(toolkit));
    EXPECT_EQ("internal error in TK_Tag::Execute -- unrecognized opcode", toolkit.LastError());
}

TEST(RepeatObject, WritesTwelveMatrixValuesAndTagsItsKeys) {
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i + 1);
    BStreamFileToolkit toolkit;
    // A 3-byte buffer makes the write stop and resume many times, so the byte checks cover
    // resumption.
    y3dtest::BufferSink sink(toolkit, 3);
    TK_Instance instance(4, 1, 6, 2, 0x05, matrix);
    // A last key makes the write end with a 'q' tag after the instance record.
    toolkit.SetLastKey(900);
    ASSERT_EQ(StatusOk, sink.write(instance));
    std::vector<uint8_t> bytes = sink.bytes();
    // Opcode, four 32-bit values, the option byte, 12 floats (three per matrix row) and the
    // trailing tag: 67 bytes.
    ASSERT_EQ(1u + 16 + 1 + 48 + 1, bytes.size());
    EXPECT_EQ('&', bytes[0]);
    EXPECT_EQ(4, bytes[1]);
    EXPECT_EQ(0x05, bytes[17]);
    // The fourth float is matrix[4], so matrix[3] is not sent.
    EXPECT_EQ(5.0f, y3dwire::bits_float(y3dwire::get32(&bytes[18 + 12]))) << "row 1 follows three values of row 0";
    EXPECT_EQ('q', bytes.back());
    ASSERT_NE(nullptr, toolkit.key_translator.entry(0).entity) << "second variant 2 records the entity";

    BStreamFileToolkit reader;
    TK_Instance read;
    // Only the instance operands are read back: the opcode and the trailing tag byte are cut off.
    std::vector<uint8_t> operands(bytes.begin() + 1, bytes.end() - 1);
    ASSERT_EQ(StatusOk, y3dtest::ReadPieces(read, reader, operands, 1));
    EXPECT_EQ(6, read.second_index);
    EXPECT_EQ(2, read.second_variant);
    // The unsent fourth column comes back as 0, 0, 0, 1.
    const float expected[16] = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1};
    EXPECT_EQ(0, std::memcmp(expected, read.matrix, sizeof expected));
    read.ClearState();
    EXPECT_EQ(0, read.second_index);
    EXPECT_EQ(0.0f, read.matrix[15]);
}

// Writes LEAD filler bytes, then the toolkit's dictionary.
std::vector<uint8_t> WriteDictionary(BStreamFileToolkit& toolkit, size_t lead, size_t buffer = 4096) {
    y3dtest::BufferSink sink(toolkit, buffer);
    std::vector<uint8_t> filler(lead, 0xEE);
    // The filler moves the output count forward, so the dictionary records `lead` as its start
    // offset.
    sink.drive([&] { return toolkit.accumulator.PutData(filler.data(), static_cast<int32_t>(lead)); });
    TK_Dictionary dictionary;
    EXPECT_EQ(StatusOk, sink.write(dictionary));
    std::vector<uint8_t> bytes = sink.bytes();
    // Only the dictionary's bytes are returned; the filler is cut off.
    return std::vector<uint8_t>(bytes.begin() + lead, bytes.end());
}

TEST(Dictionary, EachFormatReadsBackItsEntriesAndPauses) {
    struct Case {
        int format;
        size_t size;  // bytes of the record
    };
    // entries: 12 + 1 + 4 + 4 per variant pair, flags and bounds as the format has them
    const Case cases[] = {
        {0, 1 + 1 + 4 + (4 + 1 + 8) + (4 + 1) + (4 + 1) + 4},
        {1, 1 + 1 + 4 + (4 + 1 + 16 + 1 + 24) + (4 + 1 + 1) + (4 + 1 + 1) + 4 + 4},
        {2, 1 + 1 + 2 + 8 + 4 + (4 + 1 + 16 + 1 + 24) + (4 + 1 + 1) + (4 + 1 + 1) + 4},
    };
    for (const Case& c : cases) {
        // written[0] comes from the 4096-byte buffer and written[1] from the 1-byte buffer; the
        // two must match byte for byte.
        std::vector<uint8_t> written[2];
        for (size_t buffer : {size_t(4096), size_t(1)}) {
            BStreamFileToolkit writer;
            writer.dictionary_format = c.format;
            y3dtest::AddSampleKeys(writer);
            written[buffer == 1] = WriteDictionary(writer, 7, buffer);
        }
        const std::vector<uint8_t>& reference = written[0];
        ASSERT_EQ(c.size, reference.size()) << c.format;
        EXPECT_EQ(reference, written[1]) << "resumed at every part, format " << c.format;
        // The record ends with its own start offset, here the 7 filler bytes.
        EXPECT_EQ(7u, y3dwire::get32(&reference[reference.size() - 4]));

        BStreamFileToolkit reader;
        // Only indexes 0 and 3 have keys in the reader, so only their entries can be stored.
        reader.key_translator.AddKey(0, 100);
        reader.key_translator.AddKey(3, 103);  // index 2 has no key: its entry is dropped
        TK_Dictionary dictionary;
        std::vector<uint8_t> operands(reference.begin() + 1, reference.end());
        ASSERT_EQ(StatusOk, y3dtest::ReadPieces(dictionary, reader, operands, 1)) << c.format;
        EXPECT_EQ(7, dictionary.start_offset);
        int32_t offset, length;
        reader.key_translator.GetVariant(100, 5, offset, length);
        EXPECT_EQ(90, offset);
        // Format 0 carries no lengths, so the length keeps its default of 0.
        EXPECT_EQ(c.format == 0 ? 0 : 3, length);
        const EntityRecord* record = reader.key_translator.entry(0).entity.get();
        ASSERT_NE(nullptr, record);
        if (c.format != 0) {
            EXPECT_EQ(1, record->flags);
            EXPECT_EQ(7.5f, record->bounds[5]);
            EXPECT_EQ(nullptr, reader.key_translator.entry(3).entity) << "flags masked by the options";
        }
        std::vector<int32_t> pauses = c.format == 2 ? std::vector<int32_t>{11, 22}
                                      : c.format == 1 ? std::vector<int32_t>{11}
                                                      : std::vector<int32_t>{};
        EXPECT_EQ(pauses, reader.PauseOffsets()) << c.format;
    }
}

TEST(Dictionary, AStartOffsetPastThe32BitRangeFailsTheWrite) {
    BStreamFileToolkit toolkit;
    std::vector<uint8_t> source(1 << 24), buffer(1 << 24);
    // Each pass puts 16 MiB through a fresh buffer; 128 passes take the output count past
    // INT32_MAX while the two vectors are reused.
    while (toolkit.accumulator.output_count() <= INT32_MAX) {
        toolkit.accumulator.PrepareBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
        ASSERT_EQ(StatusOk, toolkit.accumulator.PutData(source.data(), static_cast<int32_t>(source.size())));
    }
    toolkit.accumulator.PrepareBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    TK_Dictionary dictionary;
    EXPECT_EQ(StatusFailed, dictionary.Write(toolkit));
    EXPECT_EQ("Dictionary: start offset past the 32-bit range", toolkit.LastError());
    // The buffer was prepared anew just before, so zero used bytes shows the failed Write put out
    // nothing.
    EXPECT_EQ(0, toolkit.accumulator.buffer_used()) << "nothing written";
}

TEST(Dictionary, BadRecordsFail) {
    struct Case {
        const char* name;
        std::vector<uint8_t> operands;
        const char* message;
    };
    // The entry count is little-endian: bytes 00 00 00 7F give 0x7F000000 = 2130706432, and FF FF
    // FF FF give -1.
    const Case cases[] = {
        {"unknown_format", {3}, ""},
        {"negative_entry_count", {0, 0xFF, 0xFF, 0xFF, 0xFF}, "Dictionary: bad entry count -1"},
        {"huge_entry_count", {0, 0x00, 0x00, 0x00, 0x7F}, "Dictionary: bad entry count 2130706432"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit reader;
        TK_Dictionary dictionary;
        EXPECT_EQ(StatusFailed, y3dtest::ReadPieces(dictionary, reader, c.operands, 1)) << c.name;
        EXPECT_EQ(c.message, reader.LastError()) << c.name;
    }
}

TEST(Dictionary, FindDictionaryAndFindEntitySeekTheInput) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("with-dictionary.y3d");
    BStreamFileToolkit writer;
    // With the dictionary flag set, the file is "abcde", then the dictionary whose start offset is
    // 5, then a final 0x00 byte.
    writer.write_flags = kWriteFlagDictionary;
    writer.key_translator.AddKey(0, 100);
    writer.key_translator.AddVariant(100, 1, 3, 2);
    std::vector<uint8_t> stream = {'a', 'b', 'c', 'd', 'e'};
    std::vector<uint8_t> dictionary = WriteDictionary(writer, stream.size());
    stream.insert(stream.end(), dictionary.begin(), dictionary.end());
    stream.push_back(0x00);
    vextest::writeFile(path, stream.data(), stream.size());

    BStreamFileToolkit reader;
    // The flag is checked before the file, so each failure reports its own message.
    EXPECT_EQ(StatusFailed, reader.FindDictionary());
    EXPECT_EQ("file not generated with dictionary", reader.LastError());
    reader.write_flags = kWriteFlagDictionary;
    EXPECT_EQ(StatusFailed, reader.FindDictionary());
    EXPECT_EQ("no open file", reader.LastError());
    ASSERT_EQ(StatusOk, reader.OpenStreamFile(path.c_str(), 0));
    // FindDictionary leaves the input at offset 5, and the dictionary record begins with 'D'.
    ASSERT_EQ(StatusOk, reader.FindDictionary());
    uint8_t byte = 0;
    int32_t read = 0;
    reader.ReadFromFile(&byte, 1, read);
    EXPECT_EQ('D', byte);

    // FindEntity looks only at the reader's own key translator, which the seek to the dictionary
    // did not fill.
    EXPECT_EQ(StatusNotFound, reader.FindEntity(100, 1)) << "key not known yet";
    reader.key_translator.AddKey(0, 100);
    EXPECT_EQ(StatusNotFound, reader.FindEntity(100, 1)) << "no offset recorded";
    reader.key_translator.AddVariant(100, 1, 3, 2);
    // Offset 3 of "abcde" is 'd'.
    ASSERT_EQ(StatusOk, reader.FindEntity(100, 1));
    reader.ReadFromFile(&byte, 1, read);
    EXPECT_EQ('d', byte);

    // Changing only the last byte to 0x01 makes FindDictionary fail on the same reader after it
    // reopens the file.
    stream.back() = 0x01;
    vextest::writeFile(path, stream.data(), stream.size());
    ASSERT_EQ(StatusOk, reader.OpenStreamFile(path.c_str(), 0));
    EXPECT_EQ(StatusFailed, reader.FindDictionary());
    EXPECT_EQ("file does not end correctly", reader.LastError());
}

}  // namespace
