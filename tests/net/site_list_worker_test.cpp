// The mirror-list worker's steps against loopback: the published list fetched and parsed, the
// cached one when that fails, note 144 when neither gives anything; sites ranked by measured
// speed with the fastest chosen in an unattended run or with "auto-site"; a hidden site never
// chosen by itself; sites sorted by key when something is chosen already; once per process.
#include "net/site_list_worker.h"

#include "core/settings.h"
#include "core/state.h"
#include "net/site_list.h"
#include "resource.h"
#include "tests/net/site_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvx_test;

namespace {

// take_value gets 0 for true and 1 for false, so the tests name the state they want and the
// inversion stays in this one place.
void set_flag(BoolOption &option, bool value) {
    option.take_value(nullptr, value ? 0 : 1);
}

// The worker takes its input from process-wide variables and leaves its results in them. Each test
// therefore starts from reset(), and TearDown clears the lists and flags again, so nothing chosen
// in one test counts as an earlier choice in the next.
class SiteListWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        saved_machine_ = target_machine;
        // Fixed, so the result does not depend on the machine running the tests; site() writes its
        // index under x86_64 to go with it.
        target_machine = 0x8664;
        // Unattended is the default here. Tests about the attended case set 0 themselves, after
        // SetUp.
        unattended_mode = 1;
        // mirror_list_url() gives access to the variable itself, and publish() overwrites it, so a
        // copy is kept for TearDown.
        saved_url_ = mirror_list_url();
        http_ = peer("KVX_PEER_HTTP");
    }
    void TearDown() override {
        reset();
        target_machine = saved_machine_;
        unattended_mode = 0;
        mirror_list_url() = saved_url_;
    }
    // Clearing site_list_done matters most: while it is set, fetch_site_list does no work. The
    // list URL and unattended_mode are left alone, and the three options go back to false, so a
    // test that calls this midway must set its options afterwards.
    static void reset() {
        all_sites.clear();
        selected_sites.clear();
        cached_mirror_sites.clear();
        mirror_list_fresh = mirror_cache_usable = site_list_done = false;
        set_flag(only_site_option, false);
        set_flag(auto_site_option, false);
        set_flag(allow_unsupported_windows_option, false);
    }
    // A site directory served at full speed ("tree") or throttled ("slow"), with an index.
    std::string site(const char *pace, const std::string &name, size_t index_size = 40000) {
        // With index_size 0 no file is written: the site still has a URL, but there is nothing to
        // measure and its speed stays 0. The seed is the length of the name, so the content is the
        // same in each run.
        if (index_size)
            serve_file(name + "/x86_64/setup.ini", random_bytes(index_size, unsigned(name.size())));
        return http_ + "/" + pace + "/" + name + "/";
    }
    // Points the worker at the new list as well as writing it, so a test that wants the fetch to
    // fail sets mirror_list_url() itself instead.
    void publish(const std::string &name, const std::string &text) {
        serve_file(name, text);
        mirror_list_url() = http_ + "/tree/" + name;
    }
    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // content.
    std::vector<std::string> urls(const std::vector<SiteEntry> &list) {
        std::vector<std::string> out;
        for (const SiteEntry &s : list)
            out.push_back(s.url);
        return out;
    }

    std::string http_;
    std::string saved_url_;
    uint16_t saved_machine_ = 0;
    RecordingFeedback feedback;
};

TEST_F(SiteListWorkerTest, UnattendedRunRanksAndChoosesTheFastest) {
    KVX_NEED_PEERS();
    // The list names the sites as slow, hidden, fast, so neither the first nor the last shown
    // entry gives the expected ranking by accident.
    const std::string slow = site("slow", "rank-slow"), fast = site("tree", "rank-fast"),
                      hidden = site("tree", "rank-hidden");
    publish("rank.lst", slow + ";slow;Area;Place\n" + hidden + ";hidden;Area;Place;noshow\n" + fast +
                            ";fast;Area;Place\n");
    fetch_site_list(feedback);
    EXPECT_TRUE(site_list_done);
    EXPECT_TRUE(mirror_list_fresh);
    EXPECT_FALSE(mirror_cache_usable);
    // Descending speed: the hidden site was not measured, keeps speed 0 and so comes last, yet it
    // remains in the list.
    EXPECT_EQ(urls(all_sites), (std::vector<std::string>{fast, slow, hidden}));
    EXPECT_EQ(urls(selected_sites), std::vector<std::string>{fast});
    EXPECT_EQ(feedback.stages, std::vector<unsigned>{IDS_PROGRESS_MIRROR_SPEEDS});
    std::string log = log_text();
    EXPECT_NE(log.find("Defaulted to " + fast + " ("), std::string::npos);
    EXPECT_NE(log.find(slow + " "), std::string::npos);
    EXPECT_EQ(log.find(hidden + " 0.000000 bps"), std::string::npos) << "hidden sites are not listed";
    // Hidden means no traffic at all, not just a result left out of the log.
    EXPECT_TRUE(requests_with("/tree/rank-hidden/").empty());
}

