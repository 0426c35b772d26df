// Solving: tasks from the picks, the job table and update modes, the solver's plan for each kind
// of request on small indexes, problems with their exact report and default solutions, the plan
// completed with reinstalls and source installs, written back into the picks, and logged.
#include "solver_support.h"

#include <algorithm>

using namespace solver_test;

namespace {

// Runs package requests through the solver on tiny indexes and compares the outcome as text: the
// tasks, the solver's jobs, the plan, the problem report and the log. A test loads an index,
// gathers tasks from the picks or writes them by hand, solves, then reads the result through
// solve_result(), which keeps it until the next solve or reset. The picks live in the shared
// package database, so a test that loads several times resets that database first. Steps such as
// add_reinstall_actions, add_source_installs and apply_to_picks work on the plan held at that
// moment, so their order matters.
class SolverTest : public SolverFixture {
protected:
    // foo 1.0-1 and 2.0-1 (foo requires bar), bar, a Base package, a package with a replace
    // version, and test-only and test-and-current packages.
    void load_common(const std::vector<std::string> &installed = {}) {
        // block() writes no "@ name" line, so the blocks after "[prev]" and "[test]" add versions
        // to the package opened before them. The source line stands under foo 2.0-1 alone, so foo
        // 1.0-1 and bar have no source version to pick. Unless the caller lists base-one as
        // installed, a solve also brings in base-one-1.
        load({"release: main\n"
              "@ foo\n" +
              block("foo", "2.0-1", "requires: bar\nsource: src/foo-2.0-1-src.tar.xz 10 " + MD5 + "\n") +
              "[prev]\n" + block("foo", "1.0-1", "requires: bar\n") + package("bar", "1.0-1") +
              package("base-one", "1", "category: Base\n") +
              package("renamed", "2", "replace-versions: 1\n") + "@ trial\n[test]\n" + block("trial", "0.9") +
              "@ both\n" + block("both", "1") + "[test]\n" + block("both", "2")},
             installed);
    }
    // Reads the picks as they stand without solving. Called after apply_to_picks, it shows whether
    // the written picks ask for the same thing again.
    SolveTaskList collected() {
        SolveTaskList tasks;
        tasks.collect_from_picks();
        return tasks;
    }
    static std::string tasks_text(const SolveTaskList &tasks) {
        std::string text;
        for (const SolveTask &task : tasks.tasks()) {
            if (!text.empty())
                text += "; ";
            // The kind is printed as its number, so the expected texts depend on the order of
            // SolveTaskKind: 0 install, 1 uninstall, 2 reinstall, 3 keep, 4 skip, 5 forced
            // upgrade, 6 install by name. Inserting a kind in the middle changes those texts.
            text +=
                std::to_string(task.kind) + " " + task.version.name() + "-" + task.version.version_string();
        }
        return text;
    }
    // Solves without test packages; a test that needs them calls solve_tasks itself. The return
    // value says whether the request was solved, while plan, jobs and report stay in
    // solve_result().
    bool solve(const SolveTaskList &tasks, SolveUpdateMode mode = SOLVE_UPDATE_NONE) {
        return solve_result().solve_tasks(tasks, mode, false);
    }
};

// Nothing is solved here. Rows that depend on an earlier solve imitate it by setting solver_choice
// by hand: with foo 1.0-1 installed and kept but solver_choice at 2.0-1, the user has gone against
// the solver, and the task becomes a lock on 1.0-1.
TEST_F(SolverTest, TasksFromPicks) {
    struct Case {
        const char *what;
        std::vector<std::string> installed;
        // A plain function pointer, so the lambdas in the rows capture nothing and get the fixture
        // as an argument. They can call pkg() and version() on it because the base fixture
        // declares these public.
        void (*pick)(SolverTest &t);
        const char *tasks;
    } cases[] = {
        {"nothing picked, nothing to do", {}, [](SolverTest &) {}, ""},
        {"kept at the installed version the last solve replaced: lock",
         {"foo 1.0-1", "bar 1.0-1"},
         [](SolverTest &t) { t.pkg("foo").solver_choice = t.version("foo", "2.0-1"); },
         "3 foo-1.0-1"},
        {"the same with its binary picked: no lock",
         {"foo 1.0-1", "bar 1.0-1"},
         [](SolverTest &t) {
             // Same disagreement between installed version and solver_choice as in the row before;
             // pick_binary alone makes the difference and suppresses the lock.
             t.pkg("foo").solver_choice = t.version("foo", "2.0-1");
             t.pkg("foo").pick_binary = true;
         },
         ""},
        {"kept installed replace-version: forced upgrade", {"renamed 1"}, [](SolverTest &) {}, "5 renamed-1"},
        {"kept out after the last solve chose it: keep it uninstalled",
         {},
         [](SolverTest &t) { t.pkg("bar").solver_choice = t.version("bar", "1.0-1"); },
         "4 bar-1.0-1"},
        {"install a version",
         {},
         [](SolverTest &t) { t.pkg("foo").choose_action(ACTION_INSTALL, t.version("foo", "1.0-1"), true); },
         "0 foo-1.0-1"},
        {"install without a target: by name, from the current version",
         {},
         [](SolverTest &t) { t.pkg("both").choose_action(ACTION_INSTALL, VersionHandle(), true); },
         "6 both-1"},
        {"install without a target and no current version: by name, from the test version",
         {},
         [](SolverTest &t) { t.pkg("trial").choose_action(ACTION_INSTALL, VersionHandle(), true); },
         "6 trial-0.9"},
        {"reinstall",
         {"bar 1.0-1"},
         [](SolverTest &t) { t.pkg("bar").choose_action(ACTION_REINSTALL, VersionHandle(), true); },
         "2 bar-1.0-1"},
        {"uninstall",
         {"bar 1.0-1"},
         [](SolverTest &t) { t.pkg("bar").choose_action(ACTION_UNINSTALL, VersionHandle(), true); },
         "1 bar-1.0-1"},
        {"source pick: install of the target's source version",
         {},
         [](SolverTest &t) {
             // One pick yields two tasks of kind 0, the binary first and then foo-src of the same
             // version. The source is thus an ordinary install request to the solver.
             t.pkg("foo").choose_action(ACTION_INSTALL, t.version("foo", "2.0-1"), true);
             t.pkg("foo").pick_source = true;
         },
         "0 foo-2.0-1; 0 foo-src-2.0-1"},
        {"source pick of a version without a source version: no task",
         {"bar 1.0-1"},
         [](SolverTest &t) { t.pkg("bar").pick_source = true; },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The rows change picks and solver_choice inside the shared database. Without this reset a
        // choice set by one row would still be there when the next row's tasks are collected.
        PackageDatabase().reset();
        load_common(c.installed);
        c.pick(*this);
        EXPECT_EQ(tasks_text(collected()), c.tasks);
    }
}

// Covers the table from task kinds to solver jobs. Ten tasks go in and six task jobs come out,
// followed by the job of the update mode and the verify job. The reinstall, the unknown kind and
// the two empty versions yield no job, though the log line still counts them among the ten.
TEST_F(SolverTest, JobsOfEveryTaskKindAndUpdateMode) {
    load_common({"foo 1.0-1", "bar 1.0-1", "renamed 1"});
    SolveTaskList tasks;
    tasks.add(version("foo", "2.0-1"), SOLVE_TASK_INSTALL);
    tasks.add(version("bar", "1.0-1"), SOLVE_TASK_UNINSTALL);
    // A reinstall gives the solver nothing to decide, since the version stays the same. It is left
    // out of the jobs and joins the plan later through add_reinstall_actions.
    tasks.add(version("bar", "1.0-1"), SOLVE_TASK_REINSTALL);
    tasks.add(version("foo", "1.0-1"), SOLVE_TASK_KEEP);
    tasks.add(version("both", "1"), SOLVE_TASK_SKIP);
    tasks.add(version("renamed", "1"), SOLVE_TASK_FORCE_UPGRADE);
    tasks.add(version("trial", "0.9"), SOLVE_TASK_INSTALL_NAME);
    // A value outside the named kinds must be logged and passed over, leaving the jobs of the
    // other tasks as they are.
    tasks.add(version("trial", "0.9"), static_cast<SolveTaskKind>(9));
    // Nothing to select: never a job of solvable 0.
    tasks.add(VersionHandle(), SOLVE_TASK_INSTALL);
    tasks.add(VersionHandle(), SOLVE_TASK_INSTALL_NAME);
    std::string mark = mark_log();
    // The return value is ignored on purpose: the list asks both to install foo 2.0-1 and to lock
    // foo 1.0-1, so this test looks at the jobs and the log, not at a plan.
    solve(tasks, SOLVE_UPDATE_SYNC);
    std::vector<std::string> log = log_since(mark, LOG_SUMMARY);
    EXPECT_TRUE(logged(log, "solving: 10 tasks, update: yes, use test packages: no"));
    EXPECT_TRUE(logged(log, "unknown task 9"));
    // The order is part of the check: task jobs in the order they were added, then the mode's job,
    // then "verify all packages" last. The skip of a package that is not installed locks the bare
    // name "both", whereas the keep locks one exact version of foo.
    std::vector<std::string> want = {
        "install foo-2.0-1.any",      "deinstall bar-1.0-1.any",
        "lock foo-1.0-1.any",         "lock both",
        "dist upgrade renamed-1.any", "install a package providing trial",
        "dist upgrade all packages",  "verify all packages",
    };
    EXPECT_EQ(solve_result().job_texts(), want);

    // An empty task list leaves just the jobs that come from the mode itself. Both update modes
    // log "update: yes", so the job text is what tells "update" from "dist upgrade".
    struct {
        SolveUpdateMode mode;
        bool use_test;
        std::vector<std::string> jobs;
        const char *line;
    } modes[] = {
        {SOLVE_UPDATE_NONE,
         false,
         {"verify all packages"},
         "solving: 0 tasks, update: no, use test packages: no"},
        {SOLVE_UPDATE_BEST,
         true,
         {"update all packages", "verify all packages"},
         "solving: 0 tasks, update: yes, use test packages: yes"},
        {SOLVE_UPDATE_SYNC,
         false,
         {"dist upgrade all packages", "verify all packages"},
         "solving: 0 tasks, update: yes, use test packages: no"},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.line);
        mark = mark_log();
        solve_result().solve_tasks(SolveTaskList(), m.mode, m.use_test);
        EXPECT_EQ(solve_result().job_texts(), m.jobs);
        EXPECT_TRUE(logged(log_since(mark, LOG_SUMMARY), m.line));
    }
}

// One request per row on a small index: the plan libsolv makes, whether it solves, and the
// problem report when it does not.
TEST_F(SolverTest, PlansOfRequests) {
    // One index serves all rows, with a small group of packages for each relation: a provided
    // name, two versions of lib, an obsoletes, a conflict and a dependency nobody provides. The
    // two Base packages are required in any solve, so most rows list them as installed to keep
    // them out of the expected plan; the row about a missing Base package leaves out base-two for
    // that reason.
    const std::string index =
        "release: main\n" + package("app", "1", "requires: editor\n") +
        package("vim", "8", "provides: editor\n") + "@ lib\n" + block("lib", "2.0-1") + "[prev]\n" +
        block("lib", "1.0-1") + package("tool", "1", "requires: lib\n") +
        package("new", "2", "obsoletes: old\n") + package("old", "1") +
        package("c1", "1", "conflicts: c2\n") + package("c2", "1") +
        package("miss", "1", "requires: nothere\n") + package("base-one", "1", "category: Base\n") +
        package("base-two", "1", "category: Base\n") + package("x.any", "1", "requires: py.anyjson\n");
    struct Case {
        const char *what;
        std::vector<std::string> installed;
        // Each string is split at its first blank and must name a version that the index or the
        // installed database holds, or version() throws. An installed version may be absent from
        // the index, as lib 3.0-1 is: BEST leaves it alone, while SYNC replaces it with the
        // index's 2.0-1.
        std::vector<std::pair<std::string, SolveTaskKind>> tasks; // "name version"
        SolveUpdateMode mode;
        bool solved;
        const char *plan;
        // The report is compared whole, including the numbering and the "(default)" mark on the
        // last solution. It must be empty for a row that solves.
        const char *report;
    } cases[] = {
        {"install by name through a provided name",
         {"base-one 1", "base-two 1"},
         {{"app 1", SOLVE_TASK_INSTALL_NAME}},
         SOLVE_UPDATE_NONE,
         true,
         "install vim-8; install app-1",
         ""},
        {"install a version with its dependency",
         {"base-one 1", "base-two 1"},
         {{"tool 1", SOLVE_TASK_INSTALL}},
         SOLVE_UPDATE_NONE,
         true,
         "install lib-2.0-1; install tool-1",
         ""},
        {"update all upgrades",
         {"base-one 1", "base-two 1", "lib 1.0-1"},
         {},
         SOLVE_UPDATE_BEST,
         true,
         "install lib-2.0-1; erase lib-1.0-1",
         ""},
        {"update all refuses a downgrade",
         {"base-one 1", "base-two 1", "lib 3.0-1"},
         {},
         SOLVE_UPDATE_BEST,
         true,
         "",
         ""},
        {"sync downgrades",
         {"base-one 1", "base-two 1", "lib 3.0-1"},
         {},
         SOLVE_UPDATE_SYNC,
         true,
         "install lib-2.0-1; erase lib-3.0-1",
         ""},
        {"keep holds an installed version against update all",
         {"base-one 1", "base-two 1", "lib 1.0-1"},
         {{"lib 1.0-1", SOLVE_TASK_KEEP}},
         SOLVE_UPDATE_BEST,
         true,
         "",
         ""},
        {"an obsoleting package replaces the obsoleted one",
         {"base-one 1", "base-two 1", "old 1"},
         {{"new 2", SOLVE_TASK_INSTALL}},
         SOLVE_UPDATE_NONE,
         true,
         "install new-2; erase old-1",
         ""},
        {"a missing Base package is brought in",
         {"base-one 1"},
         {},
         SOLVE_UPDATE_NONE,
         true,
         "install base-two-1",
         ""},
        {"a conflict",
         {"base-one 1", "base-two 1"},
         {{"c1 1", SOLVE_TASK_INSTALL}, {"c2 1", SOLVE_TASK_INSTALL}},
         SOLVE_UPDATE_NONE,
         false,
         "",
         "Problem 1/1\n"
         "package c1-1 conflicts with c2 provided by c2-1\n"
         "Solution 1/2\n"
         "  - do not ask to install c2-1\n"
         "Solution 2/2 (default)\n"
         "  - do not ask to install c1-1\n"},
        {"a missing dependency",
         {"base-one 1", "base-two 1"},
         {{"miss 1", SOLVE_TASK_INSTALL}},
         SOLVE_UPDATE_NONE,
         false,
         "",
         "Problem 1/1\n"
         "nothing provides nothere needed by miss-1\n"
         "Solution 1/1 (default)\n"
         "  - do not ask to install miss-1\n"},
        {"removing a Base package",
         {"base-one 1", "base-two 1"},
         {{"base-one 1", SOLVE_TASK_UNINSTALL}},
         SOLVE_UPDATE_NONE,
         false,
         "",
         "Problem 1/1\n"
         "package base-one is a Base package and is therefore required\n"
         "Solution 1/2\n"
         "  - allow deinstallation of Base packages\n"
         "Solution 2/2 (default)\n"
         "  - do not ask to deinstall base-one-1\n"},
        {"names holding \".any\" keep it; only the architecture goes",
         {"base-one 1", "base-two 1"},
         {{"x.any 1", SOLVE_TASK_INSTALL}},
         SOLVE_UPDATE_NONE,
         false,
         "",
         "Problem 1/1\n"
         "nothing provides py.anyjson needed by x.any-1\n"
         "Solution 1/1 (default)\n"
         "  - do not ask to install x.any-1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackageDatabase().reset();
        load({index}, c.installed);
        SolveTaskList tasks;
        for (const auto &task : c.tasks) {
            // Splits at the first blank, so "lib 1.0-1" gives the name "lib" and the version
            // "1.0-1".
            size_t blank = task.first.find(' ');
            tasks.add(version(task.first.substr(0, blank), task.first.substr(blank + 1)), task.second);
        }
        // The solve has to come first, since the three checks below read the result it leaves
        // behind. An unsolved request leaves an empty plan, and each failing row is built to cause
        // exactly one problem.
        EXPECT_EQ(solve(tasks, c.mode), c.solved);
        EXPECT_EQ(plan_text(), c.plan);
        EXPECT_EQ(solve_result().problem_report(), c.report);
        EXPECT_EQ(solve_result().problem_count(), c.solved ? 0 : 1);
    }
}

TEST_F(SolverTest, DefaultSolutionsAndTheirReport) {
    // With a and b installed, installing c conflicts with b and miss lacks a dependency, while
    // uninstalling a is harmless. That gives two independent problems next to one request that
    // must survive their solutions. The index has no Base package, so nothing else enters the
    // plan.
    load({"release: main\n" + package("a", "1", "requires: b\n") + package("b", "1") +
          package("c", "1", "conflicts: b\n") + package("miss", "1", "requires: nothere\n")},
         {"a 1", "b 1"});
    SolveTaskList tasks;
    tasks.add(version("c", "1"), SOLVE_TASK_INSTALL);
    tasks.add(version("a", "1"), SOLVE_TASK_UNINSTALL);
    tasks.add(version("miss", "1"), SOLVE_TASK_INSTALL);
    EXPECT_FALSE(solve(tasks, SOLVE_UPDATE_SYNC));
    // Three solutions: only the last is marked as the default.
    EXPECT_EQ(solve_result().problem_report(), "Problem 1/2\n"
                                               "nothing provides nothere needed by miss-1\n"
                                               "Solution 1/1 (default)\n"
                                               "  - do not ask to install miss-1\n"
                                               "Problem 2/2\n"
                                               "package c-1 conflicts with b provided by b-1\n"
                                               "Solution 1/3\n"
                                               "  - allow deinstallation of b-1\n"
                                               "Solution 2/3\n"
                                               "  - do not ask to install c-1\n"
                                               "Solution 3/3 (default)\n"
                                               "  - do not ask to install c-1\n");
    // Takes the last solution of both problems and solves again. The installs of miss and c are
    // dropped, which clears the report and leaves "erase a-1" as the whole plan. Solutions 2 and 3
    // of the second problem read alike, so the default is told by its position, not by its text.
    EXPECT_TRUE(solve_result().take_default_solutions());
    EXPECT_EQ(solve_result().problem_report(), "");
    EXPECT_EQ(plan_text(), "erase a-1");
    // The dropped jobs stay in the queue as no-ops.
    std::vector<std::string> jobs = solve_result().job_texts();
    // The dropped install must no longer appear under its old text, and the verify job must still
    // close the list, so dropping a request does not disturb the jobs that follow it.
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "install c-1.any"), 0);
    EXPECT_EQ(jobs.back(), "verify all packages");
}

