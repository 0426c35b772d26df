// The decisions of the first pages and of the confirmation and finish pages that need no sheet:
// the source preselection, the root's form and machine, the local directory's text, creating a
// missing directory, where the logs go, the review text of a plan, the status text, and the
// shortcut titles and folder suffixes.
#include "catalogue/package_db.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "install/desktop.h"
#include "resource.h"
#include "tests/support/file_text.h"
#include "tests/support/remove_tree.h"
#include "wizard/antivirus_page.h"
#include "wizard/confirm_page.h"
#include "wizard/desktop_page.h"
#include "wizard/local_dir_page.h"
#include "wizard/progress_page.h"
#include "wizard/root_page.h"
#include "wizard/source_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Cuts the running executable's full path at its last backslash, so the fixtures are found from
// the test binary and not from the current directory. The result has no trailing separator.
std::string own_directory() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::string path = wide_to_utf8(buffer, n);
    return path.substr(0, path.rfind('\\'));
}

// A fresh directory per test under the temporary directory, removed afterwards.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        static int counter = 0;
        // The process id keeps parallel runs apart and the static counter keeps the tests of one
        // process apart: the first test of process 1234 gets kvx-pages-1234-1.
        dir_ = std::filesystem::path(temp) /
               (L"kvx-pages-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
        // Process ids are reused, and create_directories() returns false for a directory that
        // already exists, so a leftover would fail the next assertion.
        remove_tree(dir_.wstring());
        ASSERT_TRUE(std::filesystem::create_directories(dir_));
        path_ = wide_to_utf8(dir_.wstring());
    }
    void TearDown() override { remove_tree(dir_.wstring()); }
    std::string path(const std::string &rel) const { return path_ + "\\" + rel; }
    // Creates the parent directories first and writes in binary mode, so the byte counts that
    // tests rely on are kept. A failed ASSERT_TRUE leaves only this helper, and the test body goes
    // on.
    void write(const std::string &rel, const std::string &bytes) {
        std::wstring w;
        ASSERT_TRUE(utf8_to_wide(path(rel), w));
        std::filesystem::create_directories(std::filesystem::path(w).parent_path());
        std::ofstream(std::filesystem::path(w), std::ios::binary) << bytes;
    }
    // Text that cannot be converted to UTF-16 counts as "not a directory"; the && keeps the
    // unconverted string away from the file system.
    bool is_directory(const std::string &native) const {
        std::wstring w;
        return utf8_to_wide(native, w) && std::filesystem::is_directory(std::filesystem::path(w));
    }

    std::filesystem::path dir_;
    std::string path_;
};

} // namespace

TEST(SourcePage, Preselection) {
    const struct {
        bool download, local_install;
        int unattended, saved, want;
    } cases[] = {
        {true, true, 0, IDC_SOURCE_LOCALDIR, IDC_SOURCE_NETINST}, // both options: the internet
        {true, false, 0, IDC_SOURCE_LOCALDIR, IDC_SOURCE_DOWNLOAD},
        {false, true, 1, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_LOCALDIR},  // an option wins in unattended runs too
        {false, false, 0, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_DOWNLOAD}, // the saved choice, attended
        {false, false, 0, IDC_SOURCE_LOCALDIR, IDC_SOURCE_LOCALDIR},
        {false, false, 1, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_NETINST}, // unattended ignores it
        {false, false, 2, IDC_SOURCE_LOCALDIR, IDC_SOURCE_NETINST},
        {false, false, 0, 0, IDC_SOURCE_NETINST}, // nothing saved
    };
    for (const auto &c : cases) {
        // The flags print as digits, so the first case's trace starts with "11 mode 0 saved".
        SCOPED_TRACE(std::to_string(c.download) + std::to_string(c.local_install) + " mode " +
                     std::to_string(c.unattended) + " saved " + std::to_string(c.saved));
        EXPECT_EQ(preselected_source(c.download, c.local_install, c.unattended, c.saved), c.want);
    }
}

