// The package database: adding and finding versions, the one-time preparation after loading,
// the fictitious packages and the dependency order of the installed packages.
#include "catalogue/package_db.h"

#include "catalogue/solver.h"
#include "core/exception.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/state.h"
#include "resource.h"

#include <algorithm>
#include <memory>

// Keeps one process-wide set of package maps, categories and derived state, to which each
// PackageDatabase merely holds references. Loading adds versions through add_binary_version and
// add_source_version; prepare then brings in the installed packages, links sources and removes
// what cannot be had. Lookups, keep_all and dependency_order work on the result until reset
// empties it. The two maps own their packagemeta objects through raw pointers, so code that erases
// an entry must also delete the object and forget the cached last packages.
BoolOption mirror_mode_option(false, 'm', "mirror-mode", IDS_HELP_MIRROR_MODE);

namespace {

// PackageDatabase objects hold references to these members, so reset empties them in place and the
// one instance is never replaced.
struct DatabaseState {
    PackageMap packages;
    PackageMap source_packages;
    CategoryMap categories;
    std::vector<packagemeta *> order_cache;
    VersionHandle base_version;
    bool prepared = false;
};

DatabaseState &state() {
    static DatabaseState instance;
    return instance;
}

// Null until a finder is set; reachable then skips the search and decides by install_source alone.
CachedCopyFinder cached_copy_finder;

std::vector<DatabaseResetListener> &reset_listeners()
{
    static std::vector<DatabaseResetListener> listeners;
    return listeners;
}

// The map lookup is by exact name, case included, although satisfied_by ignores case. A package
// none of whose versions satisfies the constraint counts as not found.
packagemeta *find_in(const PackageMap &map, const PackageConstraint &constraint) {
    auto found = map.find(constraint.name());
    if (found == map.end())
        return nullptr;
    for (const VersionHandle &v : found->second->versions)
        if (constraint.satisfied_by(v))
            return found->second;
    return nullptr;
}

// Returns the first match in the order of the versions container, so a constraint without a
// version yields the first version; an empty handle means no match.
VersionHandle version_in(const PackageMap &map, const PackageConstraint &constraint) {
    auto found = map.find(constraint.name());
    if (found == map.end())
        return VersionHandle();
    for (const VersionHandle &v : found->second->versions)
        if (constraint.satisfied_by(v))
            return v;
    return VersionHandle();
}

// The blocks of one package come one after another, and each block may add a source version
// before its binary one: the package found last in each map is tried first. Every removal from
// the maps forgets them.
struct LastPackage {
    const PackageMap *map = nullptr;
    packagemeta *meta = nullptr;
};
// One slot for each of the two maps, packages and source_packages, claimed in the order the maps
// are first used.
LastPackage last_packages[2];

void forget_last_packages() {
    for (LastPackage &last : last_packages)
        last = LastPackage();
}

packagemeta *meta_for(PackageMap &map, const std::string &name) {
    LastPackage *slot = nullptr;
    for (LastPackage &last : last_packages)
        if (last.map == &map)
            slot = &last;
    if (slot && same_text(slot->meta->name(), name))
        return slot->meta;
    if (!slot)
        slot = last_packages[0].map ? &last_packages[1] : &last_packages[0];
    // Published indexes list their packages sorted by name: a name after the last one known
    // goes to the end without a search.
    PackageMap::iterator found;
    // With "bash" as the last key, "bison" is appended directly; a name at or before the last key
    // takes the lower_bound branch. Either way the key is known to be absent before the new object
    // is made, so the map does take ownership of it.
    if (!map.empty() && map.key_comp()(map.rbegin()->first, name))
        found = map.emplace_hint(map.end(), name, new packagemeta(name));
    else if ((found = map.lower_bound(name)) == map.end() || !same_text(found->first, name))
        found = map.emplace_hint(found, name, new packagemeta(name));
    slot->map = &map;
    slot->meta = found->second;
    return found->second;
}

void discard_packages(PackageMap &map) {
    forget_last_packages();
    PackageMap doomed;
    // The map is already empty while the packages are being destroyed, so nothing that looks at it
    // meanwhile finds a deleted one.
    doomed.swap(map);
    for (auto &entry : doomed)
        delete entry.second;
}

// Reachability of one version for the dropping of unreachable versions.
bool reachable(const VersionHandle &version, bool relaxed, Feedback &feedback) {
    if (!version)
        return false;
    bool found = false;
    if (cached_copy_finder) {
        try {
            // The finder's answer decides only for a local directory install; with other sources a
            // version that exists is reachable unless its cached archive proves corrupt.
            found = cached_copy_finder(version.package_source(), feedback, relaxed);
        } catch (Exception *e) {
            // Exceptions arrive as owned pointers: a corrupt archive is absorbed and freed here,
            // while other errors travel on with their object intact.
            if (e->app_errno() != APPERR_CORRUPT_PACKAGE)
                throw;
            std::unique_ptr<Exception> owned(e);
            return false;
        }
    }
    return found || install_source != IDC_SOURCE_LOCALDIR;
}

} // namespace

