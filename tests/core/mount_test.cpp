// The mount table: POSIX paths to native paths, fstab, the root from caller, registry or
// default, and storing the root.
#include "core/mount.h"

#include "core/long_path.h"
#include "core/platform.h"
#include "core/state.h"
#include "core/win.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test a registry branch of its own, so that load_mount_table("") finds only a root the
// test has stored there. The mount table itself is process-wide and is not reset here: each test
// loads it before looking anything up.
class MountTable : public ::testing::Test {
protected:
    void SetUp() override {
        target_machine = MACHINE_AMD64;
        vendor_ = "KorvexTest" + std::to_string(GetCurrentProcessId());
        // Must come before the first load or save of the root, since it decides which Software key
        // they use. The process id keeps test programs running side by side apart.
        set_root_registry_vendor(vendor_);
    }
    void TearDown() override {
        // Removes everything below the vendor key in both hives. The results are ignored because a
        // test that stored no root has nothing to delete.
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + vendor_).c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ("Software\\" + vendor_).c_str());
        set_root_registry_vendor("Korvex");
        target_machine = MACHINE_AMD64;
    }
    // The assertions leave only this helper when they fail; the calling test runs on and fails at
    // its own checks.
    void set_rootdir(HKEY hive, const std::string &key, const std::string &value) {
        std::wstring w;
        ASSERT_TRUE(utf8_to_wide(value, w));
        HKEY k;
        // Creates the missing levels in between as well, so "setup\x86_64" needs no separate
        // calls.
        ASSERT_EQ(RegCreateKeyExA(hive, ("Software\\" + vendor_ + "\\" + key).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminating null: "C:\first" has 8 characters,
        // which gives (8 + 1) * 2 = 18.
        RegSetValueExW(k, L"rootdir", 0, REG_SZ, reinterpret_cast<const BYTE *>(w.c_str()),
                       static_cast<DWORD>((w.size() + 1) * 2));
        RegCloseKey(k);
    }
    std::string vendor_;
};

TEST_F(MountTable, PosixToNative) {
    // The three entries are the root and the defaults /usr/bin and /usr/lib, which lead to bin and
    // lib directly under the root.
    load_mount_table("C:\\kx");
    ASSERT_EQ(mount_count(), 3u);
    // A mount matches without regard to case and only up to a slash or the end of the path, so
    // "/usr/binx" falls through to the root. What follows the mount point keeps its forward
    // slashes. Dots are resolved before the lookup: "/usr/bin/../lib/z" becomes "/usr/lib/z" and
    // so finds the /usr/lib mount. Paths that are relative or start with two slashes give an empty
    // string.
    const struct {
        const char *posix, *native;
    } cases[] = {
        {"/usr/bin/ls", "C:\\kx\\bin/ls"},
        {"/usr/binx", "C:\\kx/usr/binx"},
        {"/USR/BIN", "C:\\kx\\bin"},
        {"/usr/bin", "C:\\kx\\bin"},
        {"/usr/lib/x.a", "C:\\kx\\lib/x.a"},
        {"/", "C:\\kx"},
        {"/etc/fstab", "C:\\kx/etc/fstab"},
        {"//host/x", ""},
        {"etc/fstab", ""},
        // Nothing climbs above the root, whatever the ".." and '\' in a member name.
        {"/../../Windows/x", "C:\\kx/Windows/x"},
        {"/usr/bin/../../../etc/passwd", "C:\\kx/etc/passwd"},
        {"/a\\..\\..\\..\\b", "C:\\kx/b"},
        {"/usr/bin/../lib/z", "C:\\kx\\lib/z"},
        {"/usr/bin/..", "C:\\kx/usr"},
        {"/./etc/./x", "C:\\kx/etc/x"},
        {"/..", "C:\\kx"},
        {"/usr//bin///ls", "C:\\kx\\bin/ls"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(posix_to_native(c.posix), c.native);
    }
    // Through the long form too.
    LongWidePath wide(posix_to_native("/../../x/../../y"));
    // Windows does not normalise a path behind "\\?\", so the dots must be gone and the slashes
    // turned by now.
    EXPECT_EQ(std::wstring(wide.get()), L"\\\\?\\C:\\kx\\y");
}

TEST_F(MountTable, FstabLines) {
    load_mount_table("C:\\kx");
    // The order matters, as each line changes the table the next one meets. The result is false
    // even for two lines that take effect: the new root, and the second /data, which replaces the
    // target of the first. The lookups below show both.
    const struct {
        const char *line;
        bool used;
    } lines[] = {
        {"C:/data /data ntfs binary 0 0", true},
        {"none /kvxdrive kvxdrive binary,posix=0,user 0 0", false},
        {"D:/My\\040Files /files ntfs", true},
        {"  # a comment", false},
        {"", false},
        {" \t ", false},
        {"E:/x /only-two", false},
        {"E:/opt\t/opt/ ntfs", true},
        {"F:/newroot / ntfs", false},
        {"G:/data2 /data ntfs", false},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line);
        EXPECT_EQ(parse_fstab_line(l.line), l.used);
    }
    // Looked up after all the lines: /data leads to G:, "\040" has become a blank, and "/opt/" was
    // stored without its last slash. The kvxdrive line made no mount, so its path lands under the
    // new root.
    const struct {
        const char *posix, *native;
    } cases[] = {
        {"/data/x", "G:\\data2/x"},
        {"/files", "D:\\My Files"},
        {"/files/a b", "D:\\My Files/a b"},
        {"/opt", "E:\\opt"},
        {"/opt/", "E:\\opt"},
        {"/opt/x", "E:\\opt/x"},
        {"/etc", "F:\\newroot/etc"},
        {"/kvxdrive/c", "F:\\newroot/kvxdrive/c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(posix_to_native(c.posix), c.native);
    }
    EXPECT_EQ(root_native_path(), "F:\\newroot");
}

TEST_F(MountTable, RootFromRegistryReadsFstab) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::filesystem::path dir =
        std::filesystem::path(temp) / (L"kvx-mnt-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(dir / L"etc");
    {
        // Binary mode keeps the mixed line ends as written. The fixture also has an empty line and
        // a last line without a line end.
        std::ofstream f(dir / L"etc" / L"fstab", std::ios::binary);
        f << "# fixture\r\nC:/bins /usr/bin ntfs binary 0 0\r\n\nC:/data /data ntfs binary";
    }
    std::string root = wide_to_utf8(dir.wstring());
    set_rootdir(HKEY_CURRENT_USER, "setup\\x86_64", root);
    // An empty argument makes the loader look for the root in the registry, and then read
    // etc/fstab below it.
    load_mount_table("");
    ASSERT_TRUE(root_known());
    EXPECT_EQ(root_native_path(), root);
    // The root, two fstab lines and one default. Defaults are added after fstab, and only where
    // the mount point is still free.
    ASSERT_EQ(mount_count(), 4u);
    EXPECT_EQ(mount_entry(1).posix, "/usr/bin");
    EXPECT_EQ(mount_entry(1).native, "C:\\bins");
    EXPECT_EQ(mount_entry(2).posix, "/data");
    EXPECT_EQ(mount_entry(3).posix, "/usr/lib"); // the default "/usr/bin" is suppressed
    EXPECT_EQ(mount_entry(3).native, root + "\\lib");
    std::filesystem::remove_all(dir);

    // The architecture key under HKLM comes first.
    set_rootdir(HKEY_LOCAL_MACHINE, "setup\\x86_64", "C:\\first");
    load_mount_table("");
    EXPECT_EQ(root_native_path(), "C:\\first");
    // The user hive is read alone here, so its root comes back although the machine hive holds
    // another.
    EXPECT_EQ(find_root_in_registry(true, true), root);
    EXPECT_EQ(find_root_in_registry(false, false), "");
}

TEST_F(MountTable, DefaultAndGivenRoots) {
    // The suffix depends on the target and on the machine running the test. On an AMD64 machine
    // the three are "\korvex64", "\korvex" and "\korvex_aarch64".
    const struct {
        uint16_t target;
        const char *suffix;
    } cases[] = {
        {MACHINE_AMD64, "\\korvex64"},
        {MACHINE_X86, native_machine() == MACHINE_AMD64 ? "\\korvex" : "\\korvex32"},
        {MACHINE_ARM64, native_machine() == MACHINE_ARM64 ? "\\korvex" : "\\korvex_aarch64"},
    };
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    std::string drive = wide_to_utf8(windows, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        target_machine = c.target;
        // Nothing is stored under this test's vendor, so the search fails and the default on the
        // Windows drive is taken.
        load_mount_table("");
        EXPECT_EQ(root_native_path(), drive + c.suffix);
        EXPECT_EQ(mount_count(), 3u);
    }
    target_machine = MACHINE_AMD64;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // A given root is made absolute and gets no suffix.
    load_mount_table(".");
    EXPECT_EQ(root_native_path(), wide_to_utf8(cwd, wcslen(cwd)));
}

// Before anything sets it, the scope is "all users" (525): a fresh process, as a death test
// runs one, must see that value.
TEST(InstallScope, AllUsersBeforeAnythingSetsIt) {
    // A wrong value shows in the exit code: 526 would end the process with 10 + 26 = 36.
    EXPECT_EXIT(std::exit(install_scope == IDC_ROOT_SYSTEM ? 0 : 10 + install_scope % 100),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(MountTable, StoreRootInTheUserHive) {
    // save_root_dir stores the root loaded here, in the hive that install_scope names, so both
    // must be set first. The accented letters show that the path survives the trip through the
    // registry.
    load_mount_table("C:\\kx\\\xC3\xA9t\xC3\xA9");
    // The scope is a global that later tests in this process would see, so it is put back at the
    // end.
    int saved_scope = install_scope;
    install_scope = IDC_ROOT_USER;
    save_root_dir();
    EXPECT_EQ(find_root_in_registry(true, false), "C:\\kx\\\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(find_root_in_registry(true, true), "C:\\kx\\\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(find_root_in_registry(false, false), "");
    probe_install_scope();
    EXPECT_EQ(install_scope, IDC_ROOT_USER);
    install_scope = saved_scope;
}

} // namespace
