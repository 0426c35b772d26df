// Test driver of index acquisition and its signature check, one run of the program's index
// loading per invocation, with the program's own options:
//   kvx_index_tool verify INDEX SIGNATURE [-- OPTIONS]   checks one signature; exit 0 when it
//                                                        verifies, 1 when not
//   kvx_index_tool bench SITE [-- OPTIONS]               the stages of loading SITE's zstd index,
//                                                        timed: fetch, verify, then parse and
//                                                        load with the decompression beside it
//   kvx_index_tool load [--local-dir DIR] [--root DIR] [--from-local] [--list] [-- OPTIONS]
//                                                        runs load_package_index; exit 0 when
//                                                        the database was loaded; --list
//                                                        prints each version and its site
// Like the program, a run reads "setup.rc" from the current directory, keeps the extra keys and
// the chosen sites in it and writes it back at the end. The run is unattended: message boxes
// are logged and answered by themselves. The full log goes to "tool.log.full" in the current
// directory; the lines the tests look at are printed too.
#include "catalogue/decode_ahead.h"
#include "catalogue/extra_keys.h"
#include "catalogue/index_acquisition.h"
#include "catalogue/index_signature.h"
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/mount.h"
#include "core/options/option.h"
#include "core/security.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "net/geturl.h"
#include "net/site_list.h"
#include "streams/compress.h"
#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"
#include "tests/support/silent_feedback.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class ToolFeedback : public SilentFeedback {
public:
    void set_index_name(const std::string &name) override { index_ = name; }
    void add_parse_error(int line, const std::string &message) override {
        ++error_count;
        std::printf("parse error: %s line %d: %s\n", index_.c_str(), line, message.c_str());
    }
    void begin_fetch(const std::string &url, int64_t) override { std::printf("fetch %s\n", url.c_str()); }
    // Where the program shows the collected errors in a box.
    void report_parse_errors() override { std::printf("parse errors shown: %d\n", error_count); }

private:
    std::string index_;
};

std::string current_directory() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    return n > 0 && n < MAX_PATH ? wide_to_codepage(buffer, 65001) : std::string();
}

int usage() {
    std::fprintf(
        stderr,
        "usage: kvx_index_tool verify INDEX SIGNATURE [-- OPTIONS]\n"
        "       kvx_index_tool bench SITE [-- OPTIONS]\n"
        "       kvx_index_tool load [--local-dir DIR] [--root DIR] [--from-local] [--list] [-- OPTIONS]\n");
    return 2;
}

int verify(const std::string &index_path, const std::string &signature_path, Feedback &feedback) {
    std::unique_ptr<io_stream> index(io_stream::open("file://" + index_path, "rb", 0));
    std::unique_ptr<io_stream> signature(io_stream::open("file://" + signature_path, "rb", 0));
    if (!index || !signature) {
        std::printf("cannot open %s or %s\n", index_path.c_str(), signature_path.c_str());
        return 2;
    }
    bool ok = verify_index_signature(*index, *signature, feedback);
    std::printf("%s\n", ok ? "verified" : "not verified");
    return ok ? 0 : 1;
}

int load(bool from_local, bool list, Feedback &feedback) {
    install_source = from_local ? IDC_SOURCE_LOCALDIR : IDC_SOURCE_NETINST;
    if (from_local) {
        find_local_setup_inis(local_dir);
        for (const std::string &path : local_index_list())
            std::printf("found %s\n", path.c_str());
    }
    bool ok = load_package_index(feedback);
    PackageDatabase db;
    if (list)
        for (const auto &entry : db.packages)
            for (const VersionHandle &v : entry.second->versions)
                std::printf("package %s %s %s\n", entry.first.c_str(), v.version_string().c_str(),
                            v.package_source().sites.empty() || v.package_source().sites[0].empty()
                                ? "-"
                                : v.package_source().sites[0].c_str());
    std::printf("result %d packages %zu timestamp %u\n", ok ? 1 : 0, db.packages.size(),
                newest_index_timestamp());
    return ok ? 0 : 1;
}

double seconds_since(std::chrono::steady_clock::time_point &mark) {
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return seconds;
}

