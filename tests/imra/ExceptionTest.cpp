// The exception family: thrown as pointers, caught through the base,
// deleted by the catcher.

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "imra/IMRAException.h"

using namespace Imra;

namespace {

// Throws E through a base pointer and catches it as the base, checking that dynamic_cast recovers
// E and that message and code survive. The length 13 is the 12 letters plus the terminator.
template <class E>
void expectThrownThroughBase(int32_t code) {
    static_assert(std::is_base_of<IMRAException, E>::value, "every member derives from the base");
    try {
        throw static_cast<IMRAException*>(new E("Some failure", code));
    } catch (IMRAException* caught) {
        std::unique_ptr<IMRAException> owned(caught);
        EXPECT_NE(dynamic_cast<E*>(caught), nullptr);
        EXPECT_EQ(caught->getCode(), code);
        EXPECT_EQ(caught->getMessage().getLength(), 13);
        EXPECT_EQ(caught->getMessage().getEncoding(), StringBuffer::kAscii);
        EXPECT_EQ(textOf(caught->getMessage()), "Some failure");
    }
}

TEST(IMRAExceptionTest, EveryMemberCarriesMessageAndCode) {
    int32_t code = 0;
// The list macro expands this once per class with the next code, so the final 11 is the class
// count.
#define IMRA_CHECK_EXCEPTION(Name) expectThrownThroughBase<Name>(code++);
    IMRA_EXCEPTION_CLASSES(IMRA_CHECK_EXCEPTION)
#undef IMRA_CHECK_EXCEPTION
    EXPECT_EQ(code, 11);
}

TEST(IMRAExceptionTest, SubclassPointerIsCaughtAsItself) {
    // 12 covers the 11 characters and the terminator.
    const StringBuffer message(12, "No newline\n", StringBuffer::kAnsi);
    try {
        throw new TemporaryFilePagingSystemException(message, 3);
    } catch (TemporaryFilePagingSystemException* caught) {
        std::unique_ptr<TemporaryFilePagingSystemException> owned(caught);
        EXPECT_EQ(caught->getCode(), 3);
        EXPECT_FALSE(caught->getMessage() != message);
    }
}

}  // namespace
