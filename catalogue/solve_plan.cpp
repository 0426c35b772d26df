// The plan side of solving: tasks from the packages' picks, the plan completed with reinstalls
// and source installs or made straight from the picks, written back into the picks, and logged.
#include "catalogue/solver.h"

#include "catalogue/package_db.h"
#include "core/log.h"

extern "C" {
#include <solv/pool.h>
#include <solv/poolid.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

// The source version a source pick stands for: that of the target, else of the installed
// version; no version when that has none.
VersionHandle picked_source(const packagemeta &package) {
    return (package.target ? package.target : package.installed).source_version();
}

// The (version, kind) pairs of a plan, so that appending without doubles takes constant time
// per action, however long the plan (a check against the whole plan for each appended action made
// the source installs of a plan of thousands of installs quadratic).
class PlanKeys {
public:
    explicit PlanKeys(const std::vector<PlannedAction> &plan) {
        keys_.reserve(plan.size() * 2);
        for (const PlannedAction &action : plan)
            keys_.insert(key(action.version, action.kind));
    }
    bool has(const VersionHandle &version, PlannedActionKind kind) const {
        return keys_.count(key(version, kind)) != 0;
    }
    // Appends unless the plan already has this kind of action for this version.
    void append(std::vector<PlannedAction> &plan, const VersionHandle &version, PlannedActionKind kind) {
        if (version && keys_.insert(key(version, kind)).second)
            plan.push_back({version, kind});
    }

private:
    static uint64_t key(const VersionHandle &version, PlannedActionKind kind) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(version.id())) << 2) | static_cast<uint32_t>(kind);
    }
    std::unordered_set<uint64_t> keys_;
};

// The byte order of two texts (that of the package map's names), compared in line: the C
// runtime's string comparison is a call per byte pair under some runtimes.
bool byte_order_less(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y;
}

// Characters of UTF-8 text (its bytes other than continuation bytes).
size_t text_width(const std::string &text) {
    size_t width = 0;
    for (unsigned char c : text)
        width += (c & 0xC0) != 0x80;
    return width;
}

std::string padded(const std::string &text, size_t width, bool right) {
    size_t have = text_width(text);
    if (have >= width)
        return text;
    std::string fill(width - have, ' ');
    return right ? fill + text : text + fill;
}

} // namespace

void SolveTaskList::collect_from_picks() {
    tasks_.clear();
    for (const auto &entry : PackageDatabase().packages) {
        const packagemeta &package = *entry.second;
        switch (package.action) {
        case ACTION_REINSTALL:
            add(package.installed, SOLVE_TASK_REINSTALL);
            break;
        case ACTION_KEEP:
            if (!package.installed) {
                if (package.solver_choice)
                    add(package.solver_choice, SOLVE_TASK_SKIP);
            } else if (!package.pick_binary && package.installed.compare(package.solver_choice) != 0) {
                add(package.installed, SOLVE_TASK_KEEP);
            } else if (package.is_replace_version(package.installed)) {
                add(package.installed, SOLVE_TASK_FORCE_UPGRADE);
            }
            break;
        case ACTION_INSTALL:
            if (package.target)
                add(package.target, SOLVE_TASK_INSTALL);
            else if (package.current)
                add(package.current, SOLVE_TASK_INSTALL_NAME);
            else if (package.test)
                add(package.test, SOLVE_TASK_INSTALL_NAME);
            break;
        case ACTION_UNINSTALL:
            add(package.installed, SOLVE_TASK_UNINSTALL);
            break;
        }
        if (package.pick_source) {
            // A pick of a version that has no source version asks for nothing installable.
            VersionHandle source = picked_source(package);
            if (source)
                add(source, SOLVE_TASK_INSTALL);
            else
                Log(LOG_DETAIL) << "No source version to install for " << package.name() << endLog;
        }
    }
}

void SolveResult::add_reinstall_actions(const SolveTaskList &tasks) {
    PlanKeys keys(actions_);
    for (const SolveTask &task : tasks.tasks()) {
        if (task.kind != SOLVE_TASK_REINSTALL || !task.version)
            continue;
        keys.append(actions_, task.version, PLANNED_ERASE);
        keys.append(actions_, task.version, PLANNED_INSTALL);
    }
}

void SolveResult::add_source_installs(bool include_source) {
    if (!include_source)
        return;
    PlanKeys keys(actions_);
    const size_t count = actions_.size();
    for (size_t i = 0; i < count; ++i) {
        if (actions_[i].kind != PLANNED_INSTALL)
            continue;
        VersionHandle source = actions_[i].version.source_version();
        if (source)
            keys.append(actions_, source, PLANNED_INSTALL);
    }
}

void SolveResult::actions_from_picks() {
    actions_.clear();
    PlanKeys keys(actions_);
    for (const auto &entry : PackageDatabase().packages) {
        const packagemeta &package = *entry.second;
        if (package.action == ACTION_REINSTALL) {
            // The same shape as add_reinstall_actions gives, so that the pair stays one erase and
            // one install and apply_to_picks reads it back as a reinstall.
            keys.append(actions_, package.installed, PLANNED_ERASE);
            keys.append(actions_, package.target, PLANNED_INSTALL);
        } else if (package.action == ACTION_INSTALL) {
            keys.append(actions_, package.target, PLANNED_INSTALL);
            keys.append(actions_, package.installed, PLANNED_ERASE);
        } else if (package.action == ACTION_UNINSTALL) {
            keys.append(actions_, package.installed, PLANNED_ERASE);
        }
        if (package.pick_source)
            keys.append(actions_, picked_source(package), PLANNED_INSTALL);
    }
}

