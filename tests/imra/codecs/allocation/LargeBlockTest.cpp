// Large heap blocks alive at once while files are read through the imaging
// session, as the texture conversion reads them. Every allocation of this
// program is watched: under AddressSanitizer through its malloc and free
// hooks, without it through malloc and its kin replaced here.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/testlib/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define LARGE_BLOCKS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGE_BLOCKS_UNDER_ASAN 1
#endif
#endif

namespace {

// The blocks of at least `least` bytes alive now, and the most alive at
// once since counting began. The hooks run inside malloc and free: they
// allocate nothing and take no lock.
class LargeBlocks {
public:
    static constexpr size_t kSlots = 16;

    void begin(size_t least) {
        _most.store(0);
        _alive.store(0);
        for (auto& slot : _slots)
            slot.store(nullptr);
        _least.store(least);
    }
    void end() { _least.store(SIZE_MAX); }
    int most() const { return _most.load(); }

    void allocated(const volatile void* block, size_t bytes) {
        if (block == nullptr || bytes < _least.load(std::memory_order_relaxed))
            return;
        for (auto& slot : _slots) {
            const volatile void* empty = nullptr;
            if (slot.compare_exchange_strong(empty, block))
                break;
        }
        const int now = _alive.fetch_add(1) + 1;
        int most = _most.load();
        while (now > most && !_most.compare_exchange_weak(most, now)) {
        }
    }
    void freed(const volatile void* block) {
        if (block == nullptr || _alive.load(std::memory_order_relaxed) == 0)
            return;
        for (auto& slot : _slots) {
            const volatile void* held = block;
            if (slot.compare_exchange_strong(held, nullptr)) {
                _alive.fetch_sub(1);
                return;
            }
        }
    }

private:
    std::atomic<size_t> _least{SIZE_MAX};
    std::atomic<const volatile void*> _slots[kSlots] = {};
    std::atomic<int> _alive{0};
    std::atomic<int> _most{0};
};

LargeBlocks g_blocks;

}  // namespace

#ifdef LARGE_BLOCKS_UNDER_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void* block, size_t bytes) { g_blocks.allocated(block, bytes); },
    [](const volatile void* block) { g_blocks.freed(block); }) != 0;
}  // namespace
#else
namespace replacedmalloc {
void asked(size_t) {}
void made(const void* block, size_t bytes) { g_blocks.allocated(block, bytes); }
void freed(const void* block) { g_blocks.freed(block); }
}  // namespace replacedmalloc
#include "tests/testlib/ReplacedMalloc.h"

namespace {
const bool g_hooked = true;
}  // namespace
#endif

namespace {

using namespace Imra;

// A session with the twelve codecs and no memory budget, as the texture
// conversion sets it up.
class LargeBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_hooked);
        IMRASession* session = IMRASession::createSession(imratest::fileSpec(dir.file("paging")), 0, 0);
        session->setMemoryBudget(0);
        _codecs = createFormatCodecs(2);
        for (const auto& codec : _codecs)
            ASSERT_TRUE(session->addCodec(codec.get()));
    }
    void TearDown() override {
        g_blocks.end();
        IMRASession::destroySession();
    }

    vextest::ScratchDir dir;

private:
    std::vector<std::unique_ptr<ImageFormatCodec>> _codecs;
};

// A FLIC of 65,535 x 4,096 pixels whose frame holds a black chunk alone:
// no chunk draws into its frame, so no buffer of the frame's 268,431,360
// bytes is ever made, though the descriptor and the image each open the
// frame and the image reads it. Every row is read, black.
TEST_F(LargeBlockTest, AFlicHeaderHoldsNoFrameWhileASessionReadsIt) {
    const std::string path = dir.file("header.flc");
    const std::vector<uint8_t> header = codectest::flicBlackFrame(65535, 4096);
    vextest::writeFile(path, header.data(), header.size());
    const size_t frameBytes = size_t{65535} * 4096;
    g_blocks.begin(frameBytes);
    {
        FileReadDescriptor descriptor(imratest::fileSpec(path));
        Image image(descriptor, 5);
        const Size size = *image.getSize();
        ASSERT_EQ(size.width, 65535);
        ASSERT_EQ(size.height, 4096);
        std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
        DataBuffer row(static_cast<int32_t>(rows->getBytesPerRow()));
        int32_t black = 0;
        for (int32_t y = 0; y < size.height; ++y) {
            std::memset(row.getData(), 0xFF, static_cast<size_t>(row.getSize()));
            rows->getNextRow(row);
            const uint8_t* bytes = row.getData();
            black += bytes[0] == 0 && bytes[size.width / 2] == 0 && bytes[size.width - 1] == 0 ? 1 : 0;
        }
        EXPECT_EQ(black, size.height);
    }
    g_blocks.end();
    EXPECT_EQ(g_blocks.most(), 0);
}

}  // namespace
