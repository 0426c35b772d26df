// Package selection from the command line: comma lists, the decision table (the first matching
// row gives each package its action), requested versions and categories, unknown names, and the
// build requirements of "build-depends" names under either trust.
#include "catalogue/command_line_selection.h"
#include "solver_support.h"

using namespace solver_test;

namespace {

// Each test follows the same path: load_selection fills the package database,
// set_selection_options installs the options, apply_command_line_selection gives the packages
// their actions and targets, and the test reads these back through pkg. The database has to be
// loaded before the selection is applied, since the actions are recorded on its packages.
class SelectionTest : public SolverFixture {
protected:
    // The options and command_line_lists_given are globals that would outlive the test, so both go
    // back to their defaults here before the base fixture clears up its own part.
    void TearDown() override {
        set_selection_options(SelectionOptions());
        command_line_lists_given = false;
        SolverFixture::TearDown();
    }
    // req: Devel, 2.0 current and 1.0 prev; base-a: Base; base-orphan: Base and Orphaned;
    // orphan: no category (Orphaned once prepared); plain: Utils; tool: a binary whose source
    // package tool-src has build requirements, a test version with others; lib: a binary whose
    // source package has another name.
    void load_selection(const std::vector<std::string> &installed) {
        // The first argument is the text of one index, the second the installed packages as "name
        // version" strings, such as "req 1.0". The order inside a package matters: a block before
        // any bracketed line is the current version, and the "[prev]" or "[test]" line puts the
        // block after it under that heading.
        load({"release: main\n"
              "@ req\ncategory: Devel\n" +
              block("req", "2.0") + "[prev]\n" + block("req", "1.0") +
              package("base-a", "1", "category: Base\n") +
              package("base-orphan", "1", "category: Base Orphaned\n") + package("orphan", "1") +
              package("plain", "1", "category: Utils\n") + package("gcc", "12", "category: Devel\n") +
              package("make", "4", "category: Devel\n") + package("bison", "3", "category: Devel\n") +
              "@ tool\ncategory: Devel\n" +
              block("tool", "1",
                    "source: src/tool-1-src.tar.xz 10 " + MD5 +
                        "\nbuild-depends: gcc, make, not-a-package\n") +
              "[test]\n" +
              block("tool", "2", "source: src/tool-2-src.tar.xz 10 " + MD5 + "\nbuild-depends: bison\n") +
              "@ libsrc\nversion: 5\nsource: src/libsrc-5-src.tar.xz 10 " + MD5 + "\nbuild-depends: make\n" +
              package("lib", "5", "category: Libs\nsrcpkg: libsrc-src\n")},
             installed);
    }
    // An empty target becomes "none", so that the tables can state "no particular version" as a
    // plain string.
    static std::string target_of(const packagemeta &p) {
        return p.target ? p.target.version_string() : "none";
    }
};

// The rows fix how commas split. A comma ends a name, so "a," gives only "a" and "," gives one
// empty name, while ",a" and "a,,b" each hold an empty name before or between the others. Blanks
// are kept as part of a name, and an empty value gives no names at all.
TEST_F(SelectionTest, CommaLists) {
    struct {
        const char *value;
        std::vector<std::string> names;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"b,a,b", {"a", "b"}},
        {"a,,b", {"", "a", "b"}},
        {"a,", {"a"}},
        {",a", {"", "a"}},
        {",", {""}},
        {"", {}},
        {" a , b", {" a ", " b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // A new set for each row keeps the names of one row out of the next.
        NameSet out;
        parse_comma_list(c.value, out);
        // The expected names stand in the order in which the set is walked, not as typed: "b,a,b"
        // comes out as "a", "b", sorted and with the second "b" merged.
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), c.names);
    }
}

