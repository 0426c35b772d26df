// Every third-party library is linked and answers its version call, so a broken dependency build
// shows here first.
#include <gtest/gtest.h>

extern "C" {
#include <bzlib.h>
#include <gcrypt.h>
#include <lzma.h>
#include <solv/pool.h>
#include <solv/solvversion.h>
#include <zlib.h>
#include <zstd.h>
}

#include <string>

TEST(Dependencies, EachLibraryAnswersItsVersion) {
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
    EXPECT_EQ(std::string(BZ2_bzlibVersion()).substr(0, 5), "1.0.8");
    EXPECT_EQ(lzma_version_number(), LZMA_VERSION);
    EXPECT_EQ(ZSTD_versionNumber(), (unsigned)ZSTD_VERSION_NUMBER);
    EXPECT_STREQ(solv_version, LIBSOLV_VERSION_STRING);
    ASSERT_NE(gcry_check_version(nullptr), nullptr);
    Pool *pool = pool_create();
    ASSERT_NE(pool, nullptr);
    pool_free(pool);
}
