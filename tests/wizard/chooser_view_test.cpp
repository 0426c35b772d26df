// The chooser's row model below the window: which rows each view, search and hidden-category
// setting gives over a small index and installed.db written here, the needed set of the
// Removable and Unneeded views, the cells, keys and menus of the rows, and category actions.
#include "wizard/chooser_view.h"

#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "tests/catalogue/catalogue_support.h"
#include "tests/support/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One well-formed value shared by all the archive lines. No archives are written here, so it is
// only ever parsed.
const std::string MD5 = "00112233445566778899aabbccddeeff";

// Builds one package entry of the index. The first version is the current one; "[prev]" is written
// once, before the second, and covers the rest. For "tool" with 2.0-1 and 1.0-1 this gives version
// 2.0-1, then "[prev]", then version 1.0-1. A version's archive gets `size` and its source archive
// is 1024 bytes.
std::string block(const std::string &name, const std::string &categories, const std::string &extra,
                  const std::vector<std::string> &versions, long size = 2048) {
    // The version lines follow `extra` directly, so a text passed there has to end with its own
    // newline.
    std::string text = "@ " + name + "\nsdesc: \"" + name + " summary\"\nldesc: \"" + name +
                       " long description\"\ncategory: " + categories + "\n" + extra;
    for (size_t i = 0; i < versions.size(); ++i) {
        if (i == 1)
            text += "[prev]\n";
        text += "version: " + versions[i] + "\ninstall: x86_64/" + name + "-" + versions[i] + ".tar.xz " +
                std::to_string(size) + " " + MD5 + "\n";
        text += "source: x86_64/" + name + "-" + versions[i] + "-src.tar.xz 1024 " + MD5 + "\n";
    }
    return text;
}

// Installed and requested ("1") or installed as a dependency ("0"), at the first version given.
const char *const INSTALLED_DB = "INSTALLED.DB 3\n"
                                 "base-files base-files-1.0-1.tar.bz2 0\n"
                                 "coreutils coreutils-8.0-1.tar.bz2 0\n"
                                 "editor editor-2.0-1.tar.bz2 1\n"
                                 "libintl libintl-0.2-1.tar.bz2 0\n"
                                 "libold libold-1-1.tar.bz2 0\n"
                                 "libtext2 libtext2-3-1.tar.bz2 0\n"
                                 "oldpkg oldpkg-1-1.tar.bz2 1\n"
                                 "tool tool-1.0-1.tar.bz2 1\n";

// Each package has a part to play in the tests. "tool" has an upgrade and "game" has size 0.
// Nothing requires "libold". "editor" requires "libtext", a name that only "libtext2" provides.
// "obsolete-tool" is in both Base and a hidden category, "oldpkg" in a hidden one alone, and
// "viewer" in three categories. The expected rows and counts below depend on all of this, so a new
// package changes many of them.
std::string index_text() {
    return "release: test\narch: x86_64\nsetup-timestamp: 1766300000\n\n" +
           block("base-files", "Base", "", {"1.0-1"}) +
           block("coreutils", "Base Utils", "depends2: libintl\n", {"8.0-1"}) +
           block("editor", "Editors", "depends2: libtext\n", {"2.0-1"}) +
           block("game", "Games", "", {"3.1-1"}, 0) + block("libintl", "Libs", "", {"0.2-1"}) +
           block("libold", "Libs", "", {"1-1"}) + block("libtext2", "Libs", "provides: libtext\n", {"3-1"}) +
           block("obsolete-tool", "Base _obsolete", "", {"0.9-1"}) +
           block("oldpkg", "ZZZRemovedPackages", "", {"1-1"}) +
           block("tool", "Utils", "", {"2.0-1", "1.0-1"}) +
           block("viewer", "Utils Editors Graphics", "", {"4.0-1"});
}

