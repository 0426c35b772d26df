// The program's string tables and dialog texts as built into the resources: every English id has
// its entry in each of the nine translations with the same printf conversions in the same order,
// every text of every dialog template has its entry in the dialog's English block (and nothing
// else is there), and a dialog is shown in the language of option "lang".
#include "core/dialog_text.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The reference language is passed explicitly, so what these tests read as English does not depend
// on ui_language or on the thread's language.
const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The tests that loop over the translations take their languages from this table, so a new
// translation is covered by adding a row. The sublanguage matters as well, because
// load_string_for_language is asked for exactly this pair.
const struct {
    const char *name;
    WORD language;
} translations[] = {
    {"German", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)},
    {"French", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)},
    {"Spanish", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN)},
    {"Italian", MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN)},
    {"Brazilian Portuguese", MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN)},
    {"Russian", MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA)},
    {"Polish", MAKELANGID(LANG_POLISH, SUBLANG_POLISH_POLAND)},
    {"Japanese", MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)},
    {"Simplified Chinese", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)},
};

// Called by EnumResourceNamesW once for each resource name; param carries the address of the
// caller's vector, and TRUE keeps the enumeration going.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    // A resource name is either a small integer stored in the pointer itself or a pointer to a
    // string. Only the first kind is an id; casting the second would store part of an address.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<unsigned> *>(param)->push_back(
            static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

// For RT_DIALOG the result holds dialog ids, but for RT_STRING it holds block numbers, which the
// callers turn into string ids themselves. The vector stays empty if the module has no resource of
// the type.
std::vector<unsigned> resource_ids(LPCWSTR type) {
    std::vector<unsigned> ids;
    EnumResourceNamesW(GetModuleHandleW(nullptr), type, collect_name, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

// Every id with an English entry.
std::vector<unsigned> english_ids() {
    std::vector<unsigned> ids;
    // A string table is stored in blocks of 16 numbered from 1, so block 7 covers ids 96 to 111.
    // Unused slots of a block load as empty text and are left out.
    for (unsigned block : resource_ids(reinterpret_cast<LPCWSTR>(RT_STRING)))
        for (unsigned id = (block - 1) * 16; id < block * 16; ++id)
            if (!load_string_for_language(id, english).empty())
                ids.push_back(id);
    return ids;
}

// The printf conversions of a text in order, each as written ("%s", "%.8x", "%ls"); "%%" is none.
std::vector<std::wstring> conversions(const std::wstring &text) {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        // Both percent signs are skipped together, otherwise the second one would be taken for the
        // start of a conversion. In "100%% of %ls" the scan goes on at the space after the pair.
        if (i + 1 < text.size() && text[i + 1] == L'%') {
            ++i;
            continue;
        }
        // Flags, width, precision and length modifiers are passed over until the conversion
        // letter. A space counts as a flag, so an unescaped "100% of" yields "% o", and a
        // translation has to write "%%" there too.
        size_t j = i + 1;
        while (j < text.size() &&
               std::wstring(L"-+ #0123456789.*hlLqjzt").find(text[j]) != std::wstring::npos)
            ++j;
        // For "%.8x" at i = 0, j stops at 3 and four characters are taken. With a lone "%" at the
        // end j equals the size, and substr cuts the piece to "%".
        out.push_back(text.substr(i, j - i + 1));
        i = j;
    }
    return out;
}

// Failure messages go through narrow streams, so wide texts are converted before they are printed.
std::string utf8(const std::wstring &text) {
    return wide_to_codepage(text, CP_UTF8);
}

} // namespace

TEST(StringTables, EnglishTableIsThere) {
    const std::vector<unsigned> ids = english_ids();
    // Guards the tests below: if the enumeration found nothing, their loops would run zero times
    // and pass.
    EXPECT_GT(ids.size(), 200u);
    EXPECT_EQ(load_string_for_language(IDS_MBOX_CAPTION, english), L"Korvex Setup");
}

// Checks the helper itself, since the comparison of the translations is only as good as what it
// extracts.
TEST(StringTables, ConversionsAreRead) {
    EXPECT_EQ(conversions(L"Could not change dir to %s: %s [%.8x]"),
              (std::vector<std::wstring>{L"%s", L"%s", L"%.8x"}));
    EXPECT_EQ(conversions(L"100%% of %ls, %d%% done"), (std::vector<std::wstring>{L"%ls", L"%d"}));
    EXPECT_EQ(conversions(L"no conversion"), std::vector<std::wstring>{});
}

