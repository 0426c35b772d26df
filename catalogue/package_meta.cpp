// Package records: inserting versions, categories, the chosen action and its drop-down, and the
// one-time message of the index.
#include "catalogue/package_meta.h"

#include "catalogue/package_db.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/strings.h"
#include "resource.h"

#include <sstream>

namespace {

// Keeps one package's versions, the roles some of them play and the action chosen for it.
// insert_version puts a version into the solver's pool and the package's set and may raise
// `current` or `test`; mark_installed sets `installed` and `target`. The ids in action_menu's
// entries are read back by apply_menu_choice, which, like toggle_install, leaves the decision to
// choose_action. Category membership is held both in the package and in the database's map, so
// joining and destruction update both. The presenter below is shared by all packages and is null
// until one is set.
PackageMessagePresenter message_presenter;

// A settings key must stay on one line of "setup.rc".
std::string settings_key(const std::string &id) {
    // Works on a copy, so the message id itself keeps its line breaks. show_message uses the one
    // resulting key for both looking up and storing.
    std::string key = id;
    for (char &c : key)
        if (c == '\n' || c == '\r')
            c = ' ';
    return key;
}

} // namespace

void set_package_message_presenter(PackageMessagePresenter presenter) {
    message_presenter = presenter;
}

packagemeta::packagemeta(const std::string &name) : name_(name) {}

// The database's map holds plain pointers to packages, so an entry left behind would dangle once
// this object is gone.
packagemeta::~packagemeta() {
    CategoryMap &map = PackageDatabase().categories;
    for (const std::string &category : categories) {
        std::vector<packagemeta *> &members = map[category];
        // erase returns the element after the removed one, so the iterator is advanced by hand
        // only when nothing was removed.
        for (auto it = members.begin(); it != members.end();)
            it = *it == this ? members.erase(it) : it + 1;
    }
}

// Turns the text into a pool id, looks up the set's entry in that place and then compares the
// spelling. insert_version passes true for `create_id`, the plain lookups false.
VersionSet::const_iterator packagemeta::find_version(const std::string &text, bool create_id) const {
    // Versions that compare equal cannot both be in the set, so the one in the text's place is
    // the only candidate; it counts only with exactly the same spelling.
    int32_t id = dependency_pool().version_id(text, create_id);
    // An id of zero counts as not found.
    if (!id)
        return versions.end();
    auto it = versions.find(VersionText{id});
    return it != versions.end() && same_text(it->version_string(), text) ? it : versions.end();
}

void packagemeta::clear_roles_of(int32_t id) {
    // A cleared role, not one refilled with another version: nothing keeps naming the freed
    // solvable, and the chooser's defaults start from the empty role.
    for (VersionHandle *slot : {&current, &test, &installed, &solver_choice, &target})
        if (slot->id() == id)
            *slot = VersionHandle();
}

void packagemeta::drop_version(const VersionHandle &version) {
    // Read first, because `version` may refer to one of the roles that clear_roles_of empties at
    // the end.
    int32_t id = version.id();
    auto it = versions.find(version);
    // The set searches by version order, so an entry that compares equal but is a different
    // solvable must stay.
    if (it != versions.end() && it->id() == id)
        versions.erase(it);
    VersionHandle(version).remove_from_repo();
    clear_roles_of(id);
}

