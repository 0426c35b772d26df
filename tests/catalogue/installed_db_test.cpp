// The installed-package database: reading formats 1 to 3, writing format 3, and writes that
// fail without harming the old file.
#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "catalogue_support.h"
#include "core/state.h"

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

class InstalledDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No process id in the name: a death test's child runs the same test again and must
        // find the same directory, which the parent then removes.
        dir =
            fs::path("Z:/tmp") /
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
    PackageDatabase db;
    db.prepare(feedback);
    install_source = saved_source;
    // No local copy of anything: only the installed version stays, and packages left with
    // nothing installable disappear.
    ASSERT_TRUE(package("foo"));
    EXPECT_EQ(package("foo")->versions.size(), 1u);
    EXPECT_FALSE(package("bar"));
    EXPECT_FALSE(package("font-75dpi"));
    for (const auto &entry : db.packages) {
        packagemeta *p = entry.second;
        for (VersionHandle *role : {&p->current, &p->test})
            if (*role)
                EXPECT_TRUE(p->versions.count(*role)) << p->name();
    }
}

TEST_F(InstalledDbTest, UnknownFormatIsFatal) {
    write_file(db_file, "INSTALLED.DB 4\nfoo foo-1.0-1.tar.bz2 1\n");
    EXPECT_EXIT(
        {
            unattended_mode = 1;
            PackageDatabase().read_installed_db();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
