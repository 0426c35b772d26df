// The download worker against loopback sites: a corrupt copy from the first site is deleted and
// the good one lands under the second site's directory; a valid cached copy costs no request; the
// unattended retry budget counts down with its log lines; totals are 64-bit; archive paths that
// would leave the local package directory are refused; a path recorded in mirror mode for a file
// that is not there is no copy; a corrupt cached copy is deleted (box 142) and fetched again.
#include "net/download.h"

#include "catalogue/package_db.h"
#include "catalogue/package_source.h"
#include "core/checksum.h"
#include "core/exit.h"
#include "core/state.h"
#include "core/text.h"
#include "net/local_cache.h"
#include "resource.h"
#include "tests/net/site_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvx_test;

namespace {

// Used twice over: it is appended to a site's tree when serving, and to the site's local directory
// when looking for the copy.
const char archive_path[] = "x86_64/release/foo/foo-1.0-1.tar.xz";

// The worker reads its settings from process-wide variables, so the fixture sets them before each
// test and puts them back afterwards. googletest builds a new fixture object per test, which gives
// each one its own temporary directory and its own recorded totals.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        PackageDatabase().reset();
        // Must come before the next assignment, or TearDown would restore the temporary directory
        // instead of the caller's value.
        saved_local_dir_ = local_dir;
        local_dir = dir_.path();
        install_source = IDC_SOURCE_NETINST;
        unattended_mode = 1;
        // A failing run lowers this before logging it, so the first failure after this point
        // reports "4 retries".
        download_retries_left = 5;
        exit_message_id = 0;
        http_ = peer("KVX_PEER_HTTP");
    }
    void TearDown() override {
        PackageDatabase().reset();
        local_dir = saved_local_dir_;
        unattended_mode = 0;
        install_source = 0;
        download_retries_left = 5;
        exit_message_id = 0;
    }

    // A version whose archive `bytes` has its size and SHA-512 recorded, at `path` on `sites`.
    VersionHandle version(const std::string &name, const std::string &bytes,
                          const std::vector<std::string> &sites, const std::string &path = archive_path) {
        // Size and SHA-512 are taken from `bytes`, not from what a site serves. A test can
        // therefore record good bytes and serve others to get a corrupt copy. An empty `sites`
        // list gives a version that has nowhere to be fetched from.
        PackageVersionData data;
        data.version = "1.0-1";
        data.archive_record.set_archive_path(path);
        data.archive_record.size = int64_t(bytes.size());
        sha512_context c;
        sha512_start(&c);
        sha512_feed(&c, bytes.data(), bytes.size());
        sha512_finish(data.archive_record.sha512, &c);
        data.archive_record.sha512_set = true;
        for (const std::string &site : sites)
            data.archive_record.sites.push_back(site);
        return PackageDatabase().add_binary_version(name, data)->version_by_string("1.0-1");
    }
    // The same string, final slash included, must go to version() and site_copy(), since the local
    // directory name is derived from the whole URL.
    std::string site(const std::string &name) const { return http_ + "/tree/" + name + "/"; }
    // The per-site copy's native path.
    std::string site_copy(const std::string &site_url, const std::string &path = archive_path) const {
        // The site URL is escaped into one directory name, so copies of the same archive from two
        // sites lie side by side and cannot overwrite each other.
        return local_dir + "/" + url_escape_part(site_url) + "/" + path;
    }
    int run(const std::vector<PlannedAction> &plan) {
        return run_download(plan, feedback, GetModuleHandleW(nullptr), nullptr);
    }

    NetTempDir dir_;
    std::string saved_local_dir_;
    std::string http_;
    RecordingFeedback feedback;
};

