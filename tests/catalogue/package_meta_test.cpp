// Package records: the actions a package can be given, its drop-down menu and its texts.
#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "catalogue_support.h"
#include "core/settings.h"
#include "core/state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const std::string MD5 = "00112233445566778899aabbccddeeff";

// Runs each test on a freshly parsed index with two versions of foo and one Base package.
// PackageDatabase objects all reach the same shared packages, so the database is emptied both
// before and after a test, and the global install source is put back.
class PackageMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        PackageDatabase().reset();
        saved_source = install_source;
        install_source = IDC_SOURCE_NETINST;
        auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
        parse_text("release: main\n"
                   "@ foo\ncategory: Devel\nversion: 2.0\ninstall: foo-2.0.tar.xz 1 " +
                       MD5 + "\n[prev]\nversion: 1.0\ninstall: foo-1.0.tar.xz 1 " + MD5 +
                       "\n"
                       "@ base-pkg\ncategory: Base\nversion: 1\ninstall: b-1.tar.xz 1 " +
                       MD5 + "\n",
                   *builder, feedback);
    }
    void TearDown() override {
        install_source = saved_source;
        PackageDatabase().reset();
    }
    // The reference belongs to the shared database, not to the temporary object, and is good until
    // the next reset. An unknown name throws from at() instead of adding an empty entry.
    packagemeta &package(const std::string &name) { return *PackageDatabase().packages.at(name); }
    // Sets the package's state only; no archive is touched. The target equals the installed
    // version, as for a package that is kept. A version the package does not have gives an empty
    // handle, which leaves it not installed.
    void install(packagemeta &p, const char *version) {
        p.installed = p.version_by_string(version);
        p.target = p.installed;
    }

    RecordingFeedback feedback;
    int saved_source = 0;
};

TEST_F(PackageMetaTest, ChooseAction) {
    struct {
        const char *what;
        const char *package;
        const char *installed; // null: not installed
        int action;
        const char *version; // null: no version
        // Runs the row as a local-directory install. No archive in this index has been given a
        // local copy, so the binary cannot be picked: an install falls back to the source and a
        // reinstall to keep.
        bool local_copy_needed;
        int want_action;
        // Can differ from the version passed in: a reinstall given 2.0 still targets the installed
        // 1.0, and keeping a package that is not installed ends with no target although 2.0 was
        // passed.
        const char *want_target; // null: no version
        bool want_binary, want_source;
    } cases[] = {
        {"keep, not installed, no Base", "foo", nullptr, ACTION_KEEP, "2.0", false, ACTION_KEEP, nullptr,
         false, false},
        {"keep on a Base package picks it", "base-pkg", nullptr, ACTION_KEEP, "1", false, ACTION_KEEP, "1",
         true, false},
        {"install the installed version is keep", "foo", "1.0", ACTION_INSTALL, "1.0", false, ACTION_KEEP,
         "1.0", false, false},
        {"install", "foo", "1.0", ACTION_INSTALL, "2.0", false, ACTION_INSTALL, "2.0", true, false},
        {"install without a local copy takes the source", "foo", nullptr, ACTION_INSTALL, "2.0", true,
         ACTION_INSTALL, "2.0", false, true},
        {"reinstall", "foo", "1.0", ACTION_REINSTALL, "2.0", false, ACTION_REINSTALL, "1.0", true, false},
        {"reinstall without a local copy is keep", "foo", "1.0", ACTION_REINSTALL, "2.0", true, ACTION_KEEP,
         "1.0", false, false},
        {"uninstall", "foo", "1.0", ACTION_UNINSTALL, nullptr, false, ACTION_UNINSTALL, nullptr, false,
         false},
        {"uninstall of what is not installed is keep", "foo", nullptr, ACTION_UNINSTALL, nullptr, false,
         ACTION_KEEP, nullptr, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        packagemeta &p = package(c.package);
        // The rows share the same package objects, so roles, picks and action are cleared first;
        // otherwise the 1.0 installed by one row would still be there in the next.
        p.installed = p.target = VersionHandle();
        p.pick_binary = p.pick_source = false;
        p.action = ACTION_KEEP;
        if (c.installed)
            install(p, c.installed);
        install_source = c.local_copy_needed ? IDC_SOURCE_LOCALDIR : IDC_SOURCE_NETINST;
        p.choose_action(c.action, c.version ? p.version_by_string(c.version) : VersionHandle(), true);
        install_source = IDC_SOURCE_NETINST;
        EXPECT_EQ(p.action, c.want_action);
        EXPECT_EQ(p.target.version_string(), c.want_target ? c.want_target : "");
        // The version text alone would not tell an empty handle from a version with empty text, so
        // the handle itself is tested too.
        EXPECT_EQ(static_cast<bool>(p.target), c.want_target != nullptr);
        EXPECT_EQ(p.pick_binary, c.want_binary);
        EXPECT_EQ(p.pick_source, c.want_source);
    }
}

TEST_F(PackageMetaTest, MenuOfAnInstalledPackage) {
    packagemeta &p = package("foo");
    install(p, "1.0");
    // The menu is handed over as a raw pointer that the caller must delete.
    std::unique_ptr<std::vector<ActionChoice>> menu(p.action_menu());
    ASSERT_EQ(menu->size(), 5u);
    // Skip and Keep carry the same id, so only the caption and the enabled flag tell them apart.
    // The version entry has a negative id. The installed 1.0 gets no entry of its own, since Keep
    // and Reinstall stand for it.
    const int ids[] = {4, 1, 1, 3, -1};
    const wchar_t *captions[] = {L"Uninstall", L"Skip", L"Keep", L"Reinstall", L"2.0"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*menu)[i].id, ids[i]);
        EXPECT_EQ((*menu)[i].caption, captions[i]);
    }
    EXPECT_FALSE((*menu)[1].enabled);
    EXPECT_TRUE((*menu)[0].enabled);

    // Choosing the entry "2.0" installs that version.
    p.apply_menu_choice((*menu)[4].id, 3);
    EXPECT_EQ(p.action, ACTION_INSTALL);
    EXPECT_EQ(p.target.version_string(), "2.0");
    EXPECT_EQ(p.action_text(), L"2.0");
    // Toggling a pending install of 2.0 goes back to keeping the installed 1.0.
    p.toggle_install();
    EXPECT_EQ(p.action, ACTION_KEEP);
    EXPECT_EQ(p.action_text(), L"Keep");
}

