// Processor identification, the model-name table and the processor flags.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imra/ProcessorInfo.h"
#include "imra/SystemServices.h"

using namespace Imra;

namespace {

// A processor described by its identification leaves.
struct FakeProcessor {
    // Returned from leaf 0 in the order regs[1], regs[3], regs[2], four bytes each.
    const char* vendor;
    uint32_t signature;
    uint32_t features;         // leaf 1 edx
    uint32_t extendedLeaves;   // leaf 0x80000000 eax
    uint32_t extendedFeatures; // leaf 0x80000001 edx
};

// Set before each call; fakeCpuid reads it.
FakeProcessor g_fake;

// Zeroes all four registers first, so any leaf or register not set below reads as 0. Leaf 0
// reports 1 as the highest standard leaf.
bool fakeCpuid(uint32_t leaf, uint32_t regs[4]) {
    std::memset(regs, 0, 4 * sizeof regs[0]);
    if (leaf == 0) {
        regs[0] = 1;
        std::memcpy(&regs[1], g_fake.vendor, 4);
        std::memcpy(&regs[3], g_fake.vendor + 4, 4);
        std::memcpy(&regs[2], g_fake.vendor + 8, 4);
    } else if (leaf == 1) {
        regs[0] = g_fake.signature;
        regs[3] = g_fake.features;
    } else if (leaf == 0x80000000u) {
        regs[0] = g_fake.extendedLeaves;
    } else if (leaf == 0x80000001u) {
        regs[3] = g_fake.extendedFeatures;
    }
    // Always succeeds, unlike noCpuid.
    return true;
}

// Stands for a processor with no identification instruction.
bool noCpuid(uint32_t, uint32_t*) { return false; }

// Puts the real services and the untested flags back after each test.
class ProcessorTest : public ::testing::Test {
protected:
    void TearDown() override {
        systemServices() = defaultSystemServices();
        // 2 leaves each flag for setupProcessorFlags to test again.
        noMMX = noSSE = noSSE2 = 2;
    }
};

uint32_t signatureOf(uint32_t family, uint32_t model, uint32_t stepping, uint32_t extendedFamily = 0) {
    // For example, signatureOf(15, 2, 7, 1) sets bit 20, and the family comes back as 15 + 1 = 31.
    return extendedFamily << 20 | family << 8 | model << 4 | stepping;
}

constexpr uint32_t kMMX = 1u << 23, kSSE = 1u << 25, kSSE2 = 1u << 26;

TEST_F(ProcessorTest, FakeProcessorsThroughTheSeam) {
    struct Case {
        FakeProcessor processor;
        int32_t family, model, stepping;
        uint32_t detected, usable;
        const char* name;
    };
    // In detected, MMX, SSE and SSE2 give 1, 2 and 4, and bit 31 of the extended leaf gives 8.
    // Usable drops the 8, so an Athlon detects 11 but can use 3.
    const Case cases[] = {
        {{"GenuineIntel", signatureOf(15, 2, 7, 1), kMMX | kSSE | kSSE2, 0, 0}, 31, 2, 7, 7, 7, "Unknown"},
        {{"GenuineIntel", signatureOf(15, 0, 1), kMMX | kSSE | kSSE2, 0, 0}, 15, 0, 1, 7, 7, "INTEL Pentium-4"},
        {{"GenuineIntel", signatureOf(6, 9, 5), kMMX | kSSE, 0, 0}, 6, 9, 5, 3, 3, "Unknown"},
        {{"GenuineIntel", signatureOf(6, 8, 0), kMMX | kSSE, 0, 0}, 6, 8, 0, 3, 3, "INTEL Pentium-III"},
        {{"GenuineIntel", signatureOf(6, 5, 0), kMMX, 0, 0}, 6, 5, 0, 1, 1, "INTEL Pentium-II"},
        {{"GenuineIntel", signatureOf(5, 2, 0), 0, 0, 0}, 5, 2, 0, 0, 0, "INTEL Pentium"},
        {{"GenuineIntel", signatureOf(4, 1, 0), 0, 0, 0}, 4, 1, 0, 0, 0, "INTEL 486DX"},
        {{"GenuineIntel", signatureOf(4, 6, 0), 0, 0, 0}, 4, 6, 0, 0, 0, "Unknown"},
        // 3DNow! is detected from the extended leaf but never usable.
        {{"AuthenticAMD", signatureOf(6, 4, 2), kMMX | kSSE, 0x80000008u, 1u << 31}, 6, 4, 2, 11, 3, "AMD ATHLON"},
        {{"AuthenticAMD", signatureOf(5, 8, 0), kMMX, 0x80000001u, 1u << 31}, 5, 8, 0, 9, 1, "AMD K6-2"},
        // Without extended leaves the extended flags are not read.
        {{"AuthenticAMD", signatureOf(5, 12, 0), kMMX, 0x80000000u, 1u << 31}, 5, 12, 0, 1, 1, "AMD K6-3"},
        {{"AuthenticAMD", signatureOf(5, 4, 0), 0, 0, 0}, 5, 4, 0, 0, 0, "Unknown"},
        {{"AuthenticAMD", signatureOf(4, 9, 0), 0, 0, 0}, 4, 9, 0, 0, 0, "AMD Am486"},
        {{"CyrixInstead", signatureOf(6, 2, 0), kMMX, 0, 0}, 6, 2, 0, 1, 1, "Cyrix"},
        {{"CentaurHauls", signatureOf(6, 7, 0), kMMX | kSSE, 0, 0}, 6, 7, 0, 3, 3, "Centaur"},
    };
    systemServices().cpuid = fakeCpuid;
    for (const Case& c : cases) {
        g_fake = c.processor;
        ProcessorInfo info;
        // The 0x55 fill shows that each checked field is written.
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(getProcessorInfo(&info), c.detected) << c.name;
        // A null info gives the same result.
        EXPECT_EQ(getProcessorInfo(nullptr), c.detected);
        EXPECT_STREQ(info.vendor, c.processor.vendor);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.stepping, c.stepping);
        EXPECT_EQ(info.detectedFeatures, c.detected);
        EXPECT_EQ(info.usableFeatures, c.usable);
        EXPECT_STREQ(info.modelName, c.name);
        EXPECT_EQ(info.marker, 15);
    }
}

