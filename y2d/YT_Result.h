#pragma once

// Result codes of the Y2D toolkit. Every read, write and stream operation
// answers one of them; a few constructors throw the value itself.
struct YT_Result {
    enum Enum {
        Ok = 0,
        More_Data_Needed = 1,        // a read got fewer bytes than asked; call again to resume
        Bad_Data = 2,                // a token or operand is malformed or out of range
        File_Error = 3,              // seek, tell or read failed
        End_Of_File = 4,             // the read action reached the end of the file
        No_Memory = 5,
        Already_Open = 6,
        Not_Open = 7,
        Write_Failed = 8,
        Open_Failed = 9,
        Not_For_This_Object = 10,    // no such operation for this class, or an internal failure
        Bad_Header = 11,
        Unknown_Opcode = 14,         // a single-byte opcode that no class reads
        Unknown_Image_Format = 15,
        End_Of_Stream = 16,          // the end record was read
        Not_Found = 17,
        Improper_Use = 18,
        Compression_Ended = 19,      // a decompressor met the end of its section
        Version_Too_Old = 20,
        Unexpected_Opcode = 21,      // an opcode form the object does not read
        Header_Version_Mismatch = 22 // "(RVX V" header carrying version 6.00 or later
    };
};

// Ends a stage of a resumable reader: any result but More_Data_Needed
// (the reader's end, or a failure) makes the next call start afresh.
inline YT_Result::Enum yt_end_stage(YT_Result::Enum result, int& stage) {
    if (result != YT_Result::More_Data_Needed)
        stage = 0;
    return result;
}

// Returns the first failure of EXPR from the calling function.
#define YT_TRY(expr)                                        \
    do {                                                    \
        YT_Result::Enum yt_try_result_ = (expr);            \
        if (yt_try_result_ != YT_Result::Ok)                \
            return yt_try_result_;                          \
    } while (0)