TEST_F(SolverTest, FictitiousPackagesStayOutOfThePlan) {
    // A Base package that cannot be installed: the default solution lets libsolv erase "base".
    load({"release: main\n" + package("base-one", "1", "category: Base\n") +
          package("base-bad", "1", "category: Base\nrequires: nothere\n")},
         {"base-one 1"});
    // No task is given: the requirement that all Base packages be present is enough to cause the
    // problem, because base-bad needs something nobody provides.
    EXPECT_FALSE(solve(SolveTaskList()));
    EXPECT_EQ(solve_result().problem_report(), "Problem 1/1\n"
                                               "nothing provides nothere needed by base-bad-1\n"
                                               "Solution 1/1 (default)\n"
                                               "  - allow deinstallation of Base packages\n");
    EXPECT_TRUE(solve_result().take_default_solutions());
    // The accepted solution gives up the requirement, which libsolv carries out as an erase of
    // "base". That entry has no packagemeta, so if it stayed in the plan, apply_to_picks would log
    // it as a package it cannot find.
    EXPECT_EQ(plan_text(), "");
}

TEST_F(SolverTest, DefaultSolutionKeepsABasePackage) {
    // Here the default (last) solution keeps the Base package; a run that accepts defaults never
    // removes one.
    load({"release: main\n" + package("base-one", "1", "category: Base\n")}, {"base-one 1"});
    SolveTaskList tasks;
    // The same request as the row "removing a Base package" above, where solution 1 allows the
    // removal and solution 2 drops the request. Accepting the default takes the second, so the
    // plan ends up empty.
    tasks.add(version("base-one", "1"), SOLVE_TASK_UNINSTALL);
    EXPECT_FALSE(solve(tasks));
    EXPECT_TRUE(solve_result().take_default_solutions());
    EXPECT_EQ(plan_text(), "");
}