// A version already held under the same string leaves the set before the new one is added. With
// the same vendor its sites are carried over, and unless the new record is the installed one, the
// old solvable leaves the pool as well. With another vendor the old solvable stays in the pool.
VersionHandle packagemeta::insert_version(const PackageVersionData &data, packagesource *spent_archive) {
    VersionHandle *slot = data.stability == STABILITY_CURR   ? &current
                          : data.stability == STABILITY_TEST ? &test
                                                             : nullptr;
    PackageVersionData record_copy;
    const PackageVersionData *record = &data;
    auto it = versions.empty() ? versions.end() : find_version(data.version, true);
    if (it != versions.end()) {
        VersionHandle found = *it;
        // Must go before the insert below, since the set refuses a second version that compares
        // equal.
        versions.erase(it);
        std::string found_vendor = found.vendor();
        if (found_vendor == data.vendor) {
            // `data` is const, so the sites are added to a copy. The copy's own archive record
            // then replaces the caller's spent one, and it lives until the pool has taken the
            // version.
            record_copy = data;
            record = &record_copy;
            spent_archive = &record_copy.archive_record;
            // The old sites go behind the new ones: a new list of A and an old one of B give A, B.
            // This has to happen before the old solvable is removed below.
            for (const std::string &site : found.package_source().sites)
                record_copy.archive_record.sites.push_back(site);
            if (data.repo != INSTALLED_REPO) {
                // Kept from before the removal, because the roles are cleared by this id
                // afterwards.
                int32_t id = found.id();
                found.remove_from_repo();
                clear_roles_of(id);
            }
        } else if (data.repo != INSTALLED_REPO) {
            Log(LOG_SUMMARY) << "Version " << data.version << " of package " << name_
                             << " is present in releases labelled " << data.vendor << " and " << found_vendor
                             << endLog;
        }
    }
    VersionHandle handle = dependency_pool().add_package_version(*this, *record, spent_archive);
    // Fails when the set holds a version that compares equal but is spelled differently, which
    // find_version does not report as a match.
    if (!versions.insert(handle).second)
        Log(LOG_SUMMARY) << "Failed to add version " << data.version << " in package " << name_ << endLog;
    // The highest version holds the role and a tie goes to the newcomer: with `current` at 1.2,
    // adding 1.1 changes nothing, while 1.2 or 1.3 takes the role.
    if (slot && (!*slot || !(handle < *slot)))
        *slot = handle;
    return handle;
}

void packagemeta::join_category(const std::string &category) {
    // A repeated join stops here, so the map's list names the package only once.
    if (!categories.insert(category).second)
        return;
    PackageDatabase().categories[category].push_back(this);
}

// `target` follows `installed`, so toggle_install sees no pending change afterwards. A string the
// package does not hold leaves both roles as they were.
void packagemeta::mark_installed(const std::string &version) {
    auto it = find_version(version, false);
    if (it != versions.end()) {
        installed = *it;
        target = *it;
    }
}

void packagemeta::append_script(const ScriptEntry &script) {
    if (!scripts_)
        scripts_.reset(new ScriptList);
    scripts_->push_back(script);
}

const ScriptList &packagemeta::script_list() const {
    // One empty list serves all packages without scripts, so a reference can be returned without
    // allocating anything.
    static const ScriptList none;
    return scripts_ ? *scripts_ : none;
}

VersionHandle packagemeta::version_by_string(const std::string &text) const {
    auto it = find_version(text, false);
    return it != versions.end() ? *it : VersionHandle();
}

bool packagemeta::is_replace_version(const VersionHandle &version) const {
    return replace_versions.count(version.version_string()) != 0;
}

// The first version in set order with a non-empty text supplies it; description() works the same
// way.
std::string packagemeta::summary() const {
    for (const VersionHandle &v : versions) {
        std::string text = v.summary();
        if (!text.empty())
            return text;
    }
    return "";
}

std::string packagemeta::description() const {
    for (const VersionHandle &v : versions) {
        std::string text = v.description();
        if (!text.empty())
            return text;
    }
    return "";
}

std::string packagemeta::categories_text() const {
    std::string text;
    for (const std::string &category : categories) {
        // Skipped before the separator is added, so All, Base, Net gives "Base, Net" without a
        // leading comma.
        if (category == "All")
            continue;
        if (!text.empty())
            text += ", ";
        text += category;
    }
    return text;
}

bool packagemeta::any_version_available() const {
    for (const VersionHandle &v : versions)
        if (v.is_available())
            return true;
    return false;
}

bool packagemeta::any_source_available() const {
    for (const VersionHandle &v : versions)
        if (v.source_version().is_available())
            return true;
    return false;
}

bool packagemeta::has_listable_binary() const {
    // The installed version counts even when it is not available.
    for (const VersionHandle &v : versions)
        if (!v.is_source() && (v.is_available() || v == installed))
            return true;
    return false;
}

std::string packagemeta::stability_caption(const VersionHandle &version) const {
    // `current` is tested first, so a version holding both roles is captioned "Curr".
    if (version == current)
        return "Curr";
    if (version == test)
        return "Test";
    return "Unknown";
}

