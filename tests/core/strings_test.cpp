// String loading by language and the English fallback (a German table with a few ids is built
// into the test program).
#include "core/strings.h"

#include "core/win.h"

#include <gtest/gtest.h>

namespace {

const unsigned english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const unsigned german = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);

// Switches the calling thread to German for one test. SetThreadUILanguage is what Windows'
// LoadStringW follows; Wine follows the thread locale instead, so both are set.
class GermanThread {
public:
    GermanThread() : locale_(GetThreadLocale()), ui_(GetThreadUILanguage()) {
        SetThreadUILanguage(static_cast<LANGID>(german));
        SetThreadLocale(MAKELCID(german, SORT_DEFAULT));
    }
    ~GermanThread() {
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
        {106, german, L""}, // the German block exists, the entry does not
        {122, german, L""}, // no German block for these ids at all
        {107, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), L""},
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
    GermanThread german_thread;
    std::wstring translated = load_wstring(107);
    if (translated == L"Installation Complete")
        GTEST_SKIP() << "this system does not switch string tables by thread language";
    EXPECT_EQ(translated, L"Installation vollst\u00e4ndig");
    EXPECT_EQ(load_string_utf8(107), "Installation vollst\xc3\xa4ndig");
    // 106 shares the German block with 107 but is not translated; 141 has no German block.
    EXPECT_EQ(load_wstring(106), L"Nothing needed to be installed");
    EXPECT_EQ(load_wstring(141), L"Download incomplete.  Check %s for details");
    EXPECT_EQ(load_wstring(65000), L"");
}