TEST_F(SolverTest, ReinstallAndSourceInstallsCompleteThePlan) {
    load_common({"foo 1.0-1", "bar 1.0-1", "base-one 1"});
    pkg("bar").choose_action(ACTION_REINSTALL, VersionHandle(), true);
    pkg("foo").choose_action(ACTION_INSTALL, version("foo", "2.0-1"), true);
    SolveTaskList tasks = collected();
    ASSERT_EQ(tasks_text(tasks), "2 bar-1.0-1; 0 foo-2.0-1");
    EXPECT_TRUE(solve(tasks));
    // The solver's own plan holds the upgrade of foo and nothing of bar, although bar's reinstall
    // is among the tasks.
    EXPECT_EQ(plan_text(), "install foo-2.0-1; erase foo-1.0-1");
    // Needs the same task list that was solved, because that is where the reinstall is recorded.
    // It appends an erase and an install of bar 1.0-1 behind the solver's actions.
    solve_result().add_reinstall_actions(tasks);
    EXPECT_EQ(plan_text(), "install foo-2.0-1; erase foo-1.0-1; erase bar-1.0-1; install bar-1.0-1");
    // With false, sources are added just for packages whose source is picked, and none is here.
    // With true, planned installs that have a source version get it: foo 2.0-1 does, bar does not,
    // so the plan grows from four actions to five.
    solve_result().add_source_installs(false);
    EXPECT_EQ(plan_text(), "install foo-2.0-1; erase foo-1.0-1; erase bar-1.0-1; install bar-1.0-1");
    solve_result().add_source_installs(true);
    EXPECT_EQ(
        plan_text(),
        "install foo-2.0-1; erase foo-1.0-1; erase bar-1.0-1; install bar-1.0-1; install foo-src-2.0-1");
    EXPECT_TRUE(solve_result().actions().back().version.is_source());
    // Called again, nothing is doubled.
    solve_result().add_reinstall_actions(tasks);
    // Both steps look for an action already in the plan before adding it, so repeating them leaves
    // the count at five.
    solve_result().add_source_installs(true);
    EXPECT_EQ(solve_result().actions().size(), 5u);

    solve_result().apply_to_picks();
    // An erase and an install of the same version are read as a reinstall, while two different
    // versions of foo are read as an install of the newer one. The planned foo-src comes back as
    // pick_source on foo, although it was never picked by hand, and base-one is kept because the
    // plan does not name it.
    EXPECT_EQ(pkg("bar").action, ACTION_REINSTALL);
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
    EXPECT_EQ(pkg("foo").target.version_string(), "2.0-1");
    EXPECT_TRUE(pkg("foo").pick_source);
    EXPECT_EQ(pkg("base-one").action, ACTION_KEEP);
}

