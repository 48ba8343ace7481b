#pragma once

#include <cstdint>

namespace Imra {

// Ids of the codec texts the code asks for by name, beside those the codec
// table and the property-name tables hold. Every id here must have a text
// in the shipped string file (a test checks it); add new ones to the list.
#define IMRA_CODEC_STRING_IDS(X)                \
    X(kResourceCorrelationName, 15117)          \
    X(kResourceCorrelationDescription, 15118)   \
    X(kTabCorrelationName, 15119)               \
    X(kTabCorrelationDescription, 15120)        \
    X(kWorldCorrelationName, 15121)             \
    X(kWorldCorrelationDescription, 15122)

namespace CodecStrings {
#define IMRA_CODEC_STRING_ID(name, id) constexpr int32_t name = id;
IMRA_CODEC_STRING_IDS(IMRA_CODEC_STRING_ID)
#undef IMRA_CODEC_STRING_ID

#define IMRA_CODEC_STRING_ENTRY(name, id) id,
constexpr int32_t kAll[] = {IMRA_CODEC_STRING_IDS(IMRA_CODEC_STRING_ENTRY)};
#undef IMRA_CODEC_STRING_ENTRY
}  // namespace CodecStrings

}  // namespace Imra
