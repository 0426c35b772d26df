/* Scanner of the package index: longest match, earlier rule first on equal length. Tokens and
   values go to the parser generated from iniparse.yy. */
%option prefix="ini_"
%option noyywrap nounput never-interactive 8bit batch full
%option nodefault

%{
#include "catalogue/ini_parser.h"

#include "catalogue/ini_builder.h"
#include "core/feedback.h"
#include "streams/io_stream.h"
#include "iniparse.hh"

#include <algorithm>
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

int hex_value(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

const unsigned char *hex_digest(const char *text, size_t bytes)
{
    digest_slot = (digest_slot + 1) % RING;
    unsigned char *out = digest_ring[digest_slot];
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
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

// Reads at most 64 KiB at a time into the scanner's buffer and reports the position.
size_t read_input(char *buffer, size_t room)
{
    if (!bound_stream)
        return 0;
    ssize_t got = bound_stream->read(buffer, std::min<size_t>(room, 65536));
    if (got <= 0)
        return 0;
    if (bound_feedback)
        bound_feedback->parse_progress(static_cast<uint32_t>(bound_stream->tell()), static_cast<uint32_t>(bound_size));
    return static_cast<size_t>(got);
}

} // namespace

#define YY_BUF_SIZE 16384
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
HEX     [0-9a-f]
B64     [A-Za-z0-9_\-]
BLANK   [ \t\r]

%%

{HEX}{32}                   { ini_lval.digest = hex_digest(yytext, 16); return HASH_MD5; }
{HEX}{128}                  { ini_lval.digest = hex_digest(yytext, 64); return HASH_SHA512; }
{B64}{86}                   { ini_lval.digest = base64url_digest(yytext); return HASH_SHA512; }
\"[^"]*\"                   { count_line_feeds(yytext, yyleng);
                              ini_lval.text = keep_text(yytext + 1, yyleng - 2); return WORD; }
\"[^"]*                     { stray_first(); return STRAY; }

"setup-timestamp:"          return KW_SETUP_TIMESTAMP;
"setup-version:"            return KW_SETUP_VERSION;
"setup-minimum-version:"    return KW_SETUP_MINIMUM_VERSION;
"arch:"                     return KW_ARCH;
"release:"                  return KW_RELEASE;
"Package:"                  return KW_PACKAGE;
"@"                         return AT_SIGN;
"Version:"|"version:"       return KW_VERSION;
"install:"|"Filename:"      return KW_INSTALL;
"source:"                   return KW_SOURCE;
"Source:"|"srcpkg:"         return KW_SOURCE_PACKAGE;
"sdesc:"                    return KW_SDESC;
"ldesc:"                    return KW_LDESC;
"message:"                  return KW_MESSAGE;
"category:"|"Section:"      return KW_CATEGORY;
"requires:"                 return KW_REQUIRES;
"depends:"|"Depends:"|"depends2:"|"Depends2:"   return KW_DEPENDS;
"build-depends:"|"Build-depends:"|"build-Depends:"|"Build-Depends:"   return KW_BUILD_DEPENDS;
"obsoletes:"|"Obsoletes:"   return KW_OBSOLETES;
"provides:"|"Provides:"     return KW_PROVIDES;
"conflicts:"|"Conflicts:"   return KW_CONFLICTS;
"replace-versions:"         return KW_REPLACE_VERSIONS;

^{WC}+":"                   {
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

{WC}+                       { ini_lval.text = keep_text(yytext, yyleng); return WORD; }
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