TEST_F(SolverTest, SourceInstallThroughTheSolver) {
    load_common({"base-one 1"});
    pkg("foo").choose_action(ACTION_INSTALL, version("foo", "2.0-1"), true);
    pkg("foo").pick_source = true;
    EXPECT_TRUE(solve(collected()));
    // The source reaches the plan as a solver job, so its place is the solver's choice and
    // add_source_installs is not needed. bar comes in as a dependency of foo, and writing the plan
    // back turns it into an install pick of its own.
    EXPECT_EQ(plan_text(), "install bar-1.0-1; install foo-src-2.0-1; install foo-2.0-1");
    solve_result().apply_to_picks();
    EXPECT_TRUE(pkg("foo").pick_source);
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
    EXPECT_EQ(pkg("bar").action, ACTION_INSTALL);
}

// Written back into the picks, an upgrade is an install of the new version and a reinstall stays
// a reinstall, whichever order the erase and the install come in.
TEST_F(SolverTest, PlanWrittenBackWhateverTheOrder) {
    load_common({"foo 1.0-1", "bar 1.0-1", "base-one 1"});
    SolveTaskList tasks;
    tasks.add(version("foo", "2.0-1"), SOLVE_TASK_INSTALL);
    ASSERT_TRUE(solve(tasks));
    std::vector<PlannedAction> upgrade = solve_result().actions();
    // The two actions are the install of foo 2.0-1 and the erase of foo 1.0-1. The loop below
    // takes this plan as it came and then turned round.
    ASSERT_EQ(upgrade.size(), 2u);
    VersionHandle bar = pkg("bar").installed;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "erase first" : "install first");
        std::vector<PlannedAction> plan = upgrade;
        if (reversed)
            std::reverse(plan.begin(), plan.end());
        // bar's pair runs in the opposite order to foo's: with foo's install first, bar is erased
        // first, and the other way round. The trace text describes foo. Both packages thus meet
        // both orders, so a write-back that let the last action win would fail in one of the
        // passes.
        plan.push_back({bar, reversed ? PLANNED_INSTALL : PLANNED_ERASE});
        plan.push_back({bar, reversed ? PLANNED_ERASE : PLANNED_INSTALL});
        solve_result().set_actions(plan);
        solve_result().apply_to_picks();
        EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
        EXPECT_EQ(pkg("foo").target.version_string(), "2.0-1");
        EXPECT_EQ(pkg("foo").solver_choice.version_string(), "2.0-1");
        EXPECT_EQ(pkg("bar").action, ACTION_REINSTALL);
        EXPECT_EQ(pkg("bar").target.version_string(), "1.0-1");
        // The picks read back give the same request again.
        EXPECT_EQ(tasks_text(collected()), "2 bar-1.0-1; 0 foo-2.0-1");
    }
    // An erase on its own is an uninstall; a package the plan does not name is kept.
    solve_result().set_actions({{bar, PLANNED_ERASE}});
    solve_result().apply_to_picks();
    EXPECT_EQ(pkg("bar").action, ACTION_UNINSTALL);
    EXPECT_FALSE(pkg("bar").solver_choice);
    EXPECT_EQ(pkg("foo").action, ACTION_KEEP);
    // A kept package gets its installed version as solver_choice. If 2.0-1 stayed there, the next
    // collection of tasks would take the keep as a decision against the solver and lock foo at
    // 1.0-1.
    EXPECT_EQ(pkg("foo").solver_choice.version_string(), "1.0-1");
}

