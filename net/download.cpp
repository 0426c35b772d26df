// The download worker: totals, downloads from the sites in order with the integrity check, and
// the outcome with its unattended retries and dialog 224.
#include "net/download.h"

#include "catalogue/package_source.h"
#include "core/catch_all.h"
#include "core/dialog_text.h"
#include "core/exception.h"
#include "core/exit.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "core/text.h"
#include "net/geturl.h"
#include "net/local_cache.h"
#include "net/url_text.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

std::vector<VersionHandle> download_failures;
std::string download_error_text;
int download_retries_left = 5;

namespace {

const std::string file_prefix = "file://";

// Archives fetched at the same time. One WinINet stream is limited by its own per-call costs
// long before a fast link or the digest check is; four streams at once keep a mirror's load
// within what browsers ask of a server.
constexpr size_t PARALLEL_DOWNLOADS = 4;

// Creating the same parent directories from two threads at once would meet a directory that
// appeared between the check and the creation, which the directory code takes for a file in
// the way.
std::mutex directory_lock;

// The feedback of the downloads that run at once: every call reaches the one feedback of the
// worker under one lock. The download (or digest check) begun last is the one shown until it
// ends; then the next download to report progress is shown, its lines put up again. Completed
// bytes of every download count.
class SharedFeedback {
public:
    explicit SharedFeedback(Feedback &target) : target_(target) {}

    class Thread : public Feedback {
    public:
        explicit Thread(SharedFeedback &shared) : shared_(shared) {}
        ~Thread() {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            if (shared_.shown_ == this)
                shared_.shown_ = nullptr;
        }

        void begin_parse() override {
            forward([](Feedback &f) { f.begin_parse(); });
        }
        void end_parse() override {
            forward([](Feedback &f) { f.end_parse(); });
        }
        void parse_progress(uint32_t position, uint32_t total) override {
            forward([&](Feedback &f) { f.parse_progress(position, total); });
        }
        void set_index_name(const std::string &name) override {
            forward([&](Feedback &f) { f.set_index_name(name); });
        }
        void show_warning(const std::string &text) override {
            forward([&](Feedback &f) { f.show_warning(text); });
        }
        void report_parse_errors() override {
            forward([](Feedback &f) { f.report_parse_errors(); });
        }
        void add_parse_error(int line, const std::string &message) override {
            forward([&](Feedback &f) { f.add_parse_error(line, message); });
        }
        bool parse_failed() override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            return shared_.target_.parse_failed();
        }
        void set_quiet_fetch(bool quiet) override {
            forward([&](Feedback &f) { f.set_quiet_fetch(quiet); });
        }
        void begin_fetch(const std::string &url, int64_t expected_length) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            url_ = url;
            expected_ = expected_length;
            fetching_ = true;
            shared_.shown_ = this;
            shared_.target_.begin_fetch(url, expected_length);
        }
        void set_expected_length(int64_t length) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            expected_ = length;
            if (shared_.shown_ == this)
                shared_.target_.set_expected_length(length);
        }
        void set_overall_total(int64_t total) override {
            forward([&](Feedback &f) { f.set_overall_total(total); });
        }
        void report_fetched_bytes(int64_t bytes) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            if (!shared_.shown_ && fetching_) {
                shared_.shown_ = this;
                shared_.target_.begin_fetch(url_, expected_);
            }
            if (shared_.shown_ == this)
                shared_.target_.report_fetched_bytes(bytes);
        }
        void refresh_disk_bar() override {
            forward([](Feedback &f) { f.refresh_disk_bar(); });
        }
        void add_overall_done(int64_t bytes) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            shared_.target_.add_overall_done(bytes);
            fetching_ = false;
            if (shared_.shown_ == this)
                shared_.shown_ = nullptr;
        }
        [[noreturn]] void fatal_open_for_writing(const std::string &name,
                                                 const std::string &reason) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            shared_.target_.fatal_open_for_writing(name, reason);
            // Not reached: the call ends the program.
            std::abort();
        }
        void begin_hash_check(const std::string &algorithm, const std::string &file_name) override {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            fetching_ = false;
            shared_.shown_ = this;
            shared_.target_.begin_hash_check(algorithm, file_name);
        }
        void report_hash_progress(int64_t done, int64_t total) override {
            if_shown([&](Feedback &f) { f.report_hash_progress(done, total); });
        }
        void set_stage(unsigned string_id) override {
            forward([&](Feedback &f) { f.set_stage(string_id); });
        }
        void report_measure_progress(int done, int total) override {
            forward([&](Feedback &f) { f.report_measure_progress(done, total); });
        }
        HWND__ *parent_window() override { return shared_.target_.parent_window(); }

    private:
        template <class Call> void forward(Call &&call) {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            call(shared_.target_);
        }
        template <class Call> void if_shown(Call &&call) {
            std::lock_guard<std::mutex> guard(shared_.lock_);
            if (shared_.shown_ == this)
                call(shared_.target_);
        }
        SharedFeedback &shared_;
        // The current download, to put its lines up again when it is shown later.
        std::string url_;
        int64_t expected_ = 0;
        bool fetching_ = false;
    };

