// The local package directory chosen at start-up and kept in the setting "last-cache".
#pragma once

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
