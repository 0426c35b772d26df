// The libsolv side of solving: tasks become jobs, the solver runs with the system's flags, taken
// solutions extend the jobs, and the ordered transaction becomes the plan.
#include "catalogue/solver.h"

#include "catalogue/package_db.h"
#include "core/array_growth.h"
#include "core/log.h"

extern "C" {
#include <solv/pool.h>
#include <solv/poolid.h>
#include <solv/problems.h>
#include <solv/queue.h>
#include <solv/solver.h>
#include <solv/solverdebug.h>
#include <solv/transaction.h>
}

#include <cstdio>

namespace {

// A libsolv queue that frees itself.
struct JobQueue {
    Queue q;
    JobQueue() { queue_init(&q); }
    explicit JobQueue(const std::vector<int32_t> &items) {
        queue_init(&q);
        for (int32_t item : items)
            queue_push(&q, item);
    }
    ~JobQueue() { queue_free(&q); }
    JobQueue(const JobQueue &) = delete;
    JobQueue &operator=(const JobQueue &) = delete;
    std::vector<int32_t> items() const { return std::vector<int32_t>(q.elements, q.elements + q.count); }
};

struct TransactionFree {
    void operator()(Transaction *transaction) const { transaction_free(transaction); }
};
using TransactionPtr = std::unique_ptr<Transaction, TransactionFree>;

void release_process_solver() {
    solve_result().release_solver();
}

// The plan kind of a transaction step's type; PLANNED_IGNORE for the types that give nothing,
// -1 for a type this code does not know.
int kind_of_step(Id type) {
    switch (type) {
    case SOLVER_TRANSACTION_INSTALL:
    case SOLVER_TRANSACTION_REINSTALL:
    case SOLVER_TRANSACTION_DOWNGRADE:
    case SOLVER_TRANSACTION_UPGRADE:
        return PLANNED_INSTALL;
    case SOLVER_TRANSACTION_ERASE:
    case SOLVER_TRANSACTION_REINSTALLED:
    case SOLVER_TRANSACTION_DOWNGRADED:
    case SOLVER_TRANSACTION_UPGRADED:
        return PLANNED_ERASE;
    case SOLVER_TRANSACTION_IGNORE:
    case SOLVER_TRANSACTION_CHANGED:
    case SOLVER_TRANSACTION_CHANGE:
        return PLANNED_IGNORE;
    default:
        return -1;
    }
}

// Whether a solvable is the fictitious package "_windows". Its name is compared as text: looking
// the name's id up would rebuild the pool's string hash, which libsolv frees whenever it computes
// what provides what, before every solve.
bool is_windows_package(Pool *pool, Id p) {
    const char *name = pool_id2str(pool, pool->solvables[p].name);
    const char windows[] = "_windows";
    for (size_t i = 0; i < sizeof windows; ++i)
        if (name[i] != windows[i])
            return false;
    return true;
}

} // namespace

SolveResult &solve_result() {
    static SolveResult instance(dependency_pool());
    return instance;
}

void SolveResult::SolverFree::operator()(s_Solver *solver) const {
    solver_free(solver);
}

SolveResult::SolveResult(DependencyPool &pool) : pool_(pool) {
    add_database_reset_listener(release_process_solver);
}

SolveResult::~SolveResult() = default;

void SolveResult::add_task_jobs(const SolveTaskList &tasks) {
    for (const SolveTask &task : tasks.tasks()) {
        // A task without a version has nothing for libsolv to select: a selection of solvable 0
        // names no package at all.
        if (!task.version && task.kind != SOLVE_TASK_REINSTALL) {
            Log(LOG_SUMMARY) << "task " << task.kind << " without a version skipped" << endLog;
            continue;
        }
        Id id = task.version.id();
        switch (task.kind) {
        case SOLVE_TASK_INSTALL:
            jobs_.insert(jobs_.end(), {SOLVER_INSTALL | SOLVER_SOLVABLE, id});
            break;
        case SOLVE_TASK_UNINSTALL:
            jobs_.insert(jobs_.end(), {SOLVER_ERASE | SOLVER_SOLVABLE, id});
            break;
        case SOLVE_TASK_REINSTALL:
            break;
        case SOLVE_TASK_KEEP:
            jobs_.insert(jobs_.end(), {SOLVER_LOCK | SOLVER_SOLVABLE, id});
            break;
        case SOLVE_TASK_SKIP:
            jobs_.insert(jobs_.end(), {SOLVER_LOCK | SOLVER_SOLVABLE_NAME, task.version.name_id()});
            break;
        case SOLVE_TASK_FORCE_UPGRADE:
            jobs_.insert(jobs_.end(), {SOLVER_DISTUPGRADE | SOLVER_SOLVABLE, id});
            break;
        case SOLVE_TASK_INSTALL_NAME:
            jobs_.insert(jobs_.end(), {SOLVER_INSTALL | SOLVER_SOLVABLE_PROVIDES, task.version.name_id()});
            break;
        default:
            Log(LOG_SUMMARY) << "unknown task " << static_cast<int32_t>(task.kind) << endLog;
        }
    }
}

