// The mirror speed estimator against two loopback sites, one of them throttled to 64 KiB/s: the
// faster site measures faster, the throttled one near its pace, and its server counts how much
// it sent before the measurement stopped reading (a little over 128 KiB of a 1 MiB index); hidden
// sites are not measured; the worker count is never 0.
#include "net/site_speed.h"

#include "core/state.h"
#include "tests/net/site_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kvx_test;

namespace {

constexpr size_t INDEX_SIZE = 1 << 20;

class SiteSpeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_machine_ = target_machine;
        target_machine = 0x8664;
    }
    void TearDown() override { target_machine = saved_machine_; }
    uint16_t saved_machine_ = 0;
};

TEST(SiteSpeed, WorkerCountIsNeverZero) {
    EXPECT_EQ(SiteSpeedEstimator::worker_count(0), 1u);
    EXPECT_EQ(SiteSpeedEstimator::worker_count(1), 2u);
    EXPECT_EQ(SiteSpeedEstimator::worker_count(6), 12u);
}

TEST_F(SiteSpeedTest, ThrottledSiteMeasuresSlowerAndStopsEarly) {
    KVX_NEED_PEERS();
    serve_file("speed-fast/x86_64/setup.ini", random_bytes(INDEX_SIZE, 1));
    serve_file("speed-slow/x86_64/setup.ini", random_bytes(INDEX_SIZE, 2));
    const std::string http = peer("KVX_PEER_HTTP");
    std::vector<SiteEntry> sites = {
        SiteEntry(http + "/slow/speed-slow/", "", "", "", true, false, ""),
        SiteEntry(http + "/tree/speed-fast/", "", "", "", true, false, ""),
        SiteEntry(http + "/tree/speed-hidden/", "", "", "", true, true, ""),
        SiteEntry(http + "/tree/speed-missing/", "", "", "", true, false, ""),
    };
    RecordingFeedback feedback;
    {
        SiteSpeedEstimator estimator(sites);
        estimator.annotate_sitelist(feedback);
    }
    const double slow = sites[0].speed, fast = sites[1].speed;
    // 64 KiB/s is 524288 bits per second; the first block arrives at once, so a little above.
    EXPECT_GT(slow, 524288 * 0.6);
    EXPECT_LT(slow, 524288 * 2.0);
    EXPECT_GT(fast, 4 * slow);
    EXPECT_EQ(sites[2].speed, 0) << "a noshow site is not measured";
    EXPECT_EQ(sites[3].speed, 0) << "a site without an index";
    EXPECT_TRUE(requests_with("/tree/speed-hidden/").empty());
    EXPECT_EQ(requests_with(" GET /tree/speed-fast/x86_64/setup.ini").size(), 1u);

    // The server's count: the reader stopped after the first 4 KiB block past 131071 bytes; what
    // the connection held when it closed comes on top, but never the whole index.
    std::vector<std::string> sent;
    // The server notices the closed connection at its next block or two.
    for (int waited = 0; waited < 5000 && sent.empty(); waited += 100) {
        Sleep(100);
        sent = requests_with("SENT /slow/speed-slow/x86_64/setup.ini");
    }
    ASSERT_EQ(sent.size(), 1u) << "the throttled server still sends after 5 s";
    const long bytes = std::atol(sent[0].substr(sent[0].rfind(' ') + 1).c_str());
    EXPECT_GE(bytes, 131072);
    EXPECT_LE(bytes, 131072 + 16 * 4096) << sent[0];

    std::string log = log_text();
    EXPECT_NE(log.find("Starting speed measurement for 3 site(s) with "), std::string::npos);
    EXPECT_NE(log.find("Speed measurement complete in "), std::string::npos);
    ASSERT_FALSE(feedback.measured.empty());
    EXPECT_EQ(feedback.measured.back(), std::make_pair(3, 3));
    // The monitor reports once a second while the throttled site takes about two.
    EXPECT_GE(feedback.measured.size(), 2u);
}

TEST_F(SiteSpeedTest, OnlyHiddenSitesQueueNothing) {
    std::vector<SiteEntry> sites = {
        SiteEntry("https://hidden-one.test/", "", "", "", true, true, ""),
        SiteEntry("https://hidden-two.test/", "", "", "", true, true, ""),
    };
    RecordingFeedback feedback;
    SiteSpeedEstimator estimator(sites);
    estimator.annotate_sitelist(feedback);
    EXPECT_EQ(sites[0].speed, 0);
    EXPECT_EQ(sites[1].speed, 0);
    ASSERT_EQ(feedback.measured.size(), 1u);
    EXPECT_EQ(feedback.measured[0], std::make_pair(0, 0));
    EXPECT_NE(log_text().find("Starting speed measurement for 0 site(s) with "), std::string::npos);
}

// A monitor whose feedback throws: the catch-all of the "site" threads ends the process with
// code 1 after the fatal message, instead of std::terminate ending it without a word.
class ThrowingFeedback : public SilentFeedback {
public:
    void report_measure_progress(int, int) override { throw new std::runtime_error("monitor failed"); }
};

TEST_F(SiteSpeedTest, ExceptionInAThreadReachesTheCatchAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unattended_mode = 1;
            std::vector<SiteEntry> sites;
            ThrowingFeedback feedback;
            SiteSpeedEstimator estimator(sites);
            estimator.annotate_sitelist(feedback);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