// An acceptable root is an ASCII letter of either case, a colon and a separator of either kind,
// with or without text after it. Relative, drive-relative and UNC forms are refused. The last row
// starts with the UTF-8 bytes of Ü, a letter that is no drive.
TEST(RootPage, FormOfTheGivenText) {
    const struct {
        const char *text;
        bool acceptable;
    } cases[] = {
        {"C:\\Korvex", true}, {"d:/korvex", true},   {"C:\\", true},
        {"C:", false},        {"C:korvex", false},   {"korvex", false},
        {".\\korvex", false}, {"\\korvex", false},   {"\\\\server\\share", false},
        {"", false},          {"1:\\korvex", false}, {"\xc3\x9c:\\korvex", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(root_form_acceptable(c.text), c.acceptable);
    }
}

// A drive root needs at least one separator after the colon and nothing but separators from there
// on: "C:\/\" counts, while "C:" and a root followed by a space do not.
TEST(RootPage, DriveRoots) {
    const struct {
        const char *root;
        bool drive_root;
    } cases[] = {
        {"C:\\", true},          {"D://", true}, {"C:\\/\\", true}, {"C:\\Korvex", false},
        {"C:\\Korvex\\", false}, {"C:", false},  {"C:\\ ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(is_drive_root(c.root), c.drive_root);
    }
}

using ReadPeMachine = TempDir;

TEST_F(ReadPeMachine, WordAtOffset132OfAFullHeader) {
    // The word is little-endian: 0x64 at offset 132 and 0x86 at 133 read as 0x8664. The rest of
    // the header stays zero, so no signature is needed for an answer.
    std::string header(376, '\0');
    header[132] = '\x64';
    header[133] = '\x86';
    write("full", header);
    // 132 + 2 + 242 bytes make the same 376 as above, here with other filler before the word.
    write("arm", std::string(132, 'M') + "\x64\xaa" + std::string(242, '\0'));
    // One byte less than 376 gives 0 even though the machine word itself is present: the whole
    // header must be readable.
    write("short", header.substr(0, 375));
    write("empty", "");
    EXPECT_EQ(read_pe_machine(path("full")), 0x8664);
    EXPECT_EQ(read_pe_machine(path("arm")), 0xAA64);
    EXPECT_EQ(read_pe_machine(path("short")), 0);
    EXPECT_EQ(read_pe_machine(path("empty")), 0);
    EXPECT_EQ(read_pe_machine(path("missing")), 0);
    // A directory opens (backup semantics) but has nothing to read.
    EXPECT_EQ(read_pe_machine(path_), 0);
}

TEST(ReadPeMachineOfFixtures, DllsOfBothCompilers) {
    const std::string fixtures = own_directory() + "\\fixtures";
    const struct {
        const char *arch;
        uint16_t machine;
    } cases[] = {{"x86_64", MACHINE_AMD64}, {"i686", MACHINE_X86}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arch);
        const std::string dll = fixtures + "\\" + c.arch + "\\bin\\korvex1.dll";
        // GTEST_SKIP returns from the whole test, so when the x86_64 DLL is absent the i686 one is
        // not checked either.
        if (exists_posix(dll.c_str(), 0) != 0)
            GTEST_SKIP() << dll << " is not built (the compiler is missing)";
        EXPECT_EQ(read_pe_machine(dll), c.machine);
    }
}

// Separators of both kinds are stripped with no exception for roots: "C:\" becomes "C:" and text
// made only of separators becomes empty. Code that appends a file name has to put the separator
// back.
TEST(LocalDirPage, TrailingSeparatorsGo) {
    const struct {
        const char *text, *want;
    } cases[] = {
        {"C:\\cache\\", "C:\\cache"},
        {"C:\\cache\\\\/", "C:\\cache"},
        {"C:\\cache", "C:\\cache"},
        {"\\\\", ""},
        {"", ""},
        {"C:\\", "C:"},
        {"Z:/tmp/\xe6\x97\xa5\xe6\x9c\xac/", "Z:/tmp/\xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(without_trailing_separators(c.text), c.want);
    }
}

// Runs each test with unattended_mode at 1, so offer_create_dir() shows no question and can be
// given a null window. The mode is a global, so TearDown puts it back to 0 for the tests that
// follow.
class OfferCreateDir : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        unattended_mode = 1;
    }
    void TearDown() override {
        unattended_mode = 0;
        TempDir::TearDown();
    }
};

