// The mirror speed estimator: a queue of sites, worker threads that take from it, and a monitor
// that reports progress until every queued site has been measured.
#include "net/site_speed.h"

#include "catalogue/index_acquisition.h"
#include "core/catch_all.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/state.h"
#include "core/win.h"
#include "net/net_io.h"

#include <chrono>
#include <thread>

namespace {

// Measures download speeds in parallel and stores them in the caller's site entries.
// annotate_sitelist queues the positions of the shown sites, starts the workers and one monitor
// thread, and blocks until all have finished. Workers take positions under mutex_ and count
// finished sites in done_, which the monitor sums until it reaches total_. The caller must leave
// the vector alone meanwhile, since positions index into it.
constexpr int READ_BLOCK = 4096;
constexpr int64_t ENOUGH_BYTES = 131071;
constexpr std::chrono::seconds MEASURE_LIMIT(5);
constexpr std::chrono::milliseconds REPORT_INTERVAL(1000);

} // namespace

SiteSpeedEstimator::SiteSpeedEstimator(std::vector<SiteEntry> &sites) : sites_(sites) {}

SiteSpeedEstimator::~SiteSpeedEstimator() = default;

unsigned SiteSpeedEstimator::worker_count(unsigned hardware_threads) {
    // The monitor waits until every queued site is measured: without a worker it would wait for
    // good.
    return hardware_threads ? 2 * hardware_threads : 1;
}

void SiteSpeedEstimator::annotate_sitelist(Feedback &feedback) {
    workers_ = worker_count(std::thread::hardware_concurrency());
    // One counter per worker: worker k adds to done_[k] and the monitor just reads, so atomics
    // suffice without the mutex. They are zeroed before any thread starts.
    done_.reset(new std::atomic<uint32_t>[workers_]);
    for (unsigned k = 0; k < workers_; ++k)
        done_[k] = 0;
    queue_.clear();
    for (size_t i = 0; i < sites_.size(); ++i)
        if (!sites_[i].noshow)
            queue_.push_back(i);
    // Fixed before the threads start, so the monitor reads it without a lock. With no shown site
    // it is 0 and the monitor stops after one report.
    total_ = unsigned(queue_.size());

    const auto start = std::chrono::steady_clock::now();
    Log(LOG_SUMMARY) << "Starting speed measurement for " << total_ << " site(s) with " << workers_
                     << " concurrent thread(s)" << endLog;
    HWND owner = feedback.parent_window();
    std::vector<std::thread> threads;
    threads.reserve(workers_ + 1);
    // k is captured by value because the loop goes on changing it while the threads run.
    for (unsigned k = 0; k < workers_; ++k)
        threads.emplace_back([this, k, owner] {
            SetThreadUILanguage(ui_language);
            run_guarded(
                "site", [&] { measure_queued(k); }, owner);
        });
    threads.emplace_back([this, &feedback, owner] {
        SetThreadUILanguage(ui_language);
        run_guarded(
            "site", [&] { report_progress(feedback); }, owner);
    });
    for (std::thread &thread : threads)
        thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Log(LOG_SUMMARY) << "Speed measurement complete in " << elapsed.count() << " seconds" << endLog;
}

void SiteSpeedEstimator::measure_queued(unsigned worker) {
    for (;;) {
        size_t position;
        {
            // std::mutex::lock throws std::system_error when it fails; run_guarded reports it.
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.empty())
                return;
            position = queue_.front();
            queue_.pop_front();
        }
        // Measured outside the lock, so workers can overlap. A position leaves the queue once, so
        // no two threads write the same speed.
        sites_[position].speed = measure_site_speed(sites_[position]);
        // Counted even when the speed is 0; otherwise the sum would never reach total_ and the
        // monitor would not end.
        done_[worker].fetch_add(1);
    }
}

void SiteSpeedEstimator::report_progress(Feedback &feedback) {
    for (;;) {
        unsigned sum = 0;
        for (unsigned k = 0; k < workers_; ++k)
            sum += done_[k].load();
        // Reported before the check, so the final count is shown too.
        feedback.report_measure_progress(int(sum), int(total_));
        if (sum >= total_)
            return;
        std::this_thread::sleep_for(REPORT_INTERVAL);
    }
}

double measure_site_speed(const SiteEntry &site) {
    if (site.url.empty())
        return 0;
    const std::string url = site.url + current_arch_name() + "/" + ini_basename() + ".ini";
    std::unique_ptr<NetIO> stream(NetIO::open_url(url, false));
    if (!stream)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t bytes = 0;
    char block[READ_BLOCK];
    while (std::chrono::steady_clock::now() < start + MEASURE_LIMIT) {
        int got = stream->read(block, READ_BLOCK);
        if (got <= 0)
            break;
        bytes += got;
        // With full blocks the 32nd brings the total to 131072, the first above the limit.
        if (bytes > ENOUGH_BYTES)
            break;
    }
    // Closed before the clock is read again, so closing counts towards the elapsed time.
    stream.reset();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // For example, 131072 bytes in 0.5 seconds give 2097152 bits per second. The test on elapsed
    // keeps the division from a zero divisor.
    if (elapsed.count() > 0 && bytes > 0)
        return double(bytes) * 8 / elapsed.count();
    return 0;
}
