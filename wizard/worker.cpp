// Worker threads: the start record, the catch-all naming the thread, the result message, and
// holding the window thread still while a worker ends the program.
#include "wizard/worker.h"

#include "core/exception.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

constexpr unsigned IDS_UNCAUGHT_STD_EXCEPTION = 122; // thread, type, message
constexpr unsigned IDS_UNCAUGHT_EXCEPTION = 123;     // thread, type, message, application error number

std::atomic<DWORD> window_thread_id{0};
std::atomic<HWND> hold_target{nullptr};
std::atomic<bool> hold_requested{false};
HANDLE parked_event = nullptr;
std::once_flag hook_once;

// How long an ending worker waits for the window thread to stand still before it goes on.
constexpr DWORD park_wait_ms = 10000;

std::string type_name_of(const std::exception &e) {
    const char *name = typeid(e).name();
    if (*name == '*')
        ++name;
    return name;
}

DWORD WINAPI worker_main(void *parameter) {
    WorkerRecord &record = *static_cast<WorkerRecord *>(parameter);
    SetThreadUILanguage(ui_language);
    try {
        LPARAM result = 0;
        UINT message = record.body(record, result);
        if (message)
            PostMessageW(record.window, message, 0, result);
    } catch (Exception *e) {
        std::unique_ptr<Exception> owned(e);
        fatal(record.window, IDS_UNCAUGHT_EXCEPTION, record.thread_name, type_name_of(*e).c_str(), e->what(),
              e->app_errno());
    } catch (Exception &e) {
        fatal(record.window, IDS_UNCAUGHT_EXCEPTION, record.thread_name, type_name_of(e).c_str(), e.what(),
              e.app_errno());
    } catch (std::exception *e) {
        std::unique_ptr<std::exception> owned(e);
        fatal(record.window, IDS_UNCAUGHT_STD_EXCEPTION, record.thread_name, type_name_of(*e).c_str(), e->what());
    } catch (std::exception &e) {
        // The C++ library throws by value (std::string(nullptr) gives std::logic_error).
        fatal(record.window, IDS_UNCAUGHT_STD_EXCEPTION, record.thread_name, type_name_of(e).c_str(), e.what());
    }
    ExitThread(0);
}

} // namespace

bool start_worker_thread(WorkerRecord &record, HINSTANCE instance, HWND window) {
    record.instance = instance;
    record.window = window;
    window_thread_id = GetWindowThreadProcessId(window, nullptr);
    hold_target = window;
    std::call_once(hook_once, [] {
        parked_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        register_exit_hook(hold_window_thread_for_exit);
    });
    HANDLE thread = CreateThread(nullptr, 0, worker_main, &record, 0, nullptr);
    if (!thread) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CreateThread() failed: " << err << " (" << record.thread_name << ")" << endLog;
        return false;
    }
    CloseHandle(thread);
    return true;
}

void hold_window_thread_for_exit() {
    DWORD window_thread = window_thread_id;
    HWND target = hold_target;
    if (!window_thread || GetCurrentThreadId() == window_thread || !target || !IsWindow(target))
        return;
    // exit_program runs the hooks on every call; one request is enough.
    if (hold_requested.exchange(true))
        return;
    if (!parked_event || !PostMessageW(target, HoldForExit, 0, 0))
        return;
    if (WaitForSingleObject(parked_event, park_wait_ms) != WAIT_OBJECT_0)
        Log(LOG_DETAIL) << "window thread did not stand still before exit" << endLog;
}

void park_window_thread() {
    if (parked_event)
        SetEvent(parked_event);
    // The worker that asked ends the process; until then this thread touches nothing.
    for (;;)
        Sleep(INFINITE);
}
