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

// Turns text from one form into another: UTF-8, wide and code-page text through the Windows
// converters, printf formats into wide text, and sizes, escaped names and version texts by plain
// loops. wide_vformat drives the formatting: it parses one directive at a time and hands it to
// format_conversion, which reads the argument, rebuilds a one-argument format and appends the
// result. The argument list goes down by reference, so width, precision and value must be read in
// the order the caller passed them. No function here keeps state between calls.
const char conversion_failed[] = "conversion failed";
const wchar_t wide_conversion_failed[] = L"conversion failed";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// '%' itself has to be escaped, or a literal "%41" in the text would come back from unescaping as
// "A".
bool is_escaped(unsigned char c) {
    static const char unsafe[] = "<>\"#{}|\\^~[]`' ";
    static const char reserved[] = ";/?:@=&";
    if (c < 0x20 || c > 0x7E || c == '%')
        return true;
    return std::strchr(unsafe, c) != nullptr || std::strchr(reserved, c) != nullptr;
}

enum class LengthModifier { none, hh, h, l, ll, j, z, t, L };

// One "%" conversion of a printf format, without its conversion character.
struct FormatDirective {
    std::wstring flags;
    bool has_width = false;
    int width = 0;
    // Kept apart from the value because a precision of 0 has its own meaning: "%.0f" prints no
    // decimals, "%f" prints six.
    bool has_precision = false;
    int precision = 0;
    LengthModifier length = LengthModifier::none;
};

// Reads a length modifier, the C99 ones and the Microsoft spellings I64, I32 and I.
const wchar_t *read_length(const wchar_t *p, LengthModifier &length) {
    switch (*p) {
    case L'h':
        length = p[1] == L'h' ? LengthModifier::hh : LengthModifier::h;
        return p + (p[1] == L'h' ? 2 : 1);
    case L'l':
        length = p[1] == L'l' ? LengthModifier::ll : LengthModifier::l;
        return p + (p[1] == L'l' ? 2 : 1);
    case L'q':
        length = LengthModifier::ll;
        return p + 1;
    case L'j':
        length = LengthModifier::j;
        return p + 1;
    case L'z':
        length = LengthModifier::z;
        return p + 1;
    case L't':
        length = LengthModifier::t;
        return p + 1;
    case L'L':
        length = LengthModifier::L;
        return p + 1;
    case L'I':
        // p[2] is read only after p[1] has matched, so the look-ahead cannot pass the terminating
        // NUL.
        if (p[1] == L'6' && p[2] == L'4') {
            length = LengthModifier::ll;
            return p + 3;
        }
        // I32 names a 32-bit integer, the width of a plain int here, so it counts as no modifier.
        if (p[1] == L'3' && p[2] == L'2') {
            length = LengthModifier::none;
            return p + 3;
        }
        length = LengthModifier::z;
        return p + 1;
    default:
        return p;
    }
}

// The conversion again as a format of one argument, with `length` in place of the given modifier.
std::wstring single_format(const FormatDirective &directive, const wchar_t *length, wchar_t conversion) {
    std::wstring f = L"%" + directive.flags;
    // A negative width taken from "*" needs no case of its own: -8 is written as "-8", which reads
    // back as the "-" flag with width 8, as C demands.
    if (directive.has_width)
        f += std::to_wstring(directive.width);
    if (directive.has_precision)
        f += L"." + std::to_wstring(directive.precision);
    // The caller's modifier is replaced to suit the widened argument: "%-8hd" becomes "%-8lld".
    f += length;
    f.push_back(conversion);
    return f;
}

// Appends the C99 wide printf's text of one argument.
template <class T> void append_formatted(std::wstring &out, const std::wstring &format, T value) {
    wchar_t small[128];
    int n = swprintf(small, sizeof small / sizeof small[0], format.c_str(), value);
    // At most 127 characters fit beside the NUL; a longer text or a failed call goes on to the
    // measured attempt below.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small / sizeof small[0]) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    // MinGW's C99 swprintf reports the full length like snprintf; measure, then format.
    n = swprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0)
        return;
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
    n = swprintf(buffer.data(), buffer.size(), format.c_str(), value);
    if (n > 0)
        out.append(buffer.data(), static_cast<size_t>(n));
}

