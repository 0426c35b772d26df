// Test driver of the installation engine, run under Wine by the end-to-end tests.
//
//   kvx_install_tool extract ROOT ARCHIVE [PREFIX]
//       Opens ARCHIVE (through decompressor and tar detection) and extracts every member in
//       archive order with archive::extract_member_to("kvxfile://", PREFIX or "/", "") under the
//       installation root ROOT. Prints "member <result> <type> <name>" per member and then
//       "end error=<n> passed_over=<n>" ("not a tar archive" first when detection fails, with
//       the decompressor's error, or -1 for data that is no tar archive). Exit code 0.
//
//   kvx_install_tool run ROOT PLAN [-q] [--registry-vendor NAME] [program options...]
//       Builds the package database from the plan file, reads ROOT's installed.db, runs the
//       install run and the post-install run, prints the report, the counters and the seconds the
//       install run took, and leaves
//       through the program's exit routine with 118 when a file was scheduled for replacement at
//       reboot, else 0. -q sets unattended mode; the rest goes to the program's option parser
//       (for example "-r", "--no-write-registry"). The logs go to the current directory.
//
// The plan file, UTF-8, one step per line, fields separated by tabs:
//   install NAME VERSION ARCHIVE SIZE SHA512|- REQUIRES|- [source|orphan]
//   erase NAME
// ARCHIVE is a native path, or "-" for an archive without a local copy; REQUIRES a comma-separated list of
// package names. "orphan" takes the package record out of the database again, leaving the plan with a version
// no record owns.
#include "catalogue/package_db.h"
#include "core/catch_all.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/options/option.h"
#include "core/security.h"
#include "core/state.h"
#include "core/win.h"
#include "install/install_context.h"
#include "install/install_run.h"
#include "install/postinstall.h"
#include "streams/archive.h"
#include "streams/compress.h"
#include "tests/support/silent_feedback.h"

#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(wide_to_utf8(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

