// Recursive deletion of test directories on long paths.
#include "tests/support/remove_tree.h"

#include "core/long_path.h"
#include "core/win.h"

void remove_tree(const std::wstring &dir) {
    WIN32_FIND_DATAW data;
    std::wstring long_dir = L"\\\\?\\" + dir;
    HANDLE h = FindFirstFileW((long_dir + L"\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = dir + L"\\" + name;
            const bool is_dir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (is_dir && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                remove_tree(child);
                continue;
            }
            // A file, a link or a junction: the entry itself, read-only or not.
            std::wstring w = L"\\\\?\\" + child;
            set_wide_attributes(&w[0], 0);
            if (is_dir)
                rmdir_wide(&w[0]);
            else
                unlink_wide(&w[0]);
        } while (FindNextFileW(h, &data));
        FindClose(h);
    }
    rmdir_wide(&long_dir[0]);
}