TEST_F(SiteListWorkerTest, WithNoSpeedAtAllTheFirstShownSiteIsChosen) {
    // The hidden site is published first: with equal speeds, taking the head of the list would
    // choose it, so the choice has to pass over it to reach "zero-first".
    KVX_NEED_PEERS();
    // None of these has an index: every speed stays 0.
    const std::string hidden = site("tree", "zero-hidden", 0), first = site("tree", "zero-first", 0),
                      second = site("tree", "zero-second", 0);
    publish("zero.lst", hidden + ";h;A;L;noshow\n" + first + ";f;A;L\n" + second + ";s;A;L\n");
    fetch_site_list(feedback);
    EXPECT_EQ(urls(selected_sites), std::vector<std::string>{first});
    EXPECT_NE(log_text().find("Defaulted to " + first + " (0.000000 bps)"), std::string::npos);
}

TEST_F(SiteListWorkerTest, AttendedRunRanksButLeavesTheChoice) {
    KVX_NEED_PEERS();
    // Only the choice depends on this flag; the sites are still measured and sorted.
    unattended_mode = 0;
    const std::string slow = site("slow", "att-slow"), fast = site("tree", "att-fast");
    publish("att.lst", slow + ";s;A;L\n" + fast + ";f;A;L\n");
    fetch_site_list(feedback);
    EXPECT_EQ(urls(all_sites), (std::vector<std::string>{fast, slow}));
    EXPECT_TRUE(selected_sites.empty());
}

TEST_F(SiteListWorkerTest, ChosenSitesSortByKeyWithoutMeasuring) {
    KVX_NEED_PEERS();
    publish("key.lst",
            "https://b.example.de/;b;A;L\nhttp://a.example.com/;a;A;L\nhttps://a.example.com/;a2;A;L\n"
            "https://c.example.org/;c;A;L;redir=https://d.example.net/k/\n");
    // Naming sites before the fetch is what suppresses the measuring, although the run is
    // unattended. An empty stages list below shows that the measuring stage was never entered.
    add_site_from_url("http://a.example.com/");
    add_site_from_url("https://c.example.org/");
    fetch_site_list(feedback);
    EXPECT_TRUE(feedback.stages.empty());
    // Four published lines give five entries, because the redir target becomes a site of its own.
    // The order is that of the sort key, not of the plain URL: c.example.org comes before
    // b.example.de.
    EXPECT_EQ(urls(all_sites), (std::vector<std::string>{"http://a.example.com/", "https://a.example.com/",
                                                         "https://c.example.org/", "https://b.example.de/",
                                                         "https://d.example.net/k/"}));
    EXPECT_EQ(all_sites[0].servername, "a") << "the list's entry replaced the named one";
    // The choice is moved on while the old entries stay in all_sites: the http site gives way to
    // the https one of the same host, and the redirected site to its target.
    EXPECT_EQ(urls(selected_sites),
              (std::vector<std::string>{"https://a.example.com/", "https://d.example.net/k/"}));
}

TEST_F(SiteListWorkerTest, AutoSiteReplacesTheChoiceWithTheFastest) {
    KVX_NEED_PEERS();
    // Attended, so the replacement below can come only from the auto-site option.
    unattended_mode = 0;
    set_flag(auto_site_option, true);
    set_flag(only_site_option, true);
    const std::string slow = site("slow", "auto-slow"), fast = site("tree", "auto-fast");
    // No such file is served, but a request for it would still appear in the peers' log, which is
    // what the check below looks for.
    mirror_list_url() = http_ + "/tree/auto-never.lst";
    add_site_from_url(slow);
    add_site_from_url(fast);
    fetch_site_list(feedback);
    EXPECT_EQ(urls(selected_sites), std::vector<std::string>{fast});
    EXPECT_TRUE(requests_with("auto-never.lst").empty()) << "only-site fetches no list";
    // The search starts at the first mention of the fast site, so an earlier message in the log
    // does not count.
    EXPECT_EQ(log_text().find("Could not download mirror sites list", log_text().find(fast)),
              std::string::npos);
}

