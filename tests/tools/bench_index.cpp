// Measures loading a package index: parses the file into the package database and prints the
// time, the packages and versions loaded and the process's peak memory.
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/feedback.h"
#include "core/win.h"
#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"
#include "tests/support/silent_feedback.h"

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Counts errors as its base does, but in its own counter, and prints the first few to stderr. The
// base's error_count is no longer raised, which is why parse_failed has to be overridden along
// with add_parse_error.
class CountingFeedback : public SilentFeedback {
public:
    void add_parse_error(int line, const std::string &message) override {
        // The count is compared before it is raised, so errors 1 to 5 are printed and the sixth
        // and later ones are only counted.
        if (errors++ < 5)
            std::fprintf(stderr, "line %d: %s\n", line, message.c_str());
    }
    bool parse_failed() override { return errors != 0; }
    int errors = 0;
};

// Receives everything and keeps nothing: measures the scanner and parser alone.
class NullBuilder : public IniDBBuilder {
public:
    void set_timestamp(const std::string &) override {}
    void set_setup_version(const std::string &) override {}
    std::string check_minimum_version(const std::string &) override { return ""; }
    void begin_package(const std::string &) override {}
    void set_version(const std::string &) override {}
    void set_sdesc(const std::string &) override {}
    void set_ldesc(const std::string &) override {}
    void set_install(const std::string &, const std::string &, const unsigned char *, int) override {}
    void set_source(const std::string &, const std::string &, const unsigned char *, int) override {}
    void set_trust(int) override {}
    void append_category(const std::string &) override {}
    void begin_depends() override {}
    void begin_build_depends() override {}
    void begin_obsoletes() override {}
    void begin_provides() override {}
    void begin_conflicts() override {}
    void set_message(const std::string &, const std::string &) override {}
    void set_source_package(const std::string &) override {}
    void set_source_package_version(const std::string &) override {}
    void add_list_node(const std::string &) override {}
    void set_list_operator(ConstraintOp) override {}
    void set_list_version(const std::string &) override {}
    void add_replace_version(const std::string &) override {}
    void set_index_arch(const std::string &) override {}
    void set_index_release(const std::string &) override {}
};

// The structure is zeroed and its size set before the call, which needs cb. If the call fails, the
// memory figures read as 0.
PROCESS_MEMORY_COUNTERS memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// User and kernel CPU seconds of this process so far.
double cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto seconds = [](const FILETIME &t) {
        // A FILETIME counts units of 100 ns in two 32-bit halves, so 25,000,000 units are 2.5
        // seconds. The high half is widened before the shift, since shifting a 32-bit value by 32
        // is undefined.
        return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    // The times of all threads are added up, so the result can exceed the elapsed time.
    return seconds(kernel) + seconds(user);
}

} // namespace

int main(int argc, char **argv) {
    bool parse_only = false, from_memory = false;
    // Stops before the last argument, which is always taken as the file, even if it looks like an
    // option. Unknown options are ignored.
    for (int i = 1; i < argc - 1; ++i) {
        std::string option = argv[i];
        if (option == "--parse-only")
            parse_only = true;
        else if (option == "--from-memory")
            from_memory = true;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_index [--parse-only] [--from-memory] FILE\n");
        return 2;
    }
    const char *file = argv[argc - 1];
    PackageDatabase db;
    // Taken before the file is opened, so the printed peak can be compared with the process's size
    // without the index.
    size_t baseline = memory().WorkingSetSize;
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<io_stream> in(io_stream::open(std::string("file://") + file, "rb", 0));
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", file);
        return 1;
    }
    // With --from-memory the file is read into a memory stream first, as the index worker holds
    // a decompressed index, and both phases are timed; otherwise the parser reads the file.
    io_stream_memory text;
    // Borrowed, not owned: it points either at the file stream or at the memory stream, and both
    // outlive the parse.
    io_stream *source = in.get();
    if (from_memory) {
        source = &text;
        std::unique_ptr<char[]> block(new char[1 << 20]);
        ssize_t got;
        // A read may return less than a full block, so only the bytes received are appended.
        while ((got = in->read(block.get(), 1 << 20)) > 0)
            text.write(block.get(), static_cast<size_t>(got));
        // Back to the first byte, as the writing moved the position and the parser reads on from
        // where the stream stands.
        text.seek(0, IO_SEEK_SET);
    }
    // Without --from-memory this covers only the opening of the file; the reading then falls into
    // the parse time.
    double read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto parse_start = std::chrono::steady_clock::now();
    double parse_cpu_start = cpu_seconds();
    CountingFeedback feedback;
    int result;
    if (parse_only) {
        NullBuilder builder;
        ini_lex_init(source, &builder, &feedback);
        result = ini_parse();
    } else {
        IniDBBuilderPackage builder(feedback);
        ini_lex_init(source, &builder, &feedback);
        result = ini_parse();
        // Printed while the builder still exists. It is destroyed at the closing brace, before the
        // clocks are read, so the work of its destructor counts as part of the parse and load
        // time.
        std::printf("before_internalize_kib %zu\n", memory().WorkingSetSize / 1024);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - parse_start).count();
    double cpu = cpu_seconds() - parse_cpu_start;
    // The totals are added up after the clocks were read, so walking the packages is not timed.
    size_t versions = 0;
    for (const auto &entry : db.packages)
        versions += entry.second->versions.size();
    size_t source_versions = 0;
    for (const auto &entry : db.source_packages)
        source_versions += entry.second->versions.size();
    // The peak covers the whole life of the process, so with --from-memory it includes the copy of
    // the file's text.
    PROCESS_MEMORY_COUNTERS after = memory();
    std::printf("result %d errors %d\n", result, feedback.errors);
    std::printf("read_seconds %.3f parse_load_seconds %.3f parse_load_cpu_seconds %.3f\n", read_seconds,
                seconds, cpu);
    std::printf("packages %zu versions %zu source_packages %zu source_versions %zu\n", db.packages.size(),
                versions, db.source_packages.size(), source_versions);
    std::printf("peak_kib %zu baseline_kib %zu\n", after.PeakWorkingSetSize / 1024, baseline / 1024);
    // Both conditions are needed for exit code 0: a parse that returns 0 after reporting errors
    // still ends with 1.
    return result == 0 && feedback.errors == 0 ? 0 : 1;
}
