// A stand-in for the distribution's shells, used only by tests: copied to <root>\bin\bash.exe or
// dash.exe, it records the command line, working directory and environment it was given into
// "<its own path>.record" (UTF-8, one "key=value" per line, appended) and exits with the number
// of the last "exit N" line of the script it was asked to run (0 when there is none). The script
// is the last argument, a POSIX path under KORVEXROOT.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const std::wstring &w) {
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring own_path() {
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::wstring(buffer, n);
}

int exit_code_of(const std::wstring &script_posix) {
    wchar_t root[32768];
    DWORD n = GetEnvironmentVariableW(L"KORVEXROOT", root, 32768);
    if (n == 0 || n >= 32768)
        return 0;
    std::wstring path = std::wstring(root, n) + script_posix;
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return 0;
    int code = 0;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (strncmp(p, "exit ", 5) == 0)
            code = atoi(p + 5);
    }
    fclose(f);
    return code;
}

} // namespace

int main() {
    std::wstring record_path = own_path() + L".record";
    FILE *out = _wfopen(record_path.c_str(), L"ab");
    std::wstring command_line = GetCommandLineW();
    wchar_t cwd[32768];
    DWORD cwd_len = GetCurrentDirectoryW(32768, cwd);
    if (out) {
        fprintf(out, "cmdline=%s\n", narrow(command_line).c_str());
        fprintf(out, "cwd=%s\n", narrow(std::wstring(cwd, cwd_len)).c_str());
        wchar_t *block = GetEnvironmentStringsW();
        for (const wchar_t *p = block; p && *p; p += wcslen(p) + 1)
            if (*p != L'=')
                fprintf(out, "env=%s\n", narrow(p).c_str());
        if (block)
            FreeEnvironmentStringsW(block);
    }
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(command_line.c_str(), &argc);
    int code = 0;
    if (argv && argc >= 2) {
        if (out)
            for (int i = 0; i < argc; ++i)
                fprintf(out, "arg=%s\n", narrow(argv[i]).c_str());
        code = exit_code_of(argv[argc - 1]);
    }
    if (out) {
        fprintf(out, "exit=%d\nend\n", code);
        fclose(out);
    }
    printf("stand-in shell ran %s\n", argv && argc >= 2 ? narrow(argv[argc - 1]).c_str() : "nothing");
    return code;
}
