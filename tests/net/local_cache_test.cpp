// The search for a usable local copy of an archive: the recorded path, the plain copy and the
// per-site copies in turn, size and digest checks, corrupt copies deleted after box 142, and
// mirror mode.
#include "net/local_cache.h"

#include "catalogue/package_source.h"
#include "core/checksum.h"
#include "core/exception.h"
#include "core/state.h"
#include "core/text.h"
#include "streams/io_stream.h"
#include "tests/core/log_files.h"
#include "tests/support/remove_tree.h"
#include "tests/support/silent_feedback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Taken relative to the cache directory or to a site's directory inside it. url() and put() both
// append this text, so a file written by put() lies at the URL that url() builds.
const char archive[] = "x86_64/release/foo/foo-1.0-1.tar.xz";
// These 19 bytes set the record's size and digest in SetUp(). The upper-case variant in the tests
// is also 19 bytes long, so a size check passes it and the digest alone tells the two apart.
const std::string good = "the archive's bytes";

// Gives each test its own directory as local_dir and a record with two sites, and puts the changed
// globals back afterwards.
class LocalCache : public ::testing::Test {
protected:
    void SetUp() override {
        unattended_mode = 1;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        // Process id and counter keep parallel runs and successive tests apart, as in
        // "kvx-cache-4321-2\C Jürgen". The last part has a blank and a letter outside ASCII, so
        // the paths under test contain both. Removal works on the parent, so both levels go.
        dir_ = std::filesystem::path(temp) /
               (L"kvx-cache-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter)) /
               L"C Jürgen";
        remove_tree(dir_.parent_path().wstring());
        std::filesystem::create_directories(dir_);
        saved_local_dir_ = local_dir;
        local_dir = wide_to_codepage(dir_.wstring(), 65001);

        record.set_archive_path(archive);
        record.size = static_cast<int64_t>(good.size());
        sha512_context c;
        sha512_start(&c);
        sha512_feed(&c, good.data(), good.size());
        sha512_finish(record.sha512, &c);
        record.sha512_set = true;
        record.sites.push_back("http://one.example/");
        record.sites.push_back("https://two.example/korvex/");
    }
    void TearDown() override {
        local_dir = saved_local_dir_;
        unattended_mode = 0;
        remove_tree(dir_.parent_path().wstring());
    }

    // URL of a copy: "" for the plain copy, else the site's copy.
    std::string url(const std::string &site = "") const {
        return "file://" + local_dir + "/" + (site.empty() ? "" : url_escape_part(site) + "/") + archive;
    }
    // Overwrites a file already there, which RecordedPathFirst uses to spoil a good copy. The
    // stream is a temporary, so the file is closed before put() returns and the search can open
    // it.
    void put(const std::string &site, const std::string &bytes) {
        std::filesystem::path p =
            dir_ / std::filesystem::u8path((site.empty() ? "" : url_escape_part(site) + "/") + archive);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    bool there(const std::string &site) const { return io_stream::exists(url(site)) != 0; }
    // Counts over the whole log, earlier cases included, so callers compare a count taken before
    // the search with one taken after it.
    size_t boxes_142() const {
        size_t n = 0;
        for (const std::string &line : kvx_test::logged_texts(LOG_DETAIL))
            if (line.find("is corrupt.  Delete it and download again?") != std::string::npos)
                ++n;
        return n;
    }

    packagesource record;
    SilentFeedback feedback;
    std::filesystem::path dir_;
    std::string saved_local_dir_;
};

// Mirror mode otherwise answers true even without a file, so the second call checks that a record
// without an archive path is refused there as well.
TEST_F(LocalCache, NoArchivePathNoCopy) {
    packagesource none;
    EXPECT_FALSE(find_cached_copy(none, feedback, false, true));
    EXPECT_FALSE(find_cached_copy(none, feedback, true, false));
}

TEST_F(LocalCache, PlaceAndChecksOfTheCopyFound) {
    const std::string one = "http://one.example/", two = "https://two.example/korvex/";
    const struct {
        const char *name;
        const char *plain, *first, *second; // bytes at each place, null for none
        bool digest;
        bool found;
        std::string place; // "plain", "first", "second" or "" for none
        // One box for each corrupt copy met before the search ends: a short plain copy (5 bytes
        // against 19) gives 1 even without the digest check, three bad copies give 3.
        size_t boxes;
    } cases[] = {
        {"nothing anywhere", nullptr, nullptr, nullptr, true, false, "", 0},
        {"the plain copy", "the archive's bytes", nullptr, "the archive's bytes", true, true, "plain", 0},
        {"the second site's copy", nullptr, nullptr, "the archive's bytes", true, true, "second", 0},
        {"a short plain copy is deleted, the site copy used", "short", "the archive's bytes", nullptr, false,
         true, "first", 1},
        {"wrong bytes of the right size, digest checked", nullptr, "THE ARCHIVE'S BYTES",
         "the archive's bytes", true, true, "second", 1},
        {"wrong bytes of the right size, digest not asked", nullptr, "THE ARCHIVE'S BYTES", nullptr, false,
         true, "first", 0},
        {"every copy corrupt", "x", "y", "z", true, false, "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir_.wstring());
        std::filesystem::create_directories(dir_);
        if (c.plain)
            put("", c.plain);
        if (c.first)
            put(one, c.first);
        if (c.second)
            put(two, c.second);
        packagesource r = record;
        const size_t boxes_before = boxes_142();
        EXPECT_EQ(find_cached_copy(r, feedback, false, c.digest), c.found);
        const std::string expected = c.place == "plain"    ? url()
                                     : c.place == "first"  ? url(one)
                                     : c.place == "second" ? url(two)
                                                           : "";
        EXPECT_EQ(r.local_path(), expected);
        EXPECT_EQ(boxes_142() - boxes_before, c.boxes);
        // Corrupt copies were answered Yes (unattended) and are gone.
        if (c.plain)
            EXPECT_EQ(there(""), std::string(c.plain) == good);
    }
}

// The plain copy is good as well, so an answer naming the site's copy shows that the recorded path
// is tried before the usual order.
TEST_F(LocalCache, RecordedPathFirst) {
    put("", good);
    put("http://one.example/", good);
    packagesource r = record;
    r.set_local_path(url("http://one.example/"));
    EXPECT_TRUE(find_cached_copy(r, feedback, false, true));
    EXPECT_EQ(r.local_path(), url("http://one.example/"));
    EXPECT_TRUE(r.validated);

    // A recorded copy that turned corrupt is deleted and the search goes on.
    put("http://one.example/", "THE ARCHIVE'S BYTES");
    r.validated = false;
    EXPECT_TRUE(find_cached_copy(r, feedback, false, true));
    EXPECT_EQ(r.local_path(), url());
    EXPECT_FALSE(there("http://one.example/"));
}

TEST_F(LocalCache, ReadErrorsPassThrough) {
    // A recorded copy that is there but cannot be read (held open without sharing).
    put("http://one.example/", good);
    const std::filesystem::path held_path =
        dir_ / std::filesystem::u8path(url_escape_part("http://one.example/") + "/" + archive);
    // Share mode 0 makes further opens fail while this handle lives, though the file still exists,
    // so the search meets a read error and not a missing copy.
    HANDLE held = CreateFileW(held_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    packagesource r = record;
    r.set_local_path(url("http://one.example/"));
    try {
        find_cached_copy(r, feedback, false, true);
        // Does not leave the function as FAIL() would, so the handle is still closed below and
        // TearDown() can remove the file.
        ADD_FAILURE() << "no exception";
    } catch (Exception *e) {
        std::unique_ptr<Exception> owned(e);
        EXPECT_EQ(e->app_errno(), APPERR_IO_ERROR);
    }
    CloseHandle(held);
    // The recorded path is cleared even though the search ended with an exception.
    EXPECT_EQ(r.local_path(), "");
}

TEST_F(LocalCache, RecordedPathOfAMissingFileIsNoCopy) {
    // What a "mirror-mode" availability check leaves for an archive the directory lacks: no
    // copy, and no input/output error either.
    packagesource r = record;
    r.set_local_path(url());
    EXPECT_FALSE(find_cached_copy(r, feedback, false, true));
    EXPECT_EQ(r.local_path(), "");
    put("https://two.example/korvex/", good);
    r.set_local_path(url());
    EXPECT_TRUE(find_cached_copy(r, feedback, false, true));
    EXPECT_EQ(r.local_path(), url("https://two.example/korvex/"));
}

// No file is written at all: mirror mode answers true from the record, filling in the plain URL
// when no path is recorded and keeping a path that is.
TEST_F(LocalCache, MirrorModeRecordsThePlainCopy) {
    packagesource r = record;
    EXPECT_TRUE(find_cached_copy(r, feedback, true, false));
    EXPECT_EQ(r.local_path(), url());
    EXPECT_FALSE(there(""));
    r.set_local_path(url("http://one.example/"));
    EXPECT_TRUE(find_cached_copy(r, feedback, true, false));
    EXPECT_EQ(r.local_path(), url("http://one.example/"));
}

TEST_F(LocalCache, ValidateWithoutRecordingThePath) {
    put("", good);
    packagesource r = record;
    // The two calls differ in the last argument alone, which decides whether the checked URL is
    // stored in the record; the check succeeds either way.
    EXPECT_TRUE(validate_cached_file(url(), r, feedback, false, false));
    EXPECT_EQ(r.local_path(), "");
    EXPECT_TRUE(validate_cached_file(url(), r, feedback, false, true));
    EXPECT_EQ(r.local_path(), url());
}

} // namespace