// Loads the small index and installed.db into the package database before each test and builds a
// view over them. The database is shared by the whole program, so tests pick packages through
// package() and the view sees those picks.
class ChooserViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A global of the program, put back in TearDown so that other tests see the value they
        // expect.
        saved_source_ = install_source;
        install_source = IDC_SOURCE_NETINST;
        dir_ =
            fs::path("Z:/tmp") /
            ("kvx-chooser-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The directory is named after the test, so a run that was cut short may have left one
        // behind.
        remove_tree(dir_.wstring());
        fs::create_directories(dir_ / "etc" / "setup");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the database can read it. Binary mode keeps the line ends as written.
        std::ofstream(dir_ / "etc" / "setup" / "installed.db", std::ios::binary) << INSTALLED_DB;
        PackageDatabase::set_installed_db_url("file://" +
                                              (dir_ / "etc" / "setup" / "installed.db").generic_string());
        // The object is only a way in to shared state: the helpers below create temporary ones and
        // find the same packages, so nothing is lost when this one goes out of scope.
        PackageDatabase db;
        db.reset();
        {
            // The inner block ends the builder's life before prepare() works on the packages it
            // added.
            IniDBBuilderPackage builder(feedback_);
            ASSERT_EQ(parse_text(index_text(), builder, feedback_), 0);
        }
        ASSERT_TRUE(feedback_.errors.empty()) << join(feedback_.errors);
        db.prepare(feedback_);
        // Sets every package to keep, so each other action a test finds comes from its own picks.
        db.keep_all();
        // The two null arguments leave the view without a window; the tests read the rows from the
        // model itself.
        view_.attach(VIEW_FULL, nullptr, nullptr);
        view_.set_trust(STABILITY_CURR);
        // The tree is made from the packages' categories, so it can only be built once the index
        // is loaded.
        view_.build_category_tree();
    }
    void TearDown() override {
        // Undoes what SetUp changed outside the fixture: the shared packages, the URL of
        // installed.db, the install source and the files.
        PackageDatabase().reset();
        PackageDatabase::set_installed_db_url("kvxfile:///etc/setup/installed.db");
        install_source = saved_source_;
        remove_tree(dir_.wstring());
    }

    // at() throws for a name that is not in the index, where operator[] would add an entry. The
    // reference outlives the temporary database object, because the packages are shared.
    packagemeta &package(const std::string &name) { return *PackageDatabase().packages.at(name); }

    // Column 0 of every row, joined by ",".
    std::string row_names() {
        // No rows give an empty string. The order counts too, so comparing the result checks the
        // sorting as well as the choice of rows.
        std::string names;
        for (const auto &row : view_.rows())
            names += (names.empty() ? "" : ",") + wide_to_codepage(row->column_text(COLUMN_PACKAGE), CP_UTF8);
        return names;
    }
    std::string cell(size_t row, int column) {
        return wide_to_codepage(view_.rows().at(row)->column_text(column), CP_UTF8);
    }
    // The row whose first cell is exactly `name`.
    ListViewLine *row_named(const std::string &name) {
        // Category rows carry their count in the cell and have to be named with it, as in "Base
        // (3)". The pointer belongs to the view, so look the row up again after a rebuild.
        for (const auto &row : view_.rows())
            if (wide_to_codepage(row->column_text(COLUMN_PACKAGE), CP_UTF8) == name)
                return row.get();
        return nullptr;
    }

    RecordingFeedback feedback_;
    ChooserView view_;
    fs::path dir_;
    int saved_source_ = 0;
};

