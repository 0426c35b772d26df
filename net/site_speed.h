// The mirror speed estimator: how fast each site delivers the start of its package index,
// measured for many sites at once, written into the sites' speed.
#pragma once

#include "net/site_list.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class Feedback;

class SiteSpeedEstimator {
public:
    // Measures the sites of `sites`, which must outlive the estimator.
    explicit SiteSpeedEstimator(std::vector<SiteEntry> &sites);
    ~SiteSpeedEstimator();
    SiteSpeedEstimator(const SiteSpeedEstimator &) = delete;
    SiteSpeedEstimator &operator=(const SiteSpeedEstimator &) = delete;

    // Measures every site that is not noshow, worker_count() at a time, and returns when all are
    // done; each measured site's speed is then in bits per second (0 when nothing arrived).
    // Progress goes to feedback.report_measure_progress once a second. An exception in one of its
    // threads ends the program through the catch-all naming the thread "site".
    void annotate_sitelist(Feedback &feedback);

    // Twice the hardware threads the platform reports; one when it cannot tell (reports 0).
    static unsigned worker_count(unsigned hardware_threads);

private:
    void measure_queued(unsigned worker);
    void report_progress(Feedback &feedback);

    std::vector<SiteEntry> &sites_;
    std::mutex mutex_;
    std::deque<size_t> queue_;
    unsigned total_ = 0;
    unsigned workers_ = 0;
    std::unique_ptr<std::atomic<uint32_t>[]> done_;
};

// The speed of one site in bits per second: the start of its plain package index (site url,
// architecture directory, "/", index base name, ".ini") read for at most 5 seconds or until more
// than 131071 bytes have arrived, timed with a steady clock from the moment it is open. 0 when
// the url is empty, the index cannot be opened or nothing arrives.
double measure_site_speed(const SiteEntry &site);
