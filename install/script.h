// Maintenance scripts of packages: the script record with its stratum and type, running one
// script through its interpreter with the ".done" mark of run-once scripts, and running a named
// group of scripts for the post-install report. Free of Windows headers, so the package records
// can hold lists of ScriptEntry.
#pragma once

#include <string>
#include <vector>

// Result of a script that was not run: no extension, no file, or no interpreter for it.
enum { SCRIPT_NOT_RUN = -13 };

// One script under the installation root, named by its POSIX path (for example
// /etc/postinstall/0p_x.sh). A basename "Xt_..." with X "0" or "z" and t "p" or "r" gives the
// stratum and the type; any other keeps stratum "_" and type "r" (run once).
class ScriptEntry {
public:
    // Splits the path; the first construction in the process also prepares the environment
    // every script gets (prepare_script_environment).
    explicit ScriptEntry(const std::string &full_path);

    std::string basename() const { return basename_; }
    std::string full_path() const { return full_path_; }
    const std::string &extension() const { return extension_; }
    char stratum() const { return stratum_; }
    char type() const { return type_; }

    // True when `strata` is empty or contains the stratum, and `types` is empty or contains the
    // type.
    bool matches(const std::string &strata, const std::string &types) const;
    // False for a ".done" mark, else matches().
    bool is_runnable(const std::string &strata, const std::string &types) const;
    bool is_perpetual_in(const std::string &strata) const;
    bool is_run_once_in(const std::string &strata) const;
    // True for an archive member "etc/postinstall/..." or "/etc/postinstall/..." that is not a
    // directory.
    static bool is_postinstall_path(const std::string &member_path);

    // Runs the script: 0 success (also for a ".done" mark, which is not run), SCRIPT_NOT_RUN,
    // minus the Windows error when the process could not start, else the script's exit code.
    // A successful run-once script is renamed to its ".done" mark; a failed one keeps its name.
    int run() const;

    // Byte-wise order of the basenames.
    bool operator<(const ScriptEntry &other) const { return basename_ < other.basename_; }

private:
    std::string full_path_;
    std::string basename_;
    std::string extension_;
    char stratum_ = '_';
    char type_ = 'r';
};

// Runs "kvxfile://" + directory + name + extension when that file exists; 0 otherwise.
int run_script_checked(const std::string &directory, const std::string &package_name,
                       const std::string &extension);

// One named group of scripts (for example "_/demo"), run in the list's order with the progress
// page's detail line and package bar following along.
class RunScript {
public:
    // `scripts` is not owned and must outlive the object.
    RunScript(const std::string &group_name, const std::vector<ScriptEntry> &scripts);
    // Clears the progress page's detail line.
    virtual ~RunScript();

    // Runs every script; each failure (a result other than 0 and SCRIPT_NOT_RUN) appends
    // "\t<basename> exit code <n>\r\n" to `report`, the group's first one preceded by
    // "Package: <group>\r\n".
    void run_all(std::string &report);
    int done() const { return done_; }

private:
    std::string group_name_;
    const std::vector<ScriptEntry> &scripts_;
    int done_ = 0;
};