TEST_F(ChooserViewTest, FlatViewsSearchAndHiddenCategories) {
    // Picks that put packages into Pending: a new install, an upgrade and a removal.
    package("game").apply_menu_choice(ACTION_INSTALL, STABILITY_CURR);
    package("tool").apply_menu_choice(ACTION_INSTALL, STABILITY_CURR);
    package("libold").apply_menu_choice(ACTION_UNINSTALL, STABILITY_CURR);
    // After the picks above, "game" is in Pending and no longer in Not Installed, which leaves
    // "viewer" there alone. "tool" leaves Up To Date for its upgrade but stays among the picked
    // packages, as that view goes by how the package was installed. "libold" is in Unneeded even
    // though its removal is already picked.
    struct {
        const char *what;
        int mode;
        const char *search;
        bool show_hidden;
        const char *rows;
    } cases[] = {
        {"full: every listable package outside hidden categories", VIEW_FULL, "", false,
         "base-files,coreutils,editor,game,libintl,libold,libtext2,tool,viewer"},
        {"full with hidden categories shown", VIEW_FULL, "", true,
         "base-files,coreutils,editor,game,libintl,libold,libtext2,obsolete-tool,oldpkg,tool,viewer"},
        {"pending: picked targets and removals", VIEW_PENDING, "", false, "game,libold,tool"},
        {"up to date: installed, kept at their version", VIEW_UP_TO_DATE, "", false,
         "base-files,coreutils,editor,libintl,libtext2"},
        {"not installed and not picked", VIEW_NOT_INSTALLED, "", false, "viewer"},
        {"picked: installed on request", VIEW_PICKED, "", false, "editor,tool"},
        {"picked with hidden categories shown", VIEW_PICKED, "", true, "editor,oldpkg,tool"},
        {"removable: requested and needed by none", VIEW_REMOVABLE, "", false, "editor,tool"},
        {"unneeded: dependencies no one needs any more", VIEW_UNNEEDED, "", false, "libold"},
        {"search ignores case", VIEW_FULL, "LIB", false, "libintl,libold,libtext2"},
        {"search in the middle of names", VIEW_FULL, "t2", false, "libtext2"},
        {"search with no match", VIEW_FULL, "nothing", false, ""},
        {"search within a view", VIEW_PENDING, "o", false, "libold,tool"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Setting the search text alone does not change the rows; switch_view() or rebuild() has
        // to follow.
        view_.search_text = c.search;
        view_.set_show_hidden_categories(c.show_hidden);
        view_.switch_view(c.mode);
        EXPECT_EQ(view_.current_view(), c.mode);
        EXPECT_EQ(row_names(), c.rows);
    }
}

TEST_F(ChooserViewTest, NeededSetFollowsBaseRequiresAndProvides) {
    // The set is computed from the current picks when it is called, so it has to be fetched again
    // after each change. "obsolete-tool" is in it although it is not installed, because it belongs
    // to Base. "editor" itself is not, though its requirement counts.
    std::set<std::string> needed = needed_package_names();
    // Base packages; libintl as coreutils' requirement; libtext2 as the provider of editor's
    // "libtext".
    EXPECT_EQ(join(std::vector<std::string>(needed.begin(), needed.end()), ","),
              "base-files,coreutils,libintl,libtext2,obsolete-tool");
    // A removed requirer frees what it needed: without editor's target libtext2 is unneeded.
    package("editor").apply_menu_choice(ACTION_UNINSTALL, STABILITY_CURR);
    needed = needed_package_names();
    EXPECT_EQ(needed.count("libtext2"), 0u);
    view_.switch_view(VIEW_UNNEEDED);
    // "libold" was unneeded from the start, while "libtext2" joins it because "editor" was the
    // only one to require "libtext".
    EXPECT_EQ(row_names(), "libold,libtext2");
}

TEST_F(ChooserViewTest, CategoryViewTreeCountsAndSearch) {
    view_.switch_view(VIEW_CATEGORY);
    // The tree starts with its root alone, collapsed.
    EXPECT_EQ(row_names(), "All");
    EXPECT_EQ(view_.rows()[0]->tree_icon(), 0);
    EXPECT_EQ(view_.rows()[0]->indent_level(), 0);

    // Expanding "All" shows each category that is not hidden, collapsed, with its package count.
    view_.rows()[0]->apply_choice(COLUMN_PACKAGE, 0);
    // A package counts once in each of its categories: "viewer" is in Editors, Graphics and Utils.
    // Base has 3 because "obsolete-tool" counts there although its row is hidden.
    EXPECT_EQ(row_names(), "All,Base (3),Editors (2),Games (1),Graphics (1),Libs (3),Utils (3)");
    // The icon tells the state of a category row: 0 is collapsed and 1 is expanded. Package rows
    // have -1, no icon.
    EXPECT_EQ(view_.rows()[0]->tree_icon(), 1);
    EXPECT_EQ(view_.rows()[1]->tree_icon(), 0);
    EXPECT_EQ(view_.rows()[1]->indent_level(), 1);

    // A category's packages are indented under it; the Base package of "_obsolete" stays hidden.
    row_named("Base (3)")->apply_choice(COLUMN_PACKAGE, 0);
    EXPECT_EQ(row_names(),
              "All,Base (3),base-files,coreutils,Editors (2),Games (1),Graphics (1),Libs (3),Utils (3)");
    EXPECT_EQ(view_.rows()[2]->indent_level(), 2);
    EXPECT_EQ(view_.rows()[2]->tree_icon(), -1);

    // Unlike a change of the search text, this call rebuilds the rows by itself.
    view_.set_show_hidden_categories(true);
    EXPECT_EQ(row_names(),
              "All,Base (3),base-files,coreutils,obsolete-tool,Editors (2),Games (1),Graphics (1),Libs "
              "(3),Utils (3),ZZZRemovedPackages (1),_obsolete (1)");
    view_.set_show_hidden_categories(false);

    // With a search, the counts are of matching packages and empty categories disappear; "All"
    // stays.
    view_.search_text = "ED";
    view_.rebuild();
    // "ED" matches "editor" only, so Editors drops from 2 to 1: "viewer" is in that category but
    // does not match.
    EXPECT_EQ(row_names(), "All,Editors (1)");
    view_.search_text = "nothing";
    view_.rebuild();
    EXPECT_EQ(row_names(), "All");
    // The count takes hidden packages too (Base's obsolete-tool), the rows do not.
    view_.search_text = "o";
    view_.rebuild();
    // Base is still expanded from above, so "coreutils" appears below it. Its count of 2 is
    // "coreutils" and "obsolete-tool"; the 2 of Utils is "coreutils" and "tool".
    EXPECT_EQ(row_names(), "All,Base (2),coreutils,Editors (1),Libs (1),Utils (2)");

    // A new tree starts collapsed again.
    view_.search_text.clear();
    view_.build_category_tree();
    EXPECT_EQ(row_names(), "All");
}

TEST_F(ChooserViewTest, ExpandingRowSurvivesItsOwnRebuild) {
    view_.switch_view(VIEW_CATEGORY);
    // The raw pointer is kept on purpose across the rebuild that the row itself sets off.
    ListViewLine *all = view_.rows()[0].get();
    EXPECT_EQ(all->apply_choice(COLUMN_PACKAGE, 0), 1);
    // The rows were rebuilt while the row's own method ran; the row it ran on must still be
    // whole afterwards, for the list control's code that returns through it.
    EXPECT_EQ(wide_to_codepage(all->column_text(COLUMN_PACKAGE), CP_UTF8), "All");
    EXPECT_EQ(all->indent_level(), 0);
    // The comparison means something only because the old row is still alive: its address cannot
    // have been used again for the new one.
    EXPECT_NE(view_.rows()[0].get(), all);
}

TEST_F(ChooserViewTest, PackageCells) {
    // The rows are built before the picks below are made, and nothing rebuilds them afterwards.
    // The cells must therefore read the package's state each time they are asked for.
    view_.switch_view(VIEW_FULL);
    package("game").apply_menu_choice(ACTION_INSTALL, STABILITY_CURR);
    package("coreutils").apply_menu_choice(ACTION_UNINSTALL, STABILITY_CURR);
    package("tool").set_source_picked(true);
    auto row = [&](const char *name) {
        ListViewLine *line = row_named(name);
        EXPECT_NE(line, nullptr) << name;
        return line;
    };
    auto text = [&](const char *name, int column) {
        return wide_to_codepage(row(name)->column_text(column), CP_UTF8);
    };
    // The installed version, not the newest one in the index, which is 2.0-1.
    EXPECT_EQ(text("tool", COLUMN_CURRENT), "1.0-1");
    EXPECT_EQ(text("game", COLUMN_CURRENT), "");
    EXPECT_EQ(text("game", COLUMN_NEW), "3.1-1");
    EXPECT_EQ(text("coreutils", COLUMN_NEW), "Uninstall");
    // Both packages have the same action, ACTION_KEEP. The caption depends on whether something is
    // installed: "editor" is, "viewer" is not.
    EXPECT_EQ(text("editor", COLUMN_NEW), "Keep");
    EXPECT_EQ(text("viewer", COLUMN_NEW), "Skip");
    EXPECT_EQ(text("tool", COLUMN_SOURCE), "yes");
    EXPECT_EQ(text("editor", COLUMN_SOURCE), "no");
    // The index has a source archive for "viewer" too, but with nothing installed or picked there
    // is no version to take it from.
    EXPECT_EQ(text("viewer", COLUMN_SOURCE), "n/a");
    // The index lists them as "Utils Editors Graphics"; the cell shows them sorted.
    EXPECT_EQ(text("viewer", COLUMN_CATEGORIES), "Editors, Graphics, Utils");
    EXPECT_EQ(text("editor", COLUMN_SIZE), "2k");
    // The source archive's size counts with a source pick; an unknown size shows "?".
    EXPECT_EQ(text("tool", COLUMN_SIZE), "3k");
    EXPECT_EQ(text("game", COLUMN_SIZE), "?");
    EXPECT_EQ(text("editor", COLUMN_DESCRIPTION), "editor summary");
    // There are seven columns, 0 to 6, so 9 stands for a column that does not exist.
    EXPECT_EQ(text("editor", 9), "unknown");
    EXPECT_EQ(row("editor")->column_tip(COLUMN_DESCRIPTION), "editor long description");
    EXPECT_EQ(row("editor")->column_tip(COLUMN_PACKAGE), "");

    // The source check box flips only where a source exists.
    EXPECT_EQ(row("editor")->apply_choice(COLUMN_SOURCE, 0), 1);
    EXPECT_TRUE(package("editor").pick_source);
    // The result is 1 here as well, although nothing is flipped, so the return value does not tell
    // whether the pick changed.
    EXPECT_EQ(row("viewer")->apply_choice(COLUMN_SOURCE, 0), 1);
    EXPECT_FALSE(package("viewer").pick_source);
    EXPECT_EQ(row("editor")->apply_choice(COLUMN_PACKAGE, 0), 0);

    // A double click on the action toggles install; elsewhere it does nothing.
    EXPECT_EQ(row("viewer")->apply_default(COLUMN_NEW), 1);
    EXPECT_EQ(package("viewer").action, ACTION_INSTALL);
    EXPECT_EQ(row("viewer")->apply_default(COLUMN_PACKAGE), 0);

    // The action menu is the package's own; other columns have none.
    std::unique_ptr<std::vector<ActionChoice>> menu(row("tool")->action_choices(COLUMN_NEW));
    ASSERT_TRUE(menu);
    // One entry for each version and three fixed ones: 2 + 3 = 5 for "tool".
    EXPECT_EQ(menu->size(), package("tool").versions.size() + 3);
    EXPECT_EQ(row("tool")->action_choices(COLUMN_SIZE), nullptr);
}

TEST_F(ChooserViewTest, KeysOfRows) {
    view_.switch_view(VIEW_FULL);
    ListViewLine *package_row = row_named("tool");
    struct {
        const char *what;
        unsigned key;
        int modifiers;
        int bits, column, choice;
    } cases[] = {
        {"Ctrl+I installs and moves on", 'I', MODIFIER_CTRL, 5, COLUMN_NEW, ACTION_INSTALL},
        {"Ctrl+K keeps", 'K', MODIFIER_CTRL, 5, COLUMN_NEW, ACTION_KEEP},
        {"Ctrl+R reinstalls", 'R', MODIFIER_CTRL, 5, COLUMN_NEW, ACTION_REINSTALL},
        {"Ctrl+U uninstalls", 'U', MODIFIER_CTRL, 5, COLUMN_NEW, ACTION_UNINSTALL},
        {"plain U does nothing", 'U', 0, 0, 0, 0},
        {"Ctrl+Shift+U does nothing", 'U', MODIFIER_CTRL | MODIFIER_SHIFT, 0, 0, 0},
        {"Ctrl+X does nothing", 'X', MODIFIER_CTRL, 0, 0, 0},
        {"space opens the menu", VK_SPACE, 0, 2, COLUMN_NEW, 0},
        {"the menu key opens the menu with any modifiers", VK_APPS, MODIFIER_ALT, 2, COLUMN_NEW, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so a key that is not taken can be seen to leave both at 0.
        int column = 0;
        int32_t choice = 0;
        EXPECT_EQ(package_row->translate_key(c.key, c.modifiers, column, choice), c.bits);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(choice, c.choice);
    }
    // Ctrl+U applied as the list control applies it.
    int column = 0;
    int32_t choice = 0;
    // Translating a key changes nothing in the package; the action is set only by the
    // apply_choice() call that follows.
    package_row->translate_key('U', MODIFIER_CTRL, column, choice);
    EXPECT_EQ(package_row->apply_choice(column, choice), 1);
    EXPECT_EQ(package("tool").action, ACTION_UNINSTALL);

    view_.switch_view(VIEW_CATEGORY);
    ListViewLine *category_row = view_.rows()[0].get();
    // A start value other than 0, so that the column expected below must have been written by the
    // call.
    column = 5;
    // On a category row the space bar expands or collapses instead of opening the menu: it asks
    // for a choice in the package column, without moving on to the next row. The menu key still
    // opens the menu, and the Ctrl letters are not taken.
    EXPECT_EQ(category_row->translate_key(VK_SPACE, MODIFIER_CTRL, column, choice), 1);
    EXPECT_EQ(column, COLUMN_PACKAGE);
    EXPECT_EQ(category_row->translate_key(VK_APPS, 0, column, choice), 2);
    EXPECT_EQ(column, COLUMN_NEW);
    EXPECT_EQ(category_row->translate_key('U', MODIFIER_CTRL, column, choice), 0);
}

TEST_F(ChooserViewTest, CategoryActions) {
    view_.switch_view(VIEW_CATEGORY);
    ListViewLine *all = view_.rows()[0].get();
    std::unique_ptr<std::vector<ActionChoice>> menu(all->action_choices(COLUMN_NEW));
    ASSERT_EQ(menu->size(), 4u);
    const char *captions[] = {"Default", "Install", "Reinstall", "Uninstall"};
    const int ids[] = {ACTION_KEEP, ACTION_INSTALL, ACTION_REINSTALL, ACTION_UNINSTALL};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wide_to_codepage((*menu)[i].caption, CP_UTF8), captions[i]);
        // "Default" carries ACTION_KEEP, and it is the entry marked as selected while the category
        // has had no other action.
        EXPECT_EQ((*menu)[i].id, ids[i]);
        EXPECT_TRUE((*menu)[i].enabled);
        EXPECT_EQ((*menu)[i].selected, i == 0);
    }
    EXPECT_EQ(cell(0, COLUMN_NEW), "Default");
    EXPECT_EQ(all->apply_default(COLUMN_NEW), 0);
    // A choice in a column without actions still reports one row to redraw but leaves the packages
    // alone.
    EXPECT_EQ(all->apply_choice(COLUMN_SIZE, 2), 1);
    EXPECT_EQ(package("viewer").action, ACTION_KEEP);

    // "Install" on the collapsed "All" row: every package of every category that is not hidden,
    // and only the row itself to redraw.
    EXPECT_EQ(all->apply_choice(COLUMN_NEW, ACTION_INSTALL), 1);
    EXPECT_EQ(cell(0, COLUMN_NEW), "Install");
    EXPECT_EQ(package("viewer").action, ACTION_INSTALL);
    EXPECT_EQ(package("game").action, ACTION_INSTALL);
    // Hidden categories get nothing, but a package that is also in "Base" gets Base's action.
    EXPECT_EQ(package("oldpkg").action, ACTION_KEEP);
    EXPECT_EQ(package("obsolete-tool").action, ACTION_INSTALL);

    // Expanded, the count covers the category rows and the rows of expanded categories.
    PackageDatabase().keep_all();
    all->apply_choice(COLUMN_PACKAGE, 0);
    row_named("Games (1)")->apply_choice(COLUMN_PACKAGE, 0);
    // Both expansions replaced the rows, so the pointer is fetched again before it is used.
    all = view_.rows()[0].get();
    // All, then Base, Editors, Graphics, Libs, Utils as 1 each and Games as 1 + 1 package.
    EXPECT_EQ(all->apply_choice(COLUMN_NEW, ACTION_UNINSTALL), 1 + 5 + 2);
    EXPECT_EQ(package("editor").action, ACTION_UNINSTALL);
    EXPECT_EQ(package("game").action, ACTION_KEEP); // not installed: uninstall leaves it kept

    // A leaf category applies to its own packages only.
    PackageDatabase().keep_all();
    ListViewLine *libs = row_named("Libs (3)");
    // Three packages are changed, but the row is collapsed, so there is one row to redraw.
    EXPECT_EQ(libs->apply_choice(COLUMN_NEW, ACTION_UNINSTALL), 1);
    EXPECT_EQ(package("libold").action, ACTION_UNINSTALL);
    EXPECT_EQ(package("editor").action, ACTION_KEEP);
}

