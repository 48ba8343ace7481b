#pragma once

#include <cstdint>

namespace Imra {

// Feature bits of the processor identification.
constexpr uint32_t kFeatureMMX = 1;
constexpr uint32_t kFeatureSSE = 2;
constexpr uint32_t kFeatureSSE2 = 4;
constexpr uint32_t kFeature3DNow = 8;

struct ProcessorInfo {
    char vendor[13];         // the 12 characters of the identification
    char modelName[32];      // from the model name table, or "Unknown"
    int32_t family;
    int32_t model;
    int32_t stepping;
    uint32_t detectedFeatures;
    uint32_t usableFeatures;  // detected and confirmed to run
    int32_t marker;           // always 15
};

// Reads the processor identification, fills INFO when given, and answers
// the detected feature bits. Processors without the identification
// instruction report no features.
uint32_t getProcessorInfo(ProcessorInfo* info);

// The model name for a vendor text, family and model; "Unknown" when the
// table has none.
const char* processorModelName(const char* vendor, int32_t family, int32_t model);

// Library-wide permission for the processor-specific pixel paths: 2 not
// yet tested, 0 the extension may be used, 1 it may not. Only 0 allows it.
extern int noMMX;
extern int noSSE;
extern int noSSE2;

// Tests every flag still at 2 against the processor identification: with
// no features at all it becomes 1, otherwise 0 exactly when the extension
// is usable.
void setupProcessorFlags();

}  // namespace Imra
