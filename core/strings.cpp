// String resources by language, with the English table as fallback.
#include "core/strings.h"

#include "core/state.h"
#include "core/text.h"
#include "core/win.h"

#include <vector>

namespace {

const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

BOOL CALLBACK note_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    auto *wanted = reinterpret_cast<std::pair<WORD, bool> *>(param);
    if (language == wanted->first) {
        wanted->second = true;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD> *>(param)->push_back(language);
    return TRUE;
}

} // namespace

std::wstring load_string_for_language(unsigned id, unsigned language) {
    HMODULE module = GetModuleHandleW(nullptr);
    LPCWSTR block_name = MAKEINTRESOURCEW(id / 16 + 1);
    // FindResourceExW falls back to other languages of the block; this loader wants exactly the
    // language asked for, so check that the block exists in it first.
    std::pair<WORD, bool> wanted(static_cast<WORD>(language), false);
    EnumResourceLanguagesW(module, MAKEINTRESOURCEW(6), block_name, note_language,
                           reinterpret_cast<LONG_PTR>(&wanted));
    if (!wanted.second)
        return std::wstring();
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6), block_name, static_cast<WORD>(language));
    if (!found)
        return std::wstring();
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const WCHAR *p = loaded ? static_cast<const WCHAR *>(LockResource(loaded)) : nullptr;
    if (!p)
        return std::wstring();
    const WCHAR *end = p + size / sizeof(WCHAR);
    // A block holds 16 entries, each a length word followed by that many characters.
    for (unsigned i = 0; i < id % 16; ++i) {
        if (p >= end)
            return std::wstring();
        p += 1 + *p;
    }
    if (p >= end || p + 1 + *p > end)
        return std::wstring();
    return std::wstring(p + 1, *p);
}

std::wstring load_string_near_language(unsigned id, unsigned language) {
    std::wstring text = load_string_for_language(id, language);
    if (!text.empty())
        return text;
    std::vector<WORD> languages;
    EnumResourceLanguagesW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1),
                           collect_language, reinterpret_cast<LONG_PTR>(&languages));
    for (WORD other : languages) {
        if (other == language || PRIMARYLANGID(other) != PRIMARYLANGID(language))
            continue;
        text = load_string_for_language(id, other);
        if (!text.empty())
            return text;
    }
    return std::wstring();
}

std::wstring load_wstring(unsigned id) {
    // Windows' LoadStringW follows the thread's UI language that start-up set from "lang"; other
    // loaders (Wine's) follow the thread locale instead, so the option's language is asked first.
    if (ui_language) {
        std::wstring chosen = load_string_near_language(id, ui_language);
        if (!chosen.empty())
            return chosen;
    }
    const WCHAR *text = nullptr;
    // With a buffer size of 0 LoadStringW hands back a pointer into the resource itself.
    int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n > 0 && text)
        return std::wstring(text, static_cast<size_t>(n));
    return load_string_for_language(id, english_us);
}

std::string load_string_utf8(unsigned id) {
    return wide_to_codepage(load_wstring(id), CP_UTF8);
}
