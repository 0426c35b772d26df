// Part of the loopback build of the program (setup-loopback-x86_64.exe, made for the tests only):
// the published mirror list is fetched from the address in the environment variable
// KVX_MIRROR_LIST_URL when it is set, so the tests can serve it on 127.0.0.1.
#include "net/site_list_worker.h"

#include "core/text.h"
#include "core/win.h"

namespace {

struct MirrorListFromEnvironment {
    MirrorListFromEnvironment() {
        wchar_t value[2048];
        DWORD n = GetEnvironmentVariableW(L"KVX_MIRROR_LIST_URL", value, 2048);
        if (n > 0 && n < 2048)
            mirror_list_url() = wide_to_codepage(std::wstring(value, n), CP_UTF8);
    }
} from_environment;

} // namespace