TEST_F(SiteListWorkerTest, CachedListWhenThePublishedOneFails) {
    KVX_NEED_PEERS();
    SettingsStore store;
    // fetch_site_list receives only the feedback, so the cached list reaches it through this
    // store, which has to stay alive during the call.
    store.parse("mirrors-lst\n\thttps://cached-b.test/;b;A;L\n\thttps://cached-a.test/;a;A;L\n");
    mirror_list_url() = http_ + "/tree/cache-missing.lst";
    add_site_from_url("https://cached-b.test/");
    fetch_site_list(feedback);
    EXPECT_FALSE(mirror_list_fresh);
    // When the cache stands in for the published list there is nothing to compare it with, so this
    // stays false; the next test has both lists and expects true.
    EXPECT_FALSE(mirror_cache_usable);
    // Sorted by key, since a site was named beforehand: the cache itself lists cached-b first.
    EXPECT_EQ(urls(all_sites),
              (std::vector<std::string>{"https://cached-a.test/", "https://cached-b.test/"}));
    EXPECT_EQ(cached_mirror_sites.size(), 2u);
    const std::string log = log_text();
    EXPECT_NE(log.find("Loaded cached mirror list"), std::string::npos);
    EXPECT_NE(log.find("Using cached mirror list"), std::string::npos);
}

TEST_F(SiteListWorkerTest, FreshAndCachedListsCanBeCompared) {
    KVX_NEED_PEERS();
    SettingsStore store;
    store.parse("mirrors-lst\n\thttps://old.test/;o;A;L\n");
    publish("both.lst", "https://new.test/;n;A;L\n");
    add_site_from_url("https://old.test/");
    fetch_site_list(feedback);
    EXPECT_TRUE(mirror_list_fresh);
    EXPECT_TRUE(mirror_cache_usable);
    EXPECT_EQ(urls(cached_mirror_sites), std::vector<std::string>{"https://old.test/"});
    // One entry comes from the published list and one from add_site_from_url. The cached entries
    // go to cached_mirror_sites only, which is why old.test does not count as a mirror-list site.
    ASSERT_EQ(all_sites.size(), 2u);
    EXPECT_FALSE(
        find_site(all_sites, SiteEntry("https://old.test/", "", "", "", false, false, ""))->from_mirror_list);
}

TEST_F(SiteListWorkerTest, NoListAtAllShowsNote144) {
    KVX_NEED_PEERS();
    // Neither source exists: the URL has no file behind it and this test fills no settings store.
    // The site named by hand must survive.
    mirror_list_url() = http_ + "/tree/nothing.lst";
    add_site_from_url("https://named.test/");
    fetch_site_list(feedback);
    EXPECT_EQ(urls(all_sites), std::vector<std::string>{"https://named.test/"});
    const std::string log = log_text();
    EXPECT_NE(log.find("Cached mirror list unavailable"), std::string::npos);
    EXPECT_NE(log.find("mbox note: Could not download mirror sites list"), std::string::npos);
    EXPECT_NE(log.find("Defaulting to empty mirror list"), std::string::npos);
}

TEST_F(SiteListWorkerTest, WorksOncePerProcessAndNeverForUnsupportedWindows) {
    KVX_NEED_PEERS();
    publish("once.lst", "https://once.test/;o;A;L\n");
    add_site_from_url("https://once.test/");
    fetch_site_list(feedback);
    // The second call must return on site_list_done alone; one logged request shows that it did.
    fetch_site_list(feedback);
    EXPECT_EQ(requests_with("/tree/once.lst").size(), 1u);

    // Without this the flag left by the first half would stop the fetch by itself, and the option
    // would not be tested. It has to come before set_flag, because it clears that option too.
    reset();
    set_flag(allow_unsupported_windows_option, true);
    publish("unsupported.lst", "https://u.test/;u;A;L\n");
    fetch_site_list(feedback);
    // The work counts as done even though nothing was requested.
    EXPECT_TRUE(site_list_done);
    EXPECT_TRUE(all_sites.empty());
    EXPECT_TRUE(requests_with("unsupported.lst").empty());
}

} // namespace
