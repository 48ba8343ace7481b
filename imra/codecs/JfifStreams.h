#pragma once

// The C boundary between the JPEG codec and libjpeg: the error manager that
// turns library errors into a jump back to the codec, and the source and
// destination managers over a data stream.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace Imra {

class DataStreamInterface;

// libjpeg's error manager with the return point of the call in progress.
struct JfifErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    // The data ended before the image (libjpeg went on with gray).
    bool dataEnded = false;
    // What damage to the coded pixels libjpeg met first and passed over,
    // the picture then being wrong; null while none was met.
    const char* damage = nullptr;
    // libjpeg's own handling of messages.
    void (*standardEmit)(j_common_ptr, int) = nullptr;
};

// Sets up ERRORS on the standard manager, with jfifErrorExit as its exit
// and warnings sent to the codecs' diagnostic sink; a premature end of the
// data sets dataEnded, damaged coded pixels set damage. Bytes found before
// a marker where none belong are not counted as damage: files carry such
// padding between their segments.
jpeg_error_mgr* jfifStdError(JfifErrorManager& errors);

// libjpeg's exit: jumps back to the call that ran the library. It never
// returns into the library and prints nothing.
void jfifErrorExit(j_common_ptr info);

// Runs STEP (ARG) with INFO's error manager armed; false when libjpeg
// failed inside it. STEP must hold no object with a destructor.
bool jfifGuarded(j_common_ptr info, void (*step)(void*), void* arg);
// The same, raising FormatCodecException "Corrupt image file" (code 8) on a
// failure; an image wider or taller than JPEG allows raises the same code
// with words of its own ("image of 65501 x 2 pixels exceeds JPEG's 65500
// pixels a side").
void jfifRun(j_common_ptr info, void (*step)(void*), void* arg);

// Reads INFO's data from STREAM in 4096-byte blocks. An empty stream is an
// error; a stream that ends early is finished as if an end-of-image marker
// followed. A manager already installed by this call is reused.
void jpeg_stream_src(j_decompress_ptr info, DataStreamInterface* stream);
// Writes INFO's data to STREAM in 4096-byte blocks, and closes the stream
// after the last block. A refused write is a library error.
void jpeg_stream_dest(j_compress_ptr info, DataStreamInterface* stream);

}  // namespace Imra