// Actions whose package the database does not have are logged in plan order and skipped; the
// others are still written back.
TEST_F(SolverTest, PlanActionsWithoutAPackageAreLoggedInPlanOrder) {
    load_common({"foo 1.0-1", "bar 1.0-1", "base-one 1"});
    // base_version is a real version named "base" that has no entry among the packages. Together
    // with an empty handle it covers both ways an action can lack a package.
    VersionHandle base = PackageDatabase().base_version;
    ASSERT_TRUE(base);
    const size_t logged_before = kvx_test::logged_texts(LOG_SUMMARY).size();
    // The two actions without a package stand before and between the good ones, so the test shows
    // that neither stops the loop and that the messages keep the plan's order. The empty handle
    // prints an empty name, hence the message ending in "for ".
    solve_result().set_actions({{VersionHandle(), PLANNED_ERASE},
                                {version("foo", "2.0-1"), PLANNED_INSTALL},
                                {base, PLANNED_INSTALL},
                                {pkg("bar").installed, PLANNED_ERASE}});
    solve_result().apply_to_picks();
    std::vector<std::string> all = kvx_test::logged_texts(LOG_SUMMARY), logged;
    // Looks just at entries added since the count was taken. rfind with position 0 matches at the
    // start of the text and nowhere else.
    for (size_t i = logged_before; i < all.size(); ++i)
        if (all[i].rfind("Can't happen.", 0) == 0)
            logged.push_back(all[i]);
    EXPECT_EQ(logged, (std::vector<std::string>{"Can't happen.  No packagemeta for ",
                                                "Can't happen.  No packagemeta for base"}));
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
    EXPECT_EQ(pkg("foo").target.version_string(), "2.0-1");
    EXPECT_EQ(pkg("bar").action, ACTION_UNINSTALL);
}