private:
    Feedback &target_;
    std::mutex lock_;
    const Thread *shown_ = nullptr;
};

// FTP servers commonly refuse a client more than one or two connections, and a refused one would
// cost the archive that site: archives that may come from one are fetched one at a time.
bool any_ftp_site(const std::vector<packagesource *> &records) {
    for (const packagesource *record : records)
        for (const std::string &site : record->sites)
            if (url_has_scheme(site, "ftp://") || url_has_scheme(site, "ftps://"))
                return true;
    return false;
}

// Fetches the archives of `records` with up to PARALLEL_DOWNLOADS threads (one when an FTP site
// is among theirs); an entry of `failed` is set for each archive that no site delivered intact.
// An exception in a thread (an input/output error while checking a download, say) ends the
// program through the catch-all.
void download_all(const std::vector<packagesource *> &records, std::vector<char> &failed,
                  Feedback &feedback) {
    failed.assign(records.size(), 0);
    SharedFeedback shared(feedback);
    std::atomic<size_t> next{0};
    HWND owner = feedback.parent_window();
    std::vector<std::thread> threads;
    const size_t count = std::min(any_ftp_site(records) ? 1 : PARALLEL_DOWNLOADS, records.size());
    for (size_t k = 0; k < count; ++k)
        threads.emplace_back([&, owner] {
            SetThreadUILanguage(ui_language);
            run_guarded(
                "download",
                [&] {
                    SharedFeedback::Thread mine(shared);
                    for (size_t i; (i = next++) < records.size();)
                        failed[i] = !download_archive(*records[i], mine);
                },
                owner);
        });
    for (std::thread &thread : threads)
        thread.join();
}

// The text of string 119: the package and the archive, the same in both passes.
std::string corrupt_copy_subject(const VersionHandle &version) {
    return version.name() + " (" + version.package_source().archive_path() + ")";
}

// find_cached_copy for the worker (digest checked). A corrupt copy the user chose to keep ends the
// program: installing from it would fail, and downloading over it would destroy what the user
// wanted kept.
bool has_valid_copy(const VersionHandle &version, Feedback &feedback, HWND owner) {
    try {
        return find_cached_copy(version.package_source(), feedback, false, true);
    } catch (Exception *e) {
        std::unique_ptr<Exception> owned(e);
        if (owned->app_errno() != APPERR_CORRUPT_PACKAGE)
            throw owned.release();
        fatal(owner, IDS_CORRUPT_LOCAL_COPY, corrupt_copy_subject(version).c_str());
    }
}

// What the user chose in dialog 224.
int ask_about_failures(HINSTANCE instance, HWND owner) {
    download_error_text.clear();
    Log(LOG_SUMMARY) << "The following package(s) had download errors:" << endLog;
    for (const VersionHandle &version : download_failures) {
        const std::string line = version.name() + "-" + version.version_string();
        Log(LOG_SUMMARY) << "  " << line << endLog;
        download_error_text += line + "\r\n";
    }
    return int(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DOWNLOAD_ERROR), owner,
                               download_errors_dialog_proc, 0));
}

} // namespace

bool download_archive(packagesource &record, Feedback &feedback) {
    const std::string &path = record.archive_path();
    if (!archive_path_stays_inside(path)) {
        Log(LOG_SUMMARY) << "Refusing to download " << path
                         << ": the path leads out of the local package directory" << endLog;
        return false;
    }
    for (const std::string &site : record.sites) {
        const std::string local = local_dir + "/" + url_escape_part(site) + "/" + path;
        const std::string url = file_prefix + local;
        {
            std::lock_guard<std::mutex> guard(directory_lock);
            io_stream::make_path(PARENT_DIR_OF, url, 0);
        }
        // The body goes to local + ".tmp" and becomes local only once complete; an old copy at
        // local is deleted first.
        if (get_url_to_file(site + path, local, record.size, feedback) != 0)
            continue;
        try {
            record.set_local_path_checked(url);
            record.check_integrity(feedback);
            Log(LOG_SUMMARY) << "Downloaded " << local << endLog;
            return true;
        } catch (Exception *e) {
            std::unique_ptr<Exception> owned(e);
            io_stream::remove(url);
            record.set_local_path("");
            if (owned->app_errno() == APPERR_CORRUPT_PACKAGE) {
                Log(LOG_SUMMARY) << "Downloaded file " << local << " is corrupt; deleting." << endLog;
                continue;
            }
            Log(LOG_SUMMARY) << "Unexpected exception while validating downloaded file " << local
                             << "; deleting." << endLog;
            throw owned.release();
        }
    }
    return false;
}

