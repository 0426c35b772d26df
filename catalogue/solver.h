// Solving: the packages' chosen actions become libsolv jobs, libsolv's solver runs over the pool,
// unsolved problems are reported with their solutions, and the result is the ordered plan of the
// run (PlannedAction entries), which can also be written back into the packages.
#pragma once

#include "catalogue/dependency_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct s_Solver;

// What one task asks of the solver. 32-bit.
enum SolveTaskKind : int32_t {
    SOLVE_TASK_INSTALL = 0,       // install this version
    SOLVE_TASK_UNINSTALL = 1,     // uninstall this version
    SOLVE_TASK_REINSTALL = 2,     // reinstall this version (no job: add_reinstall_actions)
    SOLVE_TASK_KEEP = 3,          // keep this installed version
    SOLVE_TASK_SKIP = 4,          // keep the package uninstalled (by the version's name)
    SOLVE_TASK_FORCE_UPGRADE = 5, // force the upgrade of a replace-version
    SOLVE_TASK_INSTALL_NAME = 6,  // install by name
};

struct SolveTask {
    VersionHandle version;
    SolveTaskKind kind;
};

// The update mode of a solve. 32-bit.
enum SolveUpdateMode : int32_t {
    SOLVE_UPDATE_NONE = 0,
    SOLVE_UPDATE_BEST = 1, // update every installed package (the chooser's Best)
    SOLVE_UPDATE_SYNC = 2, // every package to the repositories' version, downgrading if need be
};

// An ordered list of tasks.
class SolveTaskList {
public:
    // Empties the list and fills it from the picks of every binary package, in name order. A
    // source pick whose version has no source version gives no task.
    void collect_from_picks();
    void add(const VersionHandle &version, SolveTaskKind kind) { tasks_.push_back({version, kind}); }
    void clear() { tasks_.clear(); }
    const std::vector<SolveTask> &tasks() const { return tasks_; }
    size_t size() const { return tasks_.size(); }

private:
    std::vector<SolveTask> tasks_;
};

// The kind of a planned action. 32-bit; 0 is never stored in a plan.
enum PlannedActionKind : int32_t {
    PLANNED_IGNORE = 0,
    PLANNED_INSTALL = 1,
    PLANNED_ERASE = 2,
};

// One step of the plan: install or erase one version (a source version when
// `version.is_source()`: its archive goes under /usr/src).
struct PlannedAction {
    VersionHandle version;
    PlannedActionKind kind;
};

// The solver state and the plan of the run; one process-wide instance (solve_result()), bound to
// the process-wide pool. Used by one thread at a time.
class SolveResult {
public:
    explicit SolveResult(DependencyPool &pool);
    ~SolveResult();
    SolveResult(const SolveResult &) = delete;
    SolveResult &operator=(const SolveResult &) = delete;

    // Turns the tasks (and the update mode) into jobs and solves them; test repositories get
    // priority 1 with use_test, else 0. Replaces the plan. True when no problem remains.
    bool solve_tasks(const SolveTaskList &tasks, SolveUpdateMode update_mode, bool use_test);
    // Takes the last solution of every problem into the jobs and solves again; true when no
    // problem remains (else logs "default solutions did not solve all problems!").
    bool take_default_solutions();
    // The problems of the last solve with their solutions; "" when there are none.
    std::string problem_report() const;
    // The number of problems of the last solve (0 before the first).
    int problem_count() const;
    // Appends erase then install of the version of every reinstall task.
    void add_reinstall_actions(const SolveTaskList &tasks);
    // With include_source, appends an install of the source version of every install that is in
    // the plan when the call begins and has one.
    void add_source_installs(bool include_source);
    // Replaces the plan with one made straight from the picks, without solving.
    void actions_from_picks();
    // Writes the plan into the packages: every package first keeps its installed version.
    void apply_to_picks();
    // "Augmented Transaction List:" and one line per action, at LOG_SUMMARY.
    void log_actions() const;

    // The plan, in order. Installs and erases of one version appear at most once each; a
    // reinstall is an erase and an install of the same version. The install run splits it by
    // kind, keeping the order within each kind.
    const std::vector<PlannedAction> &actions() const { return actions_; }
    // Replaces the plan (for callers that build one of their own, and tests).
    void set_actions(const std::vector<PlannedAction> &actions) { actions_ = actions; }
    // Frees the solver and empties the jobs; called when the database is reset.
    void release_solver();

    // libsolv's text of every job of the last solve, in order ("install foo-1.0-1.any", "verify
    // all packages", ...).
    std::vector<std::string> job_texts() const;
    // The jobs of the last solve as libsolv's (how, what) pairs, for tools that replay a solve.
    const std::vector<int32_t> &job_queue() const { return jobs_; }

private:
    struct SolverFree {
        void operator()(s_Solver *solver) const;
    };

    bool run_solver();
    void collect_actions();
    void add_task_jobs(const SolveTaskList &tasks);

    DependencyPool &pool_;
    std::unique_ptr<s_Solver, SolverFree> solver_;
    // The solvable count of the pool the solver was made for.
    int solver_solvables_ = 0;
    // The job queue of the last solve, as libsolv's (how, what) pairs, with the jobs of taken
    // solutions appended.
    std::vector<int32_t> jobs_;
    std::vector<PlannedAction> actions_;
    int problems_ = 0;
};

// The process-wide solve result (PackageDatabase::solution); registers its release with the
// database's reset on first use.
SolveResult &solve_result();
