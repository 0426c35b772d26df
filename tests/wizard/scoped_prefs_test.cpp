// Scoped settings of start-up owned by the wizard: the source choice ("last-action") and the
// local package directory ("last-cache").
#include "core/settings.h"
#include "core/state.h"
#include "wizard/local_dir_page.h"
#include "wizard/source_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SourcePrefs, LoadsAndStoresLastAction) {
    const struct {
        const char *file;
        // Expected `install_source` once the stored text is loaded. Letter case does not matter,
        // and unrecognised text gives the same choice as "Download,Install".
        int source;
        // Expected entry after the scope ends, in normalised spelling: "download,INSTALL" comes
        // back as "Download,Install". Null means that no entry may appear.
        const char *stored;
    } cases[] = {
        {"last-action\n\tDownload\n", IDC_SOURCE_DOWNLOAD, "Download"},
        {"last-action\n\tdownload,INSTALL\n", IDC_SOURCE_NETINST, "Download,Install"},
        {"last-action\n\tinstall\n", IDC_SOURCE_LOCALDIR, "Install"},
        {"last-action\n\tsomething else\n", IDC_SOURCE_NETINST, "Download,Install"},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared for each case, so a value left by the previous one cannot satisfy the check.
        install_source = 0;
        SettingsStore store;
        store.parse(c.file);
        {
            // The inner block matters: the entry is written when `prefs` is destroyed, so the
            // lookup has to come after it.
            SourcePrefs prefs;
            EXPECT_EQ(install_source, c.source);
        }
        if (c.stored)
            EXPECT_STREQ(store.lookup("last-action"), c.stored);
        else
            EXPECT_EQ(store.lookup("last-action"), nullptr);
    }
    install_source = 0;
}

TEST(SourcePrefs, StoresTheChoiceOfTheRun) {
    for (int source : {IDC_SOURCE_DOWNLOAD, IDC_SOURCE_NETINST, IDC_SOURCE_LOCALDIR}) {
        SCOPED_TRACE(source);
        SettingsStore store;
        store.parse("last-action\n\tInstall\n");
        {
            SourcePrefs prefs;
            // Changed after loading, so for the first two sources the stored "Install" must be
            // overwritten.
            install_source = source;
        }
        EXPECT_EQ(parse_source_choice(store.lookup("last-action")), source);
    }
    install_source = 0;
}

TEST(LocalDirPrefs, LastCacheReplacesTheStartDirectory) {
    // `local_dir` is global, so its value is kept here and put back at the end.
    const std::string start = local_dir;
    {
        SettingsStore store;
        local_dir = "C:\\start";
        LocalDirPrefs prefs;
        EXPECT_EQ(local_dir, "C:\\start");
    }
    {
        SettingsStore store;
        // `local_dir` still holds "C:\\start" from the block above, so a match proves the entry
        // replaced it.
        store.parse("last-cache\n\tZ:\\tmp\\cache\n");
        LocalDirPrefs prefs;
        EXPECT_EQ(local_dir, "Z:\\tmp\\cache");
        // It stores nothing itself: the page's Next does.
    }
    local_dir = start;
}

} // namespace