TEST_F(OfferCreateDir, UnattendedCreatesWithoutAsking) {
    // Neither level of this path exists, so a single call has to create the parent too, with
    // non-ASCII names and a space.
    const std::string dir = path("J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
                                 "\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa");
    EXPECT_EQ(offer_create_dir(nullptr, dir), 0);
    EXPECT_TRUE(is_directory(dir));
    // Already there: nothing to do, still 0.
    EXPECT_EQ(offer_create_dir(nullptr, dir), 0);
    // Empty text has its own result, -1, distinct from 0 for a directory that is there afterwards
    // and 1 for a failed creation.
    EXPECT_EQ(offer_create_dir(nullptr, ""), -1);
}

TEST_F(OfferCreateDir, FailureIsNoted) {
    // A drive that does not exist cannot hold a directory.
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the drive mask is A, so Y is bit 24. The search goes down from Y to E and stops at
    // the first clear bit; letter stays 0 if all of them are taken.
    char letter = 0;
    for (char c = 'Y'; c > 'D' && !letter; --c)
        if (!(drives & (1u << (c - 'A'))))
            letter = c;
    ASSERT_NE(letter, 0) << "no unused drive letter";
    const std::string missing = std::string(1, letter) + ":\\kvx-no-drive\\sub";
    EXPECT_EQ(offer_create_dir(nullptr, missing), 1);
}

// The tests point the global log into their temporary directory. TearDown clears those targets
// before the directory is removed and resets the globals that choose the place, so later tests
// start from the same state.
class LogPlaces : public TempDir {
protected:
    void TearDown() override {
        global_log().clear_targets();
        download_only = false;
        install_source = 0;
        local_dir.clear();
        TempDir::TearDown();
    }
};

TEST_F(LogPlaces, UnderTheRootForAnInstallElseInTheLocalDirectory) {
    // LocalDirPrefs::save() is not handed this store, yet the lookup below finds the value it
    // wrote: the two meet through shared state, and the store is set up before the first save.
    SettingsStore store;
    load_mount_table(path("root"));
    local_dir = path("cache");
    download_only = false;
    LocalDirPrefs::save();
    EXPECT_STREQ(store.lookup("last-cache"), local_dir.c_str());
    // Separators are normalised before comparing the paths under the root, while the local
    // directory's paths below must match exactly.
    EXPECT_EQ(to_backslashes(global_log().target_path(LOG_DETAIL)), path("root\\var\\log\\setup.log.full"));
    EXPECT_EQ(to_backslashes(global_log().target_path(LOG_SUMMARY)), path("root\\var\\log\\setup.log"));
    // The test never creates this directory itself; it has to exist as a result of the calls
    // above.
    EXPECT_TRUE(is_directory(path("root\\var\\log")));

    // Saving again moves both logs to the new place without clear_targets() in between.
    download_only = true;
    LocalDirPrefs::save();
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), path("cache\\setup.log.full"));
    EXPECT_EQ(global_log().target_path(LOG_SUMMARY), path("cache\\setup.log"));

    // A drive root gets no doubled separator.
    local_dir = "C:\\";
    LocalDirPrefs::save();
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), "C:\\setup.log.full");
}

namespace {

// Each PackageDatabase() here is a temporary, but all of them work on the same shared data. That
// is why the database is reset both before and after a test, and why install_source is saved and
// restored.
class ReviewText : public testing::Test {
protected:
    void SetUp() override {
        PackageDatabase().reset();
        saved_source_ = install_source;
        install_source = IDC_SOURCE_NETINST;
    }
    void TearDown() override {
        install_source = saved_source_;
        PackageDatabase().reset();
    }
    // A package with one binary version.
    VersionHandle add(const std::string &name, const std::string &version) {
        // Adding a name again gives the package a further version, as the sorting test does with
        // vim, so the handle is looked up by its version string.
        PackageVersionData data;
        data.repo = "main";
        data.version = version;
        packagemeta *p = PackageDatabase().add_binary_version(name, data);
        return p->version_by_string(version);
    }
    VersionHandle add_source(const std::string &name, const std::string &version) {
        PackageVersionData data;
        data.repo = "main";
        data.version = version;
        data.is_source = true;
        return PackageDatabase().add_source_version(name, data);
    }
    // The package must have been added before; the reference lets a test set its target directly.
    packagemeta &package(const std::string &name) { return *PackageDatabase().packages.at(name); }

