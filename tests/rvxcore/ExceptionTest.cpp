/*
 * Checks the RVXException family through its public fields. The message text is capped at 511
 * UTF-16 code units, and a null message becomes empty while function, file and line are kept.
 * Copies survive deletion of their source, every subclass is caught as the base and reports its
 * own type() name, and RVX_THROW records where it was thrown.
 */
#include <gtest/gtest.h>

#include <string>

#include "rvxcore/RVXException.h"

using namespace RVXCore;

namespace {

std::u16string repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// Each row pairs an input length with the expected stored length; 512 and 600 both come back as
// 511 x's, so nothing past unit 511 is kept.
TEST(RVXException, MessageIsCutAt511CodeUnits) {
    const struct {
        size_t length;
        size_t stored;
    } cases[] = {{0, 0}, {1, 1}, {511, 511}, {512, 511}, {600, 511}};
    for (const auto& c : cases) {
        std::u16string text = repeat(u'x', c.length);
        RVXIOException e(text.c_str(), "f", u"file", 7);
        EXPECT_EQ(std::u16string(e.message), repeat(u'x', c.stored)) << c.length;
    }
}

TEST(RVXException, NullMessageIsEmptyAndKeepsTheRest) {
    RVXMemoryException e(nullptr, "RVXCore::X::y", u"a.cpp", 42);
    EXPECT_EQ(e.message[0], 0);
    EXPECT_STREQ(e.function, "RVXCore::X::y");
    EXPECT_EQ(std::u16string(e.file), u"a.cpp");
    EXPECT_EQ(e.line, 42u);
}

// The source is deleted before the copy is read, so the message text must live in the copy itself;
// function and file are compared as pointers, so the copy points at the same strings.
TEST(RVXException, CopyIsIndependentOfTheSource) {
    const char* fn = "RVXCore::RVXString::DecodeUTF8";
    const char16_t* file = u"s.cpp";
    RVXStringException* source = new RVXStringException(u"boom", fn, file, 3);
    RVXStringException copy(*source);
    delete source;
    EXPECT_EQ(std::u16string(copy.message), u"boom");
    EXPECT_EQ(copy.function, fn);
    EXPECT_EQ(copy.file, file);
    EXPECT_EQ(copy.line, 3u);
}

// The first try block only shows that RVX_THROW produces something catchable as RVXException; the
// second returns from inside the catch, so reaching FAIL means the base catch did not match E.
template <typename E>
void expectCaughtAsBase(const char16_t* name) {
    try {
        RVX_THROW(RVXOverflowException, u"unused", "x");
    } catch (RVXException&) {
    }
    try {
        throw E(u"m", "RVXCore::T::op", RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    } catch (RVXException& e) {
        EXPECT_EQ(std::u16string(e.type()), name);
        EXPECT_EQ(std::u16string(e.message), u"m");
        return;
    }
    FAIL() << "not caught";
}

TEST(RVXException, EveryClassIsCaughtAsTheBaseAndNamesItself) {
    expectCaughtAsBase<RVXOverflowException>(u"RVXOverflowException");
    expectCaughtAsBase<RVXUnexpectedException>(u"RVXUnexpectedException");
    expectCaughtAsBase<RVXInvalidArgumentException>(u"RVXInvalidArgumentException");
    expectCaughtAsBase<RVXNotImplementedException>(u"RVXNotImplementedException");
    expectCaughtAsBase<RVXMemoryException>(u"RVXMemoryException");
    expectCaughtAsBase<RVXNullPointerException>(u"RVXNullPointerException");
    expectCaughtAsBase<RVXIllegalStateException>(u"RVXIllegalStateException");
    expectCaughtAsBase<RVXDoesNotExistException>(u"RVXDoesNotExistException");
    expectCaughtAsBase<RVXIOException>(u"RVXIOException");
    expectCaughtAsBase<RVXStringException>(u"RVXStringException");
    expectCaughtAsBase<RVXTypeMismatchException>(u"RVXTypeMismatchException");
    expectCaughtAsBase<RVXInvalidTypeException>(u"RVXInvalidTypeException");
}

TEST(RVXException, ThrowMacroRecordsFunctionFileAndLine) {
    try {
        RVX_THROW(RVXIOException, u"File write error", "RVXCore::RVXFileOutputStream::write");
    } catch (const RVXIOException& e) {
        EXPECT_STREQ(e.function, "RVXCore::RVXFileOutputStream::write");
        // Only the file name is searched for, since __FILE__ may carry a directory that depends on
        // the build.
        EXPECT_NE(std::u16string(e.file).find(u"ExceptionTest.cpp"), std::u16string::npos);
        EXPECT_GT(e.line, 0u);
    }
}

}  // namespace
