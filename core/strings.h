// String resources of the program's module by language, with the English table as fallback.
#pragma once

#include <string>

// The entry `id` of the string-table block of exactly `language` (a LANGID); "" when that block
// or entry does not exist.
std::wstring load_string_for_language(unsigned id, unsigned language);

// The entry `id` in `language`, else in another table of the same primary language (Portuguese
// of Portugal finds the Brazilian table, Chinese of Singapore the Simplified one); "" when
// neither holds it.
std::wstring load_string_near_language(unsigned id, unsigned language);

// The entry in the UI language: the language of option "lang" (ui_language) when a table of it
// holds the entry, else LoadStringW (the thread's UI language); when that yields nothing, the
// English (1033) entry; "" when the id is missing everywhere.
std::wstring load_wstring(unsigned id);

// load_wstring converted to UTF-8.
std::string load_string_utf8(unsigned id);
