// Archive records and constraints: the size check of a local copy, its SHA-512 and MD5 checks
// with their exceptions and log lines, the check-once flag, the constraint test and the written
// form of constraints.
#include "catalogue/package_constraint.h"
#include "catalogue/package_db.h"
#include "catalogue/package_source.h"
#include "core/exception.h"
#include "tests/core/log_files.h"
#include "tests/support/silent_feedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The archive: 8000 lines "korvex archive line NNNNNN\n", 216,000 bytes (four 64 KiB blocks).
std::string archive_bytes() {
    // Each line is 27 characters: 20 of fixed text, six digits padded by %06d, and the newline. So
    // 8000 lines give exactly 216,000 bytes. The recorded digests, the record's size and the
    // expected progress strings all depend on these exact bytes, so a change to the text or the
    // count means changing all of them.
    std::string data;
    char line[32];
    for (int i = 0; i < 8000; ++i) {
        std::snprintf(line, sizeof line, "korvex archive line %06d\n", i);
        data += line;
    }
    return data;
}

// Of that file, by sha512sum and md5sum.
const char archive_sha512[] = "447ad006fdbcdbe35556c75ba15e03882839827c3d0ed6fc039011a59e8e2ed8"
                              "5097b9795fe39ffe8763e334a00fbcb3e7334757696a11d40aba9d0761eb66ea";
const char archive_md5[] = "9c355146b66874e055e8afa81dde8851";

// Reads two hex digits per output byte and stops at the terminator, so "447a" gives 0x44, 0x7a.
// The string must hold an even number of digits, and the caller provides half that many bytes of
// room: 64 for a SHA-512, 16 for an MD5.
void hex_to_bytes(const char *hex, unsigned char *out) {
    for (size_t i = 0; hex[2 * i]; ++i) {
        unsigned value = 0;
        std::sscanf(hex + 2 * i, "%2x", &value);
        out[i] = static_cast<unsigned char>(value);
    }
}

// Keeps the hash callbacks as text in the order they arrive, so a test can compare the whole
// sequence, or see from an empty list that no hashing was started.
class HashFeedback : public SilentFeedback {
public:
    void begin_hash_check(const std::string &algorithm, const std::string &file_name) override {
        checks.push_back(algorithm + " " + file_name);
    }
    void report_hash_progress(int64_t done, int64_t total) override {
        progress.push_back(std::to_string(done) + "/" + std::to_string(total));
    }
    std::vector<std::string> checks;
    std::vector<std::string> progress;
};

// Runs `f`, which must throw Exception*; answers "<app errno> <message>", or "" when nothing was
// thrown.
template <class F>
std::string thrown(F f) {
    try {
        f();
    } catch (Exception *e) {
        // The exception is thrown as a pointer, so the handler has to free it. The owner lives
        // until the return value has been built from the message. Any other exception type passes
        // through and fails the test.
        std::unique_ptr<Exception> owned(e);
        return std::to_string(e->app_errno()) + " " + e->what();
    }
    return "";
}

// Whether the log holds `line` (its last entries are checked: the log keeps the whole run).
bool logged(const std::string &line) {
    // Because entries of earlier tests are still in the log, a line proves something only if it is
    // specific to its test. The lines passed here contain a path under the directory named after
    // the running test.
    std::vector<std::string> texts = kvx_test::logged_texts(LOG_DETAIL);
    return kvx_test::last_index_of(texts, line) >= 0;
}

class PackageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory carries the test's name, so tests do not share files. What an aborted run
        // may have left is removed first.
        dir = fs::temp_directory_path() /
              ("kvx-source-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::create_directories(dir);
        // The temporary stream is closed at the end of this statement, so the whole archive is on
        // disk before a test reads it.
        std::ofstream(dir / "foo-1.0-1.tar.xz", std::ios::binary) << archive_bytes();
        url = "file://" + (dir / "foo-1.0-1.tar.xz").generic_string();
        record.set_archive_path("x86_64/release/foo/foo-1.0-1.tar.xz");
        record.size = 216000;
    }
    void TearDown() override {
        // The overload with an error code keeps a failed removal from throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The digest bytes and the flag are separate fields. The flag is what marks a SHA-512 as
    // recorded, so both are set together.
    void record_sha512(const char *hex) {
        hex_to_bytes(hex, record.sha512);
        record.sha512_set = true;
    }
    void record_md5(const char *hex) {
        unsigned char digest[16];
        hex_to_bytes(hex, digest);
        record.md5.assign_digest(digest);
    }

    fs::path dir;
    std::string url;
    packagesource record;
    HashFeedback feedback;
};

