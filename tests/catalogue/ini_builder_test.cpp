// The index builder's block rules: versions made from each block, what carries over to the next
// block of a package, and the header values.
#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "catalogue_support.h"
#include "core/settings.h"
#include "core/state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The digest's length selects its kind: 32 lower-case hex digits read as MD5 and 128 as SHA-512.
// No archive exists for these tests, so the values need to be well formed and distinct, nothing
// more.
const std::string MD5_A = "00112233445566778899aabbccddeeff";
const std::string MD5_B = "ffeeddccbbaa99887766554433221100";
const std::string SHA = std::string(128, 'a');

// A test feeds index text through load() and then inspects the database through package() or its
// own PackageDatabase. Those objects share one underlying state, which is why it is reset both
// before and after a test: packages left behind would change the counts and roles the next test
// expects.
class IniBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { PackageDatabase().reset(); }
    void TearDown() override { PackageDatabase().reset(); }

    // Parses one index into the database the way the acquisition does.
    void load(const std::string &text, const std::string &site = "https://site.example/") {
        // The builder lives on the heap so that it can be destroyed inside load(). The assertions
        // then look at what the database itself holds, with no builder alive.
        auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
        // The site has to be set before parsing, because it is recorded with the archives as their
        // lines are read.
        builder->current_site = site;
        result = parse_text(text, *builder, feedback);
        // Both header values are copied out while the builder still exists; after the reset below
        // the pointer is null.
        timestamp = builder->timestamp;
        setup_version = builder->setup_version;
        builder.reset();
    }

    // Returns null for a name without a binary package, which the tests use to assert absence. The
    // lookup goes through find, so asking for a missing name adds no entry.
    packagemeta *package(const std::string &name) {
        PackageDatabase db;
        auto found = db.packages.find(name);
        return found == db.packages.end() ? nullptr : found->second;
    }

    RecordingFeedback feedback;
    // Starts at -1, a value the parser tests never expect, so a check made without a load cannot
    // pass as a successful parse.
    int result = -1;
    uint32_t timestamp = 0;
    std::string setup_version;
};

// Covers four blocks: install and source lines together, a package whose name already ends in
// -src, a source line alone, and a block that names its source package explicitly.
TEST_F(IniBuilderTest, BinaryAndSourceVersionsFromOneBlock) {
    load("release: main\n"
         "@ foo\nversion: 1.0-1\ninstall: x/foo-1.0-1.tar.xz 100 " +
         SHA + "\nsource: x/foo-1.0-1-src.tar.xz 200 " + MD5_A +
         "\n"
         "@ bar-src\nversion: 2\ninstall: x/bar-src-2.tar.xz 1 " +
         MD5_A + "\nsource: x/bar-2-src.tar.xz 2 " + MD5_A +
         "\n"
         "@ only\nversion: 3\nsource: x/only-3-src.tar.xz 3 " +
         MD5_A +
         "\n"
         "@ linked\nversion: 4\ninstall: x/linked-4.tar.xz 4 " +
         MD5_A + "\nSource: other-src\nsource: x/l.tar.xz 5 " + MD5_A + "\n");
    ASSERT_EQ(result, 0);
    PackageDatabase db;
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    ASSERT_EQ(foo->versions.size(), 1u);
    VersionHandle v = *foo->versions.begin();
    EXPECT_EQ(v.version_string(), "1.0-1");
    EXPECT_EQ(v.vendor(), "main");
    // The block gives no source name, so it is derived from the package name: foo plus -src. The
    // archive's file name plays no part in it.
    EXPECT_EQ(v.source_name(), "foo-src");
    EXPECT_EQ(v.source_version().name(), "foo-src");
    EXPECT_TRUE(v.source_version().is_source());
    EXPECT_EQ(v.package_source().size, 100);
    EXPECT_EQ(v.source_version().package_source().size, 200);
    // The directory part is dropped: x/foo-1.0-1-src.tar.xz gives foo-1.0-1-src.tar.xz.
    EXPECT_EQ(v.source_version().package_source().file_name(), "foo-1.0-1-src.tar.xz");

    // A name that already ends in -src gets no second suffix, so bar-src is found among the binary
    // packages and the source packages alike.
    EXPECT_TRUE(db.source_packages.count("bar-src"));
    EXPECT_TRUE(package("bar-src"));
    EXPECT_FALSE(db.source_packages.count("bar-src-src"));

    // Without an install line no binary package appears, though the source line still makes
    // only-src.
    EXPECT_FALSE(package("only"));
    EXPECT_TRUE(db.source_packages.count("only-src"));

    // A block naming its source package makes no source version of its own.
    EXPECT_FALSE(db.source_packages.count("linked-src"));
    // The name comes from the Source: line even though no block in this index defines other-src.
    EXPECT_EQ(package("linked")->versions.begin()->source_name(), "other-src");
}