TEST(StringTables, EveryEnglishIdIsTranslatedWithTheSameConversions) {
    const std::vector<unsigned> ids = english_ids();
    for (const auto &t : translations) {
        SCOPED_TRACE(t.name);
        // Counted per language, so the check after the loop gives the total beside the single
        // failures.
        int missing = 0;
        for (unsigned id : ids) {
            const std::wstring source = load_string_for_language(id, english);
            const std::wstring translated = load_string_for_language(id, t.language);
            if (translated.empty()) {
                // One line per id, so that a table of a new area lists everything at once.
                ADD_FAILURE() << t.name << " lacks " << id << " \"" << utf8(source) << "\"";
                ++missing;
                continue;
            }
            // Arguments are passed by position, so the order counts as well as the set: a
            // translation that swaps "%s" and "%d" would read an integer as a string pointer.
            EXPECT_EQ(conversions(translated), conversions(source))
                << t.name << " " << id << ": \"" << utf8(translated) << "\" for \"" << utf8(source) << "\"";
        }
        EXPECT_EQ(missing, 0);
    }
}

TEST(StringTables, TranslationsHoldNoIdsEnglishLacks) {
    std::set<unsigned> known;
    for (unsigned id : english_ids())
        known.insert(id);
    // The blocks come from the resources of the whole module, not from the English ids, so a block
    // that exists only in a translation is searched too.
    for (unsigned block : resource_ids(reinterpret_cast<LPCWSTR>(RT_STRING)))
        for (unsigned id = (block - 1) * 16; id < block * 16; ++id)
            for (const auto &t : translations)
                if (!known.count(id) && !load_string_for_language(id, t.language).empty())
                    ADD_FAILURE() << t.name << " has " << id << ", which English lacks";
}

TEST(DialogTexts, EveryTemplateTextHasItsEnglishEntryAndNothingElseIsInTheBlock) {
    const std::vector<unsigned> dialogs = resource_ids(reinterpret_cast<LPCWSTR>(RT_DIALOG));
    // A lower bound, so that an enumeration that finds too few dialogs cannot pass unnoticed.
    ASSERT_GE(dialogs.size(), 16u);
    for (unsigned dialog : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(dialog));
        // Dialog ids have to lie in 200 to 231. A failed ASSERT ends the whole test, so the
        // dialogs after it are not checked in that run.
        ASSERT_GE(dialog, 200u);
        ASSERT_LT(dialog, 232u);
        DialogTemplateTexts texts;
        ASSERT_TRUE(read_dialog_template(dialog, texts));
        // A set, because two controls with the same text share one entry. Empty texts are kept
        // out: an empty entry looks the same as a missing one.
        std::set<std::wstring> in_template;
        if (!texts.caption.empty())
            in_template.insert(texts.caption);
        for (const DialogItemText &item : texts.items)
            if (!item.text.empty())
                in_template.insert(item.text);
        std::set<std::wstring> in_block;
        const unsigned first = dialog_text_block(dialog);
        for (unsigned id = first; id < first + DIALOG_TEXT_BLOCK_SIZE; ++id) {
            const std::wstring text = load_string_for_language(id, english);
            if (text.empty())
                continue;
            // insert reports false in second when the text is already there, which makes a
            // repeated entry in the block a failure.
            EXPECT_TRUE(in_block.insert(text).second) << id << " repeats \"" << utf8(text) << "\"";
            EXPECT_TRUE(in_template.count(text)) << id << " \"" << utf8(text) << "\" is not in the template";
        }
        // The other direction: the loop above finds entries without a template text, this one
        // template texts without an entry.
        for (const std::wstring &text : in_template)
            EXPECT_TRUE(in_block.count(text)) << "\"" << utf8(text) << "\" has no entry in block " << first;
    }
}

