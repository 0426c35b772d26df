// The one catch-all of every thread body and every Windows callback (dialog, window and hook
// procedures, the entry point): whatever escapes becomes the fatal box that names the thread or
// procedure (string 123 for Exception, 122 for other exceptions and for anything else) and exit
// code 1; nothing crosses back into Windows.
//
//   DWORD WINAPI worker(void *arg) {
//       return run_guarded("ini", [&] { return do_work(arg); });
//   }
//   INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
//       return run_guarded("DialogProc", [&] { return handle(dialog, message, wparam, lparam); }, dialog);
//   }
#pragma once

#include "core/exception.h"
#include "core/win.h"

#include <exception>
#include <string>

// Run-time type name of the exception object as its type information gives it, without one
// leading '*'.
std::string exception_type_name(const std::exception &e);

// Logs and shows the fatal box for an exception that escaped the thread `thread`, then ends the
// program with exit code 1. A null pointer is reported as an unknown exception.
[[noreturn]] void fatal_uncaught(const char *thread, const std::exception *e, HWND owner = nullptr);
// For something that is not a std::exception at all.
[[noreturn]] void fatal_uncaught_unknown(const char *thread, HWND owner = nullptr);

// Runs `body` and returns its result. Exceptions thrown by pointer (the program's convention)
// and by value (the C++ library's) are both caught and end the program through fatal_uncaught.
template <class Body>
auto run_guarded(const char *thread, Body &&body, HWND owner = nullptr) -> decltype(body()) {
    try {
        return body();
    } catch (std::exception *e) {
        fatal_uncaught(thread, e, owner);
    } catch (const std::exception &e) {
        fatal_uncaught(thread, &e, owner);
    } catch (...) {
        fatal_uncaught_unknown(thread, owner);
    }
}