void add_database_reset_listener(DatabaseResetListener listener)
{
    reset_listeners().push_back(listener);
}

void set_cached_copy_finder(CachedCopyFinder finder) {
    cached_copy_finder = finder;
}

PackageDatabase::PackageDatabase()
    : packages(state().packages), source_packages(state().source_packages), categories(state().categories),
      pool(dependency_pool()), solution(solve_result()), base_version(state().base_version) {}

void PackageDatabase::reset() {
    DatabaseState &s = state();
    // Lets prepare run again on the next set of indexes.
    s.prepared = false;
    reset_installed_db_state();
    // The categories go first: each package leaves its categories' lists when destroyed, and
    // leaving a list as long as "All" one package after the other would cost packages squared.
    s.categories.clear();
    discard_packages(s.packages);
    discard_packages(s.source_packages);
    s.categories.clear();
    for (DatabaseResetListener listener : reset_listeners())
        listener();
    pool.reset();
    s.base_version = VersionHandle();
    // The cached order holds raw pointers to packages deleted above, so it must not outlive them.
    s.order_cache.clear();
}

// The order of the steps matters. The base package takes its requirements from the Base category
// before empty categories are pruned. Flags can be inferred only once the installed versions are
// known, and sources must be linked before reachability is tested, because a version with a
// reachable source is kept. Default categories come last, so removed packages do not join them.
void PackageDatabase::prepare(Feedback &feedback) {
    DatabaseState &s = state();
    if (s.prepared)
        return;
    add_fictitious_packages();
    read_installed_db();
    if (installed_db_format() < 3) {
        infer_requested_flags();
        set_installed_db_format(3);
    }
    link_source_versions();
    prune_empty_categories();
    if (install_source == IDC_SOURCE_DOWNLOAD || install_source == IDC_SOURCE_LOCALDIR)
        drop_unreachable_versions(mirror_mode_option.value(), feedback);
    remove_unavailable_packages();
    add_default_categories();
    s.prepared = true;
}

packagemeta *PackageDatabase::add_binary_version(const std::string &name, const PackageVersionData &data,
                                                 packagesource *spent_archive) {
    packagemeta *package = meta_for(packages, name);
    package->insert_version(data, spent_archive);
    return package;
}

VersionHandle PackageDatabase::add_source_version(const std::string &name, const PackageVersionData &data,
                                                  packagesource *spent_archive) {
    return meta_for(source_packages, name)->insert_version(data, spent_archive);
}

packagemeta *PackageDatabase::find_package(const PackageConstraint &constraint) const {
    return find_in(packages, constraint);
}

packagemeta *PackageDatabase::find_source_package(const PackageConstraint &constraint) const {
    return find_in(source_packages, constraint);
}

VersionHandle PackageDatabase::binary_version_matching(const PackageConstraint &constraint) const {
    return version_in(packages, constraint);
}

VersionHandle PackageDatabase::source_version_matching(const PackageConstraint &constraint) const {
    return version_in(source_packages, constraint);
}

