// Dialog templates read from the resources, and their texts in the UI language.
#include "core/dialog_text.h"

#include "core/strings.h"
#include "resource.h"

#include <cstring>
#include <map>

namespace {

// The language of the templates and of the lookup keys in block_of; the two must agree for a
// control's text to be found.
const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads the template's words one at a time; every read checks the end, so a broken template
// ends the walk instead of running past the resource.
class TemplateReader {
public:
    TemplateReader(const void *data, size_t size)
        : base_(static_cast<const unsigned char *>(data)), size_(size) {}

    bool ok() const { return ok_; }
    // Gives 0 once a read has failed, so a caller must ask ok() before trusting a zero.
    WORD word() {
        WORD w = 0;
        take(&w, sizeof w);
        return w;
    }
    DWORD dword() {
        DWORD d = 0;
        take(&d, sizeof d);
        return d;
    }
    void skip(size_t bytes) {
        // `pos_` never exceeds `size_`, so the subtraction cannot wrap, whereas adding `bytes` to
        // `pos_` could.
        if (!ok_ || bytes > size_ - pos_)
            ok_ = false;
        else
            pos_ += bytes;
    }
    // Aligns relative to the start of the template: position 6 skips 2 bytes, position 8 skips
    // none.
    void align_dword() { skip((4 - pos_ % 4) % 4); }
    // A text that ends with a NUL word.
    std::wstring text() {
        std::wstring out;
        while (ok_) {
            WORD c = word();
            if (!ok_ || c == 0)
                break;
            out.push_back(static_cast<wchar_t>(c));
        }
        return out;
    }
    // A name or ordinal: 0 (none), 0xFFFF followed by an ordinal, or a text.
    std::wstring name_or_ordinal() {
        if (!ok_ || pos_ + 2 > size_) {
            ok_ = false;
            return std::wstring();
        }
        WORD first;
        // Only looks at the first word without consuming it, because in the third case it is
        // already the first character of the text.
        std::memcpy(&first, base_ + pos_, 2);
        if (first == 0) {
            pos_ += 2;
            return std::wstring();
        }
        if (first == 0xFFFF) {
            pos_ += 2;
            // The ordinal is read only to get past it; a control whose title is an ordinal
            // therefore has an empty text.
            word();
            return std::wstring();
        }
        return text();
    }

private:
    void take(void *out, size_t bytes) {
        if (!ok_ || bytes > size_ - pos_) {
            ok_ = false;
            return;
        }
        std::memcpy(out, base_ + pos_, bytes);
        pos_ += bytes;
    }
    const unsigned char *base_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

bool parse_template(const void *data, size_t size, DialogTemplateTexts &out) {
    TemplateReader r(data, size);
    const WORD version = r.word();
    const WORD signature = r.word();
    // An extended template opens with these two words. In a plain one the same four bytes are the
    // style, low word first, and are put together again below.
    const bool extended = version == 1 && signature == 0xFFFF;
    DWORD style;
    if (extended) {
        r.dword(); // help id
        r.dword(); // extended style
        style = r.dword();
    } else {
        style = MAKELONG(version, signature);
        r.dword(); // extended style
    }
    const WORD count = r.word();
    // Position and size: four 16-bit values.
    r.skip(4 * sizeof(short));
    r.name_or_ordinal(); // menu
    r.name_or_ordinal(); // window class
    out.caption = r.text();
    // The font fields are present only if the style asks for them. Reading them wrongly would
    // shift everything after them.
    if (style & (DS_SETFONT | DS_SHELLFONT)) {
        r.word(); // point size
        if (extended) {
            r.word();  // weight
            r.skip(2); // italic, character set
        }
        r.text(); // face name
    }
    out.items.clear();
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item starts on a DWORD boundary, and the texts before it have varying lengths.
        r.align_dword();
        DWORD id;
        if (extended) {
            r.skip(3 * sizeof(DWORD)); // help id, extended style, style
            r.skip(4 * sizeof(short));
            id = r.dword();
        } else {
            r.skip(2 * sizeof(DWORD));
            r.skip(4 * sizeof(short));
            id = r.word();
        }
        r.name_or_ordinal(); // class
        std::wstring text = r.name_or_ordinal();
        const WORD extra = r.word();
        r.skip(extra);
        // The id is 32 bits wide in an extended template and 16 in a plain one; keeping the low
        // word makes them alike, so -1 becomes 65535 in both. An item cut short is not added, but
        // the caption and earlier items stay in `out` even when the result is false.
        if (r.ok())
            out.items.push_back(DialogItemText{static_cast<int>(static_cast<WORD>(id)), text});
    }
    return r.ok();
}

// English text -> string id of one dialog's block.
std::map<std::wstring, unsigned> block_of(unsigned dialog_id) {
    std::map<std::wstring, unsigned> ids;
    const unsigned first = dialog_text_block(dialog_id);
    for (unsigned id = first; id < first + DIALOG_TEXT_BLOCK_SIZE; ++id) {
        std::wstring english = load_string_for_language(id, english_us);
        // Unused ids load as empty and are skipped. When two ids have the same English text,
        // emplace keeps the first, so the lower id supplies the translation.
        if (!english.empty())
            ids.emplace(english, id);
    }
    return ids;
}

std::wstring window_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return std::wstring();
    // One extra character for the terminating NUL that GetWindowTextW writes; the resize then cuts
    // the text to what was really copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

struct TranslateWalk {
    HWND dialog;
    const std::map<std::wstring, unsigned> *ids;
};

// The window's current text is the key, so it must still be the English one from the template. A
// text that the program has replaced with something outside the block is left alone.
void translate_window(HWND window, const std::map<std::wstring, unsigned> &ids) {
    auto it = ids.find(window_text(window));
    if (it == ids.end())
        return;
    const std::wstring translated = load_wstring(it->second);
    if (!translated.empty() && translated != it->first)
        SetWindowTextW(window, translated.c_str());
}

BOOL CALLBACK translate_child(HWND child, LPARAM param) {
    const auto *walk = reinterpret_cast<TranslateWalk *>(param);
    // Only the dialog's own controls: a combo box's edit or a list view's header are not.
    if (GetParent(child) == walk->dialog)
        translate_window(child, *walk->ids);
    // TRUE continues the enumeration; FALSE would stop it at this child.
    return TRUE;
}

} // namespace

