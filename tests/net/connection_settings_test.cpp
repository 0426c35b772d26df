// The connection settings between "setup.rc" and the process-wide connection state: what each
// saved value loads as and what each method stores back.
#include "net/connection_settings.h"

#include "core/settings.h"
#include "net/connection_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An absent key reads as "(none)", which keeps it apart from a key stored with an empty value; the
// tables below expect both.
std::string value_of(const SettingsStore &store, const char *name) {
    const char *v = store.lookup(name);
    return v ? v : "(none)";
}

// Case is ignored but the whole word must match: "dIRECT" is METHOD_DIRECT, while "Directly", like
// the empty string, falls back to METHOD_PRECONFIG.
TEST(ConnectionPrefs, MethodFromSetting) {
    const struct {
        const char *text;
        int method;
    } cases[] = {
        {"Direct", METHOD_DIRECT}, {"dIRECT", METHOD_DIRECT}, {"legacy", METHOD_DIRECT},
        {"IE", METHOD_PRECONFIG},  {"ie", METHOD_PRECONFIG},  {"Proxy", METHOD_PROXY},
        {"PROXY", METHOD_PROXY},   {"", METHOD_PRECONFIG},    {"Directly", METHOD_PRECONFIG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConnectionPrefs::method_from_setting(c.text), c.method);
    }
}

// Each case: the file's text, what loading gives, then (after the run changes nothing) what the
// three keys hold when the object is gone.
TEST(ConnectionPrefs, LoadsAndStoresTheThreeKeys) {
    // With Proxy, both proxy keys are written even if the file lacked them or held nonsense: "not
    // a number" loads as port 0 and comes back as "0", and the missing host comes back empty.
    const struct {
        const char *file;
        int method;
        const char *host;
        int port;
        const char *stored_method, *stored_host, *stored_port;
    } cases[] = {
        {"net-method\n\tlegacy\n", METHOD_DIRECT, "", 0, "Direct", "(none)", "(none)"},
        {"net-method\n\tsomething\n", METHOD_PRECONFIG, "", 0, "IE", "(none)", "(none)"},
        {"net-method\n\tproxy\nnet-proxy-host\n\tproxy.test\nnet-proxy-port\n\t3128\n", METHOD_PROXY,
         "proxy.test", 3128, "Proxy", "proxy.test", "3128"},
        {"net-method\n\tProxy\nnet-proxy-port\n\tnot a number\n", METHOD_PROXY, "", 0, "Proxy", "", "0"},
        // Without a saved method nothing is stored; the proxy stays for a later Proxy run.
        {"net-proxy-host\n\tp.test\nnet-proxy-port\n\t8080\n", METHOD_UNSET, "p.test", 8080, "(none)",
         "p.test", "8080"},
        {"", METHOD_UNSET, "", 0, "(none)", "(none)", "(none)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The state is shared by the whole process, so a row must not start with what the row
        // before it loaded.
        connection_state = ConnectionState();
        // The store is not passed to prefs, yet prefs loads from it and writes to it, so it has to
        // be filled first and outlive prefs.
        SettingsStore store;
        store.parse(c.file);
        {
            ConnectionPrefs prefs;
            EXPECT_EQ(connection_state.net_method, c.method);
            EXPECT_EQ(connection_state.net_proxy_host, c.host);
            EXPECT_EQ(connection_state.net_proxy_port, c.port);
        }
        // Read only after the inner block, because the destructor of prefs does the storing. The
        // method comes back in its standard spelling: "legacy" as "Direct", "something" as "IE".
        EXPECT_EQ(value_of(store, "net-method"), c.stored_method);
        EXPECT_EQ(value_of(store, "net-proxy-host"), c.stored_host);
        EXPECT_EQ(value_of(store, "net-proxy-port"), c.stored_port);
    }
    connection_state = ConnectionState();
}

TEST(ConnectionPrefs, ProxyKeysSurviveAnotherMethodAndFollowProxy) {
    const char *file = "net-method\n\tProxy\nnet-proxy-host\n\told.test\nnet-proxy-port\n\t1\n";
    const struct {
        int method;
        const char *stored_method, *stored_host, *stored_port;
    } cases[] = {
        {METHOD_DIRECT, "Direct", "old.test", "1"},
        {METHOD_PRECONFIG, "IE", "old.test", "1"},
        {METHOD_PROXY, "Proxy", "new.test", "-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored_method);
        connection_state = ConnectionState();
        SettingsStore store;
        store.parse(file);
        {
            ConnectionPrefs prefs;
            // Set after construction, which loads the file's values into the same fields. In the
            // Direct row the destructor then stores the new method but leaves old.test and 1
            // alone; only METHOD_PROXY replaces them.
            connection_state.net_method = c.method;
            connection_state.net_proxy_host = "new.test";
            // A negative port is stored as it stands, "-8", with no range check.
            connection_state.net_proxy_port = -8;
        }
        EXPECT_EQ(value_of(store, "net-method"), c.stored_method);
        EXPECT_EQ(value_of(store, "net-proxy-host"), c.stored_host);
        EXPECT_EQ(value_of(store, "net-proxy-port"), c.stored_port);
        // No key or value containing "passw" may reach the saved text, whatever the method.
        EXPECT_EQ(store.file_text().find("passw"), std::string::npos);
    }
    connection_state = ConnectionState();
}

} // namespace