// Going on with unsolved problems: the plan comes straight from the picks, one erase and one
// install per version however many steps add them.
TEST_F(SolverTest, PlanFromPicksKeepsOneActionPerVersion) {
    load_common({"foo 1.0-1", "bar 1.0-1", "base-one 1"});
    pkg("bar").choose_action(ACTION_REINSTALL, VersionHandle(), true);
    pkg("foo").choose_action(ACTION_INSTALL, version("foo", "2.0-1"), true);
    pkg("foo").pick_source = true;
    pkg("base-one").choose_action(ACTION_UNINSTALL, VersionHandle(), true);
    // The tasks are collected now, while the picks still hold the request, because
    // add_reinstall_actions needs them further down.
    SolveTaskList tasks = collected();
    // Builds the plan without the solver, so dependencies and the Base requirement are not
    // enforced: the erase of base-one goes in, which a solve would report as a problem.
    solve_result().actions_from_picks();
    EXPECT_EQ(plan_text(),
              "erase bar-1.0-1; install bar-1.0-1; erase base-one-1; install foo-2.0-1; erase foo-1.0-1; "
              "install foo-src-2.0-1");
    solve_result().add_reinstall_actions(tasks);
    solve_result().add_source_installs(true);
    // The picks already gave bar's erase and install and foo's source, so the two steps find
    // nothing new and the count stays at six.
    EXPECT_EQ(solve_result().actions().size(), 6u) << plan_text();
    solve_result().apply_to_picks();
    EXPECT_EQ(pkg("bar").action, ACTION_REINSTALL);
    EXPECT_EQ(pkg("base-one").action, ACTION_UNINSTALL);
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
    EXPECT_TRUE(pkg("foo").pick_source);

    // A source pick whose version has no source version adds nothing.
    PackageDatabase().keep_all();
    pkg("bar").pick_source = true;
    // Starts from an empty plan instead of adding to the old one: the six actions from before are
    // gone, and bar's source pick yields none since bar 1.0-1 has no source version.
    solve_result().actions_from_picks();
    EXPECT_EQ(plan_text(), "");
}

