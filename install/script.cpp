// Maintenance scripts: the record, running one script by its extension, and script groups.
#include "install/script.h"

#include "core/feedback.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/text.h"
#include "core/win.h"
#include "install/script_env.h"
#include "streams/io_stream.h"

namespace {

const char kvxfile[] = "kvxfile://";
// Holds the path of a batch script while cmd runs it, when the path cannot stand on the line.
const char script_variable[] = "KORVEX_SCRIPT_PATH";

std::string backslashes(std::string path) {
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A word quoted for the interpreter's command line even when it needs no quotes, so the line
// keeps its familiar form; a '"' in a POSIX name is escaped instead of ending the word.
std::string quoted_word(const std::string &word) {
    std::string q = quote_argument(word);
    if (q.front() == '"')
        return q;
    // No blank and no quote in the word: only backslashes at its end would take the closing quote.
    size_t n = word.size();
    while (n > 0 && word[n - 1] == '\\')
        --n;
    return "\"" + word + std::string(word.size() - n, '\\') + "\"";
}

bool contains(const std::string &set, char c) {
    return set.find(c) != std::string::npos;
}

} // namespace

ScriptEntry::ScriptEntry(const std::string &full_path) : full_path_(full_path) {
    prepare_script_environment();
    size_t slash = full_path_.rfind('/');
    if (slash != std::string::npos)
        basename_ = full_path_.substr(slash + 1);
    size_t dot = full_path_.rfind('.');
    if (dot != std::string::npos)
        extension_ = full_path_.substr(dot + 1);
    if (basename_.size() >= 3 && basename_[2] == '_' && (basename_[1] == 'p' || basename_[1] == 'r') &&
        (basename_[0] == '0' || basename_[0] == 'z')) {
        stratum_ = basename_[0];
        type_ = basename_[1];
    }
}

bool ScriptEntry::matches(const std::string &strata, const std::string &types) const {
    return (strata.empty() || contains(strata, stratum_)) && (types.empty() || contains(types, type_));
}

bool ScriptEntry::is_runnable(const std::string &strata, const std::string &types) const {
    return extension_ != "done" && matches(strata, types);
}

bool ScriptEntry::is_perpetual_in(const std::string &strata) const {
    return extension_ != "done" && matches(strata, "p");
}

bool ScriptEntry::is_run_once_in(const std::string &strata) const {
    return extension_ != "done" && matches(strata, "r");
}

bool ScriptEntry::is_postinstall_path(const std::string &member_path) {
    static const std::string dir = "etc/postinstall/";
    if (member_path.empty() || member_path.back() == '/')
        return false;
    if (member_path.compare(0, dir.size(), dir) == 0)
        return true;
    return member_path.size() > dir.size() + 1 && member_path[0] == '/' &&
           member_path.compare(1, dir.size(), dir) == 0;
}

int ScriptEntry::run() const {
    if (extension_ == "done")
        return 0;
    if (extension_.empty())
        return SCRIPT_NOT_RUN;
    std::string native = backslashes(posix_to_native(full_path_));
    if (native.empty() || exists_posix(native.c_str(), 0) != 0) {
        Log(LOG_SUMMARY) << "can't run " << full_path_ << ": No such file" << endLog;
        return SCRIPT_NOT_RUN;
    }
    std::string command;
    bool through_variable = false;
    if (extension_ == "sh")
        command = quoted_bash_command() + " --norc --noprofile " + quoted_word(full_path_);
    else if (extension_ == "dash")
        command = quoted_dash_command() + " " + quoted_word(full_path_);
    else if (extension_ == "bat" || extension_ == "cmd") {
        // cmd drops the first and the last quote of what follows /c; the inner pair keeps the
        // script's path whole even when it holds blanks or parentheses. Quotes do not stop cmd
        // from expanding "%name%", so a path holding '%' reaches it through a variable, whose
        // value is expanded once and not again.
        through_variable = native.find('%') != std::string::npos;
        command = quoted_cmd_command() + " /c \"\"" +
                  (through_variable ? "%" + std::string(script_variable) + "%" : native) + "\"\"";
    } else
        return SCRIPT_NOT_RUN;

    if (through_variable)
        SetEnvironmentVariableW(utf8_to_wide(script_variable).c_str(), utf8_to_wide(native).c_str());
    int result = run_logged(command);
    if (through_variable)
        SetEnvironmentVariableW(utf8_to_wide(script_variable).c_str(), nullptr);
    if (result != 0)
        Log(LOG_SUMMARY) << "abnormal exit: exit code=" << result << endLog;

    std::string done_url = kvxfile + full_path_ + ".done";
    if (io_stream::exists(done_url))
        io_stream::remove(done_url);
    if (result == 0 && type_ != 'p' && io_stream::move(kvxfile + full_path_, done_url) != 0)
        Log(LOG_SUMMARY) << "error: unable to mark " << full_path_ << " as done" << endLog;
    return result;
}

int run_script_checked(const std::string &directory, const std::string &package_name,
                       const std::string &extension) {
    std::string path = directory + package_name + extension;
    if (!io_stream::exists(kvxfile + path))
        return 0;
    return ScriptEntry(path).run();
}

RunScript::RunScript(const std::string &group_name, const std::vector<ScriptEntry> &scripts)
    : group_name_(group_name), scripts_(scripts) {}

RunScript::~RunScript() {
    progress_display().set_detail_text(std::string());
}

void RunScript::run_all(std::string &report) {
    bool first_failure = true;
    for (const ScriptEntry &script : scripts_) {
        progress_display().set_detail_text(script.full_path());
        int result = script.run();
        ++done_;
        progress_display().set_package_bar(done_, int64_t(scripts_.size()));
        if (result == 0 || result == SCRIPT_NOT_RUN)
            continue;
        if (first_failure) {
            report += "Package: " + group_name_ + "\r\n";
            first_failure = false;
        }
        report += "\t" + script.basename() + " exit code " + std::to_string(result) + "\r\n";
    }
}
