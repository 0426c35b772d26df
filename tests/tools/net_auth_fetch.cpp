// Test program for the credential dialogs: fetches URLs to files with get_url_to_file on a worker
// thread, attended, with the wizard's credential prompter (GuiGetNetAuth) and progress feedback
// over a window of its own, as a download worker does over the connection page. The GUI tests run
// it in a Wine virtual desktop and answer its dialogs with the GUI driver.
//
//   net_auth_fetch.exe LOG-PATH [--direct | --proxy HOST:PORT] URL TARGET-PATH ...
//
// Each URL is fetched to the path after it, through the connection named last before it (direct
// at first), and logged as "fetch URL: 0" (or 1 when it failed). The log is written when the
// program ends; the exit code is the number of failed fetches, or 1 after a Cancel in a dialog
// (which ends the program).
#include "core/catch_all.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/net_auth.h"
#include "core/security.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "net/connection_state.h"
#include "net/geturl.h"
#include "net/url_text.h"
#include "wizard/gui_feedback.h"
#include "wizard/net_auth_dialog.h"
#include "wizard/window.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Fetch {
    int method;
    std::string proxy;
    std::string url;
    std::string target;
};

struct Job {
    std::vector<Fetch> fetches;
    HWND owner;
    int failed;
};

DWORD WINAPI fetch_all(void *arg) {
    Job *job = static_cast<Job *>(arg);
    return run_guarded(
        "fetch",
        [job]() -> DWORD {
            for (const Fetch &fetch : job->fetches) {
                connection_state.net_method = fetch.method;
                size_t colon = fetch.proxy.rfind(':');
                connection_state.net_proxy_host = fetch.proxy.substr(0, colon);
                connection_state.net_proxy_port =
                    colon == std::string::npos ? 0 : atoi(fetch.proxy.c_str() + colon + 1);
                GuiFeedback feedback(job->owner);
                int result = get_url_to_file(fetch.url, fetch.target, 0, feedback);
                Log(LOG_SUMMARY) << "fetch " << loggable_url(fetch.url) << ": " << result << endLog;
                job->failed += result != 0;
            }
            return 0;
        },
        job->owner);
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR *wide_args = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; wide_args && i < argc; ++i)
        args.push_back(wide_to_codepage(wide_args[i], CP_UTF8));
    if (args.empty()) {
        fprintf(stderr, "usage: net_auth_fetch LOG [--direct | --proxy HOST:PORT] URL TARGET ...\n");
        return 2;
    }
    global_log().add_target(LOG_DETAIL, args[0], false);
    module_instance = GetModuleHandleW(nullptr);
    unattended_mode = 0;
    // The token as start-up prepares it, so downloaded files get the ACL of their mode.
    process_security.create_standard_sids();
    process_security.setup_token();

    Job job{{}, nullptr, 0};
    int method = METHOD_DIRECT;
    std::string proxy;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--direct") {
            method = METHOD_DIRECT;
            proxy.clear();
        } else if (args[i] == "--proxy" && i + 1 < args.size()) {
            method = METHOD_PROXY;
            proxy = args[++i];
        } else if (i + 1 < args.size()) {
            job.fetches.push_back({method, proxy, args[i], args[i + 1]});
            ++i;
        }
    }

    // The window that owns the dialogs, in place of the connection page; its thread goes on
    // handling messages while the worker's dialogs are open, as the window thread does.
    job.owner = CreateWindowExW(0, L"STATIC", L"Korvex Setup: credential dialog test",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 520, 360, nullptr, nullptr,
                                module_instance, nullptr);
    GuiGetNetAuth prompter(job.owner);
    net_credentials().set_prompter(&prompter);
    HANDLE worker = CreateThread(nullptr, 0, fetch_all, &job, 0, nullptr);
    if (!worker) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CreateThread() failed: " << err << endLog;
        exit_program(1);
    }
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CloseHandle(worker);
    net_credentials().set_prompter(nullptr);
    DestroyWindow(job.owner);
    exit_program(job.failed);
}