// One row of the decision table per case: the options, what is installed, and the action and
// target one package ends with.
TEST_F(SelectionTest, DecisionTable) {
    // The options are filled by position: requested packages, requested categories, removed
    // packages, removed categories, a fifth list left empty here, then the flags prune-install,
    // delete-orphans and upgrade-also. So "false, true" at the end of a row means delete-orphans
    // alone. A field added to or moved within SelectionOptions would silently change what these
    // rows ask for.
    struct Case {
        const char *row;
        SelectionOptions options;
        std::vector<std::string> installed;
        const char *package;
        int action;
        // The version the package ends with, or "none" for an empty target. An install with "none"
        // is a request in which no version was picked.
        const char *target;
    } cases[] = {
        {"1 requested and removed: reinstall",
         {{"req"}, {}, {"req"}},
         {"req 1.0"},
         "req",
         ACTION_REINSTALL,
         "1.0"},
        {"2 requested, orphaned with delete-orphans, installed: uninstall",
         {{"orphan"}, {}, {}, {}, {}, false, true},
         {"orphan 1"},
         "orphan",
         ACTION_UNINSTALL,
         "none"},
        {"3 requested, not installed: install", {{"req"}}, {}, "req", ACTION_INSTALL, "none"},
        {"3 requested at a version, not installed", {{"req=1.0"}}, {}, "req", ACTION_INSTALL, "1.0"},
        {"3 with upgrade-also the version is dropped",
         {{"req=1.0"}, {}, {}, {}, {}, false, false, true},
         {},
         "req",
         ACTION_INSTALL,
         "none"},
        {"4 requested, installed, prune-install: keep at current",
         {{"req"}, {}, {}, {}, {}, true},
         {"req 1.0"},
         "req",
         ACTION_KEEP,
         "2.0"},
        {"5 requested at a version, installed: install it",
         {{"req=2.0"}},
         {"req 1.0"},
         "req",
         ACTION_INSTALL,
         "2.0"},
        {"5 requested, installed: install, no version",
         {{"req"}},
         {"req 1.0"},
         "req",
         ACTION_INSTALL,
         "none"},
        {"6 Base and orphaned with delete-orphans: uninstall",
         {{"plain"}, {}, {}, {}, {}, false, true},
         {"base-orphan 1"},
         "base-orphan",
         ACTION_UNINSTALL,
         "none"},
        {"7 Base and removed: reinstall",
         {{}, {}, {"base-a"}},
         {"base-a 1"},
         "base-a",
         ACTION_REINSTALL,
         "1"},
        {"8 Base with prune-install: keep at current",
         {{"plain"}, {}, {}, {}, {}, true},
         {},
         "base-a",
         ACTION_KEEP,
         "1"},
        {"9 Base, installed: keep", {{"plain"}}, {"base-a 1"}, "base-a", ACTION_KEEP, "1"},
        {"10 Base, not installed: install", {{"plain"}}, {}, "base-a", ACTION_INSTALL, "none"},
        {"11 removed: uninstall", {{}, {}, {"plain"}}, {"plain 1"}, "plain", ACTION_UNINSTALL, "none"},
        {"11 removed by category", {{}, {}, {}, {"Utils"}}, {"plain 1"}, "plain", ACTION_UNINSTALL, "none"},
        {"12 prune-install removes what is not requested",
         {{"req"}, {}, {}, {}, {}, true},
         {"plain 1"},
         "plain",
         ACTION_UNINSTALL,
         "none"},
        {"13 orphaned with delete-orphans",
         {{}, {}, {}, {}, {}, false, true},
         {"orphan 1"},
         "orphan",
         ACTION_UNINSTALL,
         "none"},
        {"14 anything else keeps its installed version", {{"req"}}, {"plain 1"}, "plain", ACTION_KEEP, "1"},
        {"14 nothing installed, nothing asked", {{"req"}}, {}, "plain", ACTION_KEEP, "none"},
        {"categories request with the exact case", {{}, {"Devel"}}, {}, "req", ACTION_INSTALL, "none"},
        {"a category in another case requests nothing", {{}, {"devel"}}, {}, "req", ACTION_KEEP, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // Installed versions and actions left by the previous row would decide this one, so each
        // row starts from an empty database and loads it again.
        PackageDatabase().reset();
        load_selection(c.installed);
        set_selection_options(c.options);
        apply_command_line_selection(STABILITY_CURR);
        const packagemeta &p = pkg(c.package);
        EXPECT_EQ(p.action, c.action);
        // Target and action are checked separately because a keep need not name the installed
        // version: in row 4 "req" is installed at 1.0, yet it is kept with the target 2.0.
        EXPECT_EQ(target_of(p), c.target);
        const SelectionOptions &o = c.options;
        // Any one of the four request and removal lists sets the flag; the switches do not count.
        // Row 13 gives only delete-orphans, so the flag stays false although a package is
        // uninstalled.
        EXPECT_EQ(command_line_lists_given, !(o.packages.empty() && o.categories.empty() &&
                                              o.remove_packages.empty() && o.remove_categories.empty()));
    }
}

// A package the command line asks for is one the user asked for (its `requested` flag, kept in
// installed.db), whether or not a version was named; what comes in unasked ("Base") is not.
TEST_F(SelectionTest, RequestedFlagOfAskedPackages) {
    struct {
        const char *what;
        SelectionOptions options;
        const char *package;
        // This is separate from the action: "base-a" is installed by row 10 of the decision table
        // when it is missing, yet its flag must stay false.
        bool requested;
    } cases[] = {
        {"named without a version", {{"req"}}, "req", true},
        {"named at a version", {{"req=1.0"}}, "req", true},
        {"by its category", {{}, {"Devel"}}, "req", true},
        {"Base, not named", {{"req"}}, "base-a", false},
        {"neither named nor Base", {{"req"}}, "plain", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PackageDatabase().reset();
        // With nothing installed, no flag can come from an earlier installation, so a true value
        // is the work of the selection.
        load_selection({});
        set_selection_options(c.options);
        apply_command_line_selection(STABILITY_CURR);
        EXPECT_EQ(pkg(c.package).requested, c.requested);
    }
}

TEST_F(SelectionTest, RequestedVersionsAndUnknownNames) {
    load_selection({});
    SelectionOptions options;
    // Three values of the option are read as one request. The double comma in the first gives an
    // empty name, which is logged and reported as not found like "ghost", while the trailing comma
    // in the last adds nothing.
    options.packages = {"req=9.9,,plain", "plain=1,ghost", "plain,"};
    options.remove_packages = {"phantom"};
    set_selection_options(options);
    // The mark is taken just before the selection, so that lines logged while loading cannot
    // satisfy the checks below.
    std::string mark = mark_log();
    apply_command_line_selection(STABILITY_CURR);
    std::vector<std::string> log = log_since(mark);
    for (const char *line :
         {"package:  version: ", "package: ghost version: ", "Package '' not found.",
          "Package 'ghost' not found.", "Package 'phantom' not found.", "package: req version: 9.9 not found",
          "Added manual package req", "Added manual package plain"})
        EXPECT_TRUE(logged(log, line)) << line;
    // Of "plain" and "plain=1" the entry that sorts last names the version.
    EXPECT_TRUE(logged(log, "package: plain version: 1"));
    EXPECT_EQ(pkg("plain").target.version_string(), "1");
    // An unknown version still requests the package, in no particular version.
    EXPECT_EQ(pkg("req").action, ACTION_INSTALL);
    EXPECT_FALSE(pkg("req").target);
}

// A switch without any list is not a selection, but the decision table still runs: the missing
// Base package is installed by row 10 and "plain" keeps its version by row 14.
TEST_F(SelectionTest, NoListsGiven) {
    load_selection({"plain 1"});
    SelectionOptions options;
    options.upgrade_also = true;
    set_selection_options(options);
    // The lists are read on their own first, so the flag is checked once after the reading and
    // again after the whole selection.
    read_command_line_lists();
    EXPECT_FALSE(command_line_lists_given);
    apply_command_line_selection(STABILITY_CURR);
    EXPECT_EQ(pkg("plain").action, ACTION_KEEP);
    EXPECT_EQ(pkg("base-a").action, ACTION_INSTALL);
    EXPECT_FALSE(command_line_lists_given);
}

// A name is first looked up as a source package with "-src" added: "tool" leads to tool-src. "lib"
// has no such source package, so the search goes on to the binary package "lib" and from there to
// its source package, libsrc-src.
TEST_F(SelectionTest, BuildDepends) {
    struct {
        const char *what;
        std::vector<std::string> names;
        // The trust picks which version's requirements count: for "tool" the current version 1
        // asks for gcc and make, the test version 2 for bison.
        int32_t trust;
        std::vector<std::string> installs;
        std::vector<std::string> lines;
    } cases[] = {
        {"the source package named with -src",
         {"tool"},
         STABILITY_CURR,
         {"gcc", "make"},
         {"Installing build-depends for package tool-src", "      build-depends=( gcc make not-a-package )"}},
        {"its test version under trust 4",
         {"tool"},
         STABILITY_TEST,
         {"bison"},
         {"Installing build-depends for package tool-src", "      build-depends=( bison )"}},
        {"through the binary package's source package",
         {"lib"},
         STABILITY_CURR,
         {"make"},
         {"No source package named 'lib' found, looking for install package instead.",
          "Installing build-depends for package libsrc-src", "      build-depends=( make )"}},
        {"unknown",
         {"nothing"},
         STABILITY_CURR,
         {},
         {"No source package named 'nothing' found, looking for install package instead.",
          "Package 'nothing' not found."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PackageDatabase().reset();
        load_selection({});
        SelectionOptions options;
        options.build_depends = c.names;
        set_selection_options(options);
        std::string mark = mark_log();
        apply_command_line_selection(c.trust);
        std::vector<std::string> log = log_since(mark);
        // The logged list shows the requirements as written, so "not-a-package" appears there
        // although it cannot be among the installs.
        for (const std::string &line : c.lines)
            EXPECT_TRUE(logged(log, line)) << line;
        std::vector<std::string> installs;
        // The Base packages are left out because they are missing here and get an install action
        // of their own, which has nothing to do with build requirements. The names are gathered in
        // the order of the package map, so the expected lists must follow it.
        for (const auto &entry : PackageDatabase().packages)
            if (entry.second->action == ACTION_INSTALL && !entry.second->has_category("Base"))
                installs.push_back(entry.first);
        EXPECT_EQ(installs, c.installs);
    }
}

TEST_F(SelectionTest, TrustOfTheSelectionFollowsTheTestOption) {
    EXPECT_EQ(command_line_selection_trust(), STABILITY_CURR);
    // The second argument of take_value is 0 to switch the flag on and 1 to switch it off. The
    // last call therefore also returns this global option to its default for the tests that
    // follow.
    allow_test_packages_option.take_value(nullptr, 0);
    EXPECT_EQ(command_line_selection_trust(), STABILITY_TEST);
    allow_test_packages_option.take_value(nullptr, 1);
    EXPECT_EQ(command_line_selection_trust(), STABILITY_CURR);
}

} // namespace