bool read_dialog_template(unsigned dialog_id, DialogTemplateTexts &out) {
    HMODULE module = GetModuleHandleW(nullptr);
    // Asks for the English template whatever the UI language is, since its texts serve as keys for
    // the translation.
    HRSRC found = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(dialog_id),
                                  english_us);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    return parse_template(data, SizeofResource(module, found), out);
}

unsigned dialog_text_block(unsigned dialog_id) {
    return IDS_DIALOG_TEXT(dialog_id, 0);
}

// Falls back to the English text when the block does not contain it or its translation is empty,
// so a missing string never blanks a label.
std::wstring translate_dialog_text(unsigned dialog_id, const std::wstring &english) {
    if (english.empty())
        return english;
    const auto ids = block_of(dialog_id);
    auto it = ids.find(english);
    if (it == ids.end())
        return english;
    std::wstring translated = load_wstring(it->second);
    return translated.empty() ? english : translated;
}

std::wstring translated_dialog_caption(unsigned dialog_id) {
    DialogTemplateTexts texts;
    if (!read_dialog_template(dialog_id, texts))
        return std::wstring();
    return translate_dialog_text(dialog_id, texts.caption);
}

void translate_dialog(HWND dialog, unsigned dialog_id, bool caption) {
    const auto ids = block_of(dialog_id);
    if (ids.empty())
        return;
    // The walk can live on the stack, because EnumChildWindows returns only after the last
    // callback. The map is built once here and shared by all the controls.
    TranslateWalk walk{dialog, &ids};
    EnumChildWindows(dialog, translate_child, reinterpret_cast<LPARAM>(&walk));
    if (caption)
        translate_window(dialog, ids);
}