TEST_F(DownloadTest, CorruptCopyFromTheFirstSiteThenTheGoodOneFromTheSecond) {
    KVX_NEED_PEERS();
    const std::string good = random_bytes(300000, 7);
    std::string bad = good;
    // One flipped bit leaves the length at 300000, so a size comparison would pass and the SHA-512
    // has to catch it.
    bad[150000] ^= 1;
    serve_file(std::string("dl-bad/") + archive_path, bad);
    serve_file(std::string("dl-good/") + archive_path, good);
    VersionHandle foo = version("foo", good, {site("dl-bad"), site("dl-good")});
    // It has no site, so it would end up in the failures if the worker tried to fetch it; an erase
    // must cost neither a download nor a byte in the total.
    VersionHandle gone = version("gone", "x", {});
    EXPECT_EQ(run({{foo, PLANNED_INSTALL}, {gone, PLANNED_ERASE}}), DOWNLOAD_INSTALL_NEXT);

    const std::string bad_copy = site_copy(site("dl-bad")), good_copy = site_copy(site("dl-good"));
    EXPECT_FALSE(file_exists(bad_copy));
    EXPECT_FALSE(file_exists(bad_copy + ".tmp"));
    EXPECT_EQ(file_bytes(good_copy), good);
    EXPECT_EQ(foo.package_source().local_path(), "file://" + good_copy);
    EXPECT_TRUE(download_failures.empty());
    // The archive counts once, 300000 bytes, although two sites each sent that many.
    EXPECT_EQ(feedback.overall_total, int64_t(good.size()));
    const std::string log = log_text();
    EXPECT_NE(log.find("Downloaded file " + bad_copy + " is corrupt; deleting."), std::string::npos);
    EXPECT_NE(log.find("Downloaded " + good_copy), std::string::npos);
}

TEST_F(DownloadTest, ManyArchivesAtOnceKeepThePlanOrderOfFailures) {
    KVX_NEED_PEERS();
    std::vector<PlannedAction> plan;
    std::vector<std::string> bytes;
    int64_t served = 0;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "many" + std::to_string(i);
        const std::string path = "x86_64/release/" + name + "/" + name + "-1.0-1.tar.zst";
        // Sizes run from 20000 to 107109 and every seed differs, so archives written under each
        // other's names would fail the comparison below.
        bytes.push_back(random_bytes(20000 + 7919 * i, 100 + i));
        // Every third archive is on no site at all.
        if (i % 3 != 1) {
            serve_file("dl-many/" + path, bytes.back());
            served += int64_t(bytes.back().size());
        }
        plan.push_back({version(name, bytes.back(), {site("dl-many")}, path), PLANNED_INSTALL});
    }
    EXPECT_EQ(run(plan), DOWNLOAD_RUN_AGAIN);
    std::vector<std::string> failed;
    for (const VersionHandle &v : download_failures)
        failed.push_back(v.name());
    // Plan order differs here from name order, which would put "many10" straight after "many1".
    EXPECT_EQ(failed, (std::vector<std::string>{"many1", "many4", "many7", "many10"}));
    // The eight served archives count as done; the four failures add nothing.
    EXPECT_EQ(feedback.overall_done, served);
    for (int i = 0; i < 12; ++i)
        if (i % 3 != 1)
            EXPECT_EQ(file_bytes(site_copy(site("dl-many"),
                                           plan[size_t(i)].version.package_source().archive_path())),
                      bytes[size_t(i)])
                << i;
}

TEST_F(DownloadTest, ArchivesFromAnFtpSite) {
    KVX_NEED_PEERS();
    // site() builds HTTP URLs, so the FTP one is put together by hand, with the same closing
    // slash.
    const std::string ftp = peer("KVX_PEER_FTP") + "/dl-ftp/";
    std::vector<PlannedAction> plan;
    std::vector<std::string> bytes;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "ftp" + std::to_string(i);
        const std::string path = "x86_64/release/" + name + "/" + name + "-1.0-1.tar.xz";
        bytes.push_back(random_bytes(30000 + 1000 * i, 200 + i));
        serve_file("dl-ftp/" + path, bytes.back());
        plan.push_back({version(name, bytes.back(), {ftp}, path), PLANNED_INSTALL});
    }
    EXPECT_EQ(run(plan), DOWNLOAD_INSTALL_NEXT);
    for (size_t i = 0; i < plan.size(); ++i)
        EXPECT_EQ(file_bytes(site_copy(ftp, plan[i].version.package_source().archive_path())), bytes[i]) << i;
}

