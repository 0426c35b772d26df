// Test helper: loads a DLL and keeps it loaded, as a running program that uses a library does.
//   hold_module PATH SECONDS
// Prints "ready" once the module is loaded, then sleeps until it is ended or SECONDS pass.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int main() {
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 3)
        return 2;
    HMODULE module = LoadLibraryExW(args[1], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) {
        std::printf("error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(DWORD(_wtoi(args[2])) * 1000);
    return 0;
}
