// The "proxy" option of the connection page: split at the last ':', usable only with text on both
// sides of it.
#include "wizard/net_page.h"

#include <gtest/gtest.h>

TEST(NetPage, ProxyOptionSplitsAtTheLastColon) {
    const struct {
        const char *value;
        bool used;
        const char *host;
        int port;
    } cases[] = {
        {"proxy.test:8080", true, "proxy.test", 8080},
        {"a:b:3128", true, "a:b", 3128},
        {"[::1]:3128", true, "[::1]", 3128},
        // Text that does not start with a number gives port 0 (the page then shows 80).
        {"proxy.test:http", true, "proxy.test", 0},
        {"proxy.test:12x", true, "proxy.test", 12},
        {"proxy.test", false, "", -1},
        {":8080", false, "", -1},
        {"proxy.test:", false, "", -1},
        {"", false, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::string host;
        int port = -1;
        EXPECT_EQ(parse_proxy_option(c.value, host, port), c.used);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}
