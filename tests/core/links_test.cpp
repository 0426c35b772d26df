// Symbolic links in each form or their fallback, hard links and shortcuts, checked from the
// Windows side. With KVX_LINKS_DIR set (a Windows path) the LinksOnDisk cases write into that
// directory and leave their files for links_test.py to inspect from Linux.
#include "core/links.h"

#include "core/mkdir.h"
#include "core/security.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"

#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// A cookie file holds these ten characters, then the target's bytes, then one NUL;
// expect_cookie_file puts that content together for its comparison.
const std::string cookie("!<symlink>");

// The tests' paths are UTF-8, like the program's; the C++ library takes them as such through u8path.
std::string read_all(const std::string &path) {
    // A file that cannot be opened reads as an empty string, just like an empty file, so tests
    // that care about existence ask fs::exists. Binary mode keeps the closing NUL and line ends as
    // they are on disk.
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GetFileAttributesW describes the name itself and does not follow a link, so a symbolic link
// shows FILE_ATTRIBUTE_REPARSE_POINT even when its target is missing.
DWORD attributes_of(const std::string &path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str());
}

// Each test works in a directory of its own below base_, named after the test. The fixture also
// saves the global symlink_mode, which the tests set freely, and TearDown puts it back so that no
// mode leaks into a later test.
class LinksOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The security state is prepared before make_dirs, the first call here that takes a POSIX
        // mode.
        process_security.create_standard_sids();
        process_security.setup_token();
        saved_mode_ = symlink_mode;
        const wchar_t *fixed = _wgetenv(L"KVX_LINKS_DIR");
        // A variable that is set but empty counts as unset; otherwise base_ would start with a
        // bare backslash and land in the root of the current drive.
        keep_ = fixed && *fixed;
        if (keep_) {
            // No process id goes into this name, so whoever inspects the files later can find them
            // under the plain test name.
            base_ = wide_to_codepage(fixed, CP_UTF8) + "\\" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        } else {
            wchar_t temp[MAX_PATH];
            ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
            // GetTempPathW returns a path that ends in a backslash, so none is added. The process
            // id keeps test programs running at the same time apart.
            base_ = wide_to_codepage(temp, CP_UTF8) + "kvx-links-" + std::to_string(GetCurrentProcessId()) +
                    "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        }
        std::error_code ec;
        // Files kept from an earlier run would break tests that need a fresh name. The error code
        // overload keeps a failed removal from throwing.
        fs::remove_all(fs::u8path(base_), ec);
        ASSERT_EQ(make_dirs(MAKE_DIRS_SELF, base_, 0755), 0);
    }
    void TearDown() override {
        symlink_mode = saved_mode_;
        if (!keep_) {
            std::error_code ec;
            fs::remove_all(fs::u8path(base_), ec);
        }
    }
    std::string at(const std::string &rel) const { return base_ + "\\" + rel; }
    void expect_cookie_file(const std::string &rel, const std::string &target) {
        SCOPED_TRACE(rel);
        // The NUL is added as a counted string, because appending the literal "\0" would add
        // nothing.
        EXPECT_EQ(read_all(at(rel)), cookie + target + std::string(1, '\0'));
        DWORD attributes = attributes_of(at(rel));
        // INVALID_FILE_ATTRIBUTES has all bits set, so without this check a missing file would
        // pass the test for the system attribute. The ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }

    std::string base_;
    bool keep_ = false;
    int saved_mode_ = 0;
};

// The targets must reach the file byte for byte: slashes, a space, a colon and a question mark are
// not converted. The 4095-byte target is the longest one accepted;
// CookieFileNeverOverwritesOrTruncates shows 4096 being refused.
TEST_F(LinksOnDisk, SysAndLnkModesWriteCookieFiles) {
    struct {
        int mode;
        const char *name;
        std::string target;
    } const cases[] = {
        {SYMLINK_SYS, "libz.so", "libz.so.1"},  {SYMLINK_SYS, "up", "../lib/x"},
        {SYMLINK_SYS, "abs", "/usr/bin/sh"},    {SYMLINK_SYS, "odd", "a b:c?"},
        {SYMLINK_LNK, "lnk-mode", "libz.so.1"}, {SYMLINK_SYS, "longest", std::string(4095, 't')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        symlink_mode = c.mode;
        EXPECT_EQ(make_symlink(at(c.name), c.target), 0);
        expect_cookie_file(c.name, c.target);
    }
    // Ten bytes of cookie, nine of "libz.so.1" and the NUL make 20.
    EXPECT_EQ(fs::file_size(fs::u8path(at("libz.so"))), 20u);
}

TEST_F(LinksOnDisk, CookieFileNeverOverwritesOrTruncates) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before make_symlink_file meets it.
    std::ofstream(fs::u8path(at("taken"))) << "keep me";
    EXPECT_EQ(make_symlink_file(at("taken"), "elsewhere"), 1);
    EXPECT_EQ(read_all(at("taken")), "keep me");
    // A target the runtime could not read back is refused rather than cut short.
    EXPECT_EQ(make_symlink_file(at("too-long"), std::string(4096, 't')), 1);
    // Existence is asked directly, since read_all could not tell a missing file from an empty one
    // left behind.
    EXPECT_FALSE(fs::exists(fs::u8path(at("too-long"))));
}

