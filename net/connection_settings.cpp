// Loading and storing the connection settings.
#include "net/connection_settings.h"

#include "core/settings.h"
#include "core/text.h"
#include "net/connection_state.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Copies the stored connection choice into the global connection_state on construction and writes
// it back on destruction, so changes made to that state in between are what gets stored. Each end
// fetches the SettingsStore anew, so the store must still exist when the object is destroyed for
// the choice to be kept.
const char *const method_key = "net-method";
const char *const proxy_host_key = "net-proxy-host";
const char *const proxy_port_key = "net-proxy-port";

} // namespace

ConnectionPrefs::ConnectionPrefs() {
    SettingsStore *store = SettingsStore::instance();
    if (!store)
        return;
    // A missing key leaves the matching field of connection_state as it was.
    if (const char *method = store->lookup(method_key))
        connection_state.net_method = method_from_setting(method);
    if (const char *host = store->lookup(proxy_host_key))
        connection_state.net_proxy_host = host;
    // atoi gives 0 for text that does not start with a number.
    if (const char *port = store->lookup(proxy_port_key))
        connection_state.net_proxy_port = atoi(port);
}

ConnectionPrefs::~ConnectionPrefs() {
    SettingsStore *store = SettingsStore::instance();
    const char *method = setting_from_method(connection_state.net_method);
    // An unset method leaves whatever the file held; the proxy keys are kept unless Proxy is
    // chosen, so a proxy entered once comes back with the method.
    if (!store || !method)
        return;
    store->assign(method_key, method);
    if (connection_state.net_method == METHOD_PROXY) {
        store->assign(proxy_host_key, connection_state.net_proxy_host.c_str());
        char port[16];
        snprintf(port, sizeof port, "%d", connection_state.net_proxy_port);
        store->assign(proxy_port_key, port);
    }
}

int ConnectionPrefs::method_from_setting(const char *text) {
    if (case_insensitive_compare(text, "Direct") == 0 || case_insensitive_compare(text, "Legacy") == 0)
        return METHOD_DIRECT;
    if (case_insensitive_compare(text, "Proxy") == 0)
        return METHOD_PROXY;
    // "IE" has no test of its own and arrives here with unknown words.
    return METHOD_PRECONFIG;
}

// "Legacy" is read but never written: it loads as METHOD_DIRECT and is stored back as "Direct".
const char *ConnectionPrefs::setting_from_method(int method) {
    switch (method) {
    case METHOD_DIRECT:
        return "Direct";
    case METHOD_PROXY:
        return "Proxy";
    case METHOD_PRECONFIG:
        return "IE";
    default:
        return nullptr;
    }
}
