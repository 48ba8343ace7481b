/*
 * Tests the UUID generator and the MIME lookup. Text and compact forms are checked against
 * Python's uuid and base64 modules. Test random and counter sources are swapped in through
 * RVXSetRandomSource and RVXSetCounterSource to pin exact identifiers, to show when the generator
 * draws again, and to show that it stays on the portable generator after the random source fails.
 * SourceGuard resets both sources when a test ends, so later tests see the defaults again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rvxcore/RVXMIME.h"
#include "rvxcore/RVXUUID.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;

namespace {

// Casts each UTF-16 unit to char, keeping only its low byte; this is enough for UUID text, which
// is plain ASCII.
std::string narrow(const RVXString& s) {
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i) out += static_cast<char>(s.chars()[i]);
    return out;
}

// Parses the first eight hex digits, the first dash-separated field; "FFFFFFED-1234-..." gives
// 0xFFFFFFED.
uint32_t firstField(const std::string& text) { return static_cast<uint32_t>(std::stoul(text.substr(0, 8), nullptr, 16)); }

// The compact alphabet is base64 with '_' in place of '/'; the script at 58 swaps it back before
// decoding.
bool isCompactAlphabet(const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_") == std::string::npos;
}

// Restores the system's sources when a test ends.
struct SourceGuard {
    // As a destructor, the reset also runs when a fatal ASSERT leaves the test early.
    ~SourceGuard() {
        RVXSetRandomSource(nullptr);
        RVXSetCounterSource(nullptr);
    }
};

// Counts calls to either test random source, so a test can tell when the generator asks for fresh
// bytes.
int gDraws = 0;
unsigned char gFixed[16];
// Copies from the 16-byte gFixed, so count must not exceed 16.
bool fixedSource(void* bytes, size_t count) {
    ++gDraws;
    std::memcpy(bytes, gFixed, count);
    return true;
}
// Always fails; the generator must then fall back to the portable path (test at 105).
bool failingSource(void*, size_t) {
    ++gDraws;
    return false;
}
uint64_t gCounter = 0;
uint64_t fixedCounter() { return gCounter; }

TEST(RVXUUID, TextAndCompactFormsAgreeWithPython) {
    RVXUUID source;
    std::string text = narrow(source.uuid(false));
    std::string compact = narrow(source.uuid(true));
    ASSERT_EQ(text.size(), 36u);
    for (size_t dash : {8, 13, 18, 23}) EXPECT_EQ(text[dash], '-');
    ASSERT_EQ(compact.size(), 22u);
    EXPECT_TRUE(isCompactAlphabet(compact));

    // Adding two '=' pads the 22-character compact form to 24, a multiple of 4. The decoded bytes
    // must equal the UUID's little-endian byte layout, with version 4 and the RFC 4122 variant.
    std::string script =
        "import uuid, base64, sys\n"
        "t, c = sys.argv[1], sys.argv[2]\n"
        "u = uuid.UUID(t)\n"
        "raw = base64.b64decode(c.replace('_', '/') + '==')\n"
        "print(u.bytes_le == raw, u.version, u.variant == uuid.RFC_4122)\n";
    vextest::CommandResult r = vextest::run({vextest::kPython, "-c", script, text, compact});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "True 4 True\n") << text << " " << compact;
}

// next() moves the first field up by one and leaves the rest alone, and uuid() then returns the
// latest value. A separate RVXUUID draws its own value.
TEST(RVXUUID, NextAddsOneToTheFirstField) {
    RVXUUID source;
    std::string first = narrow(source.uuid(false));
    std::string second = narrow(source.next(false));
    std::string third = narrow(source.next(false));
    EXPECT_EQ(narrow(source.uuid(false)), third);
    EXPECT_EQ(firstField(second), firstField(first) + 1);  // may wrap only past 0xFFFFFFEE, which asks anew
    EXPECT_EQ(firstField(third), firstField(first) + 2);
    EXPECT_EQ(second.substr(8), first.substr(8));
    EXPECT_EQ(third.substr(8), first.substr(8));
    RVXUUID other;
    EXPECT_NE(narrow(other.uuid(false)), first);
}

TEST(RVXUUID, FixedSourceGivesFixedIdentifiersAndAsksAnewAtTheLimit) {
    SourceGuard guard;
    const unsigned char bytes[16] = {0xED, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0xF6, 0x3F, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(gFixed, bytes, 16);
    RVXSetRandomSource(fixedSource);
    gDraws = 0;
    RVXUUID source;
    // Bytes ED FF FF FF read little-endian give FFFFFFED. 0xF6 shows as 4 in 4678 because the
    // version nibble is forced to 4. 0x3F shows as BF because the top two bits are forced to 10.
    EXPECT_EQ(narrow(source.uuid(false)), "FFFFFFED-1234-4678-BF01-020304050607");
    EXPECT_EQ(narrow(source.next(false)), "FFFFFFEE-1234-4678-BF01-020304050607");
    // One draw so far: next() only increments until the limit is reached.
    EXPECT_EQ(gDraws, 1);
    // The first field has reached 0xFFFFFFEE: a new UUID is drawn.
    gFixed[0] = 0x01;
    // The redrawn value takes the new first bytes 01 00 00 00, so the first field reads 00000001.
    gFixed[1] = gFixed[2] = gFixed[3] = 0;
    EXPECT_EQ(narrow(source.next(false)), "00000001-1234-4678-BF01-020304050607");
    EXPECT_EQ(gDraws, 2);
    EXPECT_EQ(narrow(source.next(true)), "AgAAADQSeEa_AQIDBAUGBw");

    RVXUUID copy(source);  // a copy draws its own UUID
    EXPECT_EQ(narrow(copy.uuid(false)), "00000001-1234-4678-BF01-020304050607");
    // The third draw is the copy's own.
    EXPECT_EQ(gDraws, 3);
}

TEST(RVXUUID, FallsBackForGoodToThePortableGenerator) {
    SourceGuard guard;
    RVXSetRandomSource(failingSource);
    gCounter = 0x1234FE56'89ABCDEFull;  // hi: b0 = 0x34, b1 = 0x10 | 0x2, b2 = 0x56, b3 = 0xFE
    RVXSetCounterSource(fixedCounter);
    gDraws = 0;
    RVXUUID source;
    std::string text = narrow(source.uuid(false));
    // The failing source was asked once; afterwards the counter source supplies the value.
    EXPECT_EQ(gDraws, 1);
    ASSERT_EQ(text.size(), 36u);
    // The low half 0x89ABCDEF of the counter appears as EFCD-AB89.
    EXPECT_EQ(text.substr(0, 19), "341256FE-EFCD-AB89-");
    EXPECT_EQ(text[2], '1');                                 // b1 high nibble
    EXPECT_EQ(std::stoul(text.substr(19, 4), nullptr, 16) & 0x00C0, 0x0080u);  // b9 top bits 10

    RVXSetRandomSource(nullptr);  // the switch lasts
    EXPECT_EQ(narrow(source.next(false)).substr(0, 8), "341256FF");
    EXPECT_EQ(narrow(source.next(false)).substr(0, 8), "341257FF");
    // Still one draw: after the fallback, next() neither redraws nor asks the restored source.
    EXPECT_EQ(gDraws, 1);
    std::string compact = narrow(source.uuid(true));
    EXPECT_EQ(compact.size(), 22u);
    EXPECT_TRUE(isCompactAlphabet(compact));
}

// The lookup is exact. A type in another case, one with a trailing space, an empty type and a null
// type all give nullptr.
TEST(RVXMIME, KnownAndUnknownTypes) {
    const struct {
        const char16_t* type;
        const char16_t* extension;
    } cases[] = {
        {u"model/vnd.rvx", u"rvx"},  {u"application/x-rvx", u"rvx"},   {u"drawing/x-rvx", u"rvx"},
        {u"application/x-y2d", u"y2d"}, {u"application/x-y3d", u"y3d"}, {u"application/x-vgl", u"vgl"},
        {u"application/x-kdr-state", u"tqo"}, {u"image/png", u"png"},   {u"image/jpeg", u"jpg"},
        {u"text/plain", u"txt"},     {u"text/xml", u"xml"},            {u"application/x-font", u"ef_"},
        {u"IMAGE/PNG", nullptr},     {u"image/png ", nullptr},         {u"", nullptr},
        {nullptr, nullptr},
    };
    // Two rounds check that a repeated lookup gives the same answer as the first.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const char16_t* found = RVXMIME::GetExtension(c.type);
            if (!c.extension)
                EXPECT_EQ(found, nullptr);
            else
                EXPECT_EQ(std::u16string(found ? found : u"<null>"), c.extension);
        }
    }
}

}  // namespace
