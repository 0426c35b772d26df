// Dialog templates in the UI language. The templates are written in English only; the string
// table gives every dialog a block of ids (IDS_DIALOG_TEXT in resources/ids_dialogs.h) that holds
// each English text of the template once, and the tables of the other languages hold the
// translations under the same ids. A dialog is translated by finding each control's English text
// in its block, so a template needs no ids for its static texts.
#pragma once

#include "core/win.h"

#include <string>
#include <vector>

// One control of a template: its id (0xFFFF for IDC_STATIC) and its text ("" for none or an
// ordinal such as an icon's resource id).
struct DialogItemText {
    int control_id;
    std::wstring text;
};

struct DialogTemplateTexts {
    std::wstring caption;
    std::vector<DialogItemText> items;
};

// Reads the English template of `dialog_id` (DLGTEMPLATEEX or DLGTEMPLATE) from the program's
// module; false when it is missing or malformed.
bool read_dialog_template(unsigned dialog_id, DialogTemplateTexts &out);

// The first string id of the block of `dialog_id`, and how many ids a block holds.
unsigned dialog_text_block(unsigned dialog_id);
constexpr unsigned DIALOG_TEXT_BLOCK_SIZE = 32;

// `english` in the UI language: the entry of the dialog's block whose English text equals it,
// loaded with load_wstring; `english` itself when the block has no such entry.
std::wstring translate_dialog_text(unsigned dialog_id, const std::wstring &english);

// The template's caption in the UI language; "" when the template has none or is missing.
std::wstring translated_dialog_caption(unsigned dialog_id);

// Replaces the text of every control of `dialog` (its direct children) by its translation, and
// with `caption` also the dialog's own title. Controls whose text is not in the block stay.
void translate_dialog(HWND dialog, unsigned dialog_id, bool caption);
