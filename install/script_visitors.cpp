// Collecting maintenance scripts by walking their directories.
#include "install/script_visitors.h"

#include "core/mount.h"

// Turns the files met on a directory walk into ScriptEntry records and keeps those the subclass's
// wanted accepts. collect_scripts drives it: it maps the visitor's POSIX prefix to a native
// directory, hands the walker's path to set_base, then starts the walk, which reports files to
// on_file. Records are appended to the caller's vector in walk order, so that vector must outlive
// the visitor.
ScriptFindVisitor::ScriptFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum,
                                     const char *prefix)
    : found_(found), stratum_(stratum), prefix_(prefix) {}

void ScriptFindVisitor::set_base(const std::string &native_directory) {
    base_ = native_directory;
    if (base_.empty() || (base_.back() != '/' && base_.back() != '\\'))
        base_ += '/';
}

void ScriptFindVisitor::on_file(const DirectoryWalker &walker, const FindEntry &entry) {
    // With prefix "/etc/postinstall/", x.sh in the subdirectory sub is recorded as
    // "/etc/postinstall/sub/x.sh". No separator is added before the file name, so the walker's
    // path has to end in one.
    std::string below;
    if (walker.path().size() > base_.size())
        below = walker.path().substr(base_.size());
    for (char &c : below)
        if (c == '\\')
            c = '/';
    ScriptEntry script(prefix_ + below + entry.cFileName);
    if (wanted(script))
        found_.push_back(script);
}

RunFindVisitor::RunFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum)
    : ScriptFindVisitor(found, stratum, "/etc/postinstall/") {}

PerpetualFindVisitor::PerpetualFindVisitor(std::vector<ScriptEntry> &found, const std::string &stratum)
    : ScriptFindVisitor(found, stratum, "/etc/postinstall/") {}

PerpetualRemoveFindVisitor::PerpetualRemoveFindVisitor(std::vector<ScriptEntry> &found,
                                                       const std::string &stratum)
    : ScriptFindVisitor(found, stratum, "/etc/preremove/") {}

void collect_scripts(ScriptFindVisitor &visitor) {
    std::string directory = visitor.prefix();
    std::string native = posix_to_native(directory.substr(0, directory.size() - 1));
    if (native.empty())
        return;
    DirectoryWalker walker(native);
    // Must come before the walk, and uses the walker's own form of the path because on_file cuts
    // by its length.
    visitor.set_base(walker.path());
    walker.walk(visitor, WHOLE_TREE);
}
