// Questions start-up asks about the machine: its native architecture, the Windows version and
// whether Developer Mode is on. Free of the Windows headers so any area may include it.
#pragma once

#include <cstdint>
#include <string>

enum : uint16_t {
    MACHINE_X86 = 0x14C,
    MACHINE_AMD64 = 0x8664,
    MACHINE_ARM64 = 0xAA64,
};

// The machine's own architecture (IsWow64Process2, looked up at run time); 0x8664 when the call
// is missing or fails.
uint16_t native_machine();
// The architecture this program is built for: 0x8664.
uint16_t build_machine();
// "x86_64", "aarch64", "x86", else the code as four lower-case hexadecimal digits.
std::string machine_name(uint16_t machine);

// The Windows version, read once with GetVersionExA. On failure (logged) the numbers are 0 and
// the platform is 2 (Windows NT).
struct OsVersion {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t platform;
};
const OsVersion &os_version();
// The full record behind os_version() (OSVERSIONINFOA; include "core/win.h" to read it).
const struct _OSVERSIONINFOA &os_version_info();
// True when (major, minor, build) of the running Windows is at least the given triple.
bool windows_at_least(uint32_t major, uint32_t minor, uint32_t build = 0);

// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\AppModelUnlock "AllowDevelopmentWithoutDevLicense"
// is non-zero; false when the key or value cannot be read.
bool developer_mode_enabled();
