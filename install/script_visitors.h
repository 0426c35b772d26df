// The directory visitors that collect maintenance scripts of one stratum: run-once and perpetual
// post-install scripts under /etc/postinstall, perpetual preremove scripts under /etc/preremove.
#pragma once

#include "core/find.h"
#include "install/script.h"

#include <string>
#include <vector>

// Collects into `found` (owned by the caller) the scripts of one stratum. A script in a
// subdirectory is recorded by its path below the walked directory, so its record names the file
// that is there.
class ScriptFindVisitor : public FindVisitor {
public:
    // `prefix` is the POSIX directory the walk starts in ("/etc/postinstall/").
    ScriptFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum, const char *prefix);
    void on_file(const DirectoryWalker &walker, const FindEntry &entry) override;
    // The native directory the walk starts in (set by collect_scripts).
    void set_base(const std::string &native_directory);
    const char *prefix() const { return prefix_; }

protected:
    virtual bool wanted(const ScriptEntry &script) const = 0;
    const std::string &stratum() const { return stratum_; }

private:
    std::vector<ScriptEntry> &found_;
    std::string stratum_;
    std::string base_;
    const char *prefix_;
};

// Run-once post-install scripts of the stratum.
class RunFindVisitor : public ScriptFindVisitor {
public:
    RunFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum);

protected:
    bool wanted(const ScriptEntry &script) const override { return script.is_run_once_in(stratum()); }
};

// Perpetual post-install scripts of the stratum.
class PerpetualFindVisitor : public ScriptFindVisitor {
public:
    PerpetualFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum);

protected:
    bool wanted(const ScriptEntry &script) const override { return script.is_perpetual_in(stratum()); }
};

// Perpetual preremove scripts of the stratum.
class PerpetualRemoveFindVisitor : public ScriptFindVisitor {
public:
    PerpetualRemoveFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum);

protected:
    bool wanted(const ScriptEntry &script) const override { return script.is_perpetual_in(stratum()); }
};

// The depth that walks a whole tree.
constexpr int WHOLE_TREE = 0x7FFFFFFF;

// Walks the whole tree of the visitor's directory; a directory that does not exist yields
// nothing.
void collect_scripts(ScriptFindVisitor &visitor);
