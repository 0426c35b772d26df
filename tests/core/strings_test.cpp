// String loading by language and the English fallback (the program's tables, and a Dutch table
// with one entry that only the test program has).
#include "core/strings.h"

#include "core/win.h"
#include "resource.h"

#include <gtest/gtest.h>

namespace {

const unsigned english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const unsigned german = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
const unsigned dutch = MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH);

// Switches the calling thread to a language for one test. SetThreadUILanguage is what Windows'
// LoadStringW follows; Wine follows the thread locale instead, so both are set.
class LanguageThread {
public:
    explicit LanguageThread(unsigned language) : locale_(GetThreadLocale()), ui_(GetThreadUILanguage()) {
        SetThreadUILanguage(static_cast<LANGID>(language));
        SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    }
    ~LanguageThread() {
        SetThreadUILanguage(ui_);
        SetThreadLocale(locale_);
    }

private:
    LCID locale_;
    LANGID ui_;
};

} // namespace

TEST(Strings, LoadForExactLanguage) {
    struct Case {
        unsigned id, language;
        const wchar_t *expected;
    } cases[] = {
        {107, english, L"Installation Complete"},
        {107, german, L"Installation vollst\u00e4ndig"},
        {122, english, L"Fatal Error: Uncaught Exception\nThread: %s\nType: %s\nMessage: %s"},
        // The German block of the splash page's texts exists; its last entry is not used.
        {IDS_DIALOG_TEXT(IDD_SPLASH, 15), german, L""},
        {106, dutch, L""},  // nor the Dutch one
        {107, dutch, L"Installatie voltooid"},
        {900, german, L""}, // no block for these ids at all
        {107, MAKELANGID(LANG_SWEDISH, SUBLANG_SWEDISH), L""},
        {65000, english, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " in " + std::to_string(c.language));
        EXPECT_EQ(load_string_for_language(c.id, c.language), c.expected);
    }
}

TEST(Strings, EnglishByDefault) {
    EXPECT_EQ(load_wstring(179), L"Korvex Setup");
    EXPECT_EQ(load_string_utf8(110), "Download Complete");
    EXPECT_EQ(load_wstring(65000), L"");
}

TEST(Strings, MissingIdFallsBackToEnglish) {
    LanguageThread dutch_thread(dutch);
    std::wstring translated = load_wstring(107);
    if (translated == L"Installation Complete")
        GTEST_SKIP() << "this system does not switch string tables by thread language";
    EXPECT_EQ(translated, L"Installatie voltooid");
    // 106 shares the Dutch block with 107 but is not there; 141 has no Dutch block.
    EXPECT_EQ(load_wstring(106), L"Nothing needed to be installed");
    EXPECT_EQ(load_wstring(141), L"Download incomplete.  Check %s for details");
    EXPECT_EQ(load_wstring(65000), L"");
}

TEST(Strings, ThreadLanguageFindsItsTable) {
    LanguageThread german_thread(german);
    std::wstring translated = load_wstring(107);
    if (translated == L"Installation Complete")
        GTEST_SKIP() << "this system does not switch string tables by thread language";
    EXPECT_EQ(translated, L"Installation vollst\u00e4ndig");
    EXPECT_EQ(load_string_utf8(107), "Installation vollst\xc3\xa4ndig");
}
