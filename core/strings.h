// String resources of the program's module by language, with the English table as fallback.
#pragma once

#include <string>

// The entry `id` of the string-table block of exactly `language` (a LANGID); "" when that block
// or entry does not exist.
std::wstring load_string_for_language(unsigned id, unsigned language);

// LoadStringW in the thread's UI language; when that yields nothing, the English (1033) entry.
std::wstring load_wstring(unsigned id);

// load_wstring converted to UTF-8.
std::string load_string_utf8(unsigned id);