// Types narrower than int arrive promoted, so they are read as int and then cut back: 300 under
// "%hhd" becomes 44. The type read must match the one passed, or later arguments may be misread
// too.
long long signed_argument(LengthModifier length, va_list &ap) {
    switch (length) {
    case LengthModifier::hh:
        return static_cast<signed char>(va_arg(ap, int));
    case LengthModifier::h:
        return static_cast<short>(va_arg(ap, int));
    case LengthModifier::l:
        return va_arg(ap, long);
    case LengthModifier::ll:
        return va_arg(ap, long long);
    case LengthModifier::j:
        return va_arg(ap, intmax_t);
    case LengthModifier::z:
        return va_arg(ap, ptrdiff_t); // the signed type of size_t's width
    case LengthModifier::t:
        return va_arg(ap, ptrdiff_t);
    default:
        return va_arg(ap, int);
    }
}

// Reading as unsigned before widening keeps the value: -1 under "%u" gives 4294967295, not the
// 64-bit maximum.
unsigned long long unsigned_argument(LengthModifier length, va_list &ap) {
    switch (length) {
    case LengthModifier::hh:
        return static_cast<unsigned char>(va_arg(ap, unsigned));
    case LengthModifier::h:
        return static_cast<unsigned short>(va_arg(ap, unsigned));
    case LengthModifier::l:
        return va_arg(ap, unsigned long);
    case LengthModifier::ll:
        return va_arg(ap, unsigned long long);
    case LengthModifier::j:
        return va_arg(ap, uintmax_t);
    case LengthModifier::z:
        return va_arg(ap, size_t);
    case LengthModifier::t:
        return static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
    default:
        return va_arg(ap, unsigned);
    }
}

// Serves "%n", which prints nothing: the caller's pointer receives the number of wide characters
// in the output so far, in the integer type the modifier names.
void store_count(LengthModifier length, va_list &ap, size_t count) {
    switch (length) {
    case LengthModifier::hh:
        *va_arg(ap, signed char *) = static_cast<signed char>(count);
        break;
    case LengthModifier::h:
        *va_arg(ap, short *) = static_cast<short>(count);
        break;
    case LengthModifier::l:
        *va_arg(ap, long *) = static_cast<long>(count);
        break;
    case LengthModifier::ll:
        *va_arg(ap, long long *) = static_cast<long long>(count);
        break;
    case LengthModifier::j:
        *va_arg(ap, intmax_t *) = static_cast<intmax_t>(count);
        break;
    case LengthModifier::z:
    case LengthModifier::t:
        *va_arg(ap, ptrdiff_t *) = static_cast<ptrdiff_t>(count);
        break;
    default:
        *va_arg(ap, int *) = static_cast<int>(count);
        break;
    }
}