std::wstring packagemeta::action_text() const {
    switch (action) {
    case ACTION_KEEP:
        // The flag alone is not enough for 165: the target must also have a source version.
        if (target)
            return load_wstring(target.source_version() && pick_source ? 165 : 159);
        return load_wstring(158);
    case ACTION_INSTALL:
        return utf8_to_wide(target.version_string());
    case ACTION_REINSTALL:
        return load_wstring(download_only ? 163 : 162);
    case ACTION_UNINSTALL:
        return load_wstring(161);
    }
    return load_wstring(164);
}

// Looks at the action number alone, so unlike action_text it gives 162 for a reinstall even with
// `download_only` set.
unsigned category_action_string_id(int32_t action) {
    switch (action) {
    case ACTION_KEEP:
        return 157;
    case ACTION_INSTALL:
        return 160;
    case ACTION_REINSTALL:
        return 162;
    case ACTION_UNINSTALL:
        return 161;
    }
    return 164;
}

void packagemeta::show_message() {
    if (unattended_mode != 0 || message_id.empty())
        return;
    // Without a settings store the message can still be shown, but nothing records it, so it may
    // appear again.
    SettingsStore *settings = SettingsStore::instance();
    std::string key = settings_key(message_id);
    if (settings && settings->lookup(key.c_str()))
        return;
    // Stored only once seen: a message that could not be shown is offered again next time.
    if (message_presenter && message_presenter(message_text) && settings)
        settings->assign(key.c_str(), "1");
}

// Only a change from false to true shows the message. choose_action writes the flag directly and
// calls show_message itself.
void packagemeta::set_binary_picked(bool picked) {
    bool was = pick_binary;
    pick_binary = picked;
    if (picked && !was)
        show_message();
}

// `action` can end up different from `new_action`: installing the installed version, reinstalling
// one that is not available and uninstalling what is not installed all become ACTION_KEEP.
// `version` is not used for reinstall and uninstall.
void packagemeta::choose_action(int32_t new_action, const VersionHandle &version, bool by_user) {
    switch (new_action) {
    case ACTION_KEEP:
        if (!installed && !version && !pick_binary) {
            // Nothing installed, nothing picked and nothing to keep: the branches below agree,
            // whatever the categories (which cost two name lookups for every package that
            // keep_all passes).
            target = VersionHandle();
        } else if (!installed && !has_category("Base") && !has_category("Orphaned")) {
            // A package that is neither installed nor in "Base" or "Orphaned" drops even a version
            // that was passed in.
            target = VersionHandle();
            pick_binary = false;
        } else {
            target = version;
            if (version) {
                // Keeping a version other than the installed one counts as picking a binary, as
                // for a "Base" package not yet installed. With an empty version the pick flags
                // stay as they were.
                pick_binary = target != installed;
                if (pick_binary)
                    show_message();
                pick_source = false;
            }
        }
        action = ACTION_KEEP;
        return;
    case ACTION_INSTALL:
        target = version;
        // Tested before the comparison with `installed`, which may be empty too. The pick flags
        // are left alone here.
        if (!version) {
            // No particular version (the solver picks one): still a package the user asked for.
            if (by_user)
                requested = true;
            action = ACTION_INSTALL;
        } else if (target == installed) {
            pick_binary = pick_source = false;
            action = ACTION_KEEP;
        } else if (!target.is_available()) {
            // With no binary available only the source is picked, and `requested` is not set.
            pick_binary = false;
            pick_source = true;
            action = ACTION_INSTALL;
        } else {
            if (by_user)
                requested = true;
            pick_binary = true;
            show_message();
            pick_source = false;
            action = ACTION_INSTALL;
        }
        return;
    case ACTION_REINSTALL:
        target = installed;
        if (installed.is_available()) {
            pick_binary = true;
            show_message();
            pick_source = false;
            action = ACTION_REINSTALL;
        } else {
            pick_binary = pick_source = false;
            action = ACTION_KEEP;
        }
        return;
    case ACTION_UNINSTALL:
        target = VersionHandle();
        pick_binary = pick_source = false;
        action = installed ? ACTION_UNINSTALL : ACTION_KEEP;
        return;
    default:
        // Any other number is stored as it is, with target and flags untouched.
        action = new_action;
    }
}

