// Download benchmark helper: fetches one URL to a file and prints the seconds it took, either with
// the program's get_url_to_file ("ours") or with a bare loop of the same WinINet calls ("bare":
// InternetOpenW, InternetOpenUrlW, InternetReadFile in 64 KiB blocks, WriteFile), which shows
// what WinINet under this Wine can do at best.
//
//   bench_download.exe ours|bare URL TARGET-PATH
#include "core/security.h"
#include "core/win.h"
#include "net/geturl.h"
#include "tests/support/silent_feedback.h"

#include <wininet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now_seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

std::wstring wide(const char *s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

long long bare(const char *url, const char *path) {
    HINTERNET root = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = root ? InternetOpenUrlW(root, wide(url).c_str(), nullptr, 0, 0xAC400000, 0) : nullptr;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (!request || file == INVALID_HANDLE_VALUE)
        return -1;
    std::vector<char> block(65536);
    long long total = 0;
    DWORD got = 0;
    while (InternetReadFile(request, block.data(), DWORD(block.size()), &got) && got > 0) {
        DWORD written = 0;
        WriteFile(file, block.data(), got, &written, nullptr);
        total += got;
    }
    CloseHandle(file);
    InternetCloseHandle(request);
    InternetCloseHandle(root);
    return total;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_download ours|bare URL TARGET\n");
        return 2;
    }
    // The token as start-up prepares it, so the downloaded file gets the ACL of its mode.
    process_security.create_standard_sids();
    process_security.setup_token();
    double start = now_seconds();
    long long bytes;
    if (strcmp(argv[1], "bare") == 0) {
        bytes = bare(argv[2], argv[3]);
    } else {
        SilentFeedback feedback;
        bytes = get_url_to_file(argv[2], argv[3], 0, feedback) == 0 ? 0 : -1;
    }
    double seconds = now_seconds() - start;
    printf("seconds %.3f%s\n", seconds, bytes < 0 ? " failed" : "");
    return bytes < 0 ? 1 : 0;
}
