// The program's exception: message, application error number and the null-message error.
#include "core/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ExceptionTest, CarriesMessageAndNumber) {
    Exception a(TOSTRING_LOCATION, "cannot read archive", APPERR_IO_ERROR);
    EXPECT_STREQ(a.what(), "cannot read archive");
    EXPECT_EQ(a.app_errno(), 2);
    Exception b(TOSTRING_LOCATION, std::string("digest mismatch"), APPERR_CORRUPT_PACKAGE);
    EXPECT_STREQ(b.what(), "digest mismatch");
    EXPECT_EQ(b.app_errno(), 1);
    // The location text names the line and the source file; it is not part of the message.
    EXPECT_NE(std::string(TOSTRING_LOCATION).find("exception_test.cpp"), std::string::npos);

    try {
        throw new Exception(TOSTRING_LOCATION, "by pointer", 7);
    } catch (std::exception *e) {
        EXPECT_STREQ(e->what(), "by pointer");
        ASSERT_NE(dynamic_cast<Exception *>(e), nullptr);
        EXPECT_EQ(static_cast<Exception *>(e)->app_errno(), 7);
        delete e;
    }
}

TEST(ExceptionTest, NullMessageIsALogicError) {
    const char *none = nullptr;
    EXPECT_THROW(Exception(TOSTRING_LOCATION, none, 1), std::logic_error);
}
