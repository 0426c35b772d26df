// Solving on a dependency graph of a few thousand packages: a generated index with versioned
// requirements, virtual names, conflicts, obsoletes, Base packages and an installed system; the
// plan for a request of a few hundred packages is checked by the test's own reading of the
// graph: every requirement of every version the plan installs is met by the system that results,
// nothing in it conflicts, each name is there once, and every Base package is there.
#include "solver_support.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

using namespace solver_test;

namespace {

// Versions are "major.minor-release" with numbers; compared as number triples.
using Evr = std::tuple<int, int, int>;

std::string evr_text(const Evr &v) {
    return std::to_string(std::get<0>(v)) + "." + std::to_string(std::get<1>(v)) + "-" +
           std::to_string(std::get<2>(v));
}

Evr parse_evr(const std::string &text) {
    int a = 0, b = 0, c = 0;
    std::sscanf(text.c_str(), "%d.%d-%d", &a, &b, &c);
    return Evr(a, b, c);
}

struct Requirement {
    std::string name;
    bool at_least = false; // ">=" the version, else any version
    Evr version;
};

struct GraphVersion {
    Evr evr;
    std::vector<Requirement>
    requires;
    std::vector<std::string> provides; // virtual names
    std::vector<std::string> conflicts;
    std::vector<std::string> obsoletes;
};

struct GraphPackage {
    std::string name;
    bool base = false;
    std::vector<GraphVersion> versions; // current first, then prev
};

// A Debian-like graph: requirements mostly on earlier packages (and some on later ones, making
// cycles), a fifth of them versioned; groups of three packages that provide one virtual name and
// conflict with it (only one of a group can be installed), required by that name only; and a few
// replacements that obsolete an older package nothing requires by name.
std::vector<GraphPackage> make_graph(int count, std::mt19937 &rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<GraphPackage> graph(count);
    for (int i = 0; i < count; ++i) {
        GraphPackage &p = graph[i];
        p.name = (i % 7 == 0 ? "lib" : i % 11 == 0 ? "py3-" : "pkg") + std::to_string(i);
        p.base = i < 40 && i % 4 == 0;
        int nversions = 1 + pick(2);
        for (int v = 0; v < nversions; ++v)
            p.versions.push_back({Evr(1 + pick(5), pick(20), nversions - v)});
        if (nversions == 2 && !(std::get<0>(p.versions[1].evr) < std::get<0>(p.versions[0].evr)))
            std::get<0>(p.versions[0].evr) = std::get<0>(p.versions[1].evr) + 1;
    }
    // Packages not to be required by name: group members and obsoleted packages.
    std::vector<bool> special(count, false);
    std::vector<std::string> virtuals;
    for (int k = 0; k < count / 60; ++k) {
        std::string virt = "virtual-" + std::to_string(k);
        virtuals.push_back(virt);
        for (int m = 0; m < 3; ++m) {
            int i = 50 + pick(count - 50);
            if (special[i])
                continue;
            special[i] = true;
            for (GraphVersion &v : graph[i].versions) {
                v.provides.push_back(virt);
                v.conflicts.push_back(virt);
            }
        }
    }
    for (int k = 0; k < count / 200; ++k) {
        int old = 50 + pick(count - 50), replacement = 50 + pick(count - 50);
        if (special[old] || special[replacement] || old == replacement)
            continue;
        special[old] = special[replacement] = true;
        graph[replacement].versions[0].obsoletes.push_back(graph[old].name);
    }
    for (int i = 1; i < count; ++i) {
        for (GraphVersion &v : graph[i].versions) {
            std::set<int> deps;
            for (int r = pick(5); r > 0; --r) {
                int d = pick(10) == 0 ? pick(count) : pick(i);
                if (d != i && !graph[d].base && !special[d])
                    deps.insert(d);
            }
            for (int d : deps) {
                Requirement req{graph[d].name};
                if (pick(5) == 0) {
                    req.at_least = true;
                    // The oldest version of the dependency: always satisfiable.
                    req.version = graph[d].versions.back().evr;
                }
                v.requires.push_back(req);
            }
        }
        if (i >= 50 && !special[i] && pick(8) == 0)
        graph[i].versions[0].requires.push_back({virtuals[pick(static_cast<int>(virtuals.size()))]});
    }
    return graph;
}

std::string index_of(const std::vector<GraphPackage> &graph) {
    std::ostringstream out;
    out << "release: graph\n";
    for (const GraphPackage &p : graph) {
        out << "@ " << p.name << "\n";
        out << "category: " << (p.base ? "Base" : "Utils") << "\n";
        for (size_t v = 0; v < p.versions.size(); ++v) {
            const GraphVersion &gv = p.versions[v];
            if (v == 1)
                out << "[prev]\n";
            out << block(p.name, evr_text(gv.evr));
            auto list = [&](const char *key, const std::vector<std::string> &names) {
                if (names.empty())
                    return;
                out << key;
                for (size_t i = 0; i < names.size(); ++i)
                    out << (i ? ", " : " ") << names[i];
                out << "\n";
            };
            std::vector<std::string> reqs;
            for (const Requirement &r : gv.requires)
                reqs.push_back(r.at_least ? r.name + " (>= " + evr_text(r.version) + ")" : r.name);
            list("depends2:", reqs);
            list("provides:", gv.provides);
            list("conflicts:", gv.conflicts);
            list("obsoletes:", gv.obsoletes);
        }
    }
    return out.str();
}

class SolverGraphTest : public SolverFixture {
protected:
    // The system after the plan, from the system before it (name -> version); checks that the
    // plan erases only what is installed and installs each name once, and checks with the
    // graph that every requirement of every version it installs is met by that system, that
    // nothing it installs conflicts with it or keeps an obsoleted package, and that every Base
    // package is there. Returns the number of requirements checked.
    int check_plan(const std::vector<GraphPackage> &graph, std::map<std::string, Evr> &system) {
        std::map<std::string, const GraphPackage *> by_name;
        for (const GraphPackage &p : graph)
            by_name[p.name] = &p;
        const std::vector<PlannedAction> &plan = solve_result().actions();
        for (const PlannedAction &action : plan) {
            std::string name = action.version.name();
            EXPECT_TRUE(by_name.count(name)) << name;
            if (action.kind == PLANNED_ERASE) {
                auto found = system.find(name);
                EXPECT_TRUE(found != system.end() &&
                            found->second == parse_evr(action.version.version_string()))
                    << "erase of " << name << ", which is not installed";
                if (found != system.end())
                    system.erase(found);
            }
        }
        std::vector<std::pair<std::string, Evr>> planned;
        for (const PlannedAction &action : plan) {
            if (action.kind != PLANNED_INSTALL)
                continue;
            std::string name = action.version.name();
            EXPECT_EQ(system.count(name), 0u) << name << " installed twice";
            system[name] = parse_evr(action.version.version_string());
            planned.push_back({name, system[name]});
        }
        auto version_of = [&](const std::string &name, const Evr &evr) -> const GraphVersion * {
            auto found = by_name.find(name);
            if (found != by_name.end())
                for (const GraphVersion &v : found->second->versions)
                    if (v.evr == evr)
                        return &v;
            return nullptr;
        };
        // Who provides a name in the system: the package of that name and the virtual providers.
        std::map<std::string, std::vector<std::string>> providers;
        for (const auto &entry : system) {
            providers[entry.first].push_back(entry.first);
            if (const GraphVersion *v = version_of(entry.first, entry.second))
                for (const std::string &virt : v->provides)
                    providers[virt].push_back(entry.first);
        }
        int checked = 0;
        for (const auto &install : planned) {
            const GraphVersion *v = version_of(install.first, install.second);
            if (!v) {
                ADD_FAILURE() << "no such version: " << install.first << " " << evr_text(install.second);
                continue;
            }
            for (const Requirement &r : v->requires) {
                ++checked;
                bool met = false;
                for (const std::string &provider : providers[r.name])
                    if (!r.at_least || provider != r.name || !(system[provider] < r.version))
                        met = true;
                EXPECT_TRUE(met) << install.first << " requires " << r.name;
            }
            for (const std::string &conflict : v->conflicts)
                for (const std::string &provider : providers[conflict])
                    EXPECT_EQ(provider, install.first) << install.first << " conflicts with " << provider;
            for (const std::string &obsoleted : v->obsoletes)
                EXPECT_EQ(system.count(obsoleted), 0u) << install.first << " obsoletes " << obsoleted;
        }
        for (const GraphPackage &p : graph)
            if (p.base)
                EXPECT_EQ(system.count(p.name), 1u) << "Base package " << p.name;
        return checked;
    }