TEST_F(PackageSourceTest, SizeCheck) {
    record.set_local_path_checked(url);
    EXPECT_EQ(record.local_path(), url);
    EXPECT_FALSE(record.validated);

    // Starts from a different path, a set flag and a wrong size, so that the checks after the
    // exception can show that a refused copy leaves both the path and the flag as they were.
    packagesource other = record;
    other.set_local_path("file://old");
    other.validated = true;
    other.size = 5;
    EXPECT_EQ(thrown([&] { other.set_local_path_checked(url); }), "1 Size mismatch for " + url);
    EXPECT_TRUE(logged("INVALID PACKAGE: " + url + " - Size mismatch: Ini-file: 5 != On-disk: 216000"));
    EXPECT_EQ(other.local_path(), "file://old");
    EXPECT_TRUE(other.validated);

    // A copy that cannot be opened has size 0.
    const std::string missing = "file://" + (dir / "missing.tar.xz").generic_string();
    EXPECT_EQ(thrown([&] { other.set_local_path_checked(missing); }), "1 Size mismatch for " + missing);
    EXPECT_TRUE(logged("INVALID PACKAGE: " + missing + " - Size mismatch: Ini-file: 5 != On-disk: 0"));
    // With a recorded size of 0 the missing file matches, 0 against 0, so the path is accepted.
    // Taking the new path also clears the flag that was still set from before.
    other.size = 0;
    other.set_local_path_checked(missing);
    EXPECT_EQ(other.local_path(), missing);
    EXPECT_FALSE(other.validated);
}

TEST_F(PackageSourceTest, SizeCheckOfFourGiBAndMore) {
    // 4294967301 bytes. The 1 is widened before the shift, because shifting a 32-bit int by 32 is
    // undefined. Cut to 32 bits this size would be 5, which is the value recorded in the second
    // half of the test.
    const int64_t big = (int64_t(1) << 32) + 5;
    fs::path sparse = dir / "big.tar.xz";
    std::ofstream(sparse, std::ios::binary).put('x');
    // Growing the file from one byte sets its length without writing 4 GiB of data, which takes
    // little disk space where the file system supports sparse files.
    fs::resize_file(sparse, static_cast<uintmax_t>(big));
    const std::string big_url = "file://" + sparse.generic_string();
    record.size = big;
    record.set_local_path_checked(big_url);
    EXPECT_EQ(record.local_path(), big_url);
    // 5 more than 4 GiB is not 5.
    record.size = 5;
    EXPECT_EQ(thrown([&] { record.set_local_path_checked(big_url); }), "1 Size mismatch for " + big_url);
}

TEST_F(PackageSourceTest, Sha512CheckRunsOnce) {
    record_sha512(archive_sha512);
    // A wrong MD5 beside it is not looked at: SHA-512 decides.
    record_md5("00000000000000000000000000000000");
    record.set_local_path(url);
    record.check_integrity(feedback);
    EXPECT_TRUE(record.validated);
    EXPECT_TRUE(logged("Checking SHA512 for " + url));
    EXPECT_TRUE(logged("SHA512 verified OK: " + url + " " + archive_sha512));
    EXPECT_EQ(feedback.checks, (std::vector<std::string>{"SHA512 foo-1.0-1.tar.xz"}));
    // One report follows each block of 65536 bytes: three full blocks make 196608, and the last
    // one adds the remaining 19392.
    EXPECT_EQ(feedback.progress,
              (std::vector<std::string>{"65536/216000", "131072/216000", "196608/216000", "216000/216000"}));
    // Once validated, the copy is not read again.
    record.check_integrity(feedback);
    EXPECT_EQ(feedback.checks.size(), 1u);
}

TEST_F(PackageSourceTest, Sha512Mismatch) {
    char wrong[129];
    std::strcpy(wrong, archive_sha512);
    // Changes only the last of the 128 digits, here from 'a' to '0', so the string stays valid hex
    // and a comparison that left out the final byte would be noticed.
    wrong[127] = wrong[127] == '0' ? '1' : '0';
    record_sha512(wrong);
    record.set_local_path(url);
    EXPECT_EQ(thrown([&] { record.check_integrity(feedback); }), "1 SHA512 failure for " + url);
    EXPECT_FALSE(record.validated);
    EXPECT_TRUE(logged("INVALID PACKAGE: " + url + " - SHA512 mismatch: Ini-file: " + wrong +
                       " != On-disk: " + archive_sha512));
    // The file itself altered in its last byte fails the recorded digest too.
    record_sha512(archive_sha512);
    std::string data = archive_bytes();
    // Replaces the final newline and keeps the length at 216,000, so the failure can come only
    // from the digest and not from the size.
    data.back() = '!';
    std::ofstream(dir / "foo-1.0-1.tar.xz", std::ios::binary) << data;
    EXPECT_EQ(thrown([&] { record.check_integrity(feedback); }), "1 SHA512 failure for " + url);
    EXPECT_FALSE(record.validated);
}