// The one-time message is stored as shown only once the presenter showed it: a message that
// could not be shown is offered again at the next pick, and one that was shown never again.
TEST_F(PackageMetaTest, OneTimeMessageIsStoredOnlyOnceShown) {
    packagemeta &p = package("foo");
    p.message_id = "foo-notice";
    p.message_text = "Read this first";
    SettingsStore store;
    // Static so that the lambda can use them without a capture. They outlive the test body, so the
    // count is set to zero before use.
    static int offered;
    static bool shows;
    offered = 0;
    set_package_message_presenter([](const std::string &text) {
        EXPECT_EQ(text, "Read this first");
        ++offered;
        return shows;
    });
    const int saved_mode = unattended_mode;
    unattended_mode = 0;
    struct Step {
        bool shows;
        // The running total over all steps. It stays at 3 in the last step because the message was
        // stored in the third.
        int offered_after;
        bool stored_after;
    } const steps[] = {{false, 1, false}, {false, 2, false}, {true, 3, true}, {true, 3, true}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.offered_after);
        shows = step.shows;
        // The step before left the binary picked, so it is unpicked first to make the next call a
        // new pick.
        p.set_binary_picked(false);
        p.set_binary_picked(true);
        EXPECT_EQ(offered, step.offered_after);
        EXPECT_EQ(store.lookup("foo-notice") != nullptr, step.stored_after);
    }
    // Unattended, nothing is offered.
    unattended_mode = 1;
    packagemeta &base = package("base-pkg");
    base.message_id = "base-notice";
    base.set_binary_picked(false);
    base.set_binary_picked(true);
    EXPECT_EQ(offered, 3);
    // A message passed over in unattended mode is not stored as shown either.
    EXPECT_EQ(store.lookup("base-notice"), nullptr);
    unattended_mode = saved_mode;
    // The presenter is global, and its check for this test's text would fail on any other message.
    set_package_message_presenter(nullptr);
}

