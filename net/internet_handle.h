// Owner of a WinINet handle (the root handle or one request), on the handle template of core.
#pragma once

#include "core/handle.h"

#include <wininet.h>

namespace kvx {

struct InternetHandleTraits {
    using type = HINTERNET;
    static type invalid() { return nullptr; }
    static void close(type h) { InternetCloseHandle(h); }
};

using InternetHandle = UniqueHandle<InternetHandleTraits>;

} // namespace kvx