TEST_F(SolverTest, ResolveTasksWritesTheSolutionIntoThePicks) {
    load_common({"foo 1.0-1", "bar 1.0-1", "base-one 1"});
    PackageDatabase db;
    // Solves and writes the plan into the picks in one call, so no apply_to_picks follows. The
    // upgrade of foo comes from the mode alone, as the task list is empty.
    EXPECT_TRUE(db.resolve_tasks(SolveTaskList(), SOLVE_UPDATE_BEST, false));
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);
    EXPECT_EQ(pkg("foo").target.version_string(), "2.0-1");
    EXPECT_TRUE(pkg("foo").pick_binary);
    EXPECT_EQ(pkg("bar").action, ACTION_KEEP);
    // Test versions count only with use_test.
    EXPECT_TRUE(db.resolve_tasks(SolveTaskList(), SOLVE_UPDATE_BEST, true));
    EXPECT_EQ(pkg("foo").action, ACTION_INSTALL);

    // The database's reset releases the solver and forgets the plan.
    db.reset();
    EXPECT_TRUE(solve_result().actions().empty());
    EXPECT_TRUE(solve_result().job_texts().empty());
    EXPECT_EQ(solve_result().problem_report(), "");
    // Loading and solving again shows that the solver can be used after a reset. With nothing
    // installed this time, the plan is just the required base-one.
    load_common();
    EXPECT_TRUE(solve(SolveTaskList()));
    EXPECT_EQ(plan_text(), "install base-one-1");
}

