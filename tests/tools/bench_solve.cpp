// Measures solving: loads a package index (and an installed-package database) into the package
// database as the program does, makes a request (packages to install, named in a file, or an
// update of everything), times PackageDatabase::resolve_tasks, and writes the plan and a libsolv
// testcase of the same pool, flags and jobs, for libsolv's testsolv to solve the same request.
//
//   bench_solve INDEX [--installed DB] [--install NAMES | --update] [--plan FILE] [--testcase DIR]
//               [--log FILE]
//
// Prints "resolve_seconds S problems P actions A" and whether the pool's solvables are numbered
// repository by repository ("pool_by_repository yes"), as the testcase reader numbers them, so
// that testsolv's pool has the same order of solvables; the plan file holds one line per action,
// "install NAME-VERSION" or "erase NAME-VERSION", in plan order; the log file, the detailed log
// (libsolv's own output among it).
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/log.h"
#include "core/state.h"
#include "streams/io_stream.h"
#include "tests/support/silent_feedback.h"

extern "C" {
#include <solv/pool.h>
#include <solv/poolid.h>
#include <solv/repo.h>
#include <solv/solver.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string dep_text(Pool *pool, Id dep) {
    if (!ISRELDEP(dep))
        return pool_id2str(pool, dep);
    Reldep *rel = GETRELDEP(pool, dep);
    const char *op = "<>";
    switch (rel->flags) {
    case REL_EQ:
        op = "=";
        break;
    case REL_GT:
        op = ">";
        break;
    case REL_LT:
        op = "<";
        break;
    case REL_GT | REL_EQ:
        op = ">=";
        break;
    case REL_LT | REL_EQ:
        op = "<=";
        break;
    }
    return std::string(pool_id2str(pool, rel->name)) + " " + op + " " + pool_id2str(pool, rel->evr);
}

void write_deps(std::ostream &out, Repo *repo, const char *tag, Offset offset) {
    if (!offset)
        return;
    Id *dp = repo->idarraydata + offset;
    if (!*dp)
        return;
    out << "+" << tag << "\n";
    for (; *dp; ++dp)
        out << dep_text(repo->pool, *dp) << "\n";
    out << "-" << tag << "\n";
}

// The testtags text of one repository, solvables in id order (the self-provides are in the
// provides lists already).
void write_repo(const std::string &path, Repo *repo) {
    Pool *pool = repo->pool;
    std::ofstream out(path, std::ios::binary);
    out << "=Ver: 3.0\n";
    Id p;
    Solvable *s;
    FOR_REPO_SOLVABLES(repo, p, s) {
        std::string evr = pool_id2str(pool, s->evr);
        size_t dash = evr.rfind('-');
        std::string version = dash == std::string::npos ? evr : evr.substr(0, dash);
        std::string release =
            dash == std::string::npos || dash + 1 == evr.size() ? "-" : evr.substr(dash + 1);
        out << "=Pkg: " << pool_id2str(pool, s->name) << " " << version << " " << release << " "
            << (s->arch ? pool_id2str(pool, s->arch) : "-") << "\n";
        if (s->vendor)
            out << "=Vnd: " << pool_id2str(pool, s->vendor) << "\n";
        write_deps(out, repo, "Req:", s->requires);
        write_deps(out, repo, "Prv:", s->provides);
        write_deps(out, repo, "Obs:", s->obsoletes);
        write_deps(out, repo, "Con:", s->conflicts);
    }
}

std::string solvable_text(Pool *pool, Id p) {
    Solvable *s = pool->solvables + p;
    return std::string(pool_id2str(pool, s->name)) + "-" + pool_id2str(pool, s->evr) + "." +
           pool_id2str(pool, s->arch) + "@" + s->repo->name;
}

std::string job_line(Pool *pool, Id how, Id what) {
    const char *verb = "noop";
    switch (how & SOLVER_JOBMASK) {
    case SOLVER_INSTALL:
        verb = "install";
        break;
    case SOLVER_ERASE:
        verb = "erase";
        break;
    case SOLVER_UPDATE:
        verb = "update";
        break;
    case SOLVER_DISTUPGRADE:
        verb = "distupgrade";
        break;
    case SOLVER_VERIFY:
        verb = "verify";
        break;
    case SOLVER_LOCK:
        verb = "lock";
        break;
    }
    std::string line = std::string("job ") + verb + " ";
    switch (how & SOLVER_SELECTMASK) {
    case SOLVER_SOLVABLE:
        return line + "pkg " + solvable_text(pool, what);
    case SOLVER_SOLVABLE_NAME:
        return line + "name " + pool_id2str(pool, what);
    case SOLVER_SOLVABLE_PROVIDES:
        return line + "provides " + pool_id2str(pool, what);
    default:
        return line + "all packages";
    }
}

