// The connection method and explicit proxy carried between the settings file and the
// process-wide ConnectionState, so one run's choice is offered again in the next.
#pragma once

// A scoped object of start-up: loads "net-method", "net-proxy-host" and "net-proxy-port" when
// constructed and stores them when destroyed. Without a settings store it does nothing.
class ConnectionPrefs {
public:
    ConnectionPrefs();
    ~ConnectionPrefs();
    ConnectionPrefs(const ConnectionPrefs &) = delete;
    ConnectionPrefs &operator=(const ConnectionPrefs &) = delete;

    // The method a "net-method" value names, compared without regard to case: "Direct" and
    // "Legacy" give METHOD_DIRECT, "IE" METHOD_PRECONFIG, "Proxy" METHOD_PROXY, anything else
    // METHOD_PRECONFIG.
    static int method_from_setting(const char *text);
    // The "net-method" value stored for a method; null for a method that stores nothing.
    static const char *setting_from_method(int method);
};