    // Installs of `count` packages not yet in the system, at their current version.
    SolveTaskList requests(const std::vector<GraphPackage> &graph, const std::map<std::string, Evr> &system,
                           size_t count, std::mt19937 &rng, std::set<std::string> &names) {
        SolveTaskList tasks;
        names.clear();
        while (names.size() < count) {
            const GraphPackage &p = graph[rng() % graph.size()];
            if (!system.count(p.name) && names.insert(p.name).second)
                tasks.add(version(p.name, evr_text(p.versions.front().evr)), SOLVE_TASK_INSTALL);
        }
        return tasks;
    }

    // Solves, taking the default solutions when requests conflict (two of one virtual group).
    void solve_with_defaults(const SolveTaskList &tasks, SolveUpdateMode mode) {
        SolveResult &result = solve_result();
        if (!result.solve_tasks(tasks, mode, false)) {
            EXPECT_NE(result.problem_report(), "");
            EXPECT_TRUE(result.take_default_solutions()) << result.problem_report();
        }
        EXPECT_FALSE(result.actions().empty());
    }
};

// First a system of Base packages gets a few hundred packages; then that system, installed at
// the oldest versions, gets more and an update of everything.
TEST_F(SolverGraphTest, EveryRequirementOfThePlanIsMet) {
    std::mt19937 rng(20250115);
    std::vector<GraphPackage> graph = make_graph(3000, rng);
    const std::string index = index_of(graph);

    std::map<std::string, Evr> system;
    load({index});
    std::set<std::string> names;
    solve_with_defaults(requests(graph, system, 300, rng, names), SOLVE_UPDATE_NONE);
    int checked = check_plan(graph, system);
    EXPECT_GT(checked, 300);
    size_t met = 0;
    for (const std::string &name : names)
        met += system.count(name);
    // Only requests within one conflict group can be refused.
    EXPECT_GT(met, 270u);

    std::vector<std::string> installed;
    std::map<std::string, Evr> oldest;
    for (const GraphPackage &p : graph)
        if (system.count(p.name)) {
            installed.push_back(p.name + " " + evr_text(p.versions.back().evr));
            oldest[p.name] = p.versions.back().evr;
        }
    PackageDatabase().reset();
    load({index}, installed);
    solve_with_defaults(requests(graph, oldest, 200, rng, names), SOLVE_UPDATE_BEST);
    size_t upgrades = 0;
    for (const PlannedAction &action : solve_result().actions())
        if (action.kind == PLANNED_ERASE && system.count(action.version.name()))
            ++upgrades;
    EXPECT_GT(upgrades, 50u);
    EXPECT_GT(check_plan(graph, oldest), 200);
}

} // namespace
