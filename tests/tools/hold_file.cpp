// Test helper: opens a file without sharing it, so nobody else can write or replace it.
//   hold_file PATH SECONDS
// Prints "ready" once the file is open, then sleeps until it is ended or SECONDS pass.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int main() {
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 3)
        return 2;
    HANDLE file =
        CreateFileW(args[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(DWORD(_wtoi(args[2])) * 1000);
    CloseHandle(file);
    return 0;
}
