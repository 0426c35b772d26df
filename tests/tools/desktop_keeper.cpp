// Starts the prefix's services and holds its default desktop for a whole test run. Wine's
// services and the desktop's process are started by the first program that needs them and inherit
// that program's output descriptors; a test runner reading that program's output would then wait
// for them, not for the program. The test scripts start this keeper first, with no one's output,
// and the server ends it at the end of the run.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    GetDesktopWindow();
    // A hidden window ties this process to the desktop until the server ends it.
    HWND window = CreateWindowExW(0, L"STATIC", L"desktop keeper", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc > 1) {
        // Tells the script that the desktop and the services are up.
        if (FILE *ready = _wfopen(argv[1], L"w"))
            fclose(ready);
    }
    if (argv)
        LocalFree(argv);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    DestroyWindow(window);
    return 0;
}