TEST_F(PackageMetaTest, TextsAndCategories) {
    packagemeta &p = package("foo");
    p.join_all();
    EXPECT_EQ(p.categories_text(), "Devel");
    EXPECT_EQ(p.stability_caption(p.version_by_string("2.0")), "Curr");
    EXPECT_EQ(p.stability_caption(p.version_by_string("1.0")), "Unknown");
    EXPECT_EQ(category_action_string_id(ACTION_KEEP), 157u);
    EXPECT_EQ(category_action_string_id(9), 164u);
    // Versions are ordered by libsolv's comparison, lowest first.
    EXPECT_EQ(p.versions.begin()->version_string(), "1.0");
}

// A version record of release "main" for `add_binary_version`.
PackageVersionData record(const std::string &version, int32_t stability) {
    PackageVersionData data;
    // A later record with the same version and the same release replaces the earlier one instead
    // of standing beside it.
    data.repo = data.vendor = "main";
    data.version = version;
    data.stability = stability;
    data.archive_record.set_archive_path("r-" + version + ".tar.xz");
    // One site for each record, so the number of sites on a version tells how many records were
    // merged into it.
    data.archive_record.sites.push_back("https://site.example/");
    return data;
}

TEST_F(PackageMetaTest, DroppedOrReplacedVersionsClearTheirRoles) {
    PackageDatabase db;
    packagemeta *r = db.add_binary_version("r", record("1.0", STABILITY_CURR));
    db.add_binary_version("r", record("2.0", STABILITY_CURR));
    db.add_binary_version("r", record("3.0", STABILITY_TEST));
    // The highest version with the matching stability holds each role: 2.0 took over from 1.0 as
    // current.
    ASSERT_EQ(r->current.version_string(), "2.0");
    ASSERT_EQ(r->test.version_string(), "3.0");
    // 2.0 again from the same release, now a test version: the old 2.0 leaves the pool and the
    // current role is cleared, not handed to 1.0; the test role keeps the higher 3.0.
    r->target = r->version_by_string("2.0");
    db.add_binary_version("r", record("2.0", STABILITY_TEST));
    EXPECT_FALSE(r->current);
    // The target pointed at the replaced record, so it is cleared along with the current role.
    EXPECT_FALSE(r->target);
    EXPECT_EQ(r->test.version_string(), "3.0");
    EXPECT_EQ(r->versions.size(), 3u);
    // Dropping 3.0 clears the test role; 2.0 does not take it.
    r->drop_version(r->version_by_string("3.0"));
    EXPECT_FALSE(r->test);
    EXPECT_FALSE(r->version_by_string("3.0"));
    EXPECT_EQ(r->versions.size(), 2u);
    // A dropped current version likewise.
    db.add_binary_version("r", record("4.0", STABILITY_CURR));
    ASSERT_EQ(r->current.version_string(), "4.0");
    r->drop_version(r->current);
    EXPECT_FALSE(r->current);
}

TEST_F(PackageMetaTest, ManyVersionsOfOnePackage) {
    // 40,000 versions of one package, each added twice from the same release: finding the one to
    // replace must not walk all the others (that took half a minute).
    const int count = 40000;
    PackageDatabase db;
    packagemeta *many = nullptr;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
            many = db.add_binary_version("many", record("1." + std::to_string(i), STABILITY_CURR));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->versions.size(), static_cast<size_t>(count));
    // The comparison is numeric: as plain text, "1.9999" would come after "1.39999".
    EXPECT_EQ(many->current.version_string(), "1." + std::to_string(count - 1));
    // Every version kept both passes' sites: the replaced one's are appended.
    VersionHandle v = many->version_by_string("1.12345");
    ASSERT_TRUE(v);
    EXPECT_EQ(v.package_source().sites.size(), 2u);
    many->mark_installed("1.777");
    EXPECT_EQ(many->installed.version_string(), "1.777");
    // Versions are looked up by their exact text. A numeric comparison ignores leading zeros and
    // would take 1.00777 for 1.777.
    EXPECT_FALSE(many->version_by_string("1.00777"));
}

} // namespace