void SolveResult::apply_to_picks() {
    PackageDatabase db;
    db.keep_all();
    // A source version belongs to a source package; its pick is kept by the binary package whose
    // versions it is the source of (the first such package in name order).
    std::unordered_map<int32_t, packagemeta *> source_owner;
    bool has_source = std::any_of(actions_.begin(), actions_.end(),
                                  [](const PlannedAction &action) { return action.version.is_source(); });
    if (has_source)
        for (const auto &entry : db.packages)
            for (const VersionHandle &version : entry.second->versions)
                if (VersionHandle source = version.source_version())
                    source_owner.emplace(source.id(), entry.second);

    // The binary actions are applied package by package, in the order of the package names (the
    // actions of one package in their plan order): each action touches its own package only, and
    // lookups in name order share most of their way down the package tree, where lookups in plan
    // order each walk a path of their own through nodes spread over the whole heap.
    Pool *pool = pool_.pool();
    struct Named {
        const char *name;
        int32_t name_id;
        size_t position;
    };
    std::vector<Named> by_name;
    by_name.reserve(actions_.size());
    for (size_t i = 0; i < actions_.size(); ++i)
        if (!actions_[i].version.is_source())
            if (int32_t name_id = actions_[i].version.name_id())
                by_name.push_back({pool_id2str(pool, name_id), name_id, i});
    std::stable_sort(by_name.begin(), by_name.end(), [](const Named &a, const Named &b) {
        return a.name_id != b.name_id && byte_order_less(a.name, b.name);
    });
    std::vector<size_t> missing;
    std::unique_ptr<PlanKeys> erases; // made when first asked
    std::string name;
    packagemeta *package = nullptr;
    int32_t package_name_id = 0;
    for (const Named &named : by_name) {
        const PlannedAction &action = actions_[named.position];
        if (named.name_id != package_name_id) {
            // What find_package finds for the name with any version: the package of that name,
            // when it has a version (every version of a package carries the package's name).
            name.assign(named.name);
            auto found = db.packages.find(name);
            package = found != db.packages.end() && !found->second->versions.empty() ? found->second : nullptr;
            package_name_id = named.name_id;
        }
        if (!package) {
            missing.push_back(named.position);
            continue;
        }
        if (action.kind == PLANNED_INSTALL) {
            // Only an install of the installed version itself, erased in the same plan, is a
            // reinstall; an erase of the old version followed by an install of a new one (the
            // order libsolv may give an upgrade in) is an install of the new one.
            bool reinstall = false;
            if (package->installed && action.version == package->installed) {
                if (!erases)
                    erases.reset(new PlanKeys(actions_));
                reinstall = erases->has(package->installed, PLANNED_ERASE);
            }
            package->choose_action(reinstall ? ACTION_REINSTALL : ACTION_INSTALL, action.version, false);
            package->solver_choice = action.version;
        } else if (action.kind == PLANNED_ERASE) {
            if (package->action == ACTION_KEEP) {
                package->choose_action(ACTION_UNINSTALL, VersionHandle(), false);
                package->solver_choice = VersionHandle();
            }
        }
    }
    // Then the source installs, in plan order, after every binary action: choosing a binary
    // version clears the source pick.
    for (size_t i = 0; i < actions_.size(); ++i) {
        const PlannedAction &action = actions_[i];
        if (!action.version.is_source() && action.version.name_id())
            continue;
        packagemeta *owner = nullptr;
        if (action.version.is_source()) {
            auto found = source_owner.find(action.version.id());
            owner = found == source_owner.end() ? nullptr : found->second;
        }
        if (!owner) {
            missing.push_back(i);
            continue;
        }
        if (action.kind == PLANNED_INSTALL)
            owner->pick_source = true;
    }
    std::sort(missing.begin(), missing.end());
    for (size_t i : missing)
        Log(LOG_SUMMARY) << "Can't happen.  No packagemeta for " << actions_[i].version.name() << endLog;
}

void SolveResult::log_actions() const {
    if (actions_.empty()) {
        Log(LOG_SUMMARY) << "Augmented Transaction List: is empty" << endLog;
        return;
    }
    size_t name_width = 0, version_width = 0;
    for (const PlannedAction &action : actions_) {
        name_width = std::max(name_width, text_width(action.version.name()));
        version_width = std::max(version_width, text_width(action.version.version_string()));
    }
    Log(LOG_SUMMARY) << "Augmented Transaction List:" << endLog;
    for (size_t i = 0; i < actions_.size(); ++i) {
        const PlannedAction &action = actions_[i];
        const char *word = action.kind == PLANNED_INSTALL ? "install"
                           : action.kind == PLANNED_ERASE ? "erase"
                                                          : "unknown";
        Log(LOG_SUMMARY) << padded(std::to_string(i), 4, true) << padded(word, 8, true) << ' '
                         << padded(action.version.name(), name_width + 1, false)
                         << padded(action.version.version_string(), version_width + 1, false) << endLog;
    }
}