TEST_F(SolverTest, TestRepositoriesCountOnlyWithTestPackages) {
    load_common({"base-one 1", "both 1"});
    // Both solves use the same loaded database, so the use of test packages is decided per solve
    // and not while loading. The current version of both is 1, which is installed, and version 2
    // exists only in the test section.
    EXPECT_TRUE(solve_result().solve_tasks(SolveTaskList(), SOLVE_UPDATE_BEST, false));
    EXPECT_EQ(plan_text(), "");
    EXPECT_TRUE(solve_result().solve_tasks(SolveTaskList(), SOLVE_UPDATE_BEST, true));
    EXPECT_EQ(plan_text(), "install both-2; erase both-1");
}

TEST_F(SolverTest, AugmentedTransactionList) {
    load_common();
    solve_result().set_actions({});
    std::string mark = mark_log();
    solve_result().log_actions();
    // The whole list is compared, not searched, so an empty plan must write exactly this one line.
    EXPECT_EQ(log_since(mark), std::vector<std::string>{"Augmented Transaction List: is empty"});

    solve_result().set_actions({{version("foo", "2.0-1"), PLANNED_INSTALL},
                                {version("base-one", "1"), PLANNED_ERASE},
                                {version("bar", "1.0-1"), PLANNED_IGNORE}});
    mark = mark_log();
    solve_result().log_actions();
    // The columns are padded so the entries line up: names to 8 characters, the length of
    // "base-one", and versions to 5, the length of "2.0-1", each followed by a blank. The verb is
    // right-aligned to 7, and an action that is neither install nor erase is shown as "unknown".
    std::vector<std::string> want = {
        "Augmented Transaction List:",
        "   0 install foo      2.0-1 ",
        "   1   erase base-one 1     ",
        "   2 unknown bar      1.0-1 ",
    };
    EXPECT_EQ(log_since(mark), want);
}

} // namespace
