// The imaging session: creation and its failures, settings, codec
// registration and the three-pass codec choice, the image registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeCodec.h"
#include "ImraTestSupport.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/ProcessorInfo.h"
#include "imra/WindowsJobManager.h"
#include "imra/WindowsTempPagingSystem.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using imratest::fileSpec;
using imratest::FakeCodec;

namespace {

class SessionTest : public ::testing::Test {
protected:
    // Runs even when a test fails part way, so each test starts with no session.
    void TearDown() override { IMRASession::destroySession(); }

    // The two size arguments go straight through as the low and high halves of the first paging
    // file's maximum size; both are 0 by default.
    IMRASession* create(uint32_t sizeLow = 0, int32_t sizeHigh = 0) {
        return IMRASession::createSession(fileSpec(_dir.file("paging")), sizeLow, sizeHigh);
    }

    vextest::ScratchDir _dir;
};

TEST_F(SessionTest, OneSessionAtATime) {
    EXPECT_EQ(IMRASession::getSession(), nullptr);
    IMRASession* session = create();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(IMRASession::getSession(), session);
    // A second call's arguments have no effect, even unusable ones.
    EXPECT_EQ(IMRASession::createSession(fileSpec(_dir.file("no/such/folder")), 1, 0), session);
    EXPECT_EQ(session->getTemporaryPagingSystem()->getFileCount(), 1);
    EXPECT_EQ(textOf(session->getTemporaryPagingSystem()->getFirstFile().getPath()), _dir.file("paging"));
    // Creating the session leaves none of the three processor flags at 2.
    EXPECT_NE(noMMX, 2);
    EXPECT_NE(noSSE, 2);
    EXPECT_NE(noSSE2, 2);

    // A new session starts with retention 1, policy 0 and direct tile reads on.
    EXPECT_EQ(session->getDescriptorRetention(), 1);
    EXPECT_EQ(session->getTileLoadingPolicy(), 0);
    EXPECT_TRUE(session->isDirectTileReadEnabled());
    session->setDirectTileReadDisabled(true);
    EXPECT_FALSE(session->isDirectTileReadEnabled());
    session->setDescriptorRetention(2);
    EXPECT_EQ(session->getDescriptorRetention(), 2);

    int32_t major = 0, minor = 0, third = 0, fourth = 0, build = 0;
    // The build number is returned and is also written to the fifth out-parameter.
    EXPECT_EQ(session->getVersion(major, minor, third, fourth, build), 589);
    EXPECT_EQ(std::vector<int32_t>({major, minor, third, fourth, build}), std::vector<int32_t>({3, 0, 1, 1, 589}));

    IMRASession::destroySession();
    EXPECT_EQ(IMRASession::getSession(), nullptr);
    // Destroying the session also removed its paging file from the scratch folder.
    EXPECT_TRUE(std::filesystem::is_empty(_dir.path())) << "nothing left in the temporary folder";
    IMRASession::destroySession();  // without a session: nothing happens
}

TEST_F(SessionTest, PagingFileFailuresBecomeFileIOExceptions) {
    vextest::writeFile(_dir.file("taken"), "keep");
    vextest::writeFile(_dir.file("target"), "precious");
    std::filesystem::create_symlink(_dir.file("target"), _dir.file("link"));
    struct Case {
        const char* what;
        std::string path;
        int32_t code;
    };
    // A missing folder and an empty path give code 1, an existing name or a link gives 3, and a
    // 300-character name gives 10; all carry the same message.
    const Case cases[] = {
        {"missing folder", _dir.file("missing/paging"), 1},
        {"empty path", "", 1},
        {"existing file", _dir.file("taken"), 3},
        {"symbolic link", _dir.file("link"), 3},
        {"name too long", _dir.file(std::string(300, 'n')), 10},
    };
    for (const Case& c : cases) {
        try {
            IMRASession::createSession(fileSpec(c.path), 0, 0);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (FileIOException* failure) {
            std::unique_ptr<FileIOException> owned(failure);
            EXPECT_EQ(textOf(failure->getMessage()), "Unable to create temporary file") << c.what;
            EXPECT_EQ(failure->getCode(), c.code) << c.what;
        }
        // A failed creation leaves no session behind.
        EXPECT_EQ(IMRASession::getSession(), nullptr) << c.what;
    }
    // Neither the link's target nor the existing file was written.
    EXPECT_EQ(vextest::readText(_dir.file("target")), "precious");
    EXPECT_EQ(vextest::readText(_dir.file("taken")), "keep");
}

TEST_F(SessionTest, MaximumSizeOfTheFirstPagingFile) {
    struct Case {
        uint32_t low;
        int32_t high;
        int64_t maximum;  // -1: no limit set (the free space)
    };
    // In these cases only a high half of 0 with a non-zero low half sets a limit. Low 0 with high
    // 0, or any negative high half, leaves the maximum at the cap.
    const Case cases[] = {{0, 0, -1}, {0, -1, -1}, {5000, -1, -1}, {123456, 0, 123456}};
    for (const Case& c : cases) {
        IMRASession* session = create(c.low, c.high);
        WinTemporaryPagingFile* file = session->getTemporaryPagingSystem()->getFile(0);
        if (c.maximum < 0)
            EXPECT_EQ(file->getMaximumSize(), file->getCap());
        else
            EXPECT_EQ(file->getMaximumSize(), c.maximum);
        // Destroyed each round, because while a session exists create returns it unchanged.
        IMRASession::destroySession();
    }
}

TEST_F(SessionTest, CodecRegistration) {
    IMRASession* session = create();
    FakeCodec old("old", kIdentifyReadable, 0, 2);
    // A codec reporting version 2 is refused after one version query, and no codec storage is
    // allocated.
    EXPECT_FALSE(session->addCodec(&old));
    EXPECT_EQ(old.versionQueries, 1);
    EXPECT_EQ(session->getNumCodecs(), 0);
    EXPECT_EQ(session->getCodecCapacity(), 0);
    EXPECT_FALSE(session->addCodec(nullptr));

    std::vector<std::unique_ptr<FakeCodec>> codecs;
    for (int i = 0; i < 11; ++i) {
        codecs.emplace_back(new FakeCodec("codec" + std::to_string(i), kIdentifyNotThisFormat));
        EXPECT_TRUE(session->addCodec(codecs.back().get()));
        // Capacity is 10 for the first ten codecs and becomes 20 when the eleventh arrives.
        EXPECT_EQ(session->getCodecCapacity(), i < 10 ? 10 : 20);
    }
    EXPECT_EQ(session->getNumCodecs(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(session->getCodec(i), codecs[static_cast<size_t>(i)].get());
    // An index past the count, or a negative one, gives null.
    EXPECT_EQ(session->getCodec(11), nullptr);
    EXPECT_EQ(session->getCodec(-1), nullptr);

    // A codec registered twice is asked twice.
    EXPECT_TRUE(session->addCodec(codecs[0].get()));
    ImageFormatCodec* chosen = nullptr;
    EXPECT_EQ(session->chooseCodec(fileSpec("/x.img"), chosen), kIdentifyNotThisFormat);
    EXPECT_EQ(codecs[0]->identified.size(), 2u);
    EXPECT_EQ(chosen, nullptr);

    // The codecs outlive the session, which never deletes them.
    IMRASession::destroySession();
    // The codec objects belong to the vector, so they are still readable after the session is
    // gone.
    EXPECT_EQ(codecs[3]->name, "codec3");
}

struct ApiVersion : FormatCodecApiVersionInterface {
    explicit ApiVersion(int32_t major) : major(major) {}
    // Only the major number varies; the minor is fixed at 3.
    int32_t getApiMajor() override { return major; }
    int32_t getApiMinor() override { return 3; }
    int32_t major;
};

TEST_F(SessionTest, CompatibleApiVersion) {
    IMRASession* session = create();
    ApiVersion three(3), two(2), four(4);
    // Only major 3 is accepted, whether the mismatch is above or below; null is refused.
    EXPECT_TRUE(session->isCompatibleApiVersion(&three));
    EXPECT_FALSE(session->isCompatibleApiVersion(&two));
    EXPECT_FALSE(session->isCompatibleApiVersion(&four));
    EXPECT_FALSE(session->isCompatibleApiVersion(nullptr));
}

TEST_F(SessionTest, ThreePassCodecChoice) {
    struct Registered {
        const char* name;
        int32_t answer;
        int32_t pass;  // isSecondaryIdentify
    };
    struct Case {
        const char* what;
        std::vector<Registered> codecs;
        int32_t answer;
        const char* chosen;  // null: none chosen
        std::vector<const char*> asked;  // in order
    };
    // The first pass asks codecs marked 0 in order and stops at the first answer of 0, 1 or 3. If
    // none stops it, a second pass asks codecs marked 1 and stops only at 0. A third pass asks
    // them again and stops at 1. Codecs with any other mark are never asked. When nothing is
    // chosen, the answer is that of the last codec asked, as in the second-pass-only case: a then
    // b twice, ending with b's 3.
    const Case cases[] = {
        {"first readable", {{"bmp", 2, 0}, {"gif", 0, 0}, {"png", 0, 0}}, 0, "gif", {"bmp", "gif"}},
        {"truncated wins before a later readable one", {{"bmp", 3, 0}, {"png", 0, 0}}, 3, "bmp", {"bmp"}},
        {"unsupported variant wins in the first pass", {{"tga", 0, 1}, {"tif", 1, 0}}, 1, "tif", {"tif"}},
        {"second pass only after the first", {{"tga", 0, 1}, {"bmp", 2, 0}}, 0, "tga", {"bmp", "tga"}},
        {"second pass prefers readable", {{"a", 1, 1}, {"b", 0, 1}}, 0, "b", {"a", "b"}},
        {"third pass takes unsupported", {{"a", 2, 1}, {"b", 1, 1}, {"c", 3, 1}}, 1, "b",
         {"a", "b", "c", "a", "b"}},
        {"only second-pass codecs, none recognises", {{"a", 2, 1}, {"b", 3, 1}}, 3, nullptr,
         {"a", "b", "a", "b"}},
        {"nothing recognises", {{"a", 2, 0}, {"b", 2, 0}}, 2, nullptr, {"a", "b"}},
        {"other marks are never asked", {{"odd", 0, 2}, {"a", 2, 0}}, 2, nullptr, {"a"}},
    };
    for (const Case& c : cases) {
        IMRASession* session = create();
        std::vector<std::unique_ptr<FakeCodec>> codecs;
        std::vector<std::string> asked;
        for (const Registered& r : c.codecs) {
            codecs.emplace_back(new FakeCodec(r.name, r.answer, r.pass));
            codecs.back()->log = &asked;
            session->addCodec(codecs.back().get());
        }
        FakeCodec sentinel("sentinel", 0);
        // Preset to a sentinel so that a choice of nothing can be told apart from one that writes
        // null.
        ImageFormatCodec* chosen = &sentinel;
        EXPECT_EQ(session->chooseCodec(fileSpec("/images/a.img"), chosen), c.answer) << c.what;
        if (c.chosen == nullptr) {
            EXPECT_EQ(chosen, &sentinel) << c.what << ": the out codec stays unchanged";
        } else {
            ASSERT_NE(chosen, &sentinel) << c.what;
            EXPECT_EQ(static_cast<FakeCodec*>(chosen)->name, c.chosen) << c.what;
        }
        EXPECT_EQ(asked, std::vector<std::string>(c.asked.begin(), c.asked.end())) << c.what;
        IMRASession::destroySession();
    }

    IMRASession* session = create();
    FakeCodec sentinel("sentinel", 0);
    ImageFormatCodec* chosen = &sentinel;
    // With no codec registered, the answer is kIdentifyNotThisFormat and the out codec is
    // untouched.
    EXPECT_EQ(session->chooseCodec(fileSpec("/images/a.img"), chosen), kIdentifyNotThisFormat);
    EXPECT_EQ(chosen, &sentinel) << "no codec registered";
}

TEST_F(SessionTest, LocatorProviderAndMonitor) {
    IMRASession* session = create();
    bool firstDestroyed = false, secondDestroyed = false;
    auto* first = new imratest::FakeLocator(&firstDestroyed);
    // Each setter answers the object it replaces, and the first one has nothing before it.
    EXPECT_EQ(session->setCorrelationFileLocator(first), nullptr);
    FakeCodec codec("codec", kIdentifyReadable);
    session->addCodec(&codec);
    ImageFormatCodec* chosen = nullptr;
    session->chooseCodec(fileSpec("/a"), chosen);
    EXPECT_EQ(codec.lastLocator, first) << "the locator goes with every identification";
    auto* second = new imratest::FakeLocator(&secondDestroyed);
    // The replaced locator is handed back to the caller, who now owns it; resetting the pointer
    // runs its destructor, which sets the flag.
    std::unique_ptr<CorrelationFileLocatorInterface> previous(session->setCorrelationFileLocator(second));
    EXPECT_EQ(previous.get(), first);
    EXPECT_EQ(session->getCorrelationFileLocator(), second);
    previous.reset();
    EXPECT_TRUE(firstDestroyed);

    struct Provider : TemporaryFileProvider {
        bool supplyTemporaryFile(uint32_t, FileSpecifier&, int64_t&) override { return false; }
    } provider, other;
    struct Monitor : ProgressMonitor {
        bool reportProgress(int32_t, int32_t) override { return true; }
    } monitor;
    EXPECT_EQ(session->setTemporaryFileProvider(&provider), nullptr);
    EXPECT_EQ(session->getTemporaryFileProvider(), &provider);
    // The paging system was given the provider too.
    EXPECT_EQ(session->getTemporaryPagingSystem()->setTemporaryFileProvider(&other), &provider);
    EXPECT_EQ(session->setProgressMonitor(&monitor), nullptr);
    EXPECT_EQ(session->setProgressMonitor(nullptr), &monitor);

    IMRASession::destroySession();
    EXPECT_TRUE(secondDestroyed) << "the session owns the locator installed last";
}

TEST_F(SessionTest, TileLoadingPolicyOnlyBeforeTheFirstImage) {
    IMRASession* session = create();
    session->setTileLoadingPolicy(2);
    EXPECT_EQ(session->getTileLoadingPolicy(), 2);

    int image = 0;
    auto* rep = reinterpret_cast<ImageRep*>(&image);
    // The first image registered gets key 1.
    EXPECT_EQ(session->registerImage(rep), 1);
    EXPECT_EQ(session->getNumImages(), 1);
    EXPECT_EQ(session->getImage(0), rep);
    try {
        // Changing the policy while an image is registered throws an IMRASettingsException by
        // pointer with code 0 and leaves the policy at 2.
        session->setTileLoadingPolicy(1);
        ADD_FAILURE() << "no exception";
    } catch (IMRAException* failure) {
        std::unique_ptr<IMRAException> owned(failure);
        EXPECT_NE(dynamic_cast<IMRASettingsException*>(failure), nullptr);
        EXPECT_EQ(textOf(failure->getMessage()), "Must be called before loading any images");
        EXPECT_EQ(failure->getCode(), 0);
    }
    EXPECT_EQ(session->getTileLoadingPolicy(), 2);
    session->unregisterImage(rep);
    EXPECT_EQ(session->getNumImages(), 0);
    // With the registry empty again, the change is allowed.
    session->setTileLoadingPolicy(1);
    EXPECT_EQ(session->getTileLoadingPolicy(), 1);
    // A freed key is given to the next image.
    EXPECT_EQ(session->registerImage(rep), 1);
    session->unregisterImage(rep);
}

TEST_F(SessionTest, BudgetAndFurtherPagingFiles) {
    imratest::ServicesGuard guard;
    // Fixed at 2 GiB in all and 1 GiB available, so the budget figures below do not depend on the
    // machine.
    imratest::useFakeMemory(2u << 30, 1u << 30);
    IMRASession* session = create();
    // Asking for 0 answers 800, while getMemoryBudget then reports 10240 and the job manager 640
    // budget units.
    EXPECT_EQ(session->setMemoryBudget(0), 800);
    EXPECT_EQ(session->getMemoryBudget(), 10240);
    EXPECT_EQ(session->getJobManager()->getBudgetUnits(), 640);

    EXPECT_TRUE(session->addTemporaryFile(fileSpec(_dir.file("second")), 100000));
    // A file in a missing folder is refused and is not counted among the three.
    EXPECT_FALSE(session->addTemporaryFile(fileSpec(_dir.file("missing/third")), 0));
    EXPECT_TRUE(session->addTemporaryFile(fileSpec(_dir.file("third")), -1));
    WindowsTempPagingSystem* paging = session->getTemporaryPagingSystem();
    EXPECT_EQ(paging->getFileCount(), 3);
    // The size given when adding becomes the second file's maximum.
    EXPECT_EQ(paging->getFile(1)->getMaximumSize(), 100000);
    EXPECT_EQ(paging->getFile(2)->getMaximumSize(), paging->getFile(2)->getCap()) << "a negative size sets no limit";
}

}  // namespace