int run_download(const std::vector<PlannedAction> &plan, Feedback &feedback, HINSTANCE instance, HWND owner) {
    download_failures.clear();
    ProgressDisplay &page = progress_display();
    page.set_stage_text_id(IDS_PROGRESS_CHECKING);
    page.set_subject_text(std::string());
    page.set_detail_text(std::string());

    int64_t total = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].kind != PLANNED_INSTALL)
            continue;
        if (!has_valid_copy(plan[i].version, feedback, owner))
            total += plan[i].version.package_source().size;
        page.set_total_bar(int64_t(i) + 1, int64_t(plan.size()));
    }
    feedback.set_overall_total(total);

    // The cache is asked again on this thread (its boxes and their answers come one at a time);
    // the archives still missing are then fetched several at once.
    std::vector<VersionHandle> missing;
    std::vector<packagesource *> records;
    for (const PlannedAction &action : plan) {
        if (action.kind != PLANNED_INSTALL || has_valid_copy(action.version, feedback, owner))
            continue;
        missing.push_back(action.version);
        records.push_back(&action.version.package_source());
    }
    std::vector<char> failed;
    download_all(records, failed, feedback);
    for (size_t i = 0; i < missing.size(); ++i)
        if (failed[i])
            download_failures.push_back(missing[i]);

    if (download_failures.empty()) {
        if (install_source == IDC_SOURCE_DOWNLOAD) {
            if (!unattended_mode)
                exit_message_id = IDS_NOTE_DOWNLOAD_COMPLETE;
            return DOWNLOAD_FINISHED;
        }
        return DOWNLOAD_INSTALL_NEXT;
    }
    if (unattended_mode) {
        if (--download_retries_left <= 0) {
            Log(LOG_SUMMARY) << "download error in unattended_mode: out of retries" << endLog;
            exit_message_id = IDS_NOTE_DOWNLOAD_INCOMPLETE;
            exit_program(1);
        }
        Log(LOG_SUMMARY) << "download error in unattended_mode: " << download_retries_left
                         << (download_retries_left >= 2 ? " retries" : " retry") << " remaining." << endLog;
        return DOWNLOAD_RUN_AGAIN;
    }
    switch (ask_about_failures(instance, owner)) {
    case IDRETRY:
        return DOWNLOAD_RUN_AGAIN;
    case IDC_DOWNLOAD_BACK:
        return DOWNLOAD_BACK_TO_CHOOSER;
    case IDABORT:
        exit_message_id = IDS_NOTE_DOWNLOAD_INCOMPLETE;
        exit_program(1);
    default:
        if (install_source == IDC_SOURCE_DOWNLOAD) {
            exit_message_id = IDS_NOTE_DOWNLOAD_INCOMPLETE;
            return DOWNLOAD_FINISHED;
        }
        return DOWNLOAD_INSTALL_NEXT;
    }
}

INT_PTR CALLBACK download_errors_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    return run_guarded(
        "DialogProc",
        [&]() -> INT_PTR {
            switch (message) {
            case WM_INITDIALOG:
                translate_dialog(dialog, IDD_DOWNLOAD_ERROR, true);
                SetDlgItemTextW(dialog, IDC_DOWNLOAD_EDIT, utf8_to_wide(download_error_text).c_str());
                SetFocus(GetDlgItem(dialog, IDRETRY));
                return FALSE;
            case WM_COMMAND:
                switch (LOWORD(wparam)) {
                case IDRETRY:
                case IDC_DOWNLOAD_BACK:
                case IDABORT:
                case IDIGNORE:
                    EndDialog(dialog, LOWORD(wparam));
                    return TRUE;
                default:
                    // Escape (IDCANCEL) is no answer.
                    return FALSE;
                }
            default:
                return FALSE;
            }
        },
        dialog);
}