// The [prev] part sets just a version and an archive, so whatever else the older version shows
// must come from the part above it. Dependencies and summary carry over; obsoletes and provides do
// not.
TEST_F(IniBuilderTest, PrevBlockInheritsRequiresAndSummary) {
    load("@ foo\nsdesc: \"Summary\"\nrequires: a b\nobsoletes: old\nprovides: virt\nversion: 2\ninstall: "
         "foo-2.tar.xz 1 " +
         MD5_A + "\n[prev]\nversion: 1\ninstall: foo-1.tar.xz 1 " + MD5_A + "\n");
    ASSERT_EQ(result, 0);
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    VersionHandle prev = foo->version_by_string("1");
    VersionHandle curr = foo->version_by_string("2");
    ASSERT_TRUE(prev);
    ASSERT_TRUE(curr);
    ASSERT_EQ(prev.requires_list().size(), 2u);
    EXPECT_EQ(prev.requires_list()[1].name(), "b");
    EXPECT_EQ(prev.summary(), "Summary");
    EXPECT_EQ(prev.stability(), STABILITY_PREV);
    EXPECT_TRUE(prev.obsoletes_list().empty());
    // The provides list is present but emptied: only the version itself is provided.
    ASSERT_EQ(prev.provides_list().size(), 1u);
    EXPECT_EQ(prev.provides_list()[0].name(), "foo");
    ASSERT_EQ(curr.obsoletes_list().size(), 1u);
    // The two entries are the package itself and virt, which the provides line added.
    EXPECT_EQ(curr.provides_list().size(), 2u);
    // The first part has no tag, yet its version takes the current role: untagged versions count
    // as current.
    EXPECT_EQ(foo->current.id(), curr.id());
}

// Two install lines for one version do not make two versions. The second line replaces path and
// size, while the digest of the first stays. The site list grows by one per line, so it has two
// entries although both lines came from the same site.
TEST_F(IniBuilderTest, SecondInstallLineKeepsFirstDigest) {
    load("@ foo\nversion: 1\ninstall: a/first.tar.xz 10 " + MD5_A + "\ninstall: b/second.tar.xz 20 " + MD5_B +
         "\n");
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    packagesource &source = foo->versions.begin()->package_source();
    EXPECT_EQ(source.archive_path(), "b/second.tar.xz");
    EXPECT_EQ(source.size, 20);
    EXPECT_EQ(source.sites.size(), 2u);
    EXPECT_EQ(source.md5.hex_string(), MD5_A);
}

TEST_F(IniBuilderTest, ListRulesCategoriesAndSizes) {
    load("@ foo\nversion: 1\ncategory: Base base Devel\ndepends: _self-destruct, x (>= 2)\n"
         "install: a.tar.xz 5000000000 " +
         MD5_A +
         "\n"
         "@ big\nversion: 1\ninstall: b.tar.xz 2147483648 " +
         MD5_A + "\n");
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    // Categories are compared without regard to case: base matches Base, which is already listed,
    // and the first spelling is the one kept.
    EXPECT_EQ(foo->categories_text(), "Base, Devel");
    ConstraintList requires = foo->versions.begin()->requires_list();
    ASSERT_EQ(requires.size(), 2u);
    // The special name _self-destruct is translated into the name the solver library uses for it;
    // the ordinary dependency x is the second entry.
    EXPECT_EQ(requires[0].name(), "libsolv-self-destruct-pkg()");
    EXPECT_EQ(requires[1].op(), CONSTRAINT_GREATER_EQUAL);
    EXPECT_EQ(requires[1].version(), "2");
    // 5000000000 is above the 32-bit unsigned limit of 4294967295, and the 2147483648 below is one
    // more than a signed 32-bit integer holds. Sizes must stay 64 bits wide from parsing to
    // storage.
    EXPECT_EQ(foo->versions.begin()->package_source().size, 5000000000LL);
    EXPECT_EQ(package("big")->versions.begin()->package_source().size, 2147483648LL);
}

