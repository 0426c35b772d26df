/* Scanner of the package index: longest match, earlier rule first on equal length. Tokens and
   values go to the parser generated from iniparse.yy. */
%option prefix="ini_"
%option noyywrap nounput never-interactive 8bit batch fast
%option nodefault

%{
#include "catalogue/ini_parser.h"

#include "catalogue/ini_builder.h"
#include "core/feedback.h"
#include "core/text.h"
#include "streams/io_stream.h"
#include "iniparse.hh"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

io_stream *bound_stream;
IniDBBuilder *bound_builder;
Feedback *bound_feedback;
// The stream's size, asked once at binding: a file stream answers it with a query by path.
int64_t bound_size;
int line_number = 1;
// The scanner stands at the start of a line: nothing has been read since the last line feed.
// Kept here rather than taken from flex, which also reports the start of a line at the end of
// the input.
bool line_start = true;

// Token values live in small rings: the parser never needs a value more than a few tokens
// after it was scanned, so nothing is allocated per token.
constexpr int RING = 16;
std::string text_ring[RING];
unsigned char digest_ring[RING][64];
int text_slot;
int digest_slot;

const std::string *keep_text(const char *text, size_t length)
{
    text_slot = (text_slot + 1) % RING;
    text_ring[text_slot].assign(text, length);
    return &text_ring[text_slot];
}

// The field names the parser knows. A word spelt exactly as one of them is that keyword; a
// longer word that starts with one stays a word. Looked up here rather than spelt out as rules
// of their own, whose many states would make the scanner's tables too large for the
// processor's cache.
struct Keyword {
    const char *text;
    size_t length;
    int token;
};
const Keyword keywords[] = {
    {"setup-timestamp:", 16, KW_SETUP_TIMESTAMP},
    {"setup-version:", 14, KW_SETUP_VERSION},
    {"setup-minimum-version:", 22, KW_SETUP_MINIMUM_VERSION},
    {"arch:", 5, KW_ARCH},
    {"release:", 8, KW_RELEASE},
    {"Package:", 8, KW_PACKAGE},
    {"Version:", 8, KW_VERSION},
    {"version:", 8, KW_VERSION},
    {"install:", 8, KW_INSTALL},
    {"Filename:", 9, KW_INSTALL},
    {"source:", 7, KW_SOURCE},
    {"Source:", 7, KW_SOURCE_PACKAGE},
    {"srcpkg:", 7, KW_SOURCE_PACKAGE},
    {"sdesc:", 6, KW_SDESC},
    {"ldesc:", 6, KW_LDESC},
    {"message:", 8, KW_MESSAGE},
    {"category:", 9, KW_CATEGORY},
    {"Section:", 8, KW_CATEGORY},
    {"requires:", 9, KW_REQUIRES},
    {"depends:", 8, KW_DEPENDS},
    {"Depends:", 8, KW_DEPENDS},
    {"depends2:", 9, KW_DEPENDS},
    {"Depends2:", 9, KW_DEPENDS},
    {"build-depends:", 14, KW_BUILD_DEPENDS},
    {"Build-depends:", 14, KW_BUILD_DEPENDS},
    {"build-Depends:", 14, KW_BUILD_DEPENDS},
    {"Build-Depends:", 14, KW_BUILD_DEPENDS},
    {"obsoletes:", 10, KW_OBSOLETES},
    {"Obsoletes:", 10, KW_OBSOLETES},
    {"provides:", 9, KW_PROVIDES},
    {"Provides:", 9, KW_PROVIDES},
    {"conflicts:", 10, KW_CONFLICTS},
    {"Conflicts:", 10, KW_CONFLICTS},
    {"replace-versions:", 17, KW_REPLACE_VERSIONS},
};

// The keyword token of a word, or 0.
int keyword(const char *text, size_t length)
{
    if (length < 2 || text[length - 1] != ':')
        return 0;
    for (const Keyword &k : keywords)
        if (same_text(std::string_view(k.text, k.length), std::string_view(text, length)))
            return k.token;
    return 0;
}

// The value of each hex digit, 0xFF for any other byte. Digests are lower case only.
struct HexTable {
    unsigned char value[256];
    HexTable()
    {
        for (unsigned char &v : value)
            v = 0xFF;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<unsigned char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = static_cast<unsigned char>(c - 'a' + 10);
    }
};
const HexTable hex_table;

bool is_base64url(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool all_of(const char *text, size_t length, bool (*test)(char))
{
    for (size_t i = 0; i < length; ++i)
        if (!test(text[i]))
            return false;
    return true;
}

// The digest of `bytes` bytes spelt by 2 * bytes hex digits, or null when any is not one.
const unsigned char *hex_digest(const char *text, size_t bytes)
{
    unsigned char *out = digest_ring[(digest_slot + 1) % RING];
    unsigned bad = 0;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned high = hex_table.value[static_cast<unsigned char>(text[2 * i])];
        unsigned low = hex_table.value[static_cast<unsigned char>(text[2 * i + 1])];
        bad |= (high | low) & 0xF0;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (bad)
        return nullptr;
    digest_slot = (digest_slot + 1) % RING;
    return out;
}

int base64url_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '-' ? 62 : 63;
}

// 86 characters without padding: 21 groups give 63 bytes, the last two characters the 64th.
const unsigned char *base64url_digest(const char *text)
{
    digest_slot = (digest_slot + 1) % RING;
    unsigned char *out = digest_ring[digest_slot];
    for (int g = 0; g < 21; ++g) {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k)
            v = v << 6 | static_cast<unsigned>(base64url_value(text[4 * g + k]));
        out[3 * g] = static_cast<unsigned char>(v >> 16);
        out[3 * g + 1] = static_cast<unsigned char>(v >> 8);
        out[3 * g + 2] = static_cast<unsigned char>(v);
    }
    out[63] = static_cast<unsigned char>(base64url_value(text[84]) << 2 | base64url_value(text[85]) >> 4);
    return out;
}