bool PackageDatabase::installed_satisfies(const PackageConstraint &constraint) const {
    packagemeta *package = find_package(constraint);
    // It is not enough that some known version matches: the installed one must match and also be
    // the target, so a package about to be upgraded or removed does not count.
    return package && constraint.satisfied_by(package->installed) && package->target == package->installed;
}

void PackageDatabase::keep_all() {
    for (auto &entry : packages) {
        packagemeta *package = entry.second;
        package->choose_action(ACTION_KEEP, package->installed, false);
        package->solver_choice = package->installed;
    }
}

void PackageDatabase::add_fictitious_packages() {
    PackageVersionData base;
    base.repo = INSTALLED_REPO;
    base.version = "0.0-0";
    base.vendor = "korvex";
    base.stability = STABILITY_CURR;
    base.summary = base.description = "Ficitious package that requires all Base packages";
    base.requires.emplace();
    // Indexing creates an empty "Base" entry when there is none; prune_empty_categories takes it
    // away again if it stays empty.
    for (packagemeta *package : categories["Base"])
    base.requires->push_back(PackageConstraint(package->name()));
    // The packagemeta is a local that serves only the call, and the package never enters the
    // packages map; base_version is what keeps it reachable. The Windows package below is made the
    // same way, but its handle is not kept.
    packagemeta base_meta("base");
    state().base_version = pool.add_package_version(base_meta, base);

    PackageVersionData windows;
    windows.repo = INSTALLED_REPO;
    const OsVersion &os = os_version();
    // Major 10, minor 0 and build 19045 give "10.0.19045".
    windows.version =
        std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.build);
    windows.vendor = "korvex";
    windows.stability = STABILITY_CURR;
    windows.summary = windows.description = "Ficitious package indicating Windows version";
    packagemeta windows_meta("_windows");
    pool.add_package_version(windows_meta, windows);
}

// Guesses which packages the user asked for: first each installed package outside Base is marked,
// then those that another kept package needs are unmarked. If A requires B, only A stays
// requested; if they require each other, neither does. The first loop must finish before the
// second, or a later mark would undo an earlier clearing.
void PackageDatabase::infer_requested_flags() {
    for (auto &entry : packages) {
        packagemeta *package = entry.second;
        if (package->installed && !package->has_category("Base"))
            package->requested = true;
    }
    for (auto &entry : packages) {
        packagemeta *package = entry.second;
        if (!package->installed)
            continue;
        for (const PackageConstraint &constraint : package->installed.requires_list()) {
            if (!installed_satisfies(constraint))
                continue;
            auto required = packages.find(constraint.name());
            if (required != packages.end())
                required->second->requested = false;
        }
    }
}

void PackageDatabase::link_source_versions() {
    for (auto &entry : packages) {
        for (const VersionHandle &v : entry.second->versions) {
            std::string source_name = v.source_name();
            if (source_name.empty())
                continue;
            // The source must carry the binary's own version text, compared without regard to
            // case.
            VersionHandle source =
                source_version_matching(PackageConstraint(source_name, v.version_string()));
            if (source) {
                // v is a const reference, so the setter is called on a copy of the handle, and
                // only when the link would change.
                if (source.id() != v.source_version().id())
                    VersionHandle(v).set_source_version(source);
            } else {
                Log(LOG_DETAIL) << "No source package for '" << v.name() << "' " << v.version_string()
                                << ", source package name '" << source_name << "'" << endLog;
            }
        }
    }
    // Runs after all links are set, and also when there were none to set.
    pool.internalize_repos();
}

void PackageDatabase::prune_empty_categories() {
    // Names are collected first because erasing an entry inside the loop over the map would
    // invalidate its iterator.
    std::vector<std::string> empty;
    for (const auto &entry : categories)
        if (entry.second.empty())
            empty.push_back(entry.first);
    for (const std::string &name : empty) {
        Log(LOG_DETAIL) << "Removing empty category " << name << endLog;
        categories.erase(name);
    }
}

