// The orderly exit: exit hooks, the closing note and the one writing of the log files.
#include "core/exit.h"

#include "core/log.h"
#include "core/strings.h"
#include "core/text.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

int exit_message_id = 0;

namespace {

std::vector<void (*)()> &exit_hooks() {
    static std::vector<void (*)()> *hooks = new std::vector<void (*)()>;
    return *hooks;
}

bool exit_started = false;
// Set while the hooks run: a hook that ends the program (a fatal box, say) would otherwise
// run itself again without end.
bool running_hooks = false;

void run_exit_hooks() {
    if (running_hooks)
        return;
    running_hooks = true;
    const std::vector<void (*)()> &hooks = exit_hooks();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    running_hooks = false;
}

void log_closing_note(int id) {
    const std::wstring format = load_string_for_language(static_cast<unsigned>(id), 1033);
    std::string path = global_log().target_path(LOG_DETAIL);
    std::replace(path.begin(), path.end(), '/', '\\');
    std::wstring text = wide_format(format.c_str(), path.c_str());
    Log(LOG_SUMMARY) << "note: " << wide_to_codepage(text, 65001) << endLog;
}

} // namespace

void register_exit_hook(void (*hook)()) {
    exit_hooks().push_back(hook);
}

bool exit_in_progress() {
    return exit_started;
}

void exit_program(int status, bool log_ending) {
    run_exit_hooks();
    if (!exit_started) {
        exit_started = true;
        if (exit_message_id != 0)
            log_closing_note(exit_message_id);
        if (log_ending)
            Log(LOG_SUMMARY) << "Ending korvex install" << endLog;
        global_log().write_all_targets();
    }
    std::exit(status);
}
