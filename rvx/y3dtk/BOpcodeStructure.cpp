/*
 * Reads, writes and executes the records that give a stream its structure: the header, comments,
 * File_Info, end and pause records, segment records, key renumbering and streaming mode. Most
 * handlers describe their layout as a constexpr table of steps; RunRecord or Y3D_RECORD_READ_WRITE
 * walks that table, on_write and on_read limit a step to one direction, and when gates a step on a
 * predicate. TK_Header only writes: through one nested handler at a time it writes a version
 * comment and then a File_Info, and then sets the toolkit's header_seen. On reading, the first
 * comment executed sets header_seen and file_version, and the File_Info read after it consults
 * file_version. Segment open, reopen and close records change segment_depth only when they are
 * read.
 */
#include "rvx/y3dtk/BOpcodeStructure.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "rvx/y3dtk/BRecordSteps.h"

namespace {

// Adds CHANGE to the toolkit's segment_depth and never fails. Only on_read steps call it, so
// writing a segment record leaves the depth unchanged; open and reopen pass +1 and close passes
// -1.
OpcodeStatus ReadOnlyDepth(BStreamFileToolkit& toolkit, int32_t change) {
    toolkit.segment_depth += change;
    return StatusOk;
}

// Predicate for when-steps: true when the write flags include kWriteFlagTagging. The handler
// argument is unused; the template lets one function serve several handler types.
template <class H>
bool Tagging(const H&, const RecordIO& io) {
    return io.toolkit().write_flags & kWriteFlagTagging;
}

}  // namespace

// Header -----------------------------------------------------------------

TK_Header::~TK_Header() = default;

namespace {

using SH = Steps<TK_Header>;

// Writes the nested record MAKE builds, keeping it across retries.
template <class Make>
OpcodeStatus WriteNested(TK_Header& h, RecordIO& io, Make make) {
    // A handler kept from an earlier call is resumed rather than rebuilt, because building a new
    // one would start its bytes over.
    if (!h.nested)
        h.nested = make();
    OpcodeStatus status = h.nested->Write(io.toolkit());
    // The handler is dropped only on success, so the next step finds nested empty and builds its
    // own record; any other status keeps it for the retry.
    if (status == StatusOk)
        h.nested.reset();
    return status;
}

OpcodeStatus HeaderComment(TK_Header& h, RecordIO& io) {
    return WriteNested(h, io, [&] {
        char text[48];
        int32_t version = io.toolkit().target_version;
        // The version is split by the %d.%02d format: 1250 gives "; HSF V12.50 " and 1005 gives ";
        // HSF V10.05 ". TK_Comment::Execute parses back up to the trailing space.
        std::snprintf(text, sizeof text, "; HSF V%d.%02d ", version / 100, version % 100);
        return std::make_unique<TK_Comment>(text);
    });
}

OpcodeStatus HeaderFileInfo(TK_Header& h, RecordIO& io) {
    return WriteNested(h, io, [&] {
        auto info = std::make_unique<TK_File_Info>();
        // Key 0 is ignored; Interpret copies the toolkit's write_flags into the record's flags.
        info->Interpret(io.toolkit(), 0);
        return info;
    });
}

// After this flag is set, TK_Comment::Execute treats every later comment as an ordinary one.
OpcodeStatus HeaderSeen(TK_Header&, RecordIO& io) {
    io.toolkit().header_seen = true;
    return StatusOk;
}

// Order matters: the version comment, then File_Info, then the flag.
constexpr RecordStep<TK_Header> kHeaderSteps[] = {
    SH::step(HeaderComment),
    SH::step(HeaderFileInfo),
    SH::step(HeaderSeen),
};

}  // namespace

OpcodeStatus TK_Header::Write(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Writing, kHeaderSteps);
}

// Opcode 0 belongs to Termination in the opcode table, so a header is never read as one record and
// this always fails; its parts are read as a Comment and a File_Info.
OpcodeStatus TK_Header::Read(BStreamFileToolkit& toolkit) { return Fail(toolkit); }

void TK_Header::ClearState() {
    BBaseOpcodeHandler::ClearState();
    // Dropping nested discards a half-written record, so a later Write does not resume a stale
    // one.
    nested.reset();
}

// Comment ----------------------------------------------------------------

TK_Comment::TK_Comment(const char* initial) : BBaseOpcodeHandler(';') {
    // With null the text stays empty; the opcode table builds comments this way, through the
    // default argument.
    if (initial)
        text.Assign(initial);
}