TEST_F(IniBuilderTest, SizeThatIsNoNonNegativeNumberIsAnErrorOfItsLine) {
    // The value -0 is refused for its sign although it equals zero. The two quoted entries reach
    // the parser as an empty text and as a text with a space in it. The last one, just under 10 to
    // the 20th, exceeds even an unsigned 64-bit integer.
    for (const char *size : {"-1", "-0", "+5", "12abc", "\"\"", "\"1 2\"", "99999999999999999999"}) {
        SCOPED_TRACE(size);
        PackageDatabase().reset();
        // Errors pile up in the fixture's feedback across loads, so without this the second size
        // would report four errors instead of two.
        feedback.errors.clear();
        load("@ foo\nversion: 1\ninstall: a.tar.xz " + std::string(size) + " " + MD5_A +
             "\n@ bar\nversion: 1\ninstall: b.tar.xz 0 " + MD5_A + "\nsource: b-src.tar.xz " + size + " " +
             MD5_A + "\n");
        // A bad size is reported as an error but does not stop the parse. That is how bar, which
        // follows the faulty foo block, still gets read.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(join(feedback.errors), "3:invalid archive size (not a non-negative number);"
                                         "7:invalid archive size (not a non-negative number)");
        // Neither archive was taken: foo has no version, bar no source version.
        EXPECT_FALSE(package("foo"));
        ASSERT_TRUE(package("bar"));
        // Zero is a valid size, so the install line of bar is accepted while its source line is
        // not.
        EXPECT_EQ(package("bar")->versions.begin()->package_source().size, 0);
        EXPECT_FALSE(package("bar")->versions.begin()->source_version());
    }
}

TEST_F(IniBuilderTest, ManyCategoriesOnOneLine) {
    // 100,000 categories on one line, and each again in other case: each is looked up among the
    // others without walking them all (that took close to a minute).
    const int count = 100000;
    std::string line = "category:";
    for (int i = 0; i < count; ++i)
        line += " c" + std::to_string(i);
    // Repeats every seventh name in upper case, 14286 in all, from C0 to C99995. None of them may
    // raise the counts checked below.
    for (int i = 0; i < count; i += 7)
        line += " C" + std::to_string(i);
    // The [prev] part gives foo a second version, which must not enter the package into its
    // categories a second time.
    load("@ foo\n" + line + "\nversion: 1\ninstall: a.tar.xz 1 " + MD5_A + "\n[prev]\nversion: 0.9\n"
         "install: b.tar.xz 1 " + MD5_A + "\n");
    ASSERT_EQ(result, 0);
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->versions.size(), 2u);
    EXPECT_EQ(foo->categories.size(), static_cast<size_t>(count));
    // 99999 is no multiple of 7, so the index spells this category in lower case only. The match
    // therefore depends on the lookup itself ignoring case.
    EXPECT_TRUE(foo->has_category("C99999"));
    PackageDatabase db;
    EXPECT_EQ(db.categories.size(), static_cast<size_t>(count));
    // Checked with count first, because indexing a map with a missing key would create an empty
    // entry.
    ASSERT_TRUE(db.categories.count("c7"));
    EXPECT_EQ(db.categories["c7"].size(), 1u);
    // Spelt as first seen.
    EXPECT_EQ(db.categories.find("C14")->first, "c14");
}

