// Walks a Y3D stream taken from the fuzz input, lent in pieces whose sizes
// the input chooses, and writes every record read again.
//
// Input: mode byte (bit 0: the rest is a body that follows a valid header),
// n = next byte % 8, n piece sizes (0: all the rest), then the stream.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool body_only = data[0] & 1;
    const size_t n = data[1] % 8;
    if (size < 2 + n)
        return 0;
    const std::vector<size_t> pieces(data + 2, data + 2 + n);
    std::vector<uint8_t> stream;
    if (body_only) {
        static const char kHeader[] = ";; HSF V10.00 \nI\x06\x1A\x00\x00";
        stream.assign(kHeader, kHeader + sizeof kHeader - 1);
    }
    stream.insert(stream.end(), data + 2 + n, data + size);

    BStreamFileToolkit reader, toolkit;
    RVXCore::RVXBufferOutputStream output(4096, 0);
    Y3DStreamWriter writer(&output, &toolkit);
    writer.open();
    y3dtest::WalkBytes(reader, stream, pieces, [&](BBaseOpcodeHandler& record, OpcodeStatus) {
        record.Rewind();
        writer.onHandlerSubmitted(&record, 0);
    });
    writer.close();
    return 0;
}