    int saved_source_ = 0;
};

} // namespace

TEST_F(ReviewText, GroupsSortedWithTheirLabels) {
    VersionHandle zlib = add("zlib", "1.3-1");
    VersionHandle bash = add("bash", "5.2.15-3");
    VersionHandle vim = add("vim", "9.0-1");
    VersionHandle old_tool = add("old-tool", "0.9-1");
    VersionHandle gone = add("gone", "2.0-1");
    VersionHandle bash_src = add_source("bash", "5.2.15-3");
    VersionHandle unicode = add("j\xc3\xbcrgen-\xe6\x97\xa5\xe6\x9c\xac", "1.0-\xc3\xa9");
    package("bash").target = bash;               // the user's pick: no label
    package("zlib").target = VersionHandle();    // no target: pulled in
    package("vim").target = add("vim", "8.2-1"); // another target: pulled in
    package("old-tool").target = old_tool;       // chose to keep it, the solver removes it
    package("gone").target = VersionHandle();    // the user chose the removal

    const std::vector<PlannedAction> plan = {
        {zlib, PLANNED_INSTALL},    {old_tool, PLANNED_ERASE},   {bash, PLANNED_INSTALL},
        {gone, PLANNED_ERASE},      {bash_src, PLANNED_INSTALL}, {vim, PLANNED_INSTALL},
        {unicode, PLANNED_INSTALL},
    };
    // The order of the plan does not matter: removals come first and each group is sorted by name,
    // so gone, fourth in the plan, leads. The label marks an action that differs from the
    // package's target, as with vim, which installs 9.0-1 while its target is 8.2-1. The source
    // line has no label although bash's target is the binary version. Every line, the last
    // included, ends in CRLF.
    EXPECT_EQ(review_text(plan), L"Uninstall gone 2.0-1\r\n"
                                 L"Uninstall old-tool 0.9-1 (automatically added)\r\n"
                                 L"Install bash 5.2.15-3\r\n"
                                 L"Install bash 5.2.15-3 (source)\r\n"
                                 L"Install j\u00fcrgen-\u65e5\u672c 1.0-\u00e9 (automatically added)\r\n"
                                 L"Install vim 9.0-1 (automatically added)\r\n"
                                 L"Install zlib 1.3-1 (automatically added)\r\n");

    // In download mode the verb changes and removals are left out, so only one of the two actions
    // remains.
    install_source = IDC_SOURCE_DOWNLOAD;
    EXPECT_EQ(review_text({{bash, PLANNED_INSTALL}, {gone, PLANNED_ERASE}}), L"Download bash 5.2.15-3\r\n");
}

TEST_F(ReviewText, EmptyPlanSaysNoChanges) {
    EXPECT_EQ(review_text({}), L"No changes");
    // Kinds other than install and erase are not shown.
    EXPECT_EQ(review_text({{add("bash", "5.2-1"), PLANNED_IGNORE}}), L"No changes");
    // A plan holding nothing but removals is therefore empty in download mode, and the text is the
    // same as for no plan at all.
    install_source = IDC_SOURCE_DOWNLOAD;
    EXPECT_EQ(review_text({{add("zsh", "5.9-1"), PLANNED_ERASE}}), L"No changes");
}

TEST(ConfirmPage, NextChoosesTheTaskByTheSource) {
    const int saved = install_source;
    ConfirmPage page;
    const struct {
        int source;
        ProgressMessage task;
    } cases[] = {{IDC_SOURCE_LOCALDIR, RunInstall},
                 {IDC_SOURCE_NETINST, RunDownload},
                 {IDC_SOURCE_DOWNLOAD, RunDownload}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        install_source = c.source;
        // RunIndexLoad is expected by no row. Without this reset the third row would pass on the
        // RunDownload left by the second, even if next_pressed() set nothing.
        progress_page.set_next_task(RunIndexLoad);
        EXPECT_EQ(page.next_pressed(), IDD_INSTATUS);
        EXPECT_EQ(progress_page.next_task(), c.task);
        EXPECT_EQ(page.unattended_step(), IDD_INSTATUS);
    }
    EXPECT_EQ(page.back_pressed(), IDD_CHOOSE);
    install_source = saved;
}