TEST_F(LinksOnDisk, WslModeAlwaysMakesALink) {
    symlink_mode = SYMLINK_WSL;
    struct {
        const char *name;
        const char *target;
    } const cases[] = {
        {"wsl-rel", "target/file"},
        {"wsl-kvxdrive", "/kvxdrive/c/x"},
        {"wsl-proc-kvxdrive", "/proc/kvxdrive/c/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is 0 whether a reparse point or the cookie file was made, so the attributes
        // below decide which of the two has to be checked.
        EXPECT_EQ(make_symlink(at(c.name), c.target), 0);
        DWORD attributes = attributes_of(at(c.name));
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        // Windows with WSL support stores the reparse point; Wine refuses FSCTL_SET_REPARSE_POINT
        // (STATUS_NOT_SUPPORTED), so there only the fallback can be seen. A refused target
        // always falls back.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            std::string(c.target).find("kvxdrive") != std::string::npos)
            expect_cookie_file(c.name, c.target);
    }
}

TEST_F(LinksOnDisk, FailedWslLinkLeavesNothingBehind) {
    // make_wsl_symlink is called directly here, without the fallback of make_symlink, so a refused
    // target shows up as the result 1.
    EXPECT_EQ(make_wsl_symlink(at("refused"), "/kvxdrive/d"), 1);
    // symlink_status looks at the name itself. Plain fs::exists would follow a leftover link to
    // its missing target and report that nothing is there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::u8path(at("refused")))));
    if (make_wsl_symlink(at("plain"), "x") == 1) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(fs::u8path(at("plain")))));
    } else {
        EXPECT_TRUE(attributes_of(at("plain")) & FILE_ATTRIBUTE_REPARSE_POINT);
    }
}

// Neither target exists, as a plain name or as a nested path. make_symlink still returns 0,
// because the cookie file takes the place of the native link.
TEST_F(LinksOnDisk, NativeModeFallsBackForDanglingTargets) {
    symlink_mode = SYMLINK_NATIVE;
    EXPECT_EQ(make_symlink(at("dangling"), "missing"), 0);
    expect_cookie_file("dangling", "missing");
    EXPECT_EQ(make_symlink(at("dangling-dir"), "no/such/dir"), 0);
    expect_cookie_file("dangling-dir", "no/such/dir");
}

TEST_F(LinksOnDisk, NativeModeLinksToAnExistingDirectory) {
    symlink_mode = SYMLINK_NATIVE;
    ASSERT_EQ(make_dirs(MAKE_DIRS_SELF, at("realdir"), 0755), 0);
    // The target is relative to the directory that holds the link, so "realdir" means the
    // directory just made below base_.
    EXPECT_EQ(make_symlink(at("dirlink"), "realdir"), 0);
    DWORD attributes = attributes_of(at("dirlink"));
    // Wine's CreateSymbolicLinkW reports success and creates nothing, so only Windows shows the
    // directory link itself.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST_F(LinksOnDisk, HardLinksShareTheFile) {
    std::ofstream(fs::u8path(at("original")), std::ios::binary) << "shared content";
    // This name exists before the link is made: make_hardlink has to replace the file and its old
    // content, not fail on it.
    std::ofstream(fs::u8path(at("replaced")), std::ios::binary) << "old";
    EXPECT_EQ(make_hardlink(at("second"), at("original")), 0) << GetLastError();
    EXPECT_EQ(make_hardlink(at("replaced"), at("original")), 0) << GetLastError();
    for (const char *name : {"second", "replaced"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_all(at(name)), "shared content");
    }
    HANDLE h = CreateFileW(utf8_to_wide(at("original")).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    // The names original, second and replaced make three. Equal content alone would also be true
    // of copies; the link count proves that they are one file.
    EXPECT_EQ(info.nNumberOfLinks, 3u);

    EXPECT_EQ(make_hardlink(at("from-nothing"), at("no-such-file")), 1);
    // The error code is read before fs::exists, whose own system calls may overwrite it.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(fs::exists(fs::u8path(at("from-nothing"))));
}

TEST_F(LinksOnDisk, DirectoriesForTheTree) {
    // The paths have missing parents, either kind of separator, and the characters ':' and '?'
    // that Windows does not allow in names; make_dirs has to accept them all.
    struct {
        const char *rel;
        unsigned mode;
    } const cases[] = {{"usr\\share\\doc", 0755}, {"tmp", 01777}, {"etc/setup", 0755}, {"odd\\a:b?c", 0700}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(c.rel), c.mode), 0) << GetLastError();
    }
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("var\\log\\setup.log"), 0755), 0);
}