bool SolveResult::solve_tasks(const SolveTaskList &tasks, SolveUpdateMode update_mode, bool use_test) {
    Log(LOG_SUMMARY) << "solving: " << tasks.size() << " tasks,"
                     << " update: " << (update_mode ? "yes" : "no") << ","
                     << " use test packages: " << (use_test ? "yes" : "no") << endLog;
    pool_.set_test_repos_priority(use_test);
    jobs_.clear();
    add_task_jobs(tasks);
    if (update_mode == SOLVE_UPDATE_BEST)
        jobs_.insert(jobs_.end(), {SOLVER_UPDATE | SOLVER_SOLVABLE_ALL, 0});
    else if (update_mode == SOLVE_UPDATE_SYNC)
        jobs_.insert(jobs_.end(), {SOLVER_DISTUPGRADE | SOLVER_SOLVABLE_ALL, 0});
    jobs_.insert(jobs_.end(), {SOLVER_VERIFY | SOLVER_SOLVABLE_ALL, 0});
    // What provides what is computed afresh for every new set of tasks: versions may have been
    // added or dropped since the last solve (a dropped solvable keeps its id).
    {
        ArrayGrowthScope growth;
        pool_createwhatprovides(pool_.pool());
    }
    return run_solver();
}

bool SolveResult::run_solver() {
    Pool *pool = pool_.pool();
    // A solver's maps are sized for the pool it was made for.
    if (solver_ && solver_solvables_ != pool->nsolvables)
        solver_.reset();
    if (!pool->whatprovides)
        pool_createwhatprovides(pool);
    if (!solver_) {
        solver_.reset(solver_create(pool));
        solver_solvables_ = pool->nsolvables;
    }
    Solver *solver = solver_.get();
    solver_set_flag(solver, SOLVER_FLAG_ALLOW_VENDORCHANGE, 1);
    solver_set_flag(solver, SOLVER_FLAG_ALLOW_DOWNGRADE, 0);
    solver_set_flag(solver, SOLVER_FLAG_DUP_ALLOW_VENDORCHANGE, 1);
    solver_set_flag(solver, SOLVER_FLAG_DUP_ALLOW_DOWNGRADE, 1);
    JobQueue jobs(jobs_);
    // The solver's rules, queues and maps grow step by step while it solves.
    ArrayGrowthScope growth;
    problems_ = solver_solve(solver, &jobs.q);
    collect_actions();
    return problems_ == 0;
}

void SolveResult::collect_actions() {
    TransactionPtr transaction(solver_create_transaction(solver_.get()));
    transaction_order(transaction.get(), 0);
    transaction_print(transaction.get());
    actions_.clear();
    const Id base = PackageDatabase().base_version.id();
    Queue &steps = transaction->steps;
    for (int i = 0; i < steps.count; ++i) {
        Id p = steps.elements[i];
        Id type = transaction_type(transaction.get(), p, SOLVER_TRANSACTION_SHOW_ACTIVE);
        if (type == SOLVER_TRANSACTION_IGNORE)
            type = transaction_type(transaction.get(), p, 0);
        int kind = kind_of_step(type);
        if (kind < 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(type));
            Log(LOG_SUMMARY) << "unknown transaction type " << hex << endLog;
            continue;
        }
        if (kind == PLANNED_IGNORE)
            continue;
        VersionHandle version(p, pool_.pool());
        // The fictitious packages are no packages to fetch, install or remove: libsolv erases
        // "base" when the Base packages cannot all be installed.
        if (p == base || is_windows_package(pool_.pool(), p)) {
            Log(LOG_DETAIL) << "plan: " << version.name() << " is no package, left out" << endLog;
            continue;
        }
        actions_.push_back({version, static_cast<PlannedActionKind>(kind)});
    }
}

bool SolveResult::take_default_solutions() {
    if (!solver_)
        return problems_ == 0;
    // Taking a solution may rewrite jobs in place (a dropped job becomes a no-op), so the
    // solutions go into the queue the problems were found with.
    JobQueue jobs(jobs_);
    for (int problem = 1; problem <= problems_; ++problem) {
        Id last = static_cast<Id>(solver_solution_count(solver_.get(), problem));
        if (last > 0)
            solver_take_solution(solver_.get(), problem, last, &jobs.q);
    }
    jobs_ = jobs.items();
    bool solved = run_solver();
    if (!solved)
        Log(LOG_SUMMARY) << "default solutions did not solve all problems!" << endLog;
    return solved;
}

int SolveResult::problem_count() const {
    return problems_;
}

void SolveResult::release_solver() {
    solver_.reset();
    solver_solvables_ = 0;
    jobs_.clear();
    problems_ = 0;
    // The plan's handles name solvables of the pool that is about to be freed.
    actions_.clear();
}

std::vector<std::string> SolveResult::job_texts() const {
    std::vector<std::string> texts;
    for (size_t i = 0; i + 1 < jobs_.size(); i += 2)
        texts.push_back(pool_job2str(pool_.pool(), jobs_[i], jobs_[i + 1], 0));
    return texts;
}

bool PackageDatabase::resolve_tasks(const SolveTaskList &tasks, SolveUpdateMode update_mode, bool use_test) {
    bool solved = solution.solve_tasks(tasks, update_mode, use_test);
    solution.add_reinstall_actions(tasks);
    solution.apply_to_picks();
    return solved;
}