TEST_F(ProcessorTest, FlagsFollowTheUsableFeatures) {
    systemServices().cpuid = fakeCpuid;
    g_fake = {"GenuineIntel", signatureOf(6, 7, 0), kMMX | kSSE, 0, 0};
    // A flag is 0 for a usable feature and 1 otherwise; this processor has no SSE2.
    setupProcessorFlags();
    EXPECT_EQ(noMMX, 0);
    EXPECT_EQ(noSSE, 0);
    EXPECT_EQ(noSSE2, 1);

    // A flag already decided is not tested again.
    g_fake.features = kMMX | kSSE | kSSE2;
    noSSE2 = 2;
    noMMX = 1;
    // noMMX was 1 and stays 1. noSSE2 was reset to 2, so it is tested again and becomes 0.
    setupProcessorFlags();
    EXPECT_EQ(noMMX, 1);
    EXPECT_EQ(noSSE2, 0);

    // No identification instruction: no features, every flag 1.
    systemServices().cpuid = noCpuid;
    noMMX = noSSE = noSSE2 = 2;
    ProcessorInfo info;
    EXPECT_EQ(getProcessorInfo(&info), 0u);
    EXPECT_STREQ(info.modelName, "Unknown");
    setupProcessorFlags();
    EXPECT_EQ(noMMX, 1);
    EXPECT_EQ(noSSE, 1);
    EXPECT_EQ(noSSE2, 1);
}

// The first processor's vendor and flags as the kernel reports them.
bool readCpuinfo(std::string& vendor, std::set<std::string>& flags) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        // colon + 2 skips the colon and one space. A line that ends at the colon gives an empty
        // value.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        if (key == "vendor_id" && vendor.empty())
            vendor = value;
        if (key == "flags" && flags.empty()) {
            std::istringstream words(value);
            std::string word;
            while (words >> word)
                flags.insert(word);
        }
    }
    return !vendor.empty() && !flags.empty();
}

TEST_F(ProcessorTest, AgreesWithProcCpuinfo) {
    std::string vendor;
    std::set<std::string> flags;
#if defined(__x86_64__)
    // On x86-64, the detected features must match the kernel's flags. Elsewhere, getProcessorInfo
    // must report none.
    ASSERT_TRUE(readCpuinfo(vendor, flags)) << "/proc/cpuinfo has no vendor_id or flags";
    ProcessorInfo info;
    const uint32_t detected = getProcessorInfo(&info);
    EXPECT_EQ(std::string(info.vendor), vendor);
    EXPECT_EQ((detected & kFeatureMMX) != 0, flags.count("mmx") == 1);
    EXPECT_EQ((detected & kFeatureSSE) != 0, flags.count("sse") == 1);
    EXPECT_EQ((detected & kFeatureSSE2) != 0, flags.count("sse2") == 1);
    // The usable features are the detected ones limited to the three vector sets.
    EXPECT_EQ(info.usableFeatures, detected & (kFeatureMMX | kFeatureSSE | kFeatureSSE2));
    setupProcessorFlags();
    EXPECT_EQ(noSSE2, flags.count("sse2") == 1 ? 0 : 1);
#else
    EXPECT_EQ(getProcessorInfo(nullptr), 0u);
#endif
}

}  // namespace
