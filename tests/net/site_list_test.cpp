// Site records and the saved site selection: sort keys, identity without regard to case, the
// retired hosts, and "last-mirror" read at start-up and written back.
#include "net/site_list.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Both lists are globals shared by the tests, so they are emptied before and after each one.
class SiteListTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_sites.clear();
        selected_sites.clear();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SiteListTest, EntryUrlDisplayedUrlAndKey) {
    const struct {
        const char *url, *stored, *displayed, *key;
    } cases[] = {
        {"https://a.b.com/path", "https://a.b.com/path/", "https://a.b.com",
         " com b a  https://a.b.com/path/"},
        {"http://mirror.example.de/x/", "http://mirror.example.de/x/", "http://mirror.example.de",
         "de example mirror  http://mirror.example.de/x/"},
        {"ftp://host.org/", "ftp://host.org/", "ftp://host.org", " org host  ftp://host.org/"},
        {"https://localhost:8080/k", "https://localhost:8080/k/", "https://localhost:8080",
         "localhost:8080  https://localhost:8080/k/"},
        {"https://x", "https://x/", "https://x", "x  https://x/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        SiteEntry e(c.url, "", "", "", false, false, "");
        EXPECT_EQ(e.url, c.stored);
        EXPECT_EQ(e.displayed_url, c.displayed);
        EXPECT_EQ(e.key, c.key);
        EXPECT_EQ(e.speed, 0);
    }
}

// The blank before a three-letter label sorts ahead of letters, which puts " com" and " org"
// before "de". The last label outranks the rest of the host, so "m.example.com" comes before
// "a.example.org".
TEST_F(SiteListTest, ThreeLetterDomainsSortFirst) {
    SiteEntry de("https://m.example.de/", "", "", "", false, false, "");
    SiteEntry com("https://m.example.com/", "", "", "", false, false, "");
    SiteEntry org("https://a.example.org/", "", "", "", false, false, "");
    EXPECT_LT(com.key, org.key);
    EXPECT_LT(org.key, de.key);
}

TEST_F(SiteListTest, EmptyUrlThrows) {
    try {
        SiteEntry e("", "", "", "", false, false, "");
        FAIL() << "no exception";
    } catch (std::out_of_range *e) {
        delete e;
    }
}

TEST_F(SiteListTest, SameSiteInAnotherCaseReplacesTheFirst) {
    std::vector<SiteEntry> list;
    add_or_replace_site(list, SiteEntry("https://a.test/", "one", "", "", true, false, ""));
    add_or_replace_site(list, SiteEntry("https://b.test/", "two", "", "", true, false, ""));
    // Takes over the first entry's place in the list with its own field values; b.test stays
    // second.
    add_or_replace_site(list, SiteEntry("HTTPS://A.TEST/", "three", "area", "", false, true, ""));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].url, "HTTPS://A.TEST/");
    EXPECT_EQ(list[0].servername, "three");
    EXPECT_TRUE(list[0].noshow);
    // Equality ignores case and the other fields, which differ here. The missing final slash does
    // not matter, because the constructor adds it.
    EXPECT_TRUE(list[0] == SiteEntry("https://a.test", "", "", "", false, false, ""));
    EXPECT_TRUE(list[0] != list[1]);
}

TEST_F(SiteListTest, SavedSitesLoadAndStoreBack) {
    SettingsStore store;
    store.parse("last-mirror\n\thttps://a.example.org/\n\thttp://b.example.net/pub\n"
                "\tFTP://FTP.KORVEX-MIRROR.NET/pub/\n\thttps://a.example.org\n");
    {
        // The constructor reads "last-mirror" into the lists and the destructor writes the
        // selection back, so the inner block sets when each happens. The store has to outlive it.
        SitePrefs prefs;
        // Four saved lines give three entries: the retired host is dropped, while the repeated
        // a.example.org stays in the selection. all_sites merges the repeat and holds two.
        ASSERT_EQ(selected_sites.size(), 3u);
        EXPECT_EQ(selected_sites[0].url, "https://a.example.org/");
        EXPECT_EQ(selected_sites[1].url, "http://b.example.net/pub/");
        EXPECT_EQ(all_sites.size(), 2u);
        selected_sites.push_back(SiteEntry("https://c.test/", "", "", "", false, false, ""));
    }
    // The retired host is gone; the selection is written back in order.
    EXPECT_STREQ(
        store.lookup("last-mirror"),
        "https://a.example.org/\nhttp://b.example.net/pub/\nhttps://a.example.org/\nhttps://c.test/");
}

TEST_F(SiteListTest, SaveOnceThenDestructionLeavesTheValue) {
    SettingsStore store;
    {
        SitePrefs prefs;
        EXPECT_TRUE(selected_sites.empty());
        add_site_from_url("https://first.test");
        // After this explicit save the destructor leaves the stored value alone, so the site added
        // below does not reach the store.
        prefs.save();
        EXPECT_STREQ(store.lookup(last_mirror_key()), "https://first.test/");
        add_site_from_url("https://later.test");
    }
    EXPECT_STREQ(store.lookup("last-mirror"), "https://first.test/");
}

// A retired host reaches neither list, whatever its case or path. The whole host is compared, so
// "ftp.old.korvex.org.test", which merely starts with a retired name, is kept.
TEST_F(SiteListTest, LegacyHostsAreDroppedInAnyCase) {
    add_site_from_url("ftp://ftp.Korvex-Mirror.net/x");
    add_site_from_url("ftp://mirrors.korvex-archive.org/");
    add_site_from_url("ftp://ftp.old.korvex.org/y/");
    EXPECT_TRUE(all_sites.empty());
    EXPECT_TRUE(selected_sites.empty());
    add_site_from_url("ftp://ftp.old.korvex.org.test/");
    EXPECT_EQ(selected_sites.size(), 1u);
}

} // namespace