void packagemeta::apply_menu_choice(int32_t id, int32_t trust) {
    if (id <= 0) {
        // Widened before negating, because the lowest int32_t has no positive counterpart. An id
        // of -2 gives position 2, the third version; a position past the end does nothing.
        size_t position = static_cast<size_t>(-static_cast<int64_t>(id));
        auto it = versions.begin();
        for (size_t i = 0; i < position && it != versions.end(); ++i)
            ++it;
        if (it != versions.end())
            choose_action(ACTION_INSTALL, *it, true);
        return;
    }
    if (id == 1) {
        choose_action(ACTION_KEEP, installed, false);
        return;
    }
    // Test trust takes `test` if there is one. Otherwise `current` wins unless it is older than
    // `installed`: with 1.5 installed and `current` at 1.4, a `test` of 1.6 is chosen, but a
    // `test` of 1.5 leaves the installed version.
    VersionHandle chosen;
    if (trust == STABILITY_TEST && test)
        chosen = test;
    else if (!current)
        chosen = installed;
    else if (!installed || current.compare(installed) >= 0)
        chosen = current;
    else if (test && test.compare(installed) > 0)
        chosen = test;
    else
        chosen = installed;
    if (id == 2) {
        if (chosen.is_available())
            choose_action(ACTION_INSTALL, chosen, true);
        else
            choose_action(ACTION_KEEP, installed, false);
        return;
    }
    // Reinstall and uninstall arrive here, and choose_action works out their target without
    // `chosen`.
    choose_action(id, chosen, true);
}

void packagemeta::toggle_install() {
    // A pending change is undone first; only a package resting on its installed version goes on to
    // an install.
    if (target != installed) {
        choose_action(ACTION_KEEP, installed, false);
        return;
    }
    // Ends as the last version in set order outside the test repository. If there is none it stays
    // empty, and choose_action records an install without a particular version.
    VersionHandle best;
    for (const VersionHandle &v : versions)
        if (!dependency_pool().in_test_repo(v))
            best = v;
    choose_action(ACTION_INSTALL, best, true);
}

// With versions 1.0, 1.1 (installed) and 1.2, the ids after the first two entries are 0 for 1.0,
// ACTION_KEEP and ACTION_REINSTALL for 1.1, and -2 for 1.2.
std::vector<ActionChoice> *packagemeta::action_menu() const {
    auto *menu = new std::vector<ActionChoice>;
    menu->push_back(
        {load_wstring(161), ACTION_UNINSTALL, action == ACTION_UNINSTALL, static_cast<bool>(installed)});
    menu->push_back({load_wstring(158), ACTION_KEEP, action == ACTION_KEEP && !installed, !installed});
    int32_t position = 0;
    for (const VersionHandle &v : versions) {
        if (installed && v == installed) {
            menu->push_back({load_wstring(159), ACTION_KEEP, action == ACTION_KEEP, true});
            menu->push_back({load_wstring(download_only ? 163 : 162), ACTION_REINSTALL,
                             action == ACTION_REINSTALL, true});
        } else {
            std::wstring caption = utf8_to_wide(v.version_string());
            if (dependency_pool().in_test_repo(v))
                caption += L" (Test)";
            menu->push_back({caption, -position, action == ACTION_INSTALL && v == target, true});
        }
        // The installed version is counted too, although its entries carry no position, so that
        // ids match the steps apply_menu_choice takes through the set.
        ++position;
    }
    return menu;
}

void packagemeta::log_state() const {
    const char *trust = target == current ? "curr" : target == test ? "test" : "unknown";
    Log(LOG_DETAIL) << "[" << name_ << "] action=" << action << " trust=" << trust
                    << " installed=" << (installed ? installed.version_string() : std::string("none"))
                    << " src?=" << (target && pick_source ? "yes" : "no") << endLog;
    // Unlike categories_text, this list includes "All".
    if (!categories.empty()) {
        std::string joined;
        for (const std::string &category : categories)
            joined += (joined.empty() ? "" : ", ") + category;
        Log(LOG_DETAIL) << "     categories=" << joined << endLog;
    }
    log_versions();
}

void packagemeta::log_versions() const {
    for (const VersionHandle &v : versions) {
        Log(LOG_DETAIL) << "    [" << stability_caption(v) << "] ver=" << v.version_string() << endLog;
        // Collected first, so that all constraints of a version land in one log entry.
        std::ostringstream depends;
        depends << "      depends=( ";
        for (const PackageConstraint &constraint : v.requires_list())
            depends << constraint << ' ';
        depends << ")";
        Log(LOG_DETAIL) << depends.str() << endLog;
    }
}