// The stages load_package_index runs for one site whose zstd variant verifies: fetch, verify,
// then the parse and load while the index is decompressed beside it. decompress_seconds is the
// decoder's own time, which overlaps parse_load_seconds; the total is fetch, verify and
// parse_load.
int bench(const std::string &site, Feedback &feedback) {
    const std::string url = site + current_arch_name() + "/" + ini_basename() + ".zst";
    auto mark = std::chrono::steady_clock::now();
    const auto start = mark;
    std::unique_ptr<io_stream> signature(get_url_to_membuf(url + ".sig", feedback));
    std::unique_ptr<io_stream> index(get_url_to_membuf(url, feedback));
    const double fetch = seconds_since(mark);
    bool refused = false;
    index =
        accept_signed_index(std::move(index), std::move(signature), refused, site, url + ".sig", feedback);
    const double verify = seconds_since(mark);
    io_stream *decoder = index ? compress::detect(index.get()) : nullptr;
    if (!decoder) {
        std::printf("no zstd index from %s\n", site.c_str());
        return 1;
    }
    index.release();
    const int64_t announced = static_cast<compress *>(decoder)->announced_size();
    io_stream_decode_ahead text{std::unique_ptr<io_stream>(decoder), announced};
    // The decoder's own time, taken by a thread that waits for its end.
    std::chrono::steady_clock::time_point decoded;
    std::thread waiter([&] {
        text.finish();
        decoded = std::chrono::steady_clock::now();
    });
    PackageDatabase db;
    bool failed;
    {
        IniDBBuilderPackage builder(feedback);
        builder.current_site = site;
        ini_lex_init(&text, &builder, &feedback);
        failed = ini_parse() != 0 || feedback.parse_failed();
        ini_lex_init(nullptr, nullptr, nullptr);
    }
    failed = text.finish() != 0 || failed;
    waiter.join();
    const double decompress = std::chrono::duration<double>(decoded - mark).count();
    const double parse_load = seconds_since(mark);
    const double total = seconds_since(mark = start);
    size_t versions = 0;
    for (const auto &entry : db.packages)
        versions += entry.second->versions.size();
    std::printf("fetch_seconds %.3f verify_seconds %.3f decompress_seconds %.3f parse_load_seconds %.3f "
                "total_seconds %.3f\n",
                fetch, verify, decompress, parse_load, total);
    std::printf("packages %zu versions %zu\n", db.packages.size(), versions);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::vector<std::string> words, options;
    bool after_separator = false;
    for (int i = 2; i < argc; ++i) {
        if (!after_separator && std::strcmp(argv[i], "--") == 0)
            after_separator = true;
        else
            (after_separator ? options : words).push_back(argv[i]);
    }
    if (!GetOption::singleton().parse_arguments(options)) {
        std::fprintf(stderr, "bad program options\n");
        return 2;
    }
    const std::string cwd = current_directory();
    process_security.create_standard_sids();
    process_security.setup_token();
    // The settings file belongs to the run's directory even before it holds anything.
    const std::wstring settings_file = utf8_to_wide(cwd + "\\setup.rc");
    if (GetFileAttributesW(settings_file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HANDLE created =
            CreateFileW(settings_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (created != INVALID_HANDLE_VALUE)
            CloseHandle(created);
    }
    local_dir = cwd;
    target_machine = 0x8664;
    unattended_mode = 1;
    global_log().add_target(LOG_DETAIL, cwd + "\\tool.log.full", false);

    std::string root;
    bool from_local = false, list = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--local-dir" && i + 1 < words.size())
            local_dir = words[++i];
        else if (words[i] == "--root" && i + 1 < words.size())
            root = words[++i];
        else if (words[i] == "--from-local")
            from_local = true;
        else if (words[i] == "--list")
            list = true;
        else
            files.push_back(words[i]);
    }
    if (!root.empty())
        load_mount_table(root);
    // As the program does at start-up: libgcrypt's self-tests start on a thread of their own,
    // then the window comes up, before any index is fetched. Asked for here, the desktop is not
    // first needed by the self-tests' entropy poll in the middle of the bench's timed stages,
    // where it would start Wine's desktop process and display driver.
    start_signature_self_test();
    GetDesktopWindow();

    int code;
    {
        SettingsStore settings;
        settings.read_file(cwd);
        {
            SitePrefs site_prefs;
            ExtraKeyList extra_keys;
            ToolFeedback feedback;
            if (command == "verify" && files.size() == 2)
                code = verify(files[0], files[1], feedback);
            else if (command == "bench" && files.size() == 1)
                code = bench(files[0], feedback);
            else if (command == "load" && files.empty())
                code = load(from_local, list, feedback);
            else
                return usage();
        }
        settings.write_file();
    }
    std::fflush(stdout);
    exit_program(code);
}
