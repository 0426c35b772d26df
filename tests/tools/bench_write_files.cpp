// The floor of the extraction benchmark: makes the same files a package would install, with
// nothing but CreateFileW, WriteFile and CloseHandle.
//   bench_write_files DIR FOLDERS FILES BYTES
// Makes DIR\dNN\fNNNNN (FILES files spread over FOLDERS folders, BYTES bytes each) and prints the
// seconds it took.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 5)
        return 2;
    std::wstring dir = args[1];
    int folders = _wtoi(args[2]), files = _wtoi(args[3]), bytes = _wtoi(args[4]);
    std::vector<char> data(size_t(bytes), 'x');
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    CreateDirectoryW(dir.c_str(), nullptr);
    for (int d = 0; d < folders; ++d)
        CreateDirectoryW((dir + L"\\d" + std::to_wstring(d)).c_str(), nullptr);
    for (int i = 0; i < files; ++i) {
        std::wstring path = dir + L"\\d" + std::to_wstring(i % folders) + L"\\f" + std::to_wstring(i);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return 1;
        DWORD written = 0;
        WriteFile(h, data.data(), DWORD(data.size()), &written, nullptr);
        CloseHandle(h);
    }
    QueryPerformanceCounter(&end);
    std::printf("%.3f\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    return 0;
}
