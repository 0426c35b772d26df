// Reading resources by URL: the scheme rules, the connection method names and the default
// User-Agent.
#include "net/net_io.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/security.h"
#include "core/text.h"
#include "core/version.h"
#include "core/win.h"
#include "net/connection_state.h"
#include "net/net_io_ie5.h"
#include "net/url_text.h"
#include "resource.h"

#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

// A site text or URL goes through net_target, which sorts it into network URL or file, and
// open_url builds a NetIO_IE5 stream from the answer. That constructor does the whole opening, so
// is_open right afterwards tells whether it worked. The default User-Agent is put together from
// system facts once and then kept for the life of the process.
StringOption user_agent_option("", 0, "user-agent", IDS_HELP_USER_AGENT, true);

namespace {

// The UI language of the calling thread as four hexadecimal digits; "" when kernel32 lacks
// GetThreadUILanguage.
std::string thread_language() {
    using GetThreadUILanguageFn = LANGID(WINAPI *)();
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto get = kernel32 ? reinterpret_cast<GetThreadUILanguageFn>(
                              reinterpret_cast<void *>(GetProcAddress(kernel32, "GetThreadUILanguage")))
                        : nullptr;
    if (!get)
        return std::string();
    // A LANGID has 16 bits, so four digits and the terminator fit; 0x409 gives "0409".
    char text[8];
    snprintf(text, sizeof text, "%04x", unsigned(get()));
    return text;
}

} // namespace

NetIO::~NetIO() = default;

bool NetIO::is_open() const {
    return false;
}

int NetIO::read(char *, int) {
    return 0;
}

NetTarget net_target(const std::string &url, bool cacheable) {
    for (const char *scheme : {"http://", "https://", "ftp://", "ftps://"})
        if (url_has_scheme(url, scheme))
            return {url, cacheable, false};
    if (url_has_scheme(url, "file://")) {
        std::wstring wide = utf8_to_wide(url);
        // The length passed along with this buffer counts wide characters, not bytes.
        std::vector<wchar_t> path(32768);
        DWORD length = DWORD(path.size());
        if (PathCreateFromUrlW(wide.c_str(), path.data(), &length, 0) == S_OK)
            return {"file://" + wide_to_codepage(path.data(), CP_UTF8), false, true};
        return {url, false, true};
    }
    // No check is made that the text is a path, so one with an unlisted scheme also ends up here
    // as a file.
    return {"file://" + url, false, true};
}

NetIO *NetIO::open_url(const std::string &url, bool cacheable) {
    NetTarget target = net_target(url, cacheable);
    std::unique_ptr<NetIO> stream(new NetIO_IE5(target.url, target.cacheable, target.local));
    // On failure the unique_ptr deletes the stream; on success release() passes ownership to the
    // caller.
    if (!stream->is_open())
        return nullptr;
    return stream.release();
}

const char *connection_method_name(int method) {
    switch (method) {
    case METHOD_DIRECT:
        return "Direct";
    case METHOD_PROXY:
        return "Proxy";
    case METHOD_PRECONFIG:
        return "Preconfig";
    default:
        return "Unknown";
    }
}

// With version 10.0.19045, MACHINE_AMD64, language "0409" and both abilities, the parentheses hold
// "Windows NT 10.0.19045;x86_64;0409;SymLinkPriv+UnprivilegedSymLink". An empty language leaves
// two semicolons side by side, and without abilities the text ends in ";)".
std::string format_user_agent(const OsVersion &os, uint16_t machine, const std::string &language,
                              bool symlink_privilege, bool developer_mode) {
    std::string text = "Korvex-Setup/" KVX_SETUP_VERSION " (Windows NT " + std::to_string(os.major) + "." +
                       std::to_string(os.minor) + "." + std::to_string(os.build) + ";x86_64";
    if (machine != MACHINE_AMD64)
        text += "-on-" + machine_name(machine);
    text += ";" + language + ";";
    if (symlink_privilege)
        text += "SymLinkPriv";
    if (symlink_privilege && developer_mode)
        text += "+";
    if (developer_mode)
        text += "UnprivilegedSymLink";
    return text + ")";
}

const std::string &default_user_agent() {
    static std::once_flag built;
    static std::string text;
    // Threads arriving together wait here until the text is complete, so the returned reference
    // can be read without a lock. The language is that of whichever thread calls first, and later
    // changes of language or privileges don't show.
    std::call_once(built, [] {
        text = format_user_agent(os_version(), native_machine(), thread_language(),
                                 process_security.can_create_symlinks(), developer_mode_enabled());
        Log(LOG_DETAIL) << "User-Agent: default is \"" << text << "\"" << endLog;
    });
    return text;
}