// A version of 99.0 stands for an index made for a newer setup. By itself it draws a warning;
// after a minimum version that is met it draws none; as an unmet minimum it is an error. The
// timestamp accepts hexadecimal, so 0x10 gives 16, and is 0 when the line is missing.
TEST_F(IniBuilderTest, HeaderValuesAndVersionWarnings) {
    struct {
        const char *text;
        uint32_t timestamp;
        size_t warnings;
        size_t errors;
    } cases[] = {
        {"setup-timestamp: 0x10\nsetup-version: 1.0\n", 16, 0, 0},
        {"setup-timestamp: 1700000000\nsetup-version: 2.941\n", 1700000000u, 0, 0},
        {"setup-version: 99.0\n", 0, 1, 0},
        {"setup-minimum-version: 1.0\nsetup-version: 99.0\n", 0, 0, 0},
        {"setup-minimum-version: 99.0\n", 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh recorder per case keeps the counts from adding up.
        feedback = RecordingFeedback();
        load(c.text);
        EXPECT_EQ(timestamp, c.timestamp);
        EXPECT_EQ(feedback.warnings.size(), c.warnings);
        EXPECT_EQ(feedback.errors.size(), c.errors);
    }
    feedback = RecordingFeedback();
    load("setup-minimum-version: 99.0\n");
    ASSERT_EQ(feedback.errors.size(), 1u);
    // Position 0 means the message begins with this text; more may follow. The leading 1 is the
    // line number.
    EXPECT_EQ(feedback.errors[0].find("1:At least version 99.0 of setup is required.\n"), 0u);
}

// The Source: line keeps the first block from making a source version. If its archive were
// remembered past the block, the [prev] part or bar would turn it into an unwanted foo-src or
// bar-src.
TEST_F(IniBuilderTest, SourceLineDoesNotCarryOver) {
    load("@ foo\nversion: 1\ninstall: f.tar.xz 1 " + MD5_A + "\nSource: foo-src\nsource: s.tar.xz 2 " +
         MD5_A + "\n[prev]\nversion: 0.9\ninstall: g.tar.xz 1 " + MD5_A +
         "\n@ bar\nversion: 1\ninstall: b.tar.xz 1 " + MD5_A + "\n");
    PackageDatabase db;
    EXPECT_TRUE(db.source_packages.empty());
}

// Version 2 arrives first as a test version and then, from another site but the same release,
// untagged. The later entry replaces the earlier one, takes over its sites and becomes current.
TEST_F(IniBuilderTest, DuplicateVersionFromSameReleaseMergesSites) {
    load("release: main\n@ foo\nversion: 1\ninstall: f.tar.xz 1 " + MD5_A +
             "\n[test]\nversion: 2\ninstall: g.tar.xz 1 " + MD5_A + "\n",
         "https://first.example/");
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    ASSERT_TRUE(foo->test);
    // Kept as a plain number, since the version behind the handle is freed by the second load.
    int32_t first_test = foo->test.id();
    load("release: main\n@ foo\nversion: 2\ninstall: g.tar.xz 1 " + MD5_A + "\n", "https://second.example/");
    foo = package("foo");
    ASSERT_EQ(foo->versions.size(), 2u);
    VersionHandle two = foo->version_by_string("2");
    ASSERT_EQ(two.package_source().sites.size(), 2u);
    // The site loaded last comes first, and the ones taken over follow it.
    EXPECT_EQ(two.package_source().sites[0], "https://second.example/");
    EXPECT_EQ(two.package_source().sites[1], "https://first.example/");
    // The test version was freed: no role may still name it.
    EXPECT_NE(foo->test.id(), first_test);
    EXPECT_FALSE(foo->test);
    EXPECT_EQ(foo->current.id(), two.id());
}

// A quoted message id may contain a line feed. It is kept in memory, but written to the settings
// text as a space, since otherwise the rest of the id would read as a setting of its own.
TEST_F(IniBuilderTest, MessageIdWithLineFeedStaysOneSetting) {
    load("@ foo\nversion: 1\nmessage: \"id\nsecond: line\" \"Read this\"\ninstall: f.tar.xz 1 " + MD5_A +
         "\n");
    packagemeta *foo = package("foo");
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->message_id, "id\nsecond: line");
    // Must exist before the picks below: the store is not passed to them, yet the record that the
    // message was shown ends up in its text.
    SettingsStore store;
    // Static, so that the lambda can use it without a capture. It outlives the test body, hence
    // the clear.
    static std::vector<std::string> shown;
    shown.clear();
    set_package_message_presenter([](const std::string &text) {
        shown.push_back(text);
        return true;
    });
    int saved_mode = unattended_mode;
    // The mode is a global. It and the presenter are put back before the first assertion that
    // follows, because a failing ASSERT leaves the function at once and would skip the restore.
    unattended_mode = 0;
    // Picks, unpicks and picks again: the message must appear for the first pick and not for the
    // second.
    foo->set_binary_picked(true);
    foo->set_binary_picked(false);
    foo->set_binary_picked(true);
    unattended_mode = saved_mode;
    set_package_message_presenter(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Read this");
    std::string text = store.file_text();
    EXPECT_EQ(text, "id second: line\n\t1\n");
}

} // namespace

