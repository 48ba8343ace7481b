#pragma once

// The frame of a model stream as the publisher writes it:
//   Comment "; HSF V10.00 " and File_Info with the write flags (the header),
//   Comment "Y3D V01.00", File_Info 0,
//   Start_Compression 'Z'          (compressed streams)
//   ... the model's records ...
//   Stop_Compression 'z'           (the last byte inside the zlib stream)
//   Termination 0x00               (uncompressed, the last byte)

#include "rvx/y3dtk/BStream.h"

class BStreamFileToolkit;
class Y3DStreamWriter;

// The text of the comment that follows the header.
constexpr const char* kY3DVersionComment = "Y3D V01.00";

OpcodeStatus Y3DWriteStreamHead(Y3DStreamWriter& writer, BStreamFileToolkit& toolkit, bool compressed);
OpcodeStatus Y3DWriteStreamEnd(Y3DStreamWriter& writer, BStreamFileToolkit& toolkit, bool compressed);