TEST_F(DownloadTest, ValidCachedCopyIsNotFetchedAgain) {
    KVX_NEED_PEERS();
    const std::string bytes = random_bytes(5000, 8);
    serve_file(std::string("dl-cached/") + archive_path, bytes);
    VersionHandle foo = version("foo", bytes, {site("dl-cached")});
    EXPECT_EQ(run({{foo, PLANNED_INSTALL}}), DOWNLOAD_INSTALL_NEXT);
    ASSERT_EQ(requests_with(" GET /tree/dl-cached/").size(), 1u);

    // A second run (a new record, as after reloading the index) finds the copy and asks nothing.
    PackageDatabase().reset();
    // The reset dropped the old record, so the handle has to be taken again. The new record has no
    // local path yet, and the worker must find the copy on disk.
    foo = version("foo", bytes, {site("dl-cached")});
    install_source = IDC_SOURCE_DOWNLOAD;
    // An attended run is needed for the closing note checked below.
    unattended_mode = 0;
    EXPECT_EQ(run({{foo, PLANNED_INSTALL}}), DOWNLOAD_FINISHED);
    EXPECT_EQ(exit_message_id, IDS_NOTE_DOWNLOAD_COMPLETE);
    // The request log spans both runs, so a count still at 1 means the second run sent nothing.
    EXPECT_EQ(requests_with(" GET /tree/dl-cached/").size(), 1u);
    // Zero and not 5000: a valid cached copy is left out of the total.
    EXPECT_EQ(feedback.overall_total, 0);
    EXPECT_EQ(foo.package_source().local_path(), "file://" + site_copy(site("dl-cached")));
}

TEST_F(DownloadTest, EmptyPlanNeedsNoDownload) {
    EXPECT_EQ(run({}), DOWNLOAD_INSTALL_NEXT);
    install_source = IDC_SOURCE_DOWNLOAD;
    EXPECT_EQ(run({}), DOWNLOAD_FINISHED);
    EXPECT_EQ(exit_message_id, 0) << "no closing note in an unattended run";
}

TEST_F(DownloadTest, UnattendedRetriesCountDown) {
    KVX_NEED_PEERS();
    VersionHandle missing = version("missing", "never served", {site("dl-nowhere")});
    // Fails without any request, whereas `missing` fails after asking its site.
    VersionHandle siteless = version("siteless", "no site", {});
    const char *expected[] = {"4 retries", "3 retries", "2 retries", "1 retry"};
    for (const char *remaining : expected) {
        SCOPED_TRACE(remaining);
        EXPECT_EQ(run({{missing, PLANNED_INSTALL}, {siteless, PLANNED_INSTALL}}), DOWNLOAD_RUN_AGAIN);
        // Two failures in a run cost one retry, and the list holds that run's failures without
        // piling up: still 2 after the fourth run, not 8.
        ASSERT_EQ(download_failures.size(), 2u);
        EXPECT_NE(
            log_text().find(std::string("download error in unattended_mode: ") + remaining + " remaining."),
            std::string::npos);
    }
    EXPECT_EQ(download_retries_left, 1);
    // One request per run for `missing`, four runs in all.
    EXPECT_EQ(requests_with(" GET /tree/dl-nowhere/").size(), 4u);
}

TEST_F(DownloadTest, TotalsAre64Bit) {
    VersionHandle big = version("big", "", {});
    VersionHandle bigger = version("bigger", "", {});
    // Set after version() recorded a size of 0. 3 GiB is already more than a signed 32-bit integer
    // holds.
    big.package_source().size = int64_t(3) << 30;
    bigger.package_source().size = (int64_t(5) << 30) + 1;
    EXPECT_EQ(run({{big, PLANNED_INSTALL}, {bigger, PLANNED_INSTALL}}), DOWNLOAD_RUN_AGAIN);
    // 3 GiB + 5 GiB + 1 = 8589934593; cut to 32 bits, the sum would be 1.
    EXPECT_EQ(feedback.overall_total, (int64_t(8) << 30) + 1);
}

