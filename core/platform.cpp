// The platform queries: native machine, Windows version and Developer Mode.
#include "core/platform.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/win.h"

#include <cstdio>
#include <tuple>

namespace {

// Answers questions about the running system. The Windows version is read into one shared record
// by the first call that needs it, and the version functions return references into that record or
// compare against it. The native architecture and Developer Mode are asked of Windows on each
// call, with a fixed answer when the query fails.
struct VersionRecord {
    OSVERSIONINFOA info;
    OsVersion version;

    VersionRecord() : info(), version() {
        // GetVersionExA reads this field to learn which structure it was given, so it must be set
        // before the call.
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
        if (!ok) {
            // Saved before logging, which could change the thread's last error.
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "GetVersionEx () failed: " << err << endLog;
            info.dwPlatformId = VER_PLATFORM_WIN32_NT;
        }
        version = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
    }
};

const VersionRecord &version_record() {
    // Constructed once even when threads race here, and the references handed out stay valid until
    // exit.
    static const VersionRecord record;
    return record;
}

} // namespace

uint16_t native_machine() {
    using IsWow64Process2Fn = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto fn = kernel ? reinterpret_cast<IsWow64Process2Fn>(
                           reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process2")))
                     : nullptr;
    USHORT process = 0, native = 0;
    if (!fn || !fn(GetCurrentProcess(), &process, &native))
        return MACHINE_AMD64;
    return native;
}

uint16_t build_machine() {
    return MACHINE_AMD64;
}

std::string machine_name(uint16_t machine) {
    switch (machine) {
    case MACHINE_AMD64:
        return "x86_64";
    case MACHINE_ARM64:
        return "aarch64";
    case MACHINE_X86:
        return "x86";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04x", machine);
    return text;
}

const OsVersion &os_version() {
    return version_record().version;
}

const struct _OSVERSIONINFOA &os_version_info() {
    return version_record().info;
}

bool windows_at_least(uint32_t major, uint32_t minor, uint32_t build) {
    const OsVersion &v = os_version();
    // Major decides first, then minor, then build: 10.0.19045 is at least 6.3.9600 although its
    // minor number is lower.
    return std::tie(v.major, v.minor, v.build) >= std::tie(major, minor, build);
}

bool developer_mode_enabled() {
    kvx::RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock", 0,
                      KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, type = 0, size = sizeof value;
    // `size` passes in the buffer's capacity and returns the stored length. Checking it and the
    // type keeps other data from being taken for a number.
    if (RegQueryValueExW(key.get(), L"AllowDevelopmentWithoutDevLicense", nullptr, &type,
                         reinterpret_cast<BYTE *>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return false;
    return value != 0;
}