void PackageDatabase::drop_unreachable_versions(bool mirror_mode, Feedback &feedback) {
    for (auto &entry : packages) {
        packagemeta *package = entry.second;
        std::vector<VersionHandle> doomed;
        for (const VersionHandle &v : package->versions) {
            bool relaxed = mirror_mode;
            // In mirror mode the lenient check is withheld from an installed version that is
            // neither the current nor the test one.
            if (mirror_mode && v == package->installed && v != package->current && v != package->test)
                relaxed = false;
            bool binary = reachable(v, relaxed, feedback);
            bool source = reachable(v.source_version(), relaxed, feedback);
            // Either archive is enough to keep a version, and the installed version stays even
            // with neither.
            if (!binary && !source && !(v == package->installed))
                doomed.push_back(v);
        }
        // Dropping waits until the walk over package->versions is over, so that the list does not
        // change under it.
        for (const VersionHandle &v : doomed)
            package->drop_version(v);
    }
}

void PackageDatabase::remove_unavailable_packages() {
    for (auto it = packages.begin(); it != packages.end();) {
        packagemeta *package = it->second;
        if (!package->installed && !package->any_version_available() && !package->any_source_available()) {
            forget_last_packages();
            // The iterator moves on through erase's result, and the object is deleted only once
            // the map no longer points to it.
            it = packages.erase(it);
            delete package;
        } else {
            ++it;
        }
    }
}

void PackageDatabase::add_default_categories() {
    // All uncategorised packages are found before any package joins the common category in the
    // second loop.
    for (auto &entry : packages)
        if (entry.second->is_uncategorised())
            entry.second->join_orphaned();
    for (auto &entry : packages)
        entry.second->join_all();
}

// Computes the order on first use and keeps it until reset. It depends on the targets at that
// moment, since installed_satisfies looks at them; an empty result is not cached and is worked out
// again.
const std::vector<packagemeta *> &PackageDatabase::dependency_order() {
    std::vector<packagemeta *> &order = state().order_cache;
    if (!order.empty())
        return order;
    const int n = static_cast<int>(packages.size());
    // 0 means not visited, 1 to n is the visiting number of a package still on the stack, and n +
    // 2 marks one already placed in the order.
    std::map<const packagemeta *, int> number;
    std::vector<packagemeta *> stack;
    int counter = 0;

    // Tarjan's strongly connected components over the requirements the kept versions satisfy.
    struct Visitor {
        PackageDatabase &db;
        std::map<const packagemeta *, int> &number;
        std::vector<packagemeta *> &stack;
        std::vector<packagemeta *> &order;
        int &counter;
        int n;
        int visit(packagemeta *p) {
            // Larger than any visiting number, so it never lowers the caller's minimum.
            if (!p->installed)
                return n + 1;
            // The reference stays valid through the recursion, because inserting into a std::map
            // does not move its elements.
            int &mine = number[p];
            if (mine != 0)
                return mine;
            mine = ++counter;
            int self = mine;
            stack.push_back(p);
            int low = self;
            for (const PackageConstraint &constraint : p->installed.requires_list()) {
                if (!db.installed_satisfies(constraint))
                    continue;
                auto found = db.packages.find(constraint.name());
                if (found == db.packages.end())
                    continue;
                // With A requiring B, A gets 1 and B gets 2; B's low stays 2, so B is placed
                // first, and then A. If B also requires A, B's low falls to 1 and it waits on the
                // stack until A closes the group.
                low = std::min(low, visit(found->second));
            }
            if (low == self) {
                packagemeta *popped;
                do {
                    popped = stack.back();
                    stack.pop_back();
                    order.push_back(popped);
                    // A finished package must no longer lower anyone's minimum, or a later package
                    // that requires it would wrongly seem to belong to its group.
                    number[popped] = n + 2;
                } while (popped != p);
            }
            return low;
        }
    } visitor{*this, number, stack, order, counter, n};

    // Starting from each unvisited installed package also reaches those that nothing else
    // requires.
    for (auto &entry : packages)
        if (entry.second->installed && number[entry.second] == 0)
            visitor.visit(entry.second);

    Log(LOG_DETAIL) << "Visited: " << counter << " nodes out of " << n << " while creating dependency order."
                    << endLog;
    std::string names;
    for (packagemeta *package : order)
        names += package->name() + " ";
    Log(LOG_DETAIL) << "Dependency order of packages: " << names << endLog;
    return order;
}
