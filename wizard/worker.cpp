// Worker threads: the start record, the catch-all naming the thread, the result message, and
// holding the window thread still while a worker ends the program.
#include "wizard/worker.h"

#include "core/catch_all.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/state.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<DWORD> window_thread_id{0};
std::atomic<HWND> hold_target{nullptr};
std::atomic<bool> hold_requested{false};
HANDLE parked_event = nullptr;
std::once_flag hook_once;

// How long an ending worker waits for the window thread to stand still before it goes on.
constexpr DWORD park_wait_ms = 10000;

DWORD WINAPI worker_main(void *parameter) {
    WorkerRecord &record = *static_cast<WorkerRecord *>(parameter);
    SetThreadUILanguage(ui_language);
    run_guarded(
        record.thread_name,
        [&] {
            LPARAM result = 0;
            UINT message = record.body(record, result);
            if (message)
                PostMessageW(record.window, message, 0, result);
        },
        record.window);
    ExitThread(0);
}

} // namespace

void start_worker_thread(WorkerRecord &record, HINSTANCE instance, HWND window) {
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
        // Without its worker no result message ever comes: the wizard would wait on the progress
        // page, every button disabled, for good.
        exit_program(1);
    }
    CloseHandle(thread);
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