TEST(DialogTexts, TemplateIsRead) {
    DialogTemplateTexts texts;
    ASSERT_TRUE(read_dialog_template(IDD_ROOT, texts));
    EXPECT_EQ(texts.caption, L"Korvex Setup - Choose Installation Directory");
    // Both start as false, so a control that is missing from the template fails the test just like
    // one with the wrong text.
    bool browse = false, edit = false;
    for (const DialogItemText &item : texts.items) {
        if (item.control_id == IDC_ROOT_BROWSE)
            browse = item.text == L"B&rowse...";
        if (item.control_id == IDC_ROOT_DIR)
            edit = item.text.empty();
    }
    EXPECT_TRUE(browse);
    EXPECT_TRUE(edit);
    // An id without a dialog is reported by the return value.
    EXPECT_FALSE(read_dialog_template(65000, texts));
}

namespace {

// Sets no texts of its own, so what the test reads comes from the template and translate_dialog
// alone. TRUE for WM_INITDIALOG leaves the initial focus to the system.
INT_PTR CALLBACK plain_dialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// Holds up to 1023 characters. An empty control and a missing one both give an empty string.
std::wstring item_text(HWND dialog, int id) {
    wchar_t buffer[1024];
    int n = GetDlgItemTextW(dialog, id, buffer, 1024);
    return std::wstring(buffer, n > 0 ? size_t(n) : 0);
}

class LanguageOption : public testing::Test {
protected:
    // ui_language is global and would carry over into later tests. TearDown also runs when an
    // ASSERT leaves the test early, which a reset at the end of the test body would not.
    void TearDown() override { ui_language = 0; }
};

} // namespace

TEST_F(LanguageOption, DialogIsTranslatedByTheOptionsLanguage) {
    HWND parent =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    for (const auto &t : translations) {
        SCOPED_TRACE(t.name);
        // Set before translate_dialog and the lookups of the expected texts, so that both use the
        // same language.
        ui_language = t.language;
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ROOT), parent,
                                         plain_dialog, 0);
        ASSERT_TRUE(dialog);
        translate_dialog(dialog, IDD_ROOT, true);
        const std::wstring want = translate_dialog_text(IDD_ROOT, L"B&rowse...");
        // The expected text comes from the same tables as the dialog's, so without this check both
        // could fall back to English and still agree.
        EXPECT_NE(want, L"B&rowse...");
        EXPECT_EQ(item_text(dialog, IDC_ROOT_BROWSE), want);
        EXPECT_EQ(item_text(dialog, IDC_ROOT_USER), translate_dialog_text(IDD_ROOT, L"Just &Me"));
        // Controls without text, and texts the code sets, stay as they are.
        EXPECT_EQ(item_text(dialog, IDC_ROOT_DIR), L"");
        wchar_t caption[256];
        GetWindowTextW(dialog, caption, 256);
        EXPECT_EQ(std::wstring(caption), translated_dialog_caption(IDD_ROOT));
        // The dialog is modeless and has to be destroyed in each pass; the parent is kept for the
        // next one.
        DestroyWindow(dialog);
    }
    ui_language = 0;
    // With no language set, the template's own text is expected back unchanged.
    EXPECT_EQ(translate_dialog_text(IDD_ROOT, L"B&rowse..."), L"B&rowse...");
    DestroyWindow(parent);
}

TEST_F(LanguageOption, OptionsLanguageFirstThenNearLanguageThenEnglish) {
    ui_language = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
    EXPECT_EQ(load_wstring(IDS_NOTE_INSTALL_COMPLETE), L"Installation vollst\u00e4ndig");
    // Austrian German finds the German table, Portuguese of Portugal the Brazilian one.
    ui_language = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN);
    EXPECT_EQ(load_wstring(IDS_NOTE_INSTALL_COMPLETE), L"Installation vollst\u00e4ndig");
    ui_language = MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE);
    // The expected text is loaded from the Brazilian table, so the test does not depend on its
    // wording.
    EXPECT_EQ(load_wstring(IDS_NOTE_INSTALL_COMPLETE),
              load_string_for_language(IDS_NOTE_INSTALL_COMPLETE,
                                       MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN)));
    // A language without a table: the thread's, else English.
    ui_language = MAKELANGID(LANG_HUNGARIAN, SUBLANG_DEFAULT);
    EXPECT_EQ(load_wstring(IDS_NOTE_INSTALL_COMPLETE), L"Installation Complete");
    // An id that no table holds ends the search with an empty string, not an error.
    EXPECT_EQ(load_wstring(65000), L"");
}