TEST_F(DownloadTest, ArchivePathsThatLeaveTheLocalDirectoryAreRefused) {
    KVX_NEED_PEERS();
    const std::string bytes = random_bytes(1000, 9);
    serve_file("dl-escape/x.tar.xz", bytes);
    // Covers climbing at once, climbing after a descent, backslashes as separators, rooted paths
    // and a bare "..".
    const char *paths[] = {
        "../x.tar.xz", "x86_64/../../x.tar.xz", "x86_64\\..\\..\\x.tar.xz", "/x.tar.xz", "\\x.tar.xz", ".."};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(archive_path_stays_inside(path));
        PackageDatabase().reset();
        // Six refused runs would otherwise use up the budget of 5 and change the result expected
        // below.
        download_retries_left = 5;
        VersionHandle evil = version("evil", bytes, {site("dl-escape/a/b")}, path);
        EXPECT_EQ(run({{evil, PLANNED_INSTALL}}), DOWNLOAD_RUN_AGAIN);
        EXPECT_NE(log_text().find(std::string("Refusing to download ") + path), std::string::npos);
    }
    // The refusal comes before any request goes out.
    EXPECT_TRUE(requests_with("/tree/dl-escape/").empty());
    // Dots within a longer name are harmless: "a..b", "..x" and "..." are ordinary components,
    // unlike one that is exactly "..".
    for (const char *path : {"x86_64/release/a..b/c.tar.xz", "..x/y", "x/..."})
        EXPECT_TRUE(archive_path_stays_inside(path)) << path;
}

TEST_F(DownloadTest, PathRecordedInMirrorModeForAMissingFileIsNoCopy) {
    KVX_NEED_PEERS();
    const std::string bytes = random_bytes(2000, 10);
    serve_file(std::string("dl-mirror/") + archive_path, bytes);
    VersionHandle foo = version("foo", bytes, {site("dl-mirror")});
    // The availability check of a "mirror-mode" run records the plain copy, which is not there.
    ASSERT_TRUE(find_cached_copy(foo.package_source(), feedback, true, false));
    // The plain copy's path has no site directory between local_dir and the archive path, unlike
    // site_copy().
    EXPECT_EQ(foo.package_source().local_path(), "file://" + local_dir + "/" + archive_path);
    install_source = IDC_SOURCE_DOWNLOAD;
    EXPECT_EQ(run({{foo, PLANNED_INSTALL}}), DOWNLOAD_FINISHED);
    // The fetched file goes to the per-site path, not to the plain path recorded earlier.
    EXPECT_EQ(file_bytes(site_copy(site("dl-mirror"))), bytes);
}

TEST_F(DownloadTest, CorruptCachedCopyIsDeletedAndFetchedAgain) {
    KVX_NEED_PEERS();
    const std::string bytes = random_bytes(4000, 11);
    serve_file(std::string("dl-recover/") + archive_path, bytes);
    VersionHandle foo = version("foo", bytes, {site("dl-recover")});
    const std::string copy = site_copy(site("dl-recover"));
    std::string spoiled = bytes;
    // XOR with a non-zero value is sure to change the byte, while the length stays at 4000.
    spoiled[0] ^= 0x55;
    // An ofstream creates no directories, so without this the spoiled copy would silently not be
    // written.
    std::filesystem::create_directories(std::filesystem::u8path(copy).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // run starts; binary mode keeps newline bytes unchanged.
    std::ofstream(std::filesystem::u8path(copy), std::ios::binary) << spoiled;
    EXPECT_EQ(run({{foo, PLANNED_INSTALL}}), DOWNLOAD_INSTALL_NEXT);
    EXPECT_EQ(file_bytes(copy), bytes);
    EXPECT_NE(log_text().find("is corrupt.  Delete it and download again?"), std::string::npos);
    // Counted in the total, since pass 1 found no valid copy.
    EXPECT_EQ(feedback.overall_total, int64_t(bytes.size()));
}

} // namespace
