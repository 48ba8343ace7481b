// Images, textures, the section defaults and embedded fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "rvx/publisher/EmbeddedFont.h"
#include "rvx/publisher/Publishable.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/rvx/publisher/PublisherTestSupport.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;

// A stream over TEXT that reports its own deletion through DELETED.
class WatchedStream : public RVXCore::RVXInputStream {
public:
    // Clears the caller's flag on construction, so it reads true only once this particular
    // stream's destructor has run.
    WatchedStream(const std::string& text, bool& deleted) : _text(text), _deleted(deleted) { _deleted = false; }
    ~WatchedStream() override { _deleted = true; }
    // Counts the bytes left after the cursor. It cannot underflow, because seek clamps _at to the
    // text size and read advances it by at most this amount.
    size_t available() override { return _text.size() - _at; }
    size_t read(void* buffer, size_t bytes) override
    {
        const size_t n = std::min(bytes, available());
        std::memcpy(buffer, _text.data() + _at, n);
        _at += n;
        return n;
    }
    // Ignores the origin argument and treats OFFSET as absolute, clamped to the text size. For
    // example, seeking to 10 over "abc" leaves the cursor at 3 and returns 3.
    long seek(int, long offset) override { return long(_at = std::min(size_t(offset), _text.size())); }

private:
    std::string _text;
    size_t _at = 0;
    // A reference to the caller's flag, so that flag must outlive the stream.
    bool& _deleted;
};

// Reads up to BYTES from STREAM and returns only what the read delivered.
std::string ReadSome(RVXCore::RVXInputStream& stream, size_t bytes)
{
    std::string text(bytes, '\0');
    // Shrinks the buffer to the count the read returned, so a short read yields just the remaining
    // text. For example, asking for 10 when only "gh" is left gives "gh".
    text.resize(stream.read(&text[0], bytes));
    return text;
}

TEST(Image, AttachingDeletesOnlyAnOwnedPredecessor)
{
    bool firstDeleted = false, secondDeleted = false, thirdDeleted = false;
    WatchedStream* first = new WatchedStream("first", firstDeleted);
    WatchedStream* second = new WatchedStream("second", secondDeleted);
    // Lives on the stack, so it is only ever attached unowned; the image must not delete it.
    WatchedStream third("third", thirdDeleted);
    {
        RVXImage image(u"image/jpeg", 2, 24, 64, 32, nullptr);
        image.attachInputStream(first, true);
        image.attachInputStream(second, true);
        EXPECT_TRUE(firstDeleted);
        // The stream already bound: only the own flag changes.
        image.attachInputStream(second, true);
        EXPECT_FALSE(secondDeleted);
        // Re-attaching the bound stream unowned clears the own flag. That is why replacing it with
        // third and destroying the image leave second alive, and the test deletes it itself.
        image.attachInputStream(second, false);
        EXPECT_FALSE(secondDeleted);
        image.attachInputStream(&third, false);
        EXPECT_FALSE(secondDeleted);
    }
    EXPECT_FALSE(thirdDeleted);
    delete second;
    EXPECT_TRUE(secondDeleted);
}

TEST(Image, StreamsHandedOutShareTheBoundStream)
{
    bool deleted = false;
    RVXImage image(u"image/bmp", 2, 24, 10, 10, nullptr);
    image.attachInputStream(new WatchedStream("abcdefgh", deleted), true);
    // Each call returns a new stream that the caller deletes. Both read through one shared cursor:
    // taking "abc" through one leaves 5 of the 8 bytes for the other.
    std::unique_ptr<RVXCore::RVXInputStream> one(image.getInputStream());
    std::unique_ptr<RVXCore::RVXInputStream> two(image.getInputStream());
    ASSERT_NE(one.get(), two.get());
    EXPECT_EQ(one->available(), 8u);
    EXPECT_EQ(ReadSome(*one, 3), "abc");
    EXPECT_EQ(two->available(), 5u);
    EXPECT_EQ(ReadSome(*two, 3), "def");
    one.reset();
    two.reset();
    EXPECT_FALSE(deleted) << "the bound stream stays with the image";
    // Six of the eight bytes were used through earlier wrappers, so a fresh one still starts at
    // the shared cursor and returns only "gh" though asked for 10.
    EXPECT_EQ(ReadSome(*std::unique_ptr<RVXCore::RVXInputStream>(image.getInputStream()), 10), "gh");
}

TEST(Image, KindsAndValues)
{
    const double clip[4] = {1, 2, 3, 4};
    RVXTexture texture(u"brass", u"image/jpeg", 24, 128.5, 64, clip);
    EXPECT_EQ(texture.kind(), RVXImage::kTexture);
    EXPECT_EQ(RVXCore::RVXUTF8Text(texture.textureName()), "brass");
    EXPECT_EQ(RVXCore::RVXUTF8Text(texture.mimeType()), "image/jpeg");
    EXPECT_EQ(texture.colorDepth(), 24);
    EXPECT_EQ(texture.width(), 128.5);
    // Compares pointers, not values, so the caller's clip array must outlive the texture.
    EXPECT_EQ(texture.clip(), clip) << "the image keeps the pointer";
    RVXImage preview(u"image/png", 3, 8, 1, 1, nullptr);
    EXPECT_EQ(preview.kind(), 3);
}

// Font data from memory, counting the calls.
class MemoryFont : public RVXEmbeddedFontImpl {
public:
    explicit MemoryFont(int& destroyed) : _destroyed(destroyed) {}
    ~MemoryFont() override { ++_destroyed; }
    void embed() override { ++embedded; }
    // Returns a new four-byte stream on every call; the caller owns it, and Drain below deletes
    // it.
    RVXCore::RVXInputStream* getInputStream() override { return new RVXCore::RVXBufferInputStream("font", 4); }
    RVXString getFaceName() override { return RVXString(u"Face"); }
    RVXString getLogfontName() override { return RVXString(u"Logfont"); }
    int32_t getRequest() override { return 1; }
    int32_t getPrivilege() override { return 2; }
    int32_t getCharacterCode() override { return 3; }
    int embedded = 0;

private:
    int& _destroyed;
};

TEST(EmbeddedFont, ForwardsToItsImplementationAndDeletesIt)
{
    int destroyed = 0;
    {
        MemoryFont* implementation = new MemoryFont(destroyed);
        // The font takes ownership of the implementation: leaving this scope destroys it exactly
        // once, as the final check shows.
        RVXEmbeddedFont font(implementation);
        font.embed();
        EXPECT_EQ(implementation->embedded, 1);
        EXPECT_EQ(RVXCore::RVXUTF8Text(font.getFaceName()), "Face");
        EXPECT_EQ(RVXCore::RVXUTF8Text(font.getLogfontName()), "Logfont");
        EXPECT_EQ(font.getRequest(), 1);
        EXPECT_EQ(font.getPrivilege(), 2);
        EXPECT_EQ(font.getCharacterCode(), 3);
        EXPECT_EQ(pubtest::Drain(font.getInputStream()), (std::vector<uint8_t>{'f', 'o', 'n', 't'}));
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
