// The rules of the network stream that need no peer: which text opens how, the URL texts for the
// wire, the credential store and the log, the User-Agent, and the method names.
#include "net/net_io.h"

#include "core/platform.h"
#include "net/connection_state.h"
#include "net/url_text.h"

#include <gtest/gtest.h>

TEST(NetTarget, SchemesOpenAsTheyAreAndEverythingElseAsAFile) {
    const struct {
        const char *text;
        bool cacheable;
        const char *url;
        bool opened_cacheable, local;
    } cases[] = {
        {"http://h/x", true, "http://h/x", true, false},
        {"https://h/x", false, "https://h/x", false, false},
        {"ftp://h/x", true, "ftp://h/x", true, false},
        {"ftps://h/x", true, "ftps://h/x", true, false},
        // Scheme names are not case-sensitive: "HTTP://" is a network URL, not a path.
        {"HTTP://Second.Example.org/pub/", true, "HTTP://Second.Example.org/pub/", true, false},
        {"C:\\mirror", true, "file://C:\\mirror", false, true},
        {"\\\\server\\share\\mirror", true, "file://\\\\server\\share\\mirror", false, true},
        {"file:///C:/mirror/setup.ini", true, "file://C:\\mirror\\setup.ini", false, true},
        {"file:///C:/with%20blank/x", true, "file://C:\\with blank\\x", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        NetTarget t = net_target(c.text, c.cacheable);
        EXPECT_EQ(t.url, c.url);
        EXPECT_EQ(t.cacheable, c.opened_cacheable);
        EXPECT_EQ(t.local, c.local);
    }
    // A "file://" URL that cannot become a path (here: longer than any path) stays as it is.
    std::string long_url = "file:///C:/" + std::string(40000, 'a');
    NetTarget t = net_target(long_url, true);
    EXPECT_TRUE(t.url == long_url);
    EXPECT_FALSE(t.cacheable);
}

TEST(UrlText, WireFormOriginAndLogForm) {
    const struct {
        const char *url, *wire, *origin, *logged;
    } cases[] = {
        {"http://h/a b/\xc3\xa9", "http://h/a%20b/%C3%A9", "http://h:80", "http://h/a b/\xc3\xa9"},
        {"HTTPS://Mirror.Example.ORG/x", "HTTPS://Mirror.Example.ORG/x", "https://mirror.example.org:443",
         "HTTPS://Mirror.Example.ORG/x"},
        {"ftp://user:pw@h:2121/x%41", "ftp://user:pw@h:2121/x%41", "ftp://h:2121", "ftp://user:***@h:2121/x%41"},
        {"ftp://user@h/x", "ftp://user@h/x", "ftp://h:21", "ftp://user@h/x"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x", "http://[::1]:8080", "http://[::1]:8080/x"},
        {"http://h/p?q=a@b:c", "http://h/p?q=a@b:c", "http://h:80", "http://h/p?q=a@b:c"},
        {"ftps://h", "ftps://h", "ftps://h:990", "ftps://h"},
        {"C:\\x", "C:\\x", "", "C:\\x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // Blanks and bytes outside ASCII are escaped byte by byte, so the two bytes C3 A9 give
        // "%C3%A9". An existing "%41" stays as it is, neither decoded nor escaped a second time.
        EXPECT_EQ(wire_url(c.url), c.wire);
        EXPECT_EQ(url_origin(c.url), c.origin);
        // Masks the password and keeps the user name. An "@" in the query, as in "?q=a@b:c", does
        // not count as the end of credentials.
        EXPECT_EQ(loggable_url(c.url), c.logged);
    }
}

TEST(UserAgent, FieldsFromTheSystem) {
    OsVersion win10{10, 0, 14393, 2};
    const struct {
        // AMD64 gives plain "x86_64"; the other machines are added after "-on-", by name for ARM64
        // and in hexadecimal for the unknown 0x1234.
        uint16_t machine;
        const char *language;
        // Each flag that is set adds a word to the last field, joined by "+" when both are. With
        // neither, the field is empty but the ";" before it remains.
        bool symlink, developer;
        const char *text;
    } cases[] = {
        {MACHINE_AMD64, "0409", false, true, "Korvex-Setup/2.941 (Windows NT 10.0.14393;x86_64;0409;UnprivilegedSymLink)"},
        {MACHINE_AMD64, "0407", true, false, "Korvex-Setup/2.941 (Windows NT 10.0.14393;x86_64;0407;SymLinkPriv)"},
        {MACHINE_ARM64, "0409", true, true,
         "Korvex-Setup/2.941 (Windows NT 10.0.14393;x86_64-on-aarch64;0409;SymLinkPriv+UnprivilegedSymLink)"},
        {0x1234, "0409", false, false, "Korvex-Setup/2.941 (Windows NT 10.0.14393;x86_64-on-1234;0409;)"},
        // Without GetThreadUILanguage the language field is empty.
        {MACHINE_AMD64, "", false, false, "Korvex-Setup/2.941 (Windows NT 10.0.14393;x86_64;;)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_user_agent(win10, c.machine, c.language, c.symlink, c.developer), c.text);
    }
    // This process's own: built once, four hexadecimal digits for the language.
    const std::string &own = default_user_agent();
    EXPECT_EQ(&own, &default_user_agent());
    EXPECT_EQ(own.rfind("Korvex-Setup/2.941 (Windows NT ", 0), 0u);
    // The searched text is 8 characters long, so this is where the language field begins, and the
    // next ";" must follow four characters later.
    size_t language = own.find(";x86_64;") + 8;
    EXPECT_EQ(own.find(';', language) - language, 4u) << own;
}

TEST(ConnectionMethod, Names) {
    EXPECT_STREQ(connection_method_name(METHOD_DIRECT), "Direct");
    EXPECT_STREQ(connection_method_name(METHOD_PROXY), "Proxy");
    EXPECT_STREQ(connection_method_name(METHOD_PRECONFIG), "Preconfig");
    EXPECT_STREQ(connection_method_name(METHOD_UNSET), "Unknown");
    // A number that belongs to no method falls back to "Unknown", like METHOD_UNSET.
    EXPECT_STREQ(connection_method_name(514), "Unknown");
}
