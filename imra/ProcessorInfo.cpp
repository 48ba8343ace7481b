/*
 * Reads the processor identification through the system services, collects the MMX, SSE, SSE2 and
 * 3DNow! bits it reports, and confirms the first three by running one instruction of each. The
 * same pass fills an optional ProcessorInfo with family, model, stepping, vendor text and a name
 * from a fixed model table. setupProcessorFlags is the entry for the rest of the library: it turns
 * the detected and usable bits into the three shared permission flags, reading the identification
 * again for each flag that is still untested.
 */
#include "imra/ProcessorInfo.h"

#include <cstring>

#include "imra/SystemServices.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>
#endif

namespace Imra {

// Each starts at 2, untested, so setupProcessorFlags fills it in; a flag set to 0 or 1 before that
// call keeps its value.
int noMMX = 2;
int noSSE = 2;
int noSSE2 = 2;

namespace {

constexpr int32_t kAny = -1;

struct ModelName {
    const char* vendor;
    int32_t family;  // kAny matches every family
    int32_t firstModel;
    int32_t lastModel;  // kAny with firstModel kAny: every model
    const char* name;
};

// processorModelName returns the first entry that matches, so a wider row placed above a narrower
// one of the same vendor and family would hide it.
constexpr ModelName kModelNames[] = {
    {"GenuineIntel", 4, 0, 1, "INTEL 486DX"},
    {"GenuineIntel", 4, 2, 2, "INTEL 486SX"},
    {"GenuineIntel", 4, 3, 3, "INTEL 486DX2"},
    {"GenuineIntel", 4, 4, 4, "INTEL 486SL"},
    {"GenuineIntel", 4, 5, 5, "INTEL 486SX2"},
    {"GenuineIntel", 4, 7, 7, "INTEL 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "INTEL 486DX4"},
    {"GenuineIntel", 5, 1, 3, "INTEL Pentium"},
    {"GenuineIntel", 5, 4, 4, "INTEL Pentium-MMX"},
    {"GenuineIntel", 6, 1, 1, "INTEL Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 5, 5, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "INTEL Celeron"},
    {"GenuineIntel", 6, 7, 8, "INTEL Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "INTEL Pentium-III"},
    {"GenuineIntel", 15, 0, 0, "INTEL Pentium-4"},
    {"AuthenticAMD", 4, kAny, kAny, "AMD Am486"},
    {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},
    {"AuthenticAMD", 6, kAny, kAny, "AMD ATHLON"},
    {"CyrixInstead", kAny, kAny, kAny, "Cyrix"},
    {"CentaurHauls", kAny, kAny, kAny, "Centaur"},
};

// The vendor text must match exactly; a kAny family matches any family, and a kAny first model
// matches any model. Otherwise the model range is inclusive: AMD family 5, model 7 falls in 6 .. 7
// and gives "AMD K6".
bool matches(const ModelName& entry, const char* vendor, int32_t family, int32_t model) {
    if (std::strcmp(entry.vendor, vendor) != 0)
        return false;
    if (entry.family != kAny && entry.family != family)
        return false;
    return entry.firstModel == kAny || (model >= entry.firstModel && model <= entry.lastModel);
}

// Runs one instruction of each detected extension; on x86-64 MMX, SSE and
// SSE2 are part of the architecture and always run. 3DNow! is never
// confirmed.
uint32_t confirmUsable(uint32_t detected) {
#if defined(__x86_64__)
    uint32_t usable = 0;
    if (detected & kFeatureMMX) {
        // Results go to volatile variables so the instructions are actually run; _mm_empty clears
        // the MMX state so later x87 floating-point code works.
        volatile int probe = _mm_cvtsi64_si32(_mm_add_pi8(_mm_cvtsi32_si64(1), _mm_cvtsi32_si64(2)));
        _mm_empty();
        (void)probe;
        usable |= kFeatureMMX;
    }
    if (detected & kFeatureSSE) {
        volatile float probe = _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(1.0f), _mm_set_ss(2.0f)));
        (void)probe;
        usable |= kFeatureSSE;
    }
    if (detected & kFeatureSSE2) {
        volatile int probe = _mm_cvtsi128_si32(_mm_add_epi32(_mm_set1_epi32(1), _mm_set1_epi32(2)));
        (void)probe;
        usable |= kFeatureSSE2;
    }
    return usable;
#else
    (void)detected;
    return 0;
#endif
}

// Flag value for one extension: 1 without any feature, else 0 exactly when
// the extension is usable.
int flagFor(uint32_t detected, uint32_t usable, uint32_t feature) {
    // No detected features at all (no identification, or nothing reported) forbids every
    // extension.
    if (detected == 0)
        return 1;
    return (usable & feature) != 0 ? 0 : 1;
}

}  // namespace

const char* processorModelName(const char* vendor, int32_t family, int32_t model) {
    for (const ModelName& entry : kModelNames) {
        if (matches(entry, vendor, family, model))
            return entry.name;
    }
    return "Unknown";
}

uint32_t getProcessorInfo(ProcessorInfo* info) {
    uint32_t regs[4] = {0, 0, 0, 0};
    const SystemServices& system = systemServices();
    char vendor[13] = {0};
    uint32_t signature = 0;
    uint32_t detected = 0;
    // When cpuid fails the vendor stays empty, the signature 0 and no feature is detected.
    if (system.cpuid(0, regs)) {
        const uint32_t maxLeaf = regs[0];
        // The vendor text is ebx, edx, ecx in that order.
        std::memcpy(vendor, &regs[1], 4);
        std::memcpy(vendor + 4, &regs[3], 4);
        std::memcpy(vendor + 8, &regs[2], 4);
        // Leaf 1 is read only when leaf 0 reports it; bits 23, 25 and 26 of its edx are MMX, SSE
        // and SSE2.
        if (maxLeaf >= 1 && system.cpuid(1, regs)) {
            signature = regs[0];
            const uint32_t features = regs[3];
            if (features & (1u << 23))
                detected |= kFeatureMMX;
            if (features & (1u << 25))
                detected |= kFeatureSSE;
            if (features & (1u << 26))
                detected |= kFeatureSSE2;
        }
        // The extended range is checked before leaf 0x80000001 is read; bit 31 of its edx is
        // 3DNow!.
        if (system.cpuid(0x80000000u, regs) && regs[0] >= 0x80000001u && system.cpuid(0x80000001u, regs)) {
            if (regs[3] & (1u << 31))
                detected |= kFeature3DNow;
        }
    }
    // Without INFO only the detected bits are answered; nothing is confirmed.
    if (info == nullptr)
        return detected;

    std::memset(info, 0, sizeof *info);
    info->detectedFeatures = detected;
    info->usableFeatures = confirmUsable(detected);
    // The family is bits 8 .. 11; at 15 the code adds 16 times bits 20 .. 27, so signature
    // 0x00100F00 gives 16 * 1 + 15 = 31.
    int32_t family = static_cast<int32_t>((signature >> 8) & 0xF);
    if (family == 15)
        family = static_cast<int32_t>(16 * ((signature >> 20) & 0xFF) + 15);
    info->family = family;
    // The model is only bits 4 .. 7 of the signature.
    info->model = static_cast<int32_t>((signature >> 4) & 0xF);
    info->stepping = static_cast<int32_t>(signature & 0xF);
    std::memcpy(info->vendor, vendor, sizeof info->vendor);
    // Together with the memset above, copying at most size - 1 bytes leaves the name
    // zero-terminated even when it is truncated.
    std::strncpy(info->modelName, processorModelName(vendor, info->family, info->model), sizeof info->modelName - 1);
    info->marker = 15;
    return detected;
}

void setupProcessorFlags() {
    int* const flags[] = {&noMMX, &noSSE, &noSSE2};
    constexpr uint32_t kFeatures[] = {kFeatureMMX, kFeatureSSE, kFeatureSSE2};
    // Each untested flag calls getProcessorInfo on its own, so all three flags that start at 2
    // cost three identification passes.
    for (size_t i = 0; i < 3; ++i) {
        if (*flags[i] != 2)
            continue;
        ProcessorInfo info;
        const uint32_t detected = getProcessorInfo(&info);
        *flags[i] = flagFor(detected, info.usableFeatures, kFeatures[i]);
    }
}

}  // namespace Imra

