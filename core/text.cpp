// Text conversion, formatting, escaping and version comparison.
#include "core/text.h"

#include "core/win.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

const char conversion_failed[] = "conversion failed";
const wchar_t wide_conversion_failed[] = L"conversion failed";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_escaped(unsigned char c) {
    static const char unsafe[] = "<>\"#{}|\\^~[]`' ";
    static const char reserved[] = ";/?:@=&";
    if (c < 0x20 || c > 0x7E || c == '%')
        return true;
    return std::strchr(unsafe, c) != nullptr || std::strchr(reserved, c) != nullptr;
}

} // namespace

std::wstring utf8_to_wide(const char *text) {
    if (!text)
        text = "";
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n < 1)
        return wide_conversion_failed;
    std::wstring out(static_cast<size_t>(n), L'\0');
    n = MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    if (n < 1)
        return wide_conversion_failed;
    out.resize(static_cast<size_t>(n - 1)); // drop the terminating NUL
    return out;
}

std::wstring utf8_to_wide(const std::string &text) {
    return utf8_to_wide(text.c_str());
}

std::string wide_to_codepage(const wchar_t *text, unsigned code_page) {
    if (!text)
        text = L"";
    int n = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n < 1)
        return conversion_failed;
    std::string out(static_cast<size_t>(n), '\0');
    n = WideCharToMultiByte(code_page, 0, text, -1, &out[0], n, nullptr, nullptr);
    if (n < 1)
        return conversion_failed;
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string wide_to_codepage(const std::wstring &text, unsigned code_page) {
    return wide_to_codepage(text.c_str(), code_page);
}

std::wstring wide_vformat(const wchar_t *format, va_list args) {
    // MinGW's C99 vswprintf (with __USE_MINGW_ANSI_STDIO) reports the full length like
    // snprintf, so a first pass measures the text.
    va_list measure;
    va_copy(measure, args);
    int n = vswprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0)
        return std::wstring();
    std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
    va_list copy;
    va_copy(copy, args);
    int written = vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (written < 0)
        return std::wstring();
    return std::wstring(buf.data(), static_cast<size_t>(written) < buf.size() ? written : n);
}

std::wstring wide_format(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = wide_vformat(format, args);
    va_end(args);
    return out;
}

char *dup_to_cstr(const std::string &text) {
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

std::string int_to_string(int value) {
    return std::to_string(value);
}

std::string group_thousands(int64_t value, char separator) {
    std::string digits = std::to_string(value < 0 ? 0 : value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    size_t lead = digits.size() % 3;
    if (lead == 0)
        lead = 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) {
        out.push_back(separator);
        out.append(digits, i, 3);
    }
    return out;
}

std::string format_size_k(int64_t bytes) {
    if (bytes == 0)
        return "?";
    return group_thousands((bytes + 1023) / 1024, ',') + "k";
}

int case_insensitive_compare(const char *a, const char *b, size_t n) {
    for (size_t i = 0; n == 0 || i < n; ++i) {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int case_insensitive_compare(const std::string &a, const std::string &b, size_t n) {
    return case_insensitive_compare(a.c_str(), b.c_str(), n);
}

std::string url_escape_part(const std::string &text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (is_escaped(c)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void percent_unescape_in_place(char *text) {
    char *in = text;
    char *out = text;
    while (*in) {
        if (*in != '%') {
            *out++ = *in++;
            continue;
        }
        if (in[1] == '%') {
            *out++ = '%';
            in += 2;
            continue;
        }
        if (in[1] == '0' && in[2] == '0') {
            *out++ = '%';
            in += 3;
            continue;
        }
        if (in[1] == '\0' || in[2] == '\0') {
            *out++ = *in++;
            continue;
        }
        char hex[3] = {in[1], in[2], '\0'};
        unsigned value = 0;
        if (std::sscanf(hex, "%x", &value) == 1) {
            *out++ = static_cast<char>(value & 0xFF);
            in += 3;
        } else {
            *out++ = *in++; // the '%' stays; the two characters are copied on the next rounds
        }
    }
    *out = '\0';
}

std::string url_unescape(const std::string &text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    percent_unescape_in_place(buf.data());
    return std::string(buf.data()); // ends at the first zero byte
}

int compare_versions(const std::string &a, const std::string &b) {
    if (a == b)
        return 0;
    size_t ia = 0, ib = 0;
    for (;;) {
        if (ia >= a.size() || ib >= b.size()) {
            if (ia >= a.size() && ib >= b.size())
                return 0;
            return ia < a.size() ? 1 : -1;
        }
        bool digits = is_digit(a[ia]);
        size_t ea = ia, eb = ib;
        while (ea < a.size() && is_digit(a[ea]) == digits)
            ++ea;
        while (eb < b.size() && is_digit(b[eb]) == digits)
            ++eb;
        if (eb == ib)
            return digits ? 1 : -1;
        if (digits) {
            size_t sa = ia, sb = ib;
            while (sa < ea && a[sa] == '0')
                ++sa;
            while (sb < eb && b[sb] == '0')
                ++sb;
            size_t la = ea - sa, lb = eb - sb;
            if (la != lb)
                return la > lb ? 1 : -1;
            int c = a.compare(sa, la, b, sb, lb);
            if (c != 0)
                return c > 0 ? 1 : -1;
        } else {
            size_t la = ea - ia, lb = eb - ib;
            size_t len = la < lb ? la : lb;
            int c = std::memcmp(a.data() + ia, b.data() + ib, len);
            if (c != 0)
                return c > 0 ? 1 : -1;
            if (la != lb)
                return la > lb ? 1 : -1;
        }
        ia = ea;
        ib = eb;
    }
}
