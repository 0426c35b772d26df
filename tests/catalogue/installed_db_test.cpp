// The installed-package database: reading formats 1 to 3, writing format 3, and writes that
// fail without harming the old file.
#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "catalogue_support.h"
#include "core/exception.h"
#include "core/log.h"
#include "core/state.h"
#include "core/win.h"
#include "streams/file_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Removes a test directory even when files in it came out without write permission.
void force_remove(const fs::path &dir) {
    std::error_code ignored;
    if (!fs::exists(dir, ignored))
        return;
    for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::all, ignored);
    fs::remove_all(dir, ignored);
}

const std::string MD5 = "00112233445566778899aabbccddeeff";

// A file stream that stores one byte less than each write asks for and reports the whole count,
// like a device that loses data without a word.
class short_write_stream : public io_stream {
public:
    explicit short_write_stream(io_stream *inner) : inner_(inner) {}
    int set_mod_time(int64_t mtime) override { return inner_->set_mod_time(mtime); }
    int64_t mod_time() override { return inner_->mod_time(); }
    unsigned mode() override { return inner_->mode(); }
    int64_t size() override { return inner_->size(); }
    ssize_t read(void *buffer, size_t n) override { return inner_->read(buffer, n); }
    ssize_t write(const void *buffer, size_t n) override {
        if (n > 1 && inner_->write(buffer, n - 1) < 0)
            return -1;
        return static_cast<ssize_t>(n);
    }
    ssize_t peek(void *buffer, size_t n) override { return inner_->peek(buffer, n); }
    int64_t tell() override { return inner_->tell(); }
    int seek(int64_t offset, int whence) override { return inner_->seek(offset, whence); }
    int error() override { return inner_->error(); }
    int close() override { return inner_->close(); }

private:
    std::unique_ptr<io_stream> inner_;
};

// "shortwrite://": native files like "file://", whose streams opened for writing lose bytes.
class ShortWriteProvider : public FileProvider {
public:
    io_stream *open(const std::string &path, const std::string &mode, unsigned permissions) const override {
        io_stream *inner = FileProvider::open(path, mode, permissions);
        return mode.find('w') == std::string::npos ? inner : new short_write_stream(inner);
    }
};

void ensure_short_write_provider() {
    static ShortWriteProvider provider;
    if (!io_stream::provider_for("shortwrite://"))
        io_stream::register_provider(provider, "shortwrite://");
}

// The test's cached-copy finder: the archives it knows have a local copy (set as the record's
// local path), one is a corrupt copy, the rest have none.
bool finder_knows(packagesource &source, Feedback &, bool) {
    if (source.file_name() == "bar-2.0-1.tar.xz") {
        source.set_local_path("file://Z:/cache/" + source.file_name());
        return true;
    }
    if (source.file_name() == "baz-3.tar.xz")
        throw new Exception(TOSTRING_LOCATION, "corrupt copy", APPERR_CORRUPT_PACKAGE);
    return false;
}

class InstalledDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No process id in the name: a death test's child runs the same test again and must
        // find the same directory, which the parent then removes. The prefix's own temporary
        // directory keeps runs in other prefixes apart.
        dir =
            fs::temp_directory_path() /
            ("kvx-catalogue-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        force_remove(dir);
        fs::create_directories(dir / "etc" / "setup");
        db_file = dir / "etc" / "setup" / "installed.db";
        PackageDatabase::set_installed_db_url("file://" + db_file.generic_string());
        PackageDatabase().reset();
    }
    void TearDown() override {
        PackageDatabase().reset();
        PackageDatabase::set_installed_db_url("kvxfile:///etc/setup/installed.db");
        force_remove(dir);
    }

    void write_file(const fs::path &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string read_file(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // An index where bar requires foo and baz is a Base package.
    void load_index() {
        auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
        parse_text("release: main\n"
                   "@ foo\nversion: 1.0-1\ninstall: foo-1.0-1.tar.xz 1 " +
                       MD5 +
                       "\n"
                       "@ bar\nsdesc: \"Bar\"\nversion: 2.0-1\nrequires: foo\ninstall: bar-2.0-1.tar.xz 1 " +
                       MD5 +
                       "\n"
                       "@ baz\ncategory: Base\nversion: 3\ninstall: baz-3.tar.xz 1 " +
                       MD5 +
                       "\n"
                       "@ font-75dpi\nversion: 1.0-1\ninstall: font-75dpi-1.0-1.tar.xz 1 " +
                       MD5 + "\n",
                   *builder, feedback);
    }
    packagemeta *package(const std::string &name) {
        PackageDatabase db;
        auto found = db.packages.find(name);
        return found == db.packages.end() ? nullptr : found->second;
    }

    fs::path dir;
    fs::path db_file;
    RecordingFeedback feedback;
};

TEST_F(InstalledDbTest, ReadsEachFormatAndWritesFormatThree) {
    struct {
        const char *what;
        const char *file;
        int format;
        bool foo_requested, bar_requested, baz_requested, font_requested;
    } cases[] = {
        // Formats 1 and 2 infer the flags: installed, not Base, required by no installed package.
        {"format 1",
         "foo foo-1.0-1.tar.bz2 1\nbar bar-2.0-1.tar.bz2 0\nbaz baz-3.tar.bz2 1\n"
         "font-75dpi font-75dpi-1.0-1.tar.bz2 0\n",
         1, false, true, false, true},
        {"format 2, lower case",
         "installed.db 2\nfoo foo-1.0-1.tar.bz2 1\nbar bar-2.0-1.tar.bz2 0\n"
         "baz baz-3.tar.bz2 1\nfont-75dpi font-75dpi-1.0-1.tar.bz2 0\n",
         2, false, true, false, true},
        {"format 3",
         "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\nbar bar-2.0-1.tar.bz2 0\nbaz baz-3.tar.bz2 1\n"
         "font-75dpi font-75dpi-1.0-1.tar.bz2 3\n",
         3, true, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PackageDatabase db;
        db.reset();
        load_index();
        write_file(db_file, c.file);
        db.read_installed_db();
        EXPECT_EQ(db.installed_db_format(), c.format);
        if (db.installed_db_format() < 3)
            db.infer_requested_flags();
        for (const char *name : {"foo", "bar", "baz", "font-75dpi"})
            ASSERT_TRUE(package(name) && package(name)->installed) << name;
        EXPECT_EQ(package("foo")->requested, c.foo_requested);
        EXPECT_EQ(package("bar")->requested, c.bar_requested);
        EXPECT_EQ(package("baz")->requested, c.baz_requested);
        EXPECT_EQ(package("font-75dpi")->requested, c.font_requested);
        EXPECT_EQ(package("font-75dpi")->installed.version_string(), "1.0-1");
        // The installed record took over the index version's dependencies and summary.
        EXPECT_EQ(package("bar")->installed.summary(), "Bar");
        ASSERT_EQ(package("bar")->installed.requires_list().size(), 1u);

        ASSERT_EQ(db.write_installed_db(), 0);
        std::string expected = std::string("INSTALLED.DB 3\n") + "bar bar-2.0-1.tar.bz2 " +
                               (c.bar_requested ? "1" : "0") + "\nbaz baz-3.tar.bz2 " +
                               (c.baz_requested ? "1" : "0") + "\nfont-75dpi font-75dpi-1.0-1.tar.bz2 " +
                               (c.font_requested ? "1" : "0") + "\nfoo foo-1.0-1.tar.bz2 " +
                               (c.foo_requested ? "1" : "0") + "\n";
        EXPECT_EQ(read_file(db_file), expected);
        EXPECT_FALSE(fs::exists(db_file.string() + ".new"));

        // What was written reads back the same.
        db.reset();
        load_index();
        db.read_installed_db();
        EXPECT_EQ(db.installed_db_format(), 3);
        EXPECT_EQ(package("font-75dpi")->installed.version_string(), "1.0-1");
        EXPECT_EQ(package("foo")->requested, c.foo_requested);
    }
}

TEST_F(InstalledDbTest, RecordLinesAndVersions) {
    struct {
        const char *line;
        bool accepted;
        const char *version;
    } cases[] = {
        {"font-75dpi font-75dpi-1.0-1.tar.bz2 0", true, "1.0-1"},
        {"bash bash-5.2.15-3.tar.xz 1", true, "5.2.15-3"},
        {"x11-base x11-base-7-2.tar.zst 1", true, "7-2"},
        {"foo libfoo.tar.gz 0", true, "0.0"},
        {"foo foo-1.2-1.tbz 0", false, ""},
        {"foo x.tar.bz2 0", false, ""},
        {"foo foo-1.0.tar.bz2", false, ""},
        {"foo foo-1.0.tar.bz2 z", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        InstalledRecord record;
        std::string version;
        bool accepted = scan_installed_record(c.line, record) && installed_version_of(record, version);
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted)
            EXPECT_EQ(version, c.version);
    }
}

TEST_F(InstalledDbTest, NewerInstalledVersionIsMarkedTest) {
    load_index();
    write_file(db_file, "INSTALLED.DB 3\nfoo foo-1.1-1.tar.bz2 1\nunknown unknown-1.tar.bz2 1\n");
    PackageDatabase db;
    db.read_installed_db();
    ASSERT_TRUE(package("foo")->installed);
    EXPECT_EQ(package("foo")->installed.version_string(), "1.1-1");
    EXPECT_EQ(package("foo")->installed.stability(), STABILITY_TEST);
    EXPECT_EQ(package("foo")->versions.size(), 2u);
    ASSERT_TRUE(package("unknown"));
    EXPECT_EQ(package("unknown")->installed.stability(), STABILITY_INSTALLED);
}

TEST_F(InstalledDbTest, FailedWriteLeavesOldDatabaseWhole) {
    const std::string old_text = "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\n";
    load_index();
    write_file(db_file, old_text);
    PackageDatabase db;
    db.read_installed_db();
    package("bar")->installed = package("bar")->version_by_string("2.0-1");

    // A directory in the way of the temporary file.
    fs::create_directory(db_file.string() + ".new");
    EXPECT_NE(db.write_installed_db(), 0);
    EXPECT_EQ(read_file(db_file), old_text);
    EXPECT_TRUE(fs::is_directory(db_file.string() + ".new"));
    fs::remove(db_file.string() + ".new");

    // The old file is held open without delete sharing, so it cannot be replaced.
    {
        std::ifstream holder(db_file, std::ios::binary);
        ASSERT_TRUE(holder.is_open());
        EXPECT_NE(db.write_installed_db(), 0);
    }
    EXPECT_EQ(read_file(db_file), old_text);
    EXPECT_FALSE(fs::exists(db_file.string() + ".new"));

    // Once the obstacle is gone the write succeeds and replaces the file.
    PackageDatabase::set_installed_db_url("file://" + db_file.generic_string());
    EXPECT_EQ(db.write_installed_db(), 0);
    EXPECT_EQ(read_file(db_file), "INSTALLED.DB 3\nbar bar-2.0-1.tar.bz2 0\nfoo foo-1.0-1.tar.bz2 1\n");
}

TEST_F(InstalledDbTest, DependencyOrderPutsRequirementsFirst) {
    auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
    parse_text("@ app\nversion: 1\nrequires: a\ninstall: app.tar.xz 1 " + MD5 +
                   "\n"
                   "@ a\nversion: 1\nrequires: b\ninstall: a.tar.xz 1 " +
                   MD5 +
                   "\n"
                   "@ b\nversion: 1\nrequires: a lib\ninstall: b.tar.xz 1 " +
                   MD5 +
                   "\n"
                   "@ lib\nversion: 1\ninstall: lib.tar.xz 1 " +
                   MD5 + "\n",
               *builder, feedback);
    builder.reset();
    write_file(
        db_file,
        "INSTALLED.DB 3\napp app-1.tar.bz2 1\na a-1.tar.bz2 0\nb b-1.tar.bz2 0\nlib lib-1.tar.bz2 0\n");
    PackageDatabase db;
    db.read_installed_db();
    std::string names;
    for (packagemeta *p : db.dependency_order())
        names += p->name() + " ";
    EXPECT_EQ(names, "lib b a app ");
}

TEST_F(InstalledDbTest, PrepareAddsDefaultsAndPrunes) {
    load_index();
    PackageDatabase db;
    db.categories["Empty"];
    write_file(db_file, "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\n");
    db.prepare(feedback);
    EXPECT_FALSE(db.categories.count("Empty"));
    EXPECT_EQ(package("foo")->categories_text(), "Orphaned");
    EXPECT_TRUE(package("foo")->has_category("All"));
    ASSERT_TRUE(db.base_version);
    ASSERT_EQ(db.base_version.requires_list().size(), 1u);
    EXPECT_EQ(db.base_version.requires_list()[0].name(), "baz");
}

TEST_F(InstalledDbTest, LocalDirectoryInstallDropsVersionsWithoutCopies) {
    load_index();
    write_file(db_file, "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\n");
    int saved_source = install_source;
    install_source = IDC_SOURCE_LOCALDIR;
    set_cached_copy_finder(finder_knows);
    PackageDatabase db;
    db.prepare(feedback);
    set_cached_copy_finder(nullptr);
    install_source = saved_source;
    // bar has a local copy and stays installable; baz's copy is corrupt and font-75dpi has none,
    // so they disappear; foo keeps only its installed version.
    ASSERT_TRUE(package("bar"));
    ASSERT_EQ(package("bar")->versions.size(), 1u);
    VersionHandle bar = *package("bar")->versions.begin();
    EXPECT_EQ(bar.package_source().local_path(), "file://Z:/cache/bar-2.0-1.tar.xz");
    EXPECT_EQ(package("bar")->current, bar);
    EXPECT_FALSE(package("baz"));
    EXPECT_FALSE(package("font-75dpi"));
    ASSERT_TRUE(package("foo"));
    EXPECT_EQ(package("foo")->versions.size(), 1u);
    EXPECT_TRUE(package("foo")->installed);
    for (const auto &entry : db.packages) {
        packagemeta *p = entry.second;
        for (VersionHandle *role : {&p->current, &p->test})
            if (*role)
                EXPECT_TRUE(p->versions.count(*role)) << p->name();
    }
}

TEST_F(InstalledDbTest, ControlZDoesNotEndTheFile) {
    // A 0x1A byte ends a file read in text mode; the packages after it must still be read.
    load_index();
    write_file(db_file, "INSTALLED.DB 3\r\nfoo foo-1.0-1.tar.bz2 1\r\n\x1A\r\nbar bar-2.0-1.tar.bz2 0\r\n"
                        "baz baz-3.tar.bz2 1\r\n");
    PackageDatabase db;
    db.read_installed_db();
    EXPECT_EQ(db.installed_db_format(), 3);
    for (const char *name : {"foo", "bar", "baz"}) {
        ASSERT_TRUE(package(name)) << name;
        EXPECT_TRUE(package(name)->installed) << name;
    }
    EXPECT_TRUE(package("baz")->requested);
}

TEST_F(InstalledDbTest, NamesTheDatabaseCannotRecordAreRefusedByTheIndex) {
    // A record line "<name> <name>-<version>.tar.bz2 <flag>" must fit the reader's 999 bytes.
    const std::string longest(493, 'n'), too_long(494, 'n'), four_hundred(400, 'f');
    const std::string index = "release: main\n"
                              "@ \"two words\"\nversion: 1\ninstall: a.tar.xz 1 " + MD5 + "\n"  // line 2
                              "@ \"line\nfeed\"\nversion: 1\ninstall: b.tar.xz 1 " + MD5 + "\n" // lines 5-6
                              "@ " + longest + "\nversion: 1\ninstall: c.tar.xz 1 " + MD5 + "\n"  // line 9
                              "@ " + too_long + "\nversion: 1\ninstall: d.tar.xz 1 " + MD5 + "\n" // line 12
                              "@ " + four_hundred + "\nversion: " + std::string(187, '1') + // line 15
                              "\ninstall: e.tar.xz 1 " + MD5 + "\n[prev]\nversion: " + std::string(188, '2') + // 19
                              "\ninstall: f.tar.xz 1 " + MD5 + "\n"
                              "@ ok\nversion: \"1 0\"\ninstall: g.tar.xz 1 " + MD5 + "\n"; // line 22
    auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
    EXPECT_EQ(parse_text(index, *builder, feedback), 0);
    builder.reset();
    ASSERT_EQ(feedback.errors.size(), 5u) << join(feedback.errors);
    const char *name_error = ":package name cannot be recorded as installed (a blank, a line break or more "
                             "than 493 bytes)";
    const char *version_error = ":version cannot be recorded as installed (a blank, a line break, or too long "
                                "together with the package name)";
    EXPECT_EQ(feedback.errors[0], "2" + std::string(name_error));
    EXPECT_EQ(feedback.errors[1], "6" + std::string(name_error));
    EXPECT_EQ(feedback.errors[2], "12" + std::string(name_error));
    EXPECT_EQ(feedback.errors[3], "19" + std::string(version_error));
    EXPECT_EQ(feedback.errors[4], "22" + std::string(version_error));
    PackageDatabase db;
    EXPECT_EQ(db.packages.size(), 2u);
    ASSERT_TRUE(package(longest));
    ASSERT_TRUE(package(four_hundred));
    ASSERT_EQ(package(four_hundred)->versions.size(), 1u);

    // What the index accepted is written and read back whole, and nothing else appears.
    package(longest)->installed = *package(longest)->versions.begin();
    package(four_hundred)->installed = *package(four_hundred)->versions.begin();
    package(four_hundred)->requested = true;
    ASSERT_EQ(db.write_installed_db(), 0);
    db.reset();
    db.read_installed_db();
    EXPECT_EQ(db.packages.size(), 2u);
    ASSERT_TRUE(package(longest));
    EXPECT_EQ(package(longest)->installed.version_string(), "1");
    ASSERT_TRUE(package(four_hundred));
    EXPECT_EQ(package(four_hundred)->installed.version_string(), std::string(187, '1'));
    EXPECT_TRUE(package(four_hundred)->requested);
}

TEST_F(InstalledDbTest, FailedRenameKeepsTheOldFile) {
    // The old file is held open by a reader that allows deleting it: a delete would succeed (the
    // file goes once the reader closes it), but replacing it by a rename fails. The old file must
    // survive that, so it must not have been deleted before the rename.
    const std::string old_text = "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\n";
    load_index();
    write_file(db_file, old_text);
    PackageDatabase db;
    db.read_installed_db();
    package("bar")->installed = package("bar")->version_by_string("2.0-1");
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto hold = [&](const fs::path &path) {
        return CreateFileW(path.wstring().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    // The premise, on a file of its own: held this way, a file can be deleted.
    fs::path probe = dir / "probe";
    write_file(probe, "x");
    HANDLE probe_holder = hold(probe);
    ASSERT_NE(probe_holder, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(probe.wstring().c_str()));
    CloseHandle(probe_holder);
    EXPECT_FALSE(fs::exists(probe));

    HANDLE holder = hold(db_file);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    int result = db.write_installed_db();
    CloseHandle(holder);
    EXPECT_NE(result, 0);
    EXPECT_EQ(read_file(db_file), old_text);
    EXPECT_FALSE(fs::exists(db_file.string() + ".new"));
}

TEST_F(InstalledDbTest, ShortWriteKeepsTheOldFile) {
    // Every write stores one byte less than it reports: only reading the new file back shows it.
    ensure_short_write_provider();
    const std::string old_text = "INSTALLED.DB 3\nfoo foo-1.0-1.tar.bz2 1\n";
    load_index();
    write_file(db_file, old_text);
    PackageDatabase db;
    db.read_installed_db();
    package("bar")->installed = package("bar")->version_by_string("2.0-1");
    PackageDatabase::set_installed_db_url("shortwrite://" + db_file.generic_string());
    EXPECT_NE(db.write_installed_db(), 0);
    EXPECT_EQ(read_file(db_file), old_text);
    EXPECT_FALSE(fs::exists(db_file.string() + ".new"));
}

TEST_F(InstalledDbTest, UnknownFormatIsFatal) {
    // The child logs into the test directory, which the parent reads once the child has ended.
    const std::string log_path = (dir / "setup.log.full").string();
    write_file(db_file, "INSTALLED.DB 4\nfoo foo-1.0-1.tar.bz2 1\n");
    EXPECT_EXIT(
        {
            global_log().clear_targets();
            global_log().add_target(LOG_DETAIL, log_path, false);
            unattended_mode = 1;
            PackageDatabase().read_installed_db();
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = read_file(log_path);
    EXPECT_NE(log.find("INSTALLED.DB version 4"), std::string::npos) << log;
    // Message 140 ended the run.
    EXPECT_NE(log.find("mbox fatal: Unknown INSTALLED.DB version"), std::string::npos) << log;
    EXPECT_EQ(package("foo"), nullptr);
}

} // namespace