TEST(DesktopPage, StatusMessage) {
    // An id other than 0 passes through unchanged, whatever the download flag says; the flag
    // matters only for the fallback.
    EXPECT_EQ(status_message_id(117, false), 117u);
    EXPECT_EQ(status_message_id(141, true), 141u);
    // No closing note chosen: the normal end's, never string 0.
    EXPECT_EQ(status_message_id(0, false), unsigned(IDS_NOTE_INSTALL_COMPLETE));
    EXPECT_EQ(status_message_id(0, true), unsigned(IDS_NOTE_DOWNLOAD_COMPLETE));
}

// Title and suffix are decided separately. An x86 target on AMD64 keeps the plain title but gets
// the "(32-bit)" folder suffix, while an AMD64 target is called Korvex64 even on its own machine,
// where the suffix is empty. A machine without a name is printed as four hex digits, so 0x1c4
// becomes 01c4.
TEST(Shortcuts, TitlesAndStartMenuSuffixes) {
    const struct {
        uint16_t target, native;
        const char *title, *suffix;
    } cases[] = {
        {MACHINE_AMD64, MACHINE_AMD64, "Korvex64 Terminal", ""},
        {MACHINE_AMD64, MACHINE_ARM64, "Korvex64 Terminal", " (x86_64)"},
        {MACHINE_X86, MACHINE_AMD64, "Korvex Terminal", " (32-bit)"},
        {MACHINE_X86, MACHINE_X86, "Korvex Terminal", ""},
        {MACHINE_X86, MACHINE_ARM64, "Korvex32 Terminal", " (32-bit)"},
        {MACHINE_ARM64, MACHINE_ARM64, "Korvex Terminal", ""},
        {MACHINE_ARM64, MACHINE_AMD64, "Korvex Terminal (aarch64)", " (aarch64)"},
        {0x1c4, MACHINE_AMD64, "Korvex Terminal (01c4)", " (01c4)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(machine_name(c.target) + " on " + machine_name(c.native));
        EXPECT_EQ(shortcut_title_for(c.target, c.native), c.title);
        EXPECT_EQ(start_menu_suffix_for(c.target, c.native), c.suffix);
    }
    // The parts are joined with a forward slash and the separators already in the folder are left
    // as they are.
    EXPECT_EQ(shortcut_path("C:\\Menu/Korvex", "Korvex64 Terminal"), "C:\\Menu/Korvex/Korvex64 Terminal.lnk");
}

TEST(AntiVirusPage, NoServiceNoPage) {
    // The test prefix has no "AvSynMgr" (the anti-virus end-to-end test removes its own).
    AntiVirusPage page;
    ASSERT_TRUE(page.create());
    AntiVirusState state = antivirus_state();
    EXPECT_FALSE(state.detected);
    EXPECT_FALSE(page.is_applicable());
    // The exit hook has nothing to start.
    restart_antivirus_service();
    // The state is fetched anew here. running is true although no service was detected, so that
    // flag alone does not show that one exists.
    EXPECT_TRUE(antivirus_state().running);
}

namespace {

// Returning TRUE for WM_INITDIALOG lets the system set the default focus, and FALSE leaves other
// messages to the dialog manager. No page code runs, so changes to the controls come from the
// function under test.
INT_PTR CALLBACK plain_dialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

} // namespace

TEST(RootPage, WithoutAdministratorRightsOnlyJustMe) {
    // Wine always answers that the user is an administrator, so the other answer is given here.
    HWND parent =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    HWND page =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ROOT), parent, plain_dialog, 0);
    ASSERT_TRUE(page);
    const int saved = install_scope;
    // Starts from the choice that has to be given up, so the switch to IDC_ROOT_USER proves that
    // the selection is corrected and not only that its button is greyed.
    install_scope = IDC_ROOT_SYSTEM;
    apply_scope_rights(page, false);
    EXPECT_EQ(install_scope, IDC_ROOT_USER);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_ROOT_SYSTEM)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_ROOT_USER)));
    install_scope = saved;
    // Destroying the parent would destroy the page with it, so the page goes first while its
    // handle is still valid.
    DestroyWindow(page);
    DestroyWindow(parent);
}
