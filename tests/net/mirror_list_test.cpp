// The mirror list as tables of lines: what each line gives (or why it is skipped), the sort keys
// of sites without dots or slashes, the cache written back to "mirrors-lst", and the migrations
// of the chosen sites to "https://" and along "redir=".
#include "net/mirror_list.h"

#include "core/settings.h"
#include "net/site_list.h"
#include "tests/net/net_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MirrorListTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        all_sites.clear();
        selected_sites.clear();
        cached_mirror_sites.clear();
        dropped_sites.clear();
        dropped_mirrors_text.clear();
    }
};

// One entry as text: url|server|area|location|noshow|redir.
std::string describe(const SiteEntry &e) {
    return e.url + "|" + e.servername + "|" + e.area + "|" + e.location + "|" + (e.noshow ? "noshow" : "-") +
           "|" + e.redir + (e.from_mirror_list ? "" : "|not from list");
}

TEST_F(MirrorListTest, EachLineGivesOneEntryOrNone) {
    const struct {
        const char *line;
        const char *entry; // "" when the line gives none
    } cases[] = {
        {"https://a.example.org/pub/;a.example.org;Europe;Germany",
         "https://a.example.org/pub/|a.example.org|Europe|Germany|-|"},
        {"http://b.example.net;srv;Asia;Japan\r", "http://b.example.net/|srv|Asia|Japan|-|"},
        {"ftp://c.example.com/k/;c;Area;Place\r\r", "ftp://c.example.com/k/|c|Area|Place|-|"},
        {"ftps://d.example.com/;d;A;L;noshow", "ftps://d.example.com/|d|A|L|noshow|"},
        // "noshow" need only start the item; unknown items are ignored; the last redir= wins.
        {"https://e.example.com/;e;A;L;noshowing,other,redir=https://x.test/,redir=https://y.test/",
         "https://e.example.com/|e|A|L|noshow|https://y.test/"},
        {"https://f.example.com/;f;A;L;redir=", "https://f.example.com/|f|A|L|-|"},
        // Everything after the fourth ';' is flags text, further ';' included.
        {"https://g.example.com/;g;A;L;redir=https://z.test/a;b,noshow",
         "https://g.example.com/|g|A|L|noshow|https://z.test/a;b"},
        {"https://h.example.com/;h;A;L;", "https://h.example.com/|h|A|L|-|"},
        // Empty fields are fields.
        {"https://i.example.com/;;;", "https://i.example.com/||||-|"},
        // Fewer than four fields, comments, blank lines, other schemes.
        {"https://j.example.com/;j;A", ""},
        {"https://k.example.com/", ""},
        {"# https://l.example.com/;l;A;L", ""},
        {"", ""},
        {"\r", ""},
        {"HTTPS://m.example.com/;m;A;L", ""},
        {"gopher://n.example.com/;n;A;L", ""},
        {" https://o.example.com/;o;A;L", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<SiteEntry> list;
        parse_mirror_list(list, c.line);
        if (!*c.entry) {
            EXPECT_TRUE(list.empty()) << describe(list[0]);
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(describe(list[0]), c.entry);
        EXPECT_TRUE(list[0].from_mirror_list);
    }
    EXPECT_NE(
        kvx_test::log_text().find("Discarding line 'gopher://n.example.com/;n;A;L' due to unknown protocol"),
        std::string::npos);
}

TEST_F(MirrorListTest, LaterLinesOfTheSameSiteReplaceEarlierOnes) {
    std::vector<SiteEntry> list;
    list.push_back(SiteEntry("https://b.example.org/", "", "", "", false, false, ""));
    parse_mirror_list(list, "https://a.example.org/;one;A;L\n"
                            "https://B.EXAMPLE.ORG;listed;A;L;noshow\n"
                            "\n"
                            "https://A.example.org/;two;A;L\r\n"
                            "https://c.example.org/;three;A;L");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(describe(list[0]), "https://B.EXAMPLE.ORG/|listed|A|L|noshow|");
    EXPECT_EQ(describe(list[1]), "https://A.example.org/|two|A|L|-|");
    EXPECT_EQ(describe(list[2]), "https://c.example.org/|three|A|L|-|");
}

TEST_F(MirrorListTest, KeysOfUrlsWithoutDotsOrSlashes) {
    const struct {
        const char *url, *displayed, *key;
    } cases[] = {
        {"abc", "abc", " abc  abc/"},
        {"x/y", "x", "x  y x/y/"},
        {"/srv/mirror", "/srv", " srv  mirror /srv/mirror/"},
        {"C:\\mirror", "C:\\mirror", "C:\\mirror  C:\\mirror/"},
        {"file:///D:/cache", "file://", "  file:///D:/cache/"},
        {"ftp://a.b.c.d.e/", "ftp://a.b.c.d.e", "e d c b a  ftp://a.b.c.d.e/"},
        {"https://mirror.example.info/", "https://mirror.example.info",
         "info example mirror  https://mirror.example.info/"},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8000", "1:8000 0 0 127  http://127.0.0.1:8000/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        SiteEntry e(c.url, "", "", "", false, false, "");
        EXPECT_EQ(e.displayed_url, c.displayed);
        EXPECT_EQ(e.key, c.key);
    }
}

TEST_F(MirrorListTest, CacheHoldsListedSitesAndOnRequestTheDroppedOnes) {
    SettingsStore store;
    parse_mirror_list(all_sites, "https://a.test/;sa;Europe;Germany;noshow,redir=https://r.test/\n"
                                 "https://b.test/;sb;Asia;Japan\n");
    add_site_from_url("https://mine.test/");
    dropped_sites.push_back(SiteEntry("https://gone.test/", "sg", "Africa", "Kenya", true, false, ""));

    save_mirror_cache(2);
    EXPECT_STREQ(store.lookup("mirrors-lst"),
                 "https://a.test/;sa;Europe;Germany\nhttps://b.test/;sb;Asia;Japan");

    save_mirror_cache(1);
    const std::string again = store.lookup("mirrors-lst");
    EXPECT_EQ(again.substr(0, again.find('#')),
              "https://a.test/;sa;Europe;Germany\nhttps://b.test/;sb;Asia;Japan\n");
    EXPECT_EQ(again.substr(again.rfind('\n') + 1), "https://gone.test/;sg;Africa;Kenya");
    EXPECT_NE(kvx_test::log_text().find("Adding dropped mirrors to cache to warn again."), std::string::npos);

    // Read back, the comment line is skipped and the dropped mirror is a listed site again.
    std::vector<SiteEntry> reread;
    parse_mirror_list(reread, again);
    ASSERT_EQ(reread.size(), 3u);
    EXPECT_EQ(describe(reread[2]), "https://gone.test/|sg|Africa|Kenya|-|");
}

TEST_F(MirrorListTest, MigrationOfTheChosenSites) {
    const struct {
        const char *listed; // mirror-list text
        const char *chosen; // one url
        const char *result; // the chosen url afterwards
        const char *logged; // a "Migrated" line, or ""
        bool target_joins;  // the result was not listed and is added to all_sites
    } cases[] = {
        {"https://a.test/;a;A;L", "http://a.test/", "https://a.test/",
         "Migrated http://a.test/ to https://a.test/", false},
        // The https form must be listed; the plain form alone is not enough.
        {"http://b.test/;b;A;L", "http://b.test/", "http://b.test/", "", false},
        {"https://c.test/;c;A;L", "https://c.test/", "https://c.test/", "", false},
        // Migrated to https, then one redirect step to an unlisted target, which joins the list.
        {"https://d.test/;d;A;L;redir=https://d2.test/k/\nhttps://d2x.test/;x;A;L;redir=https://never.test/",
         "http://d.test/", "https://d2.test/k/", "Migrated https://d.test/ to https://d2.test/k/", true},
        // Only one step: the listed target's own redirect is not followed.
        {"https://e.test/;e;A;L;redir=https://e2.test/\nhttps://e2.test/;e2;A;L;redir=https://e3.test/",
         "https://e.test/", "https://e2.test/", "Migrated https://e.test/ to https://e2.test/", false},
        {"https://f.test/;f;A;L;redir=", "https://f.test/", "https://f.test/", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        clear();
        parse_mirror_list(all_sites, c.listed);
        const size_t listed = all_sites.size();
        selected_sites.push_back(SiteEntry(c.chosen, "", "", "", false, false, ""));
        migrate_selected_sites();
        ASSERT_EQ(selected_sites.size(), 1u);
        EXPECT_EQ(selected_sites[0].url, c.result);
        if (*c.logged)
            EXPECT_NE(kvx_test::log_text().find(c.logged), std::string::npos);
        EXPECT_EQ(all_sites.size(), listed + (c.target_joins ? 1 : 0));
        EXPECT_NE(find_site(all_sites, selected_sites[0]), nullptr)
            << "the chosen site is not on the site page";
    }
}

} // namespace
