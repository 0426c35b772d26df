// The download worker: totals, downloads from the sites in order with the integrity check, and
// the outcome with its unattended retries and dialog 224.
#include "net/download.h"

#include "catalogue/package_source.h"
#include "core/catch_all.h"
#include "core/exception.h"
#include "core/exit.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "core/text.h"
#include "net/geturl.h"
#include "net/local_cache.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <memory>

std::vector<VersionHandle> download_failures;
std::string download_error_text;
int download_retries_left = 5;

namespace {

const std::string file_prefix = "file://";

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
    return int(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DOWNLOAD_ERROR), owner, download_errors_dialog_proc, 0));
}

} // namespace

bool download_archive(packagesource &record, Feedback &feedback) {
    const std::string &path = record.archive_path();
    if (!archive_path_stays_inside(path)) {
        Log(LOG_SUMMARY) << "Refusing to download " << path << ": the path leads out of the local package directory"
                         << endLog;
        return false;
    }
    for (const std::string &site : record.sites) {
        const std::string local = local_dir + "/" + url_escape_part(site) + "/" + path;
        const std::string url = file_prefix + local;
        io_stream::make_path(PARENT_DIR_OF, url, 0);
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
            Log(LOG_SUMMARY) << "Unexpected exception while validating downloaded file " << local << "; deleting."
                             << endLog;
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

    for (const PlannedAction &action : plan) {
        if (action.kind != PLANNED_INSTALL || has_valid_copy(action.version, feedback, owner))
            continue;
        if (!download_archive(action.version.package_source(), feedback))
            download_failures.push_back(action.version);
    }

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
