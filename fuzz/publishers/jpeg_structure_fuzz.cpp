// Walks any bytes as a JPEG texture, once whole and once in pieces whose
// sizes the input's first byte chooses: both walks must agree, and a stream
// told broken must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "addin/Publishers/JpegStructure.h"

namespace {

JpegStructureWalk::Verdict walk(const uint8_t* data, size_t size, size_t piece, std::string& why) {
    JpegStructureWalk walker;
    for (size_t at = 0; at < size;) {
        const size_t n = piece < size - at ? piece : size - at;
        if (!walker.Feed(data + at, n)) break;
        at += n;
    }
    return walker.Finish(why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = static_cast<size_t>(data[0] % 13) + 1;
    std::string wholeWhy, piecesWhy;
    const JpegStructureWalk::Verdict whole = walk(data + 1, size - 1, size, wholeWhy);
    const JpegStructureWalk::Verdict pieces = walk(data + 1, size - 1, piece, piecesWhy);
    if (whole != pieces || wholeWhy != piecesWhy) std::abort();
    if (whole == JpegStructureWalk::kBroken && wholeWhy.empty()) std::abort();
    return 0;
}