void format_conversion(std::wstring &out, const FormatDirective &directive, wchar_t conversion, va_list &ap) {
    switch (conversion) {
    case L'd':
    case L'i':
        // The argument is already widened to long long, so one "ll" format serves all the lengths.
        append_formatted(out, single_format(directive, L"ll", conversion),
                         signed_argument(directive.length, ap));
        return;
    case L'o':
    case L'u':
    case L'x':
    case L'X':
        append_formatted(out, single_format(directive, L"ll", conversion),
                         unsigned_argument(directive.length, ap));
        return;
    case L'c': {
        // Both kinds arrive promoted to int (wint_t is 16 bits wide here). A narrow character is
        // one byte: only ASCII stands for itself in UTF-8.
        const int value = va_arg(ap, int);
        wint_t c = static_cast<wint_t>(value);
        if (directive.length != LengthModifier::l) {
            // A char above 0x7F may arrive negative: -23 becomes 233 (0xE9), which is only a
            // fragment of a UTF-8 sequence and is shown as U+FFFD.
            c = static_cast<unsigned char>(value);
            if (c > 0x7F)
                c = 0xFFFD;
        }
        append_formatted(out, single_format(directive, L"l", L'c'), static_cast<int>(c));
        return;
    }
    case L's': {
        std::wstring text;
        if (directive.length == LengthModifier::l) {
            const wchar_t *wide = va_arg(ap, const wchar_t *);
            text = wide ? wide : L"(null)";
        } else {
            const char *narrow = va_arg(ap, const char *);
            text = narrow ? utf8_to_wide(narrow) : std::wstring(L"(null)");
        }
        // Width and precision are applied after the conversion, so they count wide characters, not
        // bytes: "%-5s" with a two-byte "é" adds four blanks.
        append_formatted(out, single_format(directive, L"l", L's'), text.c_str());
        return;
    }
    case L'p':
        append_formatted(out, single_format(directive, L"", L'p'), va_arg(ap, void *));
        return;
    case L'n':
        store_count(directive.length, ap, out.size());
        return;
    default: // floating point
        // Only "L" changes the argument's type; "%lf" reads a double just as "%f" does.
        if (directive.length == LengthModifier::L)
            append_formatted(out, single_format(directive, L"L", conversion), va_arg(ap, long double));
        else
            append_formatted(out, single_format(directive, L"", conversion), va_arg(ap, double));
        return;
    }
}

} // namespace

