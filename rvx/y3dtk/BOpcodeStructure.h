#pragma once

// The records that give a stream its structure: the header, comments,
// File_Info, the end and pause records, the streaming-mode record, segment
// records and key renumbering.
//
// Record layouts after the opcode (int32 little-endian; "name" is a length
// byte and that many bytes, no terminating zero):
//   Comment ';'                 text bytes, then 0x0A unless the text ends with one
//   File_Info 'I'               int32 option word
//   Termination 0x00, Pause 0x01
//   Open_Segment '('            name
//   Close_Segment ')'
//   Reopen_Segment 's'          int32 segment reference
//   Include_Segment '<', Style_Segment '{'   name
//   Renumber_Key_Global 'K', Renumber_Key_Local 'k'   int32 key
//   <Streaming_Mode> ','        nothing is written
// A stream opens with a comment "; HSF V%d.%02d " naming its version and a
// File_Info carrying the toolkit's write flags (TK_Header writes both).

#include <cstdint>
#include <memory>

#include "rvx/y3dtk/BOpcodeHandler.h"

// Writes the header: the version comment, then File_Info with the write flags.
class TK_Header : public BBaseOpcodeHandler {
public:
    TK_Header() : BBaseOpcodeHandler(0) {}
    ~TK_Header() override;
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // The record being written.
    std::unique_ptr<BBaseOpcodeHandler> nested;
};

class TK_Comment : public BBaseOpcodeHandler {
public:
    // Longest text read or written; a text without newline stops there.
    static constexpr int32_t kMaxLength = 65536;

    explicit TK_Comment(const char* text = nullptr);
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // The first comment read after a reset is the header: it must name the
    // format and gives the toolkit's file_version.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    using BBaseOpcodeHandler::Interpret;
    OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1) override;
    void ClearState() override;

    Y3DText text;
};

class TK_File_Info : public BBaseOpcodeHandler {
public:
    TK_File_Info() : BBaseOpcodeHandler('I') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // The value read becomes the toolkit's write flags.
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
    using BBaseOpcodeHandler::Interpret;
    // Takes the toolkit's write flags.
    OpcodeStatus Interpret(BStreamFileToolkit& toolkit, int32_t key, int32_t variant = -1) override;

    uint32_t flags = 0;
};

// Termination (0x00) and Pause (0x01).
class TK_Terminator : public BBaseOpcodeHandler {
public:
    explicit TK_Terminator(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Execute(BStreamFileToolkit& toolkit) override;
};

// The records carrying one segment name: Open_Segment, Include_Segment and
// Style_Segment.
class TK_Named_Segment : public BBaseOpcodeHandler {
public:
    // Names longer than this are refused by Write: the length is one byte.
    static constexpr int32_t kMaxName = 255;

    explicit TK_Named_Segment(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    void ClearState() override;
    void AssignSegmentName(const char* name) { this->name.Assign(name); }

    Y3DText name;
};

class TK_Open_Segment : public TK_Named_Segment {
public:
    TK_Open_Segment() : TK_Named_Segment('(') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};

// Include_Segment ('<') and Style_Segment ('{').
class TK_Referenced_Segment : public TK_Named_Segment {
public:
    explicit TK_Referenced_Segment(uint8_t opcode) : TK_Named_Segment(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};

class TK_Close_Segment : public BBaseOpcodeHandler {
public:
    TK_Close_Segment() : BBaseOpcodeHandler(')') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};

class TK_Reopen_Segment : public BBaseOpcodeHandler {
public:
    TK_Reopen_Segment() : BBaseOpcodeHandler('s') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    int32_t segment = -1;
};

// Renumber_Key_Global ('K') and Renumber_Key_Local ('k').
class TK_Renumber : public BBaseOpcodeHandler {
public:
    explicit TK_Renumber(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    int32_t key = 0;
};

// <Streaming_Mode>: nothing is written; reading it pauses.
class TK_Streaming : public BBaseOpcodeHandler {
public:
    TK_Streaming() : BBaseOpcodeHandler(',') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
};