// A large index: the solver's arrays are sized from the index size and the repodata is
// internalized while loading; every version keeps what its block said, early ones and late.
TEST_F(IniBuilderTest, LargeIndexKeepsEveryVersionsAttributes) {
    const int count = 20000;
    const std::string ldesc(600, 'd');
    std::string text = "release: main\n";
    auto name = [](int i) { return "pkg" + std::to_string(i); };
    for (int i = 0; i < count; ++i) {
        // The archive sizes follow the index, i + 1 for the binary and i + 2 for the source, so a
        // value stored under the wrong version shows up as a mismatch. Each package depends on the
        // one before it; pkg0 has none and depends on base.
        text += "@ " + name(i) + "\nsdesc: \"s" + std::to_string(i) + "\"\nldesc: \"" + ldesc +
                "\"\nversion: 1." + std::to_string(i) + "\ninstall: x/" + name(i) + ".tar.xz " +
                std::to_string(i + 1) + " " + MD5_A + "\nsource: x/" + name(i) + "-src.tar.xz " +
                std::to_string(i + 2) + " " + MD5_B + "\ndepends2: " + (i ? name(i - 1) + " (>= 1.0)" : "base") +
                "\n";
        if (i % 5 == 0)
            text += "[test]\nversion: 2." + std::to_string(i) + "\ninstall: x/" + name(i) + "-t.tar.xz 7 " + MD5_A +
                    "\n";
    }
    load(text);
    ASSERT_EQ(result, 0);
    // Comparing with an empty list, rather than checking for emptiness, prints the messages when
    // it fails.
    ASSERT_EQ(feedback.errors, std::vector<std::string>());
    PackageDatabase db;
    EXPECT_EQ(db.packages.size(), static_cast<size_t>(count));
    EXPECT_EQ(db.source_packages.size(), static_cast<size_t>(count));
    // Samples both ends and the indexes on either side of 2048, 4096 and 8192, where arrays that
    // grow by doubling would be likely to lose entries.
    for (int i : {0, 1, 5, 2047, 2048, 4095, 4096, 8191, 8192, 12345, count - 5, count - 1}) {
        SCOPED_TRACE(i);
        packagemeta *p = package(name(i));
        ASSERT_TRUE(p);
        VersionHandle v = p->current;
        ASSERT_TRUE(v);
        EXPECT_EQ(v.version_string(), "1." + std::to_string(i));
        EXPECT_EQ(v.stability(), STABILITY_CURR);
        EXPECT_EQ(v.summary(), "s" + std::to_string(i));
        EXPECT_EQ(v.description(), ldesc);
        EXPECT_EQ(v.package_source().size, i + 1);
        EXPECT_EQ(v.package_source().file_name(), name(i) + ".tar.xz");
        EXPECT_EQ(v.source_name(), name(i) + "-src");
        ASSERT_TRUE(v.source_version());
        EXPECT_EQ(v.source_version().package_source().size, i + 2);
        ConstraintList requires = v.requires_list();
        ASSERT_EQ(requires.size(), 1u);
        EXPECT_EQ(requires[0].name(), i ? name(i - 1) : "base");
        ConstraintList provides = v.provides_list();
        // No block has a provides line, so the single entry is the package itself at its own
        // version.
        ASSERT_EQ(provides.size(), 1u);
        EXPECT_EQ(provides[0].name(), name(i));
        EXPECT_EQ(provides[0].version(), "1." + std::to_string(i));
        if (i % 5 == 0) {
            ASSERT_TRUE(p->test);
            EXPECT_EQ(p->test.version_string(), "2." + std::to_string(i));
            EXPECT_EQ(p->test.stability(), STABILITY_TEST);
            EXPECT_TRUE(db.pool.in_test_repo(p->test));
            EXPECT_EQ(p->test.package_source().size, 7);
        } else {
            EXPECT_FALSE(p->test);
        }
    }
    // A source version set later for a version loaded early overrides the one it was loaded
    // with once internalized; versions loaded late keep theirs.
    VersionHandle first = package(name(0))->current;
    VersionHandle other = package(name(count - 1))->current.source_version();
    ASSERT_TRUE(other);
    first.set_source_version(other);
    db.pool.internalize_repos();
    EXPECT_EQ(first.source_version().id(), other.id());
    // The source size is the index plus two: count - 2 gives exactly count, and index 1 gives 3
    // below. Neither may be touched by the change made to pkg0.
    EXPECT_EQ(package(name(count - 2))->current.source_version().package_source().size, count);
    EXPECT_EQ(package(name(1))->current.source_version().package_source().size, 3);
}