std::wstring utf8_to_wide(const char *text) {
    if (!text)
        text = "";
    // Length -1 makes the converter count the terminating NUL, so an empty text gives 1 and
    // anything below 1 is a failure. "abc" measures 4 and is cut to 3 at the end.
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
    // The last two arguments have to be null for UTF-8. For other code pages this means that a
    // character the page lacks is replaced by the default one without notice.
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
    // Each conversion is formatted on its own by the C99 wide printf, with the "%s" arguments
    // turned into wide text first: the C runtime would read them in the C locale's code page,
    // while every text of the program is UTF-8.
    std::wstring out;
    va_list ap;
    // Arguments are read from a copy, so the caller's list stays where it was; the copy needs its
    // own va_end.
    va_copy(ap, args);
    const wchar_t *p = format;
    while (*p) {
        if (*p != L'%') {
            const wchar_t *next = wcschr(p, L'%');
            size_t n = next ? static_cast<size_t>(next - p) : wcslen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        // Remembers the '%' so that an unknown directive can be copied back as written.
        const wchar_t *start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        FormatDirective directive;
        // *p is tested first because wcschr also finds the terminating NUL, and the loop would
        // then run past the end of the format.
        while (*p && std::wcschr(L"-+ #0'", *p))
            directive.flags.push_back(*p++);
        if (*p == L'*') {
            directive.width = va_arg(ap, int);
            directive.has_width = true;
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            // wcstol also moves p past the digits it read.
            directive.width = static_cast<int>(std::wcstol(p, const_cast<wchar_t **>(&p), 10));
            directive.has_width = true;
        }
        if (*p == L'.') {
            ++p;
            directive.has_precision = true;
            if (*p == L'*') {
                directive.precision = va_arg(ap, int);
                ++p;
            } else {
                // With no digits after the point, as in "%.f", wcstol gives 0 and leaves p in
                // place, which is C's meaning of a lone point.
                directive.precision = static_cast<int>(std::wcstol(p, const_cast<wchar_t **>(&p), 10));
            }
            // A negative precision counts as none.
            if (directive.precision < 0)
                directive.has_precision = false;
        }
        p = read_length(p, directive.length);
        const wchar_t conversion = *p;
        if (conversion == L'\0' || !std::wcschr(L"diouxXeEfFgGaAcspn", conversion)) {
            // Not a conversion this formatter knows: the text stays as it is.
            out.append(start, static_cast<size_t>(p - start));
            // p still stands on the unknown character, so the next round handles it: for "%5y" the
            // "%5" is copied here and "y" follows as ordinary text. Arguments already taken by "*"
            // stay consumed.
            continue;
        }
        ++p;
        format_conversion(out, directive, conversion, ap);
    }
    va_end(ap);
    return out;
}

std::wstring wide_format(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = wide_vformat(format, args);
    va_end(args);
    return out;
}

char *dup_to_cstr(const std::string &text) {
    // The length comes from size(), so embedded zero bytes are copied too. The result is null when
    // memory runs out.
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
    // A negative value is shown as 0, so no sign can upset the grouping.
    std::string digits = std::to_string(value < 0 ? 0 : value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    // The first group takes the digits left over: 1234567 has 7, so "1" leads and "234" and "567"
    // follow. For 123456 the remainder is 0 and a full group leads, which avoids a separator at
    // the front.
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
    // Adding 1023 before dividing rounds up: 1 byte and 1024 bytes both give "1k".
    return group_thousands((bytes + 1023) / 1024, ',') + "k";
}

int case_insensitive_compare(const char *a, const char *b, size_t n) {
    for (size_t i = 0; n == 0 || i < n; ++i) {
        // The cast matters because toupper is undefined for negative values other than EOF, which
        // a signed char above 0x7F would be.
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // The characters are equal here, so one test finds the end of both texts. If only one text
        // had ended, its 0 would have compared as less above.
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

// Each step writes one byte and consumes one to three, so out never overtakes in and the buffer
// need not grow: "a%2fb" shrinks to "a/b".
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
        // Decoding "%00" to a zero byte would end the text early.
        if (in[1] == '0' && in[2] == '0') {
            *out++ = '%';
            in += 3;
            continue;
        }
        // A '%' with fewer than two characters after it is copied unchanged, which also keeps the
        // reads below inside the text.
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
    // The decoder stops at a NUL, which the copied characters lack.
    buf.push_back('\0');
    percent_unescape_in_place(buf.data());
    return std::string(buf.data()); // ends at the first zero byte
}

// Both texts are walked in step, one run of digits or of other characters at a time, and the first
// unequal pair of runs decides. A result of 0 does not mean identical texts, as "007" and "7"
// show.
int compare_versions(const std::string &a, const std::string &b) {
    if (a == b)
        return 0;
    size_t ia = 0, ib = 0;
    for (;;) {
        if (ia >= a.size() || ib >= b.size()) {
            if (ia >= a.size() && ib >= b.size())
                return 0;
            // All runs so far were equal, so the text with something left is newer: 1.0.1 beats
            // 1.0.
            return ia < a.size() ? 1 : -1;
        }
        bool digits = is_digit(a[ia]);
        size_t ea = ia, eb = ib;
        while (ea < a.size() && is_digit(a[ea]) == digits)
            ++ea;
        while (eb < b.size() && is_digit(b[eb]) == digits)
            ++eb;
        // An empty run in b means its next character is of the other kind. Digits then win: 1.5 is
        // newer than 1.a.
        if (eb == ib)
            return digits ? 1 : -1;
        if (digits) {
            size_t sa = ia, sb = ib;
            while (sa < ea && a[sa] == '0')
                ++sa;
            while (sb < eb && b[sb] == '0')
                ++sb;
            // Without leading zeros the longer run is the larger number: in 1.10 against 1.9, two
            // digits beat one. Nothing is converted to an integer, so long runs cannot overflow.
            size_t la = ea - sa, lb = eb - sb;
            if (la != lb)
                return la > lb ? 1 : -1;
            // At equal length the order of the characters is the numeric order.
            int c = a.compare(sa, la, b, sb, lb);
            if (c != 0)
                return c > 0 ? 1 : -1;
        } else {
            size_t la = ea - ia, lb = eb - ib;
            size_t len = la < lb ? la : lb;
            int c = std::memcmp(a.data() + ia, b.data() + ib, len);
            if (c != 0)
                return c > 0 ? 1 : -1;
            // When the shared part is equal the longer run is newer, so "rcb" beats "rc".
            if (la != lb)
                return la > lb ? 1 : -1;
        }
        // Equal runs can differ in length, as 007 and 7 do, so each index moves to its own end.
        ia = ea;
        ib = eb;
    }
}