TEST_F(PackageSourceTest, Md5CheckAndMismatch) {
    // No SHA-512 is recorded in this test, which is what makes the check fall to MD5.
    record_md5(archive_md5);
    record.set_local_path(url);
    record.check_integrity(feedback);
    EXPECT_TRUE(record.validated);
    EXPECT_TRUE(logged("Checking MD5 for " + url));
    EXPECT_TRUE(logged("MD5 verified OK: " + url + " " + archive_md5));
    EXPECT_EQ(feedback.checks, (std::vector<std::string>{"MD5 foo-1.0-1.tar.xz"}));
    EXPECT_EQ(feedback.progress.back(), "216000/216000");

    packagesource wrong = record;
    // The copy was taken after a successful check and carries its flag. Left set, it would make
    // check_integrity return without reading the file.
    wrong.validated = false;
    wrong.md5 = MD5Sum();
    unsigned char digest[16];
    hex_to_bytes("9c355146b66874e055e8afa81dde8850", digest);
    wrong.md5.assign_digest(digest);
    EXPECT_EQ(thrown([&] { wrong.check_integrity(feedback); }), "1 MD5 failure for " + url);
    EXPECT_FALSE(wrong.validated);
    EXPECT_TRUE(logged("INVALID PACKAGE: " + url +
                       " - MD5 mismatch: Ini-file: 9c355146b66874e055e8afa81dde8850 != On-disk: " + archive_md5));
}

TEST_F(PackageSourceTest, NoDigestOpenFailureAndNoCopy) {
    // No digest recorded: logged, accepted, and checked again next time.
    record.set_local_path(url);
    record.check_integrity(feedback);
    EXPECT_FALSE(record.validated);
    const std::string nothing = "No checksum recorded for " + url + ", cannot determine integrity of package!";
    std::vector<std::string> texts = kvx_test::logged_texts(LOG_DETAIL);
    // Counts the entries instead of asking whether one exists, since the first call has already
    // logged the same line. The second call must add exactly one more.
    size_t before = std::count(texts.begin(), texts.end(), nothing);
    EXPECT_GE(before, 1u);
    record.check_integrity(feedback);
    texts = kvx_test::logged_texts(LOG_DETAIL);
    EXPECT_EQ(static_cast<size_t>(std::count(texts.begin(), texts.end(), nothing)), before + 1);
    EXPECT_TRUE(feedback.checks.empty());

    // A copy that cannot be opened.
    const std::string missing = "file://" + (dir / "gone.tar.xz").generic_string();
    record_sha512(archive_sha512);
    record.set_local_path(missing);
    // A file that cannot be opened is reported with code 2, distinct from the code 1 of a size or
    // digest mismatch.
    EXPECT_EQ(thrown([&] { record.check_integrity(feedback); }), "2 IO Error opening " + missing);
    EXPECT_EQ(thrown([&] { record.verify_md5(missing, feedback); }), "2 IO Error opening " + missing);
    EXPECT_FALSE(record.validated);

    // No local copy: nothing to check.
    packagesource none;
    // The flag alone asks for a SHA-512 check, but without a local path the call returns without
    // throwing and leaves the record unvalidated.
    none.sha512_set = true;
    none.check_integrity(feedback);
    EXPECT_FALSE(none.validated);
}

TEST_F(PackageSourceTest, DigestToHex) {
    unsigned char digest[64];
    hex_to_bytes(archive_sha512, digest);
    char out[129];
    // Filled with a non-zero character, so the terminator after the 128 digits has to be written
    // by digest_to_hex itself.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(digest_to_hex(digest, out), out);
    EXPECT_STREQ(out, archive_sha512);
}

