// The convention every worker thread follows: its start record, the UI language, the catch-all
// that turns an escaped exception into the fatal message naming the thread, the one result
// message, and an orderly end of the program when a worker is the one that ends it.
#pragma once

#include "core/win.h"

// A worker's start record; each worker keeps one of its own in static storage.
struct WorkerRecord {
    const char *thread_name;
    // The work. It reports through the progress page and returns the result message to post
    // (a ProgressMessage) with its lparam; return 0 as the message to post nothing.
    UINT (*body)(WorkerRecord &record, LPARAM &result);
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
};

// Stores the instance and the progress page window in the record and starts the worker on a new
// thread (default security and stack size; the handle is not kept). When the thread cannot be
// made, logs that and ends the program with exit code 1.
void start_worker_thread(WorkerRecord &record, HINSTANCE instance, HWND window);

// Makes the window thread stand still while a worker ends the program, so the teardown of the
// process (static destructors, the log files) never runs under a window thread that is still
// dispatching messages, and the exit code stays the one the worker chose. Registered as an exit
// hook the first time a worker starts; called on the window thread it does nothing.
void hold_window_thread_for_exit();

// The request that hold_window_thread_for_exit posts to the progress page.
enum : UINT { HoldForExit = 0x80F0 };
// The progress page's answer to HoldForExit: tells the waiting worker and never returns.
[[noreturn]] void park_window_thread();
