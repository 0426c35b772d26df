// A stand-in for the distribution's kill.exe, used only by tests: copied to <root>\bin\kill.exe,
// it appends the command line it was given to "<its own path>.record" (UTF-8, one line per run)
// and exits with 0 without signalling anything, like a process that ignores the signal.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    wchar_t own[32768];
    DWORD n = GetModuleFileNameW(nullptr, own, 32768);
    std::wstring record = std::wstring(own, n) + L".record";
    FILE *out = _wfopen(record.c_str(), L"ab");
    if (!out)
        return 1;
    const wchar_t *line = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size_t(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], bytes, nullptr, nullptr);
    std::fprintf(out, "%s\n", text.c_str());
    std::fclose(out);
    return 0;
}