// An absolute target is put behind the root, whose drive becomes a lower-case letter under /mnt:
// "C:\tools\kx" and "/usr/bin/x" give "/mnt/c/tools/kx/usr/bin/x". Slashes are not merged, so the
// root "E:\" leaves a double one and a UNC root three in a row. Relative targets come back
// unchanged, whatever the root.
TEST(WslSymlinkText, AbsoluteTargetsMoveUnderMnt) {
    struct {
        const char *target, *root, *text;
    } const cases[] = {
        {"/usr/bin/x", "C:\\tools\\kx", "/mnt/c/tools/kx/usr/bin/x"},
        {"/etc", "D:/kx", "/mnt/d/kx/etc"},
        {"/etc", "E:\\", "/mnt/e//etc"},
        {"../lib/y", "C:\\tools\\kx", "../lib/y"},
        {"plain", "", "plain"},
        {"/x", "\\\\srv\\share", "/mnt///srv/share/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(wsl_symlink_text(c.target, c.root), c.text);
    }
}

// Adds COM and a fresh shell-link object in the global shell_link, which make_link_2 relies on.
// The previous pointer is kept in saved_link_ and restored afterwards.
class Shortcut : public LinksOnDisk {
protected:
    void SetUp() override {
        LinksOnDisk::SetUp();
        // COM has to be initialized on this thread before CoCreateInstance. SUCCEEDED also accepts
        // S_FALSE, for a thread already initialized, and that call too needs its CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        saved_link_ = shell_link;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void **>(&shell_link))));
    }
    void TearDown() override {
        // The object is released while COM is still up. The pointer is null after
        // NothingWithoutTheShellLinkObject, which has released it already.
        if (shell_link)
            shell_link->Release();
        shell_link = saved_link_;
        CoUninitialize();
        LinksOnDisk::TearDown();
    }
    IShellLinkW *saved_link_ = nullptr;
};

// Target, arguments, icon and the shortcut's own name reach the shell-link object as wide text:
// a user's folder with non-ASCII letters stays intact, whatever the ANSI code page.
TEST_F(Shortcut, SavesTargetArgumentsAndIcon) {
    const std::string juergen = "C:\\Users\\J\xc3\xbcrgen\\korvex64";
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3"
                                 "\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";
    // The first case is plain ASCII; the second has non-ASCII letters in the target, the
    // arguments, the icon and the file name.
    struct Case {
        std::string target, arguments, icon, name;
    } const cases[] = {
        {"C:\\korvex64\\bin\\kvxterm.exe", "-i /Korvex-Terminal.ico -", "C:\\korvex64\\Korvex-Terminal.ico",
         "Korvex Terminal.lnk"},
        {juergen + "\\bin\\kvxterm.exe", "-i /" + japanese + ".ico -", juergen + "\\Korvex-Terminal.ico",
         "Korvex " + japanese + ".lnk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_link_2(c.target, c.arguments, c.icon, at(c.name));
        const std::wstring lnk = utf8_to_wide(at(c.name));
        ASSERT_NE(GetFileAttributesW(lnk.c_str()), INVALID_FILE_ATTRIBUTES);

        // A second object reads the shortcut back, so the values compared come from the saved file
        // and not from what shell_link still holds in memory.
        IShellLinkW *reader = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void **>(&reader))));
        IPersistFile *file = nullptr;
        ASSERT_TRUE(SUCCEEDED(reader->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))));
        EXPECT_TRUE(SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)));
        wchar_t text[MAX_PATH] = L"";
        EXPECT_TRUE(SUCCEEDED(reader->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)));
        EXPECT_EQ(std::wstring(text), utf8_to_wide(c.target));
        EXPECT_TRUE(SUCCEEDED(reader->GetArguments(text, MAX_PATH)));
        EXPECT_EQ(std::wstring(text), utf8_to_wide(c.arguments));
        // Starts at -1 so that the 0 expected below must come from GetIconLocation.
        int index = -1;
        EXPECT_TRUE(SUCCEEDED(reader->GetIconLocation(text, MAX_PATH, &index)));
        EXPECT_EQ(std::wstring(text), utf8_to_wide(c.icon));
        EXPECT_EQ(index, 0);
        file->Release();
        reader->Release();
    }
}

TEST_F(Shortcut, NothingWithoutTheShellLinkObject) {
    shell_link->Release();
    // Cleared after the release so that make_link_2 finds no object and TearDown does not release
    // it a second time.
    shell_link = nullptr;
    make_link_2("C:\\x.exe", "", "C:\\x.ico", at("none.lnk"));
    EXPECT_FALSE(fs::exists(fs::u8path(at("none.lnk"))));
}

} // namespace
