// The process-wide connection settings that decide how the Internet stream reaches the network:
// the method and the explicit proxy. Credentials are kept elsewhere and never in the settings.
#pragma once

#include <string>

// The connection method; the values are the radio ids of the connection page.
enum ConnectionMethod { METHOD_UNSET = 0, METHOD_PRECONFIG = 511, METHOD_DIRECT = 512, METHOD_PROXY = 513 };

struct ConnectionState {
    // A ConnectionMethod; METHOD_UNSET until the settings or the connection page set it.
    int net_method = METHOD_UNSET;
    // The proxy host, empty when there is none.
    std::string net_proxy_host;
    int net_proxy_port = 0;
};

// The one instance, used by the window thread and the Internet stream.
extern ConnectionState connection_state;
