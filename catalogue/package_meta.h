// One package of the package database: its versions (handles into the solver's pool), the roles
// some of them play, the chosen action, categories, scripts, and the one-time index message.
#pragma once

#include "catalogue/category_set.h"
#include "catalogue/dependency_pool.h"
#include "catalogue/sparse_fields.h"
#include "core/text.h"
#include "install/script.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

enum PackageAction : int32_t {
    ACTION_KEEP = 1,
    ACTION_INSTALL = 2,
    ACTION_REINSTALL = 3,
    ACTION_UNINSTALL = 4,
};

using ScriptList = std::vector<ScriptEntry>;

// One entry of an action drop-down. id: an action 1-4, or 0/-i to install versions[i].
struct ActionChoice {
    std::wstring caption;
    int32_t id;
    bool selected;
    bool enabled;
};

class packagemeta {
public:
    explicit packagemeta(const std::string &name);
    // Leaves every category it joined.
    ~packagemeta();
    packagemeta(const packagemeta &) = delete;
    packagemeta &operator=(const packagemeta &) = delete;

    const std::string &name() const { return name_; }

    // Adds one version (replacing one with the same version string); returns its handle.
    // `spent_archive`: see DependencyPool::add_package_version.
    VersionHandle insert_version(const PackageVersionData &data, packagesource *spent_archive = nullptr);
    void join_category(const std::string &category);
    void join_base() { join_category("Base"); }
    void join_orphaned() { join_category("Orphaned"); }
    void join_all() { join_category("All"); }
    // Versions with exactly this version string become installed and target.
    void mark_installed(const std::string &version);
    // Takes one version out of the package and the pool; a role that named it is cleared.
    void drop_version(const VersionHandle &version);
    void append_script(const ScriptEntry &script);
    const ScriptList &script_list() const;

    VersionHandle version_by_string(const std::string &text) const;
    bool is_replace_version(const VersionHandle &version) const;
    std::string summary() const;
    std::string description() const;
    // Categories joined by ", ", without "All".
    std::string categories_text() const;
    bool is_uncategorised() const { return categories.empty(); }
    bool has_category(const std::string &category) const { return categories.count(category) != 0; }
    bool any_version_available() const;
    bool any_source_available() const;
    bool has_listable_binary() const;
    // "Curr", "Test" or "Unknown".
    std::string stability_caption(const VersionHandle &version) const;
    // The chooser's "New" column in the UI language.
    std::wstring action_text() const;

    bool binary_picked() const { return pick_binary; }
    // Shows the one-time message when the flag becomes true.
    void set_binary_picked(bool picked);
    bool source_picked() const { return pick_source; }
    void set_source_picked(bool picked) { pick_source = picked; }

    void choose_action(int32_t action, const VersionHandle &version, bool by_user);
    void apply_menu_choice(int32_t id, int32_t trust);
    void toggle_install();
    // A new list owned by the caller.
    std::vector<ActionChoice> *action_menu() const;

    void log_state() const;
    void log_versions() const;

    // The members are ordered, and the rarely used ones kept small while empty, because the
    // database holds one record per package, tens of thousands of them.
    CategorySet categories;
    VersionSet versions;
    VersionHandle installed;
    VersionHandle current;
    VersionHandle test;
    VersionHandle solver_choice;
    VersionHandle target;
    int32_t action = ACTION_KEEP;
    bool requested = false;
    bool pick_binary = false;
    bool pick_source = false;
    SparseText message_id;
    SparseText message_text;
    SparseStringSet replace_versions;

private:
    void show_message();
    // The version whose version string is exactly `text`, or versions.end().
    VersionSet::const_iterator find_version(const std::string &text, bool create_id) const;
    // Clears every role that names the solvable `id`.
    void clear_roles_of(int32_t id);
    std::string name_;
    // Null until the first script is appended.
    std::unique_ptr<ScriptList> scripts_;
};

// String id of a category row's action: 157, 160, 162, 161, else 164.
unsigned category_action_string_id(int32_t action);

// Shows a package's one-time message and says whether it was shown; the message id is stored as
// shown only then. Start-up installs the presenter; without one nothing is shown or stored.
using PackageMessagePresenter = bool (*)(const std::string &text);
void set_package_message_presenter(PackageMessagePresenter presenter);
