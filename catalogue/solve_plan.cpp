// The plan side of solving: tasks from the packages' picks, the plan completed with reinstalls
// and source installs or made straight from the picks, written back into the picks, and logged.
#include "catalogue/solver.h"

#include "catalogue/package_db.h"
#include "core/log.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

// The source version a source pick stands for: that of the target, else of the installed
// version; no version when that has none.
VersionHandle picked_source(const packagemeta &package) {
    return (package.target ? package.target : package.installed).source_version();
}

bool plan_has(const std::vector<PlannedAction> &plan, const VersionHandle &version, PlannedActionKind kind) {
    for (const PlannedAction &action : plan)
        if (action.kind == kind && action.version.id() == version.id())
            return true;
    return false;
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

void SolveResult::append_action(const VersionHandle &version, PlannedActionKind kind) {
    if (!version || plan_has(actions_, version, kind))
        return;
    actions_.push_back({version, kind});
}

void SolveResult::add_reinstall_actions(const SolveTaskList &tasks) {
    for (const SolveTask &task : tasks.tasks()) {
        if (task.kind != SOLVE_TASK_REINSTALL || !task.version)
            continue;
        append_action(task.version, PLANNED_ERASE);
        append_action(task.version, PLANNED_INSTALL);
    }
}

void SolveResult::add_source_installs(bool include_source) {
    if (!include_source)
        return;
    const size_t count = actions_.size();
    for (size_t i = 0; i < count; ++i) {
        if (actions_[i].kind != PLANNED_INSTALL)
            continue;
        VersionHandle source = actions_[i].version.source_version();
        if (source)
            append_action(source, PLANNED_INSTALL);
    }
}

void SolveResult::actions_from_picks() {
    actions_.clear();
    for (const auto &entry : PackageDatabase().packages) {
        const packagemeta &package = *entry.second;
        if (package.action == ACTION_REINSTALL) {
            // The same shape as add_reinstall_actions gives, so that the pair stays one erase and
            // one install and apply_to_picks reads it back as a reinstall.
            append_action(package.installed, PLANNED_ERASE);
            append_action(package.target, PLANNED_INSTALL);
        } else if (package.action == ACTION_INSTALL) {
            append_action(package.target, PLANNED_INSTALL);
            append_action(package.installed, PLANNED_ERASE);
        } else if (package.action == ACTION_UNINSTALL) {
            append_action(package.installed, PLANNED_ERASE);
        }
        if (package.pick_source)
            append_action(picked_source(package), PLANNED_INSTALL);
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
    std::vector<packagemeta *> source_picks;
    for (const PlannedAction &action : actions_) {
        packagemeta *package = nullptr;
        if (action.version.is_source()) {
            auto found = source_owner.find(action.version.id());
            package = found == source_owner.end() ? nullptr : found->second;
        } else {
            package = db.find_package(PackageConstraint(action.version.name()));
        }
        if (!package) {
            Log(LOG_SUMMARY) << "Can't happen.  No packagemeta for " << action.version.name() << endLog;
            continue;
        }
        if (action.kind == PLANNED_INSTALL) {
            if (action.version.is_source()) {
                // After every binary action: choosing a binary version clears the source pick.
                source_picks.push_back(package);
                continue;
            }
            // Only an install of the installed version itself, erased in the same plan, is a
            // reinstall; an erase of the old version followed by an install of a new one (the
            // order libsolv may give an upgrade in) is an install of the new one.
            bool reinstall = package->installed && action.version == package->installed &&
                             plan_has(actions_, package->installed, PLANNED_ERASE);
            package->choose_action(reinstall ? ACTION_REINSTALL : ACTION_INSTALL, action.version, false);
            package->solver_choice = action.version;
        } else if (action.kind == PLANNED_ERASE && !action.version.is_source()) {
            if (package->action == ACTION_KEEP) {
                package->choose_action(ACTION_UNINSTALL, VersionHandle(), false);
                package->solver_choice = VersionHandle();
            }
        }
    }
    for (packagemeta *package : source_picks)
        package->pick_source = true;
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