TEST(ChooserViewNames, CaptionsAndHiddenCategories) {
    // The view mode is the index into both arrays, so their order has to follow the VIEW_
    // constants.
    const unsigned ids[] = {166, 167, 168, 169, 170, 1211, 1212, 171};
    const char *texts[] = {"Full",   "Pending",   "Up To Date", "Not Installed",
                           "Picked", "Removable", "Unneeded",   "Category"};
    for (int mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(view_mode_string_id(mode), ids[mode]);
        EXPECT_EQ(load_string_utf8(ids[mode]), texts[mode]);
    }
    // Modes outside 0 to 7 give 0, which stands for no string.
    EXPECT_EQ(view_mode_string_id(-1), 0u);
    EXPECT_EQ(view_mode_string_id(8), 0u);

    // Hidden are names that begin with an underscore, and "ZZZRemovedPackages" in any case. That
    // name has to match whole, so a "2" at its end makes the category visible, and so does an
    // underscore further inside a name.
    struct {
        const char *name;
        bool hidden;
    } categories[] = {
        {"_obsolete", true}, {"_", true}, {"ZZZRemovedPackages", true},   {"zzzremovedpackages", true},
        {"Base", false},     {"", false}, {"ZZZRemovedPackages2", false}, {"a_b", false},
    };
    for (const auto &c : categories) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_hidden_category(c.name), c.hidden);
    }

    // The part may stand anywhere in the text, and an empty part matches everything. Case is
    // ignored beyond ASCII too, so "JÜR" finds "Jürgen", but accents count: "jUrgen" does not.
    struct {
        const char *text, *part;
        bool found;
    } searches[] = {
        {"libfoo", "", true},        {"libfoo", "FOO", true},    {"libfoo", "oof", false},
        {"ab", "abc", false},        {"Jürgen", "JÜR", true},    {"日本語", "本", true},
        {"Jürgen", "jUrgen", false}, {"x-Ünicode", "ünI", true},
    };
    for (const auto &s : searches) {
        // Both texts go into the trace, as several cases share the same first one.
        SCOPED_TRACE(std::string(s.text) + " / " + s.part);
        EXPECT_EQ(contains_ignoring_case(s.text, s.part), s.found);
    }
}

} // namespace
