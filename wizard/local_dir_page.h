// The local directory page: the local package directory where downloads are kept, or where a
// package collection is installed from. The local directory chosen at start-up and kept in the
// setting "last-cache" lives here too.
#pragma once

#include "core/win.h"
#include "wizard/property_page.h"

#include <string>

// A scoped object of start-up: construction sets local_dir from option "local-package-dir"
// when it has a value, else from "last-cache" when saved. It stores nothing when destroyed.
class LocalDirPrefs {
public:
    LocalDirPrefs();
    LocalDirPrefs(const LocalDirPrefs &) = delete;
    LocalDirPrefs &operator=(const LocalDirPrefs &) = delete;

    // Stores "last-cache" := local_dir and moves the log targets: under the root's /var/log
    // for an install with a known root, else into local_dir.
    static void save();
};

class LocalDirPage : public PropertyPage {
public:
    LocalDirPage();
    // The page record from dialog 209 with localdir_command_hook.
    bool create();

    // The description of the mode and local_dir in the edit.
    void page_activated() override;
    // Stores the directory and checks it: 0 next page (download modes), 216 the index load
    // (local install), -1 stay.
    int next_pressed() override;
    int back_pressed() override;
    // next_pressed; a directory that stays refused ends the run (-2) instead of waiting.
    int unattended_step() override;
};

// Whether to create the missing directory `path` and the outcome: -1 when the path is empty or
// exists, or the user declined (string 136; unattended runs do not ask); 0 created; 1 creating
// it failed (note 137).
int offer_create_dir(HWND owner, const std::string &path);

// The folder browser of the page; the chosen folder goes into the edit.
void browse_for_local_dir(HWND page);

// `text` without its trailing '\' and '/' (a text of separators only becomes "").
std::string without_trailing_separators(const std::string &text);
