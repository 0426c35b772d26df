// Helpers of the solving tests: small package indexes written as text, an installed-package
// database beside them, the prepared package database, the plan as text, and the log lines a
// step wrote.
#pragma once

#include "catalogue/ini_db_builder.h"
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "catalogue_support.h"
#include "core/log.h"
#include "core/state.h"
#include "tests/core/log_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace solver_test {

const std::string MD5 = "00112233445566778899aabbccddeeff";

// One version block of an index: "version:", an install line, and the extra lines given (each
// ending in a line feed), e.g. block("1.0-1", "requires: bar\n").
inline std::string block(const std::string &name, const std::string &version, const std::string &extra = "") {
    return "version: " + version + "\ninstall: x86_64/" + name + "-" + version + ".tar.xz 100 " + MD5 + "\n" +
           extra;
}

// A package with one version block.
inline std::string package(const std::string &name, const std::string &version,
                           const std::string &extra = "") {
    return "@ " + name + "\n" + block(name, version, extra);
}

// A package database loaded from index texts and an installed-package database, prepared as the
// chooser prepares it, every package then kept at its installed version.
class SolverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The prefix's own temporary directory keeps runs in other prefixes apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("kvx-solver-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::create_directories(dir_ / "etc" / "setup");
        PackageDatabase::set_installed_db_url("file://" +
                                              (dir_ / "etc" / "setup" / "installed.db").generic_string());
        saved_source_ = install_source;
        install_source = IDC_SOURCE_NETINST;
        PackageDatabase().reset();
    }
    void TearDown() override {
        PackageDatabase().reset();
        PackageDatabase::set_installed_db_url("kvxfile:///etc/setup/installed.db");
        install_source = saved_source_;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

public:
    // `installed`: "name version" lines (requested 1).
    void load(const std::vector<std::string> &indexes, const std::vector<std::string> &installed = {}) {
        std::ofstream db(dir_ / "etc" / "setup" / "installed.db", std::ios::binary);
        db << "INSTALLED.DB 3\n";
        for (const std::string &line : installed) {
            size_t blank = line.find(' ');
            std::string name = line.substr(0, blank), version = line.substr(blank + 1);
            db << name << " " << name << "-" << version << ".tar.bz2 1\n";
        }
        db.close();
        for (const std::string &index : indexes) {
            auto builder = std::make_unique<IniDBBuilderPackage>(feedback_);
            ASSERT_EQ(parse_text(index, *builder, feedback_), 0) << index;
            ASSERT_TRUE(feedback_.errors.empty()) << join(feedback_.errors);
        }
        PackageDatabase db_handle;
        db_handle.prepare(feedback_);
        db_handle.keep_all();
    }

    packagemeta &pkg(const std::string &name) {
        PackageDatabase db;
        auto found = db.packages.find(name);
        if (found == db.packages.end())
            throw new std::invalid_argument("no package " + name);
        return *found->second;
    }
    VersionHandle version(const std::string &name, const std::string &text) {
        VersionHandle v = pkg(name).version_by_string(text);
        if (!v)
            throw new std::invalid_argument("no version " + name + " " + text);
        return v;
    }

    // The plan as "install foo-1.0" / "erase bar-2" / "install foo-src-1.0 (source)" lines.
    static std::string plan_text() {
        std::string text;
        for (const PlannedAction &action : solve_result().actions()) {
            if (!text.empty())
                text += "; ";
            text += action.kind == PLANNED_INSTALL ? "install "
                    : action.kind == PLANNED_ERASE ? "erase "
                                                   : "? ";
            text += action.version.name() + "-" + action.version.version_string();
        }
        return text;
    }

    // Marks the log; log_since(mark) gives the texts of the entries committed after it.
    static std::string mark_log() {
        static int counter = 0;
        std::string mark = "--- test mark " + std::to_string(++counter);
        Log(LOG_SUMMARY) << mark << endLog;
        return mark;
    }
    static std::vector<std::string> log_since(const std::string &mark, int level = LOG_DETAIL) {
        std::vector<std::string> lines = kvx_test::logged_texts(level);
        int at = kvx_test::last_index_of(lines, mark);
        return at < 0 ? std::vector<std::string>()
                      : std::vector<std::string>(lines.begin() + at + 1, lines.end());
    }
    static bool logged(const std::vector<std::string> &lines, const std::string &text) {
        for (const std::string &line : lines)
            if (line == text)
                return true;
        return false;
    }

protected:
    RecordingFeedback feedback_;
    std::filesystem::path dir_;
    int saved_source_ = 0;
};

} // namespace solver_test