void count_line_feeds(const char *text, size_t length)
{
    line_number += static_cast<int>(std::count(text, text + length, '\n'));
}

// Fills the free room of the scanner's buffer and reports the position: 256 KiB a time with the
// buffer's own size, more once a long token has grown the buffer (see YY_READ_BUF_SIZE).
size_t read_input(char *buffer, size_t room)
{
    if (!bound_stream)
        return 0;
    ssize_t got = bound_stream->read(buffer, room);
    if (got <= 0)
        return 0;
    if (bound_feedback)
        bound_feedback->parse_progress(static_cast<uint32_t>(bound_stream->tell()), static_cast<uint32_t>(bound_size));
    return static_cast<size_t>(got);
}

} // namespace

// flex's default buffer is 16 KiB.
#undef YY_BUF_SIZE
#define YY_BUF_SIZE 262144
// flex caps every refill at YY_READ_BUF_SIZE (8 KiB unless set), whatever room its buffer has.
// Each refill in the middle of a token moves the token's start to the front of the buffer and
// scans it again, so with a fixed read size a token of n bytes costs n * n / size (a 20 MiB
// description took over a minute with 8 KiB). No cap: a refill takes all the room there is, which
// doubles with the buffer while a token outgrows it, and a long token costs time in proportion to
// its length.
#define YY_READ_BUF_SIZE INT_MAX
// The rules after a quoted text, a bracketed word and a comment match what would otherwise be
// their unfinished start: the scanner then never backs up to an earlier accepting state, and
// need not note one at every character. Their first character is the stray token it always
// was; the rest is scanned again.
#define stray_first()                                                                              \
    do {                                                                                           \
        yyless(1);                                                                                 \
        yy_set_bol(0);                                                                             \
    } while (0)
#define YY_USER_ACTION line_start = false;
#define YY_INPUT(buf, result, max_size) (result) = read_input((buf), static_cast<size_t>(max_size))
%}

WC      [A-Za-z0-9!+\-./:_~]
BLANK   [ \t\r]

%%

\"[^"]*\"                   { count_line_feeds(yytext, yyleng);
                              ini_lval.text = keep_text(yytext + 1, yyleng - 2); return WORD; }
\"[^"]*                     { stray_first(); return STRAY; }

"@"                         return AT_SIGN;

^{WC}+":"                   {
                              if (int token = keyword(yytext, yyleng))
                                  return token;
                              // A field this program does not read: the rest of its line is
                              // dropped unseen. NUL, 0xFF and the end of input stop it too.
                              for (;;) {
                                  int c = yyinput();
                                  if (c == EOF || c == 0 || c == 0xFF)
                                      break;
                                  if (c == '\n') {
                                      ++line_number;
                                      line_start = true;
                                      break;
                                  }
                              }
                            }

"[curr]"                    return TAG_CURR;
"[test]"|"[exp]"            return TAG_TEST;
"[prev]"                    return TAG_PREV;
"["{WC}+"]"                 return TAG_OTHER;
"["{WC}+                    { stray_first(); return STRAY; }

"("                         return LPAREN;
")"                         return RPAREN;
"<<"|"<"                    return OP_LT;
">>"|">"                    return OP_GT;
">="                        return OP_GE;
"<="                        return OP_LE;
"="                         return OP_EQ;
","                         return COMMA;

{WC}+                       {
                              if (int token = keyword(yytext, yyleng))
                                  return token;
                              // Digests are words of their own length and alphabet: 32 or 128
                              // lower-case hex digits, or 86 base64url characters. Told apart
                              // here rather than by rules of their own, whose many states would
                              // make the scanner's tables too large for the processor's cache.
                              if (yyleng == 32 && (ini_lval.digest = hex_digest(yytext, 16)))
                                  return HASH_MD5;
                              if (yyleng == 128 && (ini_lval.digest = hex_digest(yytext, 64)))
                                  return HASH_SHA512;
                              if (yyleng == 86 && all_of(yytext, yyleng, is_base64url)) {
                                  ini_lval.digest = base64url_digest(yytext);
                                  return HASH_SHA512;
                              }
                              ini_lval.text = keep_text(yytext, yyleng);
                              return WORD;
                            }
{BLANK}+                    /* skipped */
^"#"[^\n]*\n                { ++line_number; line_start = true; }
^"#"[^\n]*                  { stray_first(); return STRAY; }
\n                          { ini_lval.line = line_number++; line_start = true; return NEWLINE; }
.                           return STRAY;

%%

void ini_lex_init(io_stream *stream, IniDBBuilder *builder, Feedback *feedback)
{
    bound_stream = stream;
    bound_builder = builder;
    bound_feedback = feedback;
    bound_size = stream ? stream->size() : 0;
    if (builder && bound_size > 0)
        builder->expect_index_size(bound_size);
    line_number = 1;
    line_start = true;
    // Drops whatever an earlier index left in the buffer; a flushed buffer starts a line.
    if (YY_CURRENT_BUFFER)
        yy_flush_buffer(YY_CURRENT_BUFFER);
    BEGIN(INITIAL);
}

void ini_parse_error(const std::string &message)
{
    int line = line_number;
    if (line_start)
        --line;
    if (line < 1)
        line = 1;
    if (bound_feedback)
        bound_feedback->add_parse_error(line, message);
}

IniDBBuilder *ini_bound_builder()
{
    return bound_builder;
}

int ini_line_number()
{
    return line_number;
}
