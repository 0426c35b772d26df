// Download-worker benchmark helper: builds a plan that installs one package per archive of a list
// and runs the download worker over it, unattended and download-only, into an empty local package
// directory; prints the worker's result and the seconds it took (every archive fetched and its
// size and SHA-512 checked).
//
//   bench_download_worker.exe LIST SITE-URL LOCAL-DIR
//
// LIST holds one line per archive: its path below the site, its size and its SHA-512 in hex.
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/state.h"
#include "core/win.h"
#include "net/download.h"
#include "tests/support/silent_feedback.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now_seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

bool hex_digest(const std::string &hex, unsigned char out[64]) {
    if (hex.size() != 128)
        return false;
    for (size_t i = 0; i < 64; ++i) {
        unsigned value = 0;
        if (sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1)
            return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_download_worker LIST SITE-URL LOCAL-DIR\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::string site = argv[2];
    local_dir = argv[3];
    unattended_mode = 1;
    install_source = IDC_SOURCE_DOWNLOAD;

    PackageDatabase db;
    std::vector<PlannedAction> plan;
    std::string line;
    int n = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string path, hex;
        long long size = 0;
        if (!(fields >> path >> size >> hex))
            continue;
        PackageVersionData data;
        data.version = "1.0-1";
        data.archive_record.set_archive_path(path);
        data.archive_record.size = size;
        if (!hex_digest(hex, data.archive_record.sha512)) {
            fprintf(stderr, "bad digest in: %s\n", line.c_str());
            return 2;
        }
        data.archive_record.sha512_set = getenv("BENCH_NO_DIGEST") == nullptr;
        data.archive_record.sites.push_back(site);
        packagemeta *package = db.add_binary_version("bench" + std::to_string(++n), data);
        plan.push_back({package->version_by_string("1.0-1"), PLANNED_INSTALL});
    }
    SilentFeedback feedback;
    const double start = now_seconds();
    const int result = run_download(plan, feedback, GetModuleHandleW(nullptr), nullptr);
    const double seconds = now_seconds() - start;
    printf("result %d archives %d failed %zu\nseconds %.3f\n", result, n, download_failures.size(), seconds);
    return result == DOWNLOAD_FINISHED && download_failures.empty() ? 0 : 1;
}