bool hex_digest(const std::string &hex, unsigned char out[64]) {
    if (hex.size() != 128)
        return false;
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

const char *type_name(archive_member_type type) {
    switch (type) {
    case member_file:
        return "file";
    case member_hardlink:
        return "hardlink";
    case member_symlink:
        return "symlink";
    case member_directory:
        return "directory";
    default:
        return "unknown";
    }
}

void prepare_process(const std::string &root) {
    process_security.create_standard_sids();
    process_security.setup_token();
    target_machine = 0x8664;
    load_mount_table(root);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::string here = wide_to_utf8(cwd, wcslen(cwd));
    global_log().add_target(LOG_SUMMARY, here + "\\setup.log", false);
    global_log().add_target(LOG_DETAIL, here + "\\setup.log.full", false);
}

int extract(const std::string &root, const std::string &path, const std::string &prefix) {
    prepare_process(root);
    unattended_mode = 1;
    io_stream *file = io_stream::open("file://" + path, "rb", 0);
    if (!file) {
        std::printf("cannot open %s\n", path.c_str());
        return 1;
    }
    io_stream *plain = compress::detect(file);
    if (!plain)
        plain = file;
    std::unique_ptr<archive> reader(archive::detect(plain));
    if (!reader) {
        // A decompressor that fails before the first header shows here.
        unsigned char head[512];
        ssize_t got = plain->peek(head, sizeof head);
        bool data = false;
        for (ssize_t i = 0; i < got; ++i)
            data |= head[i] != 0;
        std::printf("not a tar archive\nend error=%d passed_over=0\n", got < 0 ? plain->error()
                                                                       : data  ? -1
                                                                               : 0);
        std::fflush(stdout);
        delete plain;
        exit_program(0);
    }
    for (;;) {
        std::string name = reader->next_member_name();
        if (name.empty())
            break;
        archive_member_type type = reader->member_type();
        int result = archive::extract_member_to(reader.get(), "kvxfile://", prefix, "");
        if (result == EXTRACT_RETRY)
            reader->skip_member();
        std::printf("member %d %s %s\n", result, type_name(type), name.c_str());
    }
    std::printf("end error=%d passed_over=%d\n", reader->error(), reader->members_passed_over());
    std::fflush(stdout);
    exit_program(0);
}

int run(const std::string &root, const std::string &plan_path, const std::vector<std::string> &rest) {
    std::vector<std::string> program_args;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "-q")
            unattended_mode = 1;
        else if (rest[i] == "--registry-vendor" && i + 1 < rest.size())
            set_root_registry_vendor(rest[++i]);
        else
            program_args.push_back(rest[i]);
    }
    if (!process_options().parse_arguments(program_args)) {
        std::printf("bad options\n");
        return 2;
    }
    prepare_process(root);

    std::wstring wide_plan;
    utf8_to_wide(plan_path, wide_plan);
    std::ifstream in(wide_plan.c_str(), std::ios::binary);
    if (!in) {
        std::printf("cannot read %s\n", plan_path.c_str());
        return 1;
    }
    PackageDatabase db;
    struct Pending {
        std::string name, version;
        int kind;
        bool source;
        VersionHandle orphan;
    };
    std::vector<Pending> steps;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f = split(line, '\t');
        if (f.size() >= 7 && f[0] == "install") {
            PackageVersionData data;
            data.repo = "release";
            data.version = f[2];
            data.vendor = "korvex";
            data.is_source = f.size() > 7 && f[7] == "source";
            std::string file_name = f[3].substr(f[3].find_last_of("\\/") + 1);
            data.archive_record.set_archive_path("x86_64/release/" + f[1] + "/" + file_name);
            // "-" stands for an archive without a local copy.
            if (f[3] != "-")
                data.archive_record.set_local_path("file://" + f[3]);
            data.archive_record.size = std::stoll(f[4]);
            data.archive_record.sha512_set = hex_digest(f[5], data.archive_record.sha512);
            if (f[6] != "-") {
                ConstraintList requires;
                for (const std::string &r : split(f[6], ','))
                requires.push_back(PackageConstraint(r));
                data.requires = requires;
            }
            if (data.is_source)
                db.add_source_version(f[1], data);
            else
                db.add_binary_version(f[1], data);
            steps.push_back({f[1], f[2], STEP_INSTALL, data.is_source});
            if (f.size() > 7 && f[7] == "orphan") {
                // The version stays in the pool, its package record goes: an inconsistent database.
                VersionHandle v = db.binary_version_matching(PackageConstraint(f[1], f[2]));
                steps.back().orphan = v;
            }
        } else if (f.size() >= 2 && f[0] == "erase") {
            steps.push_back({f[1], "", STEP_ERASE, false});
        }
    }
    db.read_installed_db();
    for (const auto &s : steps)
        if (s.orphan)
            db.packages.erase(s.name);

    InstallPlan plan;
    for (const Pending &s : steps) {
        InstallStep step;
        step.kind = s.kind;
        if (s.orphan) {
            step.version = s.orphan;
        } else if (s.kind == STEP_INSTALL) {
            step.version = s.source ? db.source_version_matching(PackageConstraint(s.name, s.version))
                                    : db.binary_version_matching(PackageConstraint(s.name, s.version));
        } else if (s.kind == STEP_ERASE) {
            packagemeta *p = db.find_package(PackageConstraint(s.name));
            if (p)
                step.version = p->installed;
        }
        if (!step.version) {
            std::printf("plan step %s %s has no version\n", s.name.c_str(), s.version.c_str());
            continue;
        }
        plan.push_back(step);
    }

    SilentFeedback feedback;
    // As on the install and post-install threads: what escapes is fatal.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    run_guarded("install", [&] { run_install(nullptr, feedback, plan); });
    QueryPerformanceCounter(&end);
    std::string report = run_guarded("postinstall", [] { return run_postinstall_scripts(); });
    std::printf("report:\n%s", report.c_str());
    std::printf("members_handled=%d packages_uninstalled=%d exit_message_id=%d reboot_needed=%d "
                "install_seconds=%.3f\n",
                members_handled, packages_uninstalled, exit_message_id, reboot_needed ? 1 : 0,
                double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    std::fflush(stdout);
    exit_program(reboot_needed ? 118 : 0);
}

} // namespace

int main() {
    std::vector<std::string> args = utf8_arguments();
    if (args.size() >= 4 && args[1] == "extract")
        return extract(args[2], args[3], args.size() > 4 ? args[4] : "/");
    if (args.size() >= 4 && args[1] == "run")
        return run(args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    std::fprintf(stderr, "usage: kvx_install_tool extract ROOT ARCHIVE [PREFIX] | run ROOT PLAN [options]\n");
    return 2;
}