namespace {

using SC = Steps<TK_Comment>;

// The reader ends a comment at its first newline and would take the rest of
// the text as records: such a text, or one too long to read back, is refused.
OpcodeStatus CheckComment(TK_Comment& h, RecordIO& io) {
    // memchr scans the whole length, not up to a zero byte. A single newline as the last byte is
    // allowed, and NeedsNewline then adds no second one: "abc\n" passes and "a\nb" fails.
    const char* newline = static_cast<const char*>(std::memchr(h.text.c_str(), '\n', h.text.length()));
    if (newline && newline != h.text.c_str() + h.text.length() - 1)
        return io.fail("Comment: the text holds a newline before its end");
    // Exactly kMaxLength bytes still pass. Such a text gets a newline appended, and the reader
    // stores those 65536 bytes before it meets that newline.
    if (h.text.length() > TK_Comment::kMaxLength)
        return io.fail("Comment: the text is longer than 65536 bytes");
    return StatusOk;
}

OpcodeStatus CommentText(TK_Comment& h, RecordIO& io) {
    return h.PutBytes(io.toolkit(), h.text.c_str(), h.text.length());
}

// An empty text also gets a newline, so the reader's CommentLine always finds its terminator.
bool NeedsNewline(const TK_Comment& h, const RecordIO&) {
    return h.text.length() == 0 || h.text.c_str()[h.text.length() - 1] != '\n';
}

OpcodeStatus CommentNewline(TK_Comment& h, RecordIO& io) { return h.PutByte(io.toolkit(), '\n'); }

// Reads one byte at a time until a newline. On a non-Ok status it returns at once, and the bytes
// already appended stay in text.
OpcodeStatus CommentLine(TK_Comment& h, RecordIO& io) {
    for (;;) {
        uint8_t byte;
        OpcodeStatus status = h.GetByte(io.toolkit(), byte);
        if (status != StatusOk)
            return status;
        // The newline ends the record and is not stored, so the text read back lacks the newline
        // that was written.
        if (byte == '\n')
            return StatusOk;
        // The check comes before the append, so at most kMaxLength bytes are stored; the next byte
        // that is not a newline fails.
        if (h.text.length() >= TK_Comment::kMaxLength)
            return io.fail("Comment: no newline within 65536 bytes");
        h.text.Append(static_cast<char>(byte));
    }
}

// On writing the steps are check, opcode, text, then the newline if one is needed; on reading only
// the opcode step and CommentLine run.
constexpr RecordStep<TK_Comment> kCommentSteps[] = {
    SC::on_write(SC::step(CheckComment)),
    SC::opcode(),
    SC::on_write(SC::step(CommentText)),
    SC::on_write(SC::when(NeedsNewline, SC::step(CommentNewline))),
    SC::on_read(SC::step(CommentLine)),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Comment, kCommentSteps)

OpcodeStatus TK_Comment::Execute(BStreamFileToolkit& toolkit) {
    // Once the header has been seen, comments carry no meaning here.
    if (toolkit.header_seen)
        return BBaseOpcodeHandler::Execute(toolkit);
    // The flag is set before parsing, so even a first comment that fails is the only one treated
    // as the header.
    toolkit.header_seen = true;
    const char* t = text.c_str();
    if (std::strncmp(t, "; HSF V", 7) != 0)
        return Fail(toolkit, "file does not appear to be HSF format");
    int32_t version = 0;
    // Points are skipped and digits are joined, so "; HSF V12.50 " gives 1250. The loop ends at
    // the first space; without a space it reaches the terminating zero, which is not a digit, and
    // fails.
    for (const char* c = t + 7; *c != ' '; ++c) {
        if (*c == '.')
            continue;
        // Digits stop before the value could overflow.
        if (*c < '0' || *c > '9' || version > (INT32_MAX - 9) / 10)
            return Fail(toolkit, "error reading version number");
        // The bound checked just before keeps version * 10 + 9 within INT32_MAX.
        version = version * 10 + (*c - '0');
    }
    toolkit.file_version = version;
    // file_version is stored before this check, so a newer file still records its version while
    // the error is reported.
    if (version > 1000) {
        char message[64];
        std::snprintf(message, sizeof message, "file version %d is newer than 1000", version);
        toolkit.ReportError(message);
        return StatusNewerVersion;
    }
    return StatusOk;
}

// The text stays as it was given at construction.
OpcodeStatus TK_Comment::Interpret(BStreamFileToolkit&, int32_t, int32_t) { return StatusOk; }

void TK_Comment::ClearState() {
    BBaseOpcodeHandler::ClearState();
    text.Release();
}

// File_Info --------------------------------------------------------------

namespace {

using SF = Steps<TK_File_Info>;

// Streams before version 1.05 carried bit 0x400 inverted.
OpcodeStatus OldDictionaryBit(TK_File_Info& h, RecordIO& io) {
    // Runs only on reading, after flags is read. It uses the file_version set by the header
    // comment: 104 or below flips kWriteFlagDictionary.
    if (io.toolkit().file_version < 105)
        h.flags ^= kWriteFlagDictionary;
    return StatusOk;
}

constexpr RecordStep<TK_File_Info> kFileInfoSteps[] = {
    SF::opcode(),
    SF::field<&TK_File_Info::flags>(),
    SF::on_read(SF::step(OldDictionaryBit)),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_File_Info, kFileInfoSteps)

OpcodeStatus TK_File_Info::Execute(BStreamFileToolkit& toolkit) {
    // The whole word is replaced, so every bit that the record does not carry is cleared.
    toolkit.write_flags = flags;
    return StatusOk;
}

OpcodeStatus TK_File_Info::Interpret(BStreamFileToolkit& toolkit, int32_t, int32_t) {
    // Together with Execute, a record built this way and then executed restores the same flags.
    flags = toolkit.write_flags;
    return StatusOk;
}

// Termination and Pause --------------------------------------------------

namespace {

using ST = Steps<TK_Terminator>;

// 0x01 is Pause and 0x00 is Termination, the two opcodes this class is built for.
bool IsPause(const TK_Terminator& h, const RecordIO&) { return h.Opcode() == 0x01; }

// The offset after the pause's own byte.
OpcodeStatus RecordPauseOffset(TK_Terminator&, RecordIO& io) {
    // The position is taken after the opcode step has put the pause byte.
    return io.toolkit().RecordPause(io.toolkit().accumulator.output_count());
}

// Termination writes only its opcode; when writing, Pause also records its offset through
// RecordPause.
constexpr RecordStep<TK_Terminator> kTerminatorSteps[] = {
    ST::opcode(false),
    ST::on_write(ST::when(IsPause, ST::step(RecordPauseOffset))),
};

}  // namespace

OpcodeStatus TK_Terminator::Write(BStreamFileToolkit& toolkit) {
    return RunRecord(*this, toolkit, RecordIO::Writing, kTerminatorSteps);
}

OpcodeStatus TK_Terminator::Read(BStreamFileToolkit& toolkit) {
    OpcodeStatus status = RunRecord(*this, toolkit, RecordIO::Reading, kTerminatorSteps);
    if (status != StatusOk)
        return status;
    // After a successful read, Termination ends the stream with StatusFinished and Pause gives
    // StatusPaused.
    return opcode == 0x00 ? StatusFinished : StatusPaused;
}

OpcodeStatus TK_Terminator::Execute(BStreamFileToolkit& toolkit) {
    // Executing a Pause does nothing, and executing Termination fails.
    return opcode == 0x01 ? StatusOk : Fail(toolkit);
}

// Segments ---------------------------------------------------------------

void TK_Named_Segment::ClearState() {
    BBaseOpcodeHandler::ClearState();
    // Only the name is reset; the opcode set at construction stays.
    name.Empty();
}

namespace {

using SO = Steps<TK_Open_Segment>;
using SR = Steps<TK_Referenced_Segment>;
using SX = Steps<TK_Close_Segment>;
using SS = Steps<TK_Reopen_Segment>;
using SK = Steps<TK_Renumber>;

// On reading, an open raises the segment depth by one.
constexpr RecordStep<TK_Open_Segment> kOpenSteps[] = {
    SO::opcode(),
    SO::name<&TK_Open_Segment::name>(),
    SO::on_read(SO::step([](TK_Open_Segment&, RecordIO& io) { return ReadOnlyDepth(io.toolkit(), +1); })),
};

// When tagging is on, writing an Include or Style record also records a tag with -1.
constexpr RecordStep<TK_Referenced_Segment> kReferencedSteps[] = {
    SR::opcode(),
    SR::name<&TK_Referenced_Segment::name>(),
    SR::on_write(SR::when(Tagging<TK_Referenced_Segment>, SR::step([](TK_Referenced_Segment&, RecordIO& io) {
        return io.toolkit().RecordTag(-1);
    }))),
};

// When tagging is on, a written close records a tag with 0; a close that is read lowers the depth
// by one.
constexpr RecordStep<TK_Close_Segment> kCloseSteps[] = {
    SX::opcode(),
    SX::on_write(SX::when(Tagging<TK_Close_Segment>, SX::step([](TK_Close_Segment&, RecordIO& io) { return io.toolkit().RecordTag(0); }))),
    SX::on_read(SX::step([](TK_Close_Segment&, RecordIO& io) { return ReadOnlyDepth(io.toolkit(), -1); })),
};

// The segment reference is one int32; on reading, a reopen raises the depth like an open.
constexpr RecordStep<TK_Reopen_Segment> kReopenSteps[] = {
    SS::opcode(),
    SS::field<&TK_Reopen_Segment::segment>(),
    SS::on_read(SS::step([](TK_Reopen_Segment&, RecordIO& io) { return ReadOnlyDepth(io.toolkit(), +1); })),
};

// K and k share this layout: the opcode and one int32 key.
constexpr RecordStep<TK_Renumber> kRenumberSteps[] = {
    SK::opcode(false),
    SK::field<&TK_Renumber::key>(),
};

}  // namespace

// Each line defines Read and Write of a class from its step table.
Y3D_RECORD_READ_WRITE(TK_Open_Segment, kOpenSteps)
Y3D_RECORD_READ_WRITE(TK_Referenced_Segment, kReferencedSteps)
Y3D_RECORD_READ_WRITE(TK_Close_Segment, kCloseSteps)
Y3D_RECORD_READ_WRITE(TK_Reopen_Segment, kReopenSteps)
Y3D_RECORD_READ_WRITE(TK_Renumber, kRenumberSteps)

OpcodeStatus TK_Streaming::Write(BStreamFileToolkit&) { return StatusOk; }

// Reading consumes nothing and pauses the reader; Write puts nothing, not even the opcode.
OpcodeStatus TK_Streaming::Read(BStreamFileToolkit&) { return StatusPaused; }
