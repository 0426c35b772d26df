// Platform queries: machine names, the native machine, the Windows version and Developer Mode.
#include "core/platform.h"

#include "core/handle.h"
#include "core/win.h"

#include <gtest/gtest.h>

namespace {

// Checks the platform queries against fixed values, against each other and against a registry
// value the tests set themselves. Machine names come from a table, and the version comparison is
// probed at the running version and just above it. The Developer Mode test runs in a fixture that
// opens the key, remembers the value and puts it back, so it needs write access to HKLM.
TEST(Platform, MachineNames) {
    struct {
        // A machine without a name of its own expects four lower-case hex digits, zero-padded:
        // 0x1C4 gives "01c4".
        uint16_t machine;
        const char *name;
    } const cases[] = {
        {0x8664, "x86_64"}, {0xAA64, "aarch64"}, {0x14C, "x86"},
        {0x1C4, "01c4"},    {0x0001, "0001"},    {0xFFFF, "ffff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine_name(c.machine), c.name);
    }
}

TEST(Platform, MachinesOfThisBuild) {
    EXPECT_EQ(build_machine(), 0x8664);
    // x86-64 Windows and Wine answer IsWow64Process2 with AMD64; ARM64 Windows runs this program
    // emulated and answers ARM64.
    uint16_t native = native_machine();
    EXPECT_TRUE(native == MACHINE_AMD64 || native == MACHINE_ARM64) << std::hex << native;
}

TEST(Platform, VersionIsReadOnce) {
    const OsVersion &v = os_version();
    // Equal addresses show that both calls hand out the same object.
    EXPECT_EQ(&v, &os_version());
    EXPECT_EQ(v.platform, 2u);
    EXPECT_GE(v.major, 6u);
    EXPECT_EQ(os_version_info().dwMajorVersion, v.major);
    EXPECT_EQ(os_version_info().dwBuildNumber, v.build);
    EXPECT_TRUE(windows_at_least(v.major, v.minor, v.build));
    EXPECT_TRUE(windows_at_least(v.major, v.minor));
    // One build above the running one must fail, while the two-argument form above passes without
    // naming a build.
    EXPECT_FALSE(windows_at_least(v.major, v.minor, v.build + 1));
    EXPECT_FALSE(windows_at_least(v.major + 1, 0));
    EXPECT_TRUE(windows_at_least(6, 0));
}

// The Developer Mode value in this prefix's HKLM, restored afterwards.
class DeveloperMode : public ::testing::Test {
protected:
    static constexpr const char *key_path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock";
    static constexpr const char *value_name = "AllowDevelopmentWithoutDevLicense";

    void SetUp() override {
        // Opens the key, or creates it where it is missing; TearDown removes the value but leaves
        // the key.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  key_.put(), nullptr),
                  ERROR_SUCCESS);
        DWORD size = sizeof saved_;
        had_value_ = RegQueryValueExA(key_.get(), value_name, nullptr, &saved_type_,
                                      reinterpret_cast<BYTE *>(&saved_), &size) == ERROR_SUCCESS;
    }
    void TearDown() override {
        if (had_value_)
            RegSetValueExA(key_.get(), value_name, 0, saved_type_, reinterpret_cast<BYTE *>(&saved_),
                           sizeof saved_);
        else
            RegDeleteValueA(key_.get(), value_name);
    }
    // A failed ASSERT leaves only this helper, so the calling test would still go on.
    void set_dword(DWORD v) {
        ASSERT_EQ(
            RegSetValueExA(key_.get(), value_name, 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof v),
            ERROR_SUCCESS);
    }

    kvx::RegKey key_;
    bool had_value_ = false;
    DWORD saved_ = 0, saved_type_ = 0;
};

TEST_F(DeveloperMode, FollowsTheRegistryValue) {
    set_dword(1);
    EXPECT_TRUE(developer_mode_enabled());
    set_dword(0);
    EXPECT_FALSE(developer_mode_enabled());
    // The type counts as well as the content: a string "1" must read as off. Size 2 covers the
    // digit and its terminating null.
    ASSERT_EQ(RegSetValueExA(key_.get(), value_name, 0, REG_SZ, reinterpret_cast<const BYTE *>("1"), 2),
              ERROR_SUCCESS);
    EXPECT_FALSE(developer_mode_enabled());
    RegDeleteValueA(key_.get(), value_name);
    EXPECT_FALSE(developer_mode_enabled());
}

} // namespace