class ConstraintTest : public ::testing::Test {
protected:
    // The database contents outlive the temporary object used to reach them, so they are cleared
    // before and after each test to keep versions from leaking into another one.
    void SetUp() override { PackageDatabase().reset(); }
    void TearDown() override { PackageDatabase().reset(); }
    // Registers the version in the database under the given name, then looks it up by its text to
    // get the handle that the constraint is tested against.
    VersionHandle version(const std::string &name, const std::string &text) {
        PackageVersionData data;
        data.repo = data.vendor = "main";
        data.version = text;
        data.archive_record.set_archive_path(name + "-" + text + ".tar.xz");
        packagemeta *package = PackageDatabase().add_binary_version(name, data);
        return package->version_by_string(text);
    }
};

TEST_F(ConstraintTest, SatisfiedByComparesTextNotVersionOrder) {
    VersionHandle foo19 = version("Foo", "1.9"), foo110 = version("Foo", "1.10"), bar = version("bar", "1.9");
    VersionHandle upper = version("FOO", "2.0-1");
    struct Case {
        const char *name;
        int op;
        const char *version;
        VersionHandle *candidate;
        bool satisfied;
    } cases[] = {
        // Versions compare as text: "1.9" is after "1.10".
        {"foo", CONSTRAINT_GREATER_EQUAL, "1.10", &foo19, true},
        {"foo", CONSTRAINT_LESS, "1.10", &foo19, false},
        {"foo", CONSTRAINT_GREATER, "1.10", &foo19, true},
        {"foo", CONSTRAINT_LESS, "1.9", &foo19, false},
        {"foo", CONSTRAINT_GREATER, "1.9", &foo19, false},
        {"foo", CONSTRAINT_LESS_EQUAL, "1.9", &foo19, true},
        {"foo", CONSTRAINT_GREATER_EQUAL, "1.9", &foo19, true},
        {"foo", CONSTRAINT_LESS_EQUAL, "1.10", &foo110, true},
        {"foo", CONSTRAINT_EQUAL, "1.9", &foo19, true},
        {"foo", CONSTRAINT_EQUAL, "1.09", &foo19, false},
        {"FOO", CONSTRAINT_EQUAL, "2.0-1", &upper, true},
        {"foo", CONSTRAINT_EQUAL, "2.0-1", &upper, true},
        // No version: any version of the name, in any case.
        {"foo", CONSTRAINT_EQUAL, "", &upper, true},
        {"foo", CONSTRAINT_EQUAL, "", &bar, false},
        {"foo", CONSTRAINT_GREATER_EQUAL, "1.0", &bar, false},
        // An operator outside 0-4.
        {"foo", 7, "1.9", &foo19, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + constraint_op_text(c.op) + " " + c.version + " by " +
                     c.candidate->name() + " " + c.candidate->version_string());
        PackageConstraint constraint(c.name);
        // The table holds operators as plain ints so that it can also carry 7, which names no
        // operator; the cast passes it on unchanged.
        constraint.set_op(static_cast<ConstraintOp>(c.op));
        constraint.set_version(c.version);
        EXPECT_EQ(constraint.satisfied_by(*c.candidate), c.satisfied);
    }
    // An empty handle satisfies nothing, not even a constraint that has only a name.
    EXPECT_FALSE(PackageConstraint("foo").satisfied_by(VersionHandle()));
}

TEST(Constraint, WrittenForm) {
    struct Case {
        int op;
        const char *version;
        const char *text;
    } cases[] = {
        {CONSTRAINT_EQUAL, "1.0", "foo"},
        {CONSTRAINT_EQUAL, "", "foo"},
        {CONSTRAINT_LESS, "1.0", "foo < 1.0"},
        {CONSTRAINT_GREATER, "1.0", "foo > 1.0"},
        {CONSTRAINT_LESS_EQUAL, "1.0", "foo <= 1.0"},
        {CONSTRAINT_GREATER_EQUAL, "1.0", "foo >= 1.0"},
        {7, "1.0", "foo Unknown operator 1.0"},
        {-1, "1.0", "foo Unknown operator 1.0"},
    };
    for (const Case &c : cases) {
        // The constructor gets only name and version, and the operator is set afterwards. With
        // equality the written form is the bare name, even when a version such as "1.0" is
        // present.
        PackageConstraint constraint("foo", c.version);
        constraint.set_op(static_cast<ConstraintOp>(c.op));
        std::ostringstream text;
        text << constraint;
        EXPECT_EQ(text.str(), c.text);
    }
    // The operator text on its own is "==", although the written form of a constraint leaves it
    // out.
    EXPECT_STREQ(constraint_op_text(CONSTRAINT_EQUAL), "==");
    EXPECT_STREQ(constraint_op_text(5), "Unknown operator");
}

} // namespace