// The testcase: the repositories in the pool's order with their priorities, the installed
// repository, the solver flags of the program, the jobs of the last solve, and the result asked
// for: the transaction.
void write_testcase(const std::string &dir, const std::vector<int32_t> &jobs) {
    Pool *pool = dependency_pool().pool();
    std::ofstream out(dir + "/testcase.t", std::ios::binary);
    // The repositories in the order of their first solvables, so that the testcase's solvable
    // ids follow the pool's as far as whole repositories can.
    std::vector<Repo *> repos;
    int repoid;
    Repo *repo;
    FOR_REPOS(repoid, repo)
    repos.push_back(repo);
    std::sort(repos.begin(), repos.end(), [](Repo *a, Repo *b) { return a->start < b->start; });
    for (Repo *r : repos) {
        std::string file = "repo" + std::to_string(r->repoid) + ".tags";
        write_repo(dir + "/" + file, r);
        out << "repo " << r->name << " " << r->priority << " testtags " << file << "\n";
    }
    out << "system unset rpm " << pool->installed->name << "\n";
    out << "solverflags allowvendorchange dupallowvendorchange dupallowdowngrade\n";
    for (size_t i = 0; i + 1 < jobs.size(); i += 2) {
        if ((jobs[i] & SOLVER_JOBMASK) == SOLVER_NOOP)
            continue;
        out << job_line(pool, jobs[i], jobs[i + 1]) << "\n";
    }
    // The transaction in its order, as the plan is made ("testsolv -r" prints it).
    out << "result transaction,order <inline>\n";
}

// Whether every repository's solvables come one after another in the pool (freed ones aside).
bool pool_by_repository() {
    Pool *pool = dependency_pool().pool();
    std::vector<Repo *> done;
    Repo *current = nullptr;
    for (Id p = 2; p < pool->nsolvables; ++p) {
        Repo *repo = pool->solvables[p].repo;
        if (!repo || repo == current)
            continue;
        if (std::find(done.begin(), done.end(), repo) != done.end())
            return false;
        done.push_back(repo);
        current = repo;
    }
    return true;
}

bool load_index(const std::string &path) {
    std::unique_ptr<io_stream> in(io_stream::open("file://" + path, "rb", 0));
    if (!in)
        return false;
    SilentFeedback feedback;
    IniDBBuilderPackage builder(feedback);
    ini_lex_init(in.get(), &builder, &feedback);
    int result = ini_parse();
    ini_lex_init(nullptr, nullptr, nullptr);
    return result == 0 && !feedback.parse_failed();
}

} // namespace

int main(int argc, char **argv) {
    std::string index, installed, names, plan_file, testcase_dir, log_file;
    bool update = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--installed")
            installed = next();
        else if (arg == "--install")
            names = next();
        else if (arg == "--update")
            update = true;
        else if (arg == "--plan")
            plan_file = next();
        else if (arg == "--testcase")
            testcase_dir = next();
        else if (arg == "--log")
            log_file = next();
        else
            index = arg;
    }
    if (index.empty()) {
        std::fprintf(stderr, "usage: bench_solve INDEX [--installed DB] [--install NAMES | --update] "
                             "[--plan FILE] [--testcase DIR]\n");
        return 2;
    }
    install_source = IDC_SOURCE_NETINST;
    // No installed packages unless a database is named.
    PackageDatabase::set_installed_db_url("file://" +
                                          (installed.empty() ? index + ".no-installed-db" : installed));
    auto load_start = std::chrono::steady_clock::now();
    if (!load_index(index)) {
        std::fprintf(stderr, "cannot load %s\n", index.c_str());
        return 1;
    }
    PackageDatabase db;
    SilentFeedback feedback;
    db.prepare(feedback);
    db.keep_all();
    double load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();

    if (!names.empty()) {
        std::ifstream in(names);
        std::string name;
        while (std::getline(in, name)) {
            auto found = db.packages.find(name);
            if (found != db.packages.end() && found->second->current)
                found->second->choose_action(ACTION_INSTALL, found->second->current, true);
        }
    }
    SolveTaskList tasks;
    tasks.collect_from_picks();
    auto start = std::chrono::steady_clock::now();
    db.resolve_tasks(tasks, update ? SOLVE_UPDATE_BEST : SOLVE_UPDATE_NONE, false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const SolveResult &result = db.solution;
    std::printf("load_seconds %.3f resolve_seconds %.3f tasks %zu problems %d actions %zu pool_by_repository %s\n",
                load_seconds, seconds, tasks.size(), result.problem_count(), result.actions().size(),
                pool_by_repository() ? "yes" : "no");
    if (!plan_file.empty()) {
        std::ofstream out(plan_file, std::ios::binary);
        for (const PlannedAction &action : result.actions())
            out << (action.kind == PLANNED_INSTALL ? "install " : "erase ") << action.version.name() << "-"
                << action.version.version_string() << "\n";
    }
    if (!testcase_dir.empty())
        write_testcase(testcase_dir, result.job_queue());
    if (!log_file.empty()) {
        global_log().add_target(LOG_DETAIL, log_file, false);
        global_log().write_all_targets();
    }
    return 0;
}
