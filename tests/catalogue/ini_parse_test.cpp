// The index grammar: which builder operations each construct calls, and which errors (with
// their line numbers) malformed input reports.
#include "catalogue_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Two lower-case digits per byte, padded with a zero, so 0x0a becomes 0a. The buffer has three
// characters because snprintf also writes a terminating NUL.
std::string hex(const unsigned char *bytes, size_t n) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// Turns each builder operation into a line of text, in the order the parser calls them. A test
// joins these lines with semicolons and compares them with one expected string, so a missing,
// extra or misplaced call shows up as a difference. It stores no package data and checks no
// values.
class RecordingBuilder : public IniDBBuilder {
public:
    void set_timestamp(const std::string &t) override { add("set_timestamp(" + t + ")"); }
    void set_setup_version(const std::string &t) override { add("set_setup_version(" + t + ")"); }
    // The one operation that answers the parser: an empty text means the requirement is met,
    // anything else is reported as an error of that line. The comparison is with the exact text
    // 99, not by number, so the table can force a failure without knowing the real version.
    std::string check_minimum_version(const std::string &t) override {
        add("check_minimum_version(" + t + ")");
        return t == "99" ? "too old" : "";
    }
    void begin_package(const std::string &n) override { add("begin_package(" + n + ")"); }
    void set_version(const std::string &t) override { add("set_version(" + t + ")"); }
    void set_sdesc(const std::string &t) override { add("set_sdesc(" + t + ")"); }
    void set_ldesc(const std::string &t) override { add("set_ldesc(" + t + ")"); }
    // The digest arrives as raw bytes with its kind, and is turned into text during the call, so
    // the record does not depend on how long the parser keeps those bytes.
    void set_install(const std::string &p, const std::string &s, const unsigned char *d, int k) override {
        add("set_install(" + p + "," + s + "," + digest(d, k) + ")");
    }
    void set_source(const std::string &p, const std::string &s, const unsigned char *d, int k) override {
        add("set_source(" + p + "," + s + "," + digest(d, k) + ")");
    }
    void set_trust(int level) override { add("set_trust(" + std::to_string(level) + ")"); }
    void append_category(const std::string &n) override { add("append_category(" + n + ")"); }
    void begin_depends() override { add("begin_depends"); }
    void begin_build_depends() override { add("begin_build_depends"); }
    void begin_obsoletes() override { add("begin_obsoletes"); }
    void begin_provides() override { add("begin_provides"); }
    void begin_conflicts() override { add("begin_conflicts"); }
    void set_message(const std::string &i, const std::string &t) override {
        add("set_message(" + i + "," + t + ")");
    }
    void set_source_package(const std::string &n) override { add("set_source_package(" + n + ")"); }
    void set_source_package_version(const std::string &v) override {
        add("set_source_package_version(" + v + ")");
    }
    void add_list_node(const std::string &n) override { add("add_list_node(" + n + ")"); }
    // Recorded as the number of the enumerator, so the expected strings depend on the order of
    // ConstraintOp: 0 for =, 1 for << and <, 2 for >>, 3 for <= and 4 for >=. Reordering the
    // enumeration breaks these tests.
    void set_list_operator(ConstraintOp op) override { add("set_list_operator(" + std::to_string(op) + ")"); }
    void set_list_version(const std::string &v) override { add("set_list_version(" + v + ")"); }
    void add_replace_version(const std::string &v) override { add("add_replace_version(" + v + ")"); }
    void set_index_arch(const std::string &t) override { add("set_index_arch(" + t + ")"); }
    void set_index_release(const std::string &t) override { add("set_index_release(" + t + ")"); }

    // Grows for as long as the builder lives, so a test that compares whole call lists needs a new
    // builder for each input.
    std::vector<std::string> calls;

private:
    void add(const std::string &call) { calls.push_back(call); }
    // The kind decides how many bytes are read: 16 for MD5, and 64 for anything else. A third,
    // shorter kind would need its own branch here, or this would read past its end.
    static std::string digest(const unsigned char *d, int kind) {
        return kind == DIGEST_MD5 ? "md5:" + hex(d, 16) : "sha512:" + hex(d, 64);
    }
};

const std::string MD5 = "0123456789abcdef0123456789abcdef";
const std::string SHA_HEX = std::string(128, 'e');
// The 64 bytes 00 to 3f in base64url without padding. 512 bits at 6 bits a character need 86
// characters, which is the length the scanner goes by. As no two bytes are equal, a decoder that
// shifts or swaps any of them is caught by the comparison with the hex form below.
const std::string SHA_B64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-Pw";
const std::string SHA_B64_HEX = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f";

// One input with everything it must produce. Calls and errors are the recorded lists joined with
// semicolons, and an error starts with its line number. The result is the parser's return value:
// it can be 0 although errors were reported.
struct Case {
    const char *what;
    std::string input;
    std::string calls;
    std::string errors;
    int result;
};

// The message that follows a syntax error when the parser skips a bad line inside a package. The
// line number appears twice, once as the position of the error and once in the wording.
std::string unrecognized(int line) {
    return std::to_string(line) + ":unrecognized line " + std::to_string(line) +
           " (do you have the latest setup?)";
}

// The table rests on one recovery rule. Inside a package a bad line is skipped up to its line feed
// and the parse goes on, with result 0. Outside a package, or where the input ends before that
// line feed, the parse stops with result 1. When bad lines follow each other directly, the first
// reports a syntax error and an unrecognized line, the later ones just the latter; a good line in
// between makes both appear again.
std::vector<Case> cases() {
    return {
        {"empty input", "", "", "", 0},
        {"header lines only", "setup-timestamp: 123\nsetup-version: 2.9\nrelease: r1\narch: x86_64\n",
         "set_timestamp(123);set_setup_version(2.9);set_index_release(r1);set_index_arch(x86_64)", "", 0},
        {"leading blank lines", "\n\n@ a\nversion: 1\n", "begin_package(a);set_version(1)", "", 0},
        {"Package: like @", "Package: a\nVersion: 1\n", "begin_package(a);set_version(1)", "", 0},
        {"missing final line feed", "@ a\nsdesc: \"x\"", "begin_package(a)", "2:syntax error", 1},
        {"blank line between header lines", "setup-version: 1\n\nrelease: r\n", "set_setup_version(1)",
         "3:syntax error", 1},
        {"second word after a header value", "setup-version: 1 2\n", "set_setup_version(1)", "1:syntax error",
         1},
        {"two bad lines in a package", "@ a\nfoo bar\nbaz qux\nversion: 1\n",
         "begin_package(a);set_version(1)", "2:syntax error;" + unrecognized(2) + ";" + unrecognized(3), 0},
        {"bad lines apart report twice", "@ a\nfoo bar\nversion: 1\nsdesc: x\nbaz qux\n",
         "begin_package(a);set_version(1);set_sdesc(x)",
         "2:syntax error;" + unrecognized(2) + ";5:syntax error;" + unrecognized(5), 0},
        {"requires: alone", "@ a\nrequires:\nversion: 1\n", "begin_package(a);begin_depends;set_version(1)",
         "2:syntax error;" + unrecognized(2), 0},
        {"depends: alone", "@ a\ndepends:\n", "begin_package(a);begin_depends", "", 0},
        {"install without digest", "@ a\nversion: 1\ninstall: x.tar.xz 10\n",
         "begin_package(a);set_version(1)", "3:syntax error;" + unrecognized(3), 0},
        {"header keyword inside a package", "@ a\nsetup-timestamp: 5\n", "begin_package(a)",
         "2:syntax error;" + unrecognized(2), 0},
        {"comment inside a package", "@ a\n# note\nversion: 1\n", "begin_package(a);set_version(1)", "", 0},
        {"indented comment", "@ a\n # note\nversion: 1\n", "begin_package(a);set_version(1)",
         "2:syntax error;" + unrecognized(2), 0},
        {"unlisted keywords skipped", "origin: x y z\n@ a\nsomething-else: 1 2 (3\nversion: 1\n",
         "begin_package(a);set_version(1)", "", 0},
        {"unlisted keyword glued is a word", "@ a\nfoo:bar\n", "begin_package(a)",
         "2:syntax error;" + unrecognized(2), 0},
        {"keyword glued to its value", "@ a\nversion:1.0\n", "begin_package(a)",
         "2:syntax error;" + unrecognized(2), 0},
        {"quoted text over five lines", "@ a\nldesc: \"l1\nl2\nl3\nl4\nl5\"\nbad line\n",
         "begin_package(a);set_ldesc(l1\nl2\nl3\nl4\nl5)", "7:syntax error;" + unrecognized(7), 0},
        {"depends with a constraint", "@ a\nDepends2: b (>= 1.0), c\n",
         "begin_package(a);begin_depends;add_list_node(b);set_list_operator(4);set_list_version(1.0);"
         "add_list_node(c)",
         "", 0},
        {"operators", "@ a\ndepends: b (<< 1), c (>> 2), d (<= 3), e (= 4), f (< 5)\n",
         "begin_package(a);begin_depends;add_list_node(b);set_list_operator(1);set_list_version(1);"
         "add_list_node(c);set_list_operator(2);set_list_version(2);add_list_node(d);set_list_operator(3);"
         "set_list_version(3);add_list_node(e);set_list_operator(0);set_list_version(4);add_list_node(f);"
         "set_list_operator(1);set_list_version(5)",
         "", 0},
        {"requires list", "@ a\nrequires: b c\n",
         "begin_package(a);begin_depends;add_list_node(b);add_list_node(c)", "", 0},
        {"comma list over two lines", "@ a\nprovides: , b,\n c\nfoo bar\n",
         "begin_package(a);begin_provides;add_list_node(b);add_list_node(c)",
         "4:syntax error;" + unrecognized(4), 0},
        {"other lists", "@ a\nobsoletes: b\nconflicts: c\nbuild-depends: d\n",
         "begin_package(a);begin_obsoletes;add_list_node(b);begin_conflicts;add_list_node(c);begin_build_"
         "depends;"
         "add_list_node(d)",
         "", 0},
        {"tags", "@ a\n[exp]\n[test]\n[prev]\n[curr]\n[other]\n",
         "begin_package(a);set_trust(4);set_trust(4);set_trust(2);set_trust(3);set_trust(1)", "", 0},
        {"empty brackets are stray bytes", "@ a\n[]\nversion: 1\n", "begin_package(a);set_version(1)",
         "2:syntax error;" + unrecognized(2), 0},
        {"install with MD5, hex and base64url SHA-512",
         "@ a\ninstall: p/a.tar.xz 10 " + MD5 + "\ninstall: p/b.tar.xz 20 " + SHA_HEX +
             "\nsource: p/c.tar.xz 30 " + SHA_B64 + "\n",
         "begin_package(a);set_install(p/a.tar.xz,10,md5:" + MD5 + ");set_install(p/b.tar.xz,20,sha512:" +
             SHA_HEX + ");set_source(p/c.tar.xz,30,sha512:" + SHA_B64_HEX + ")",
         "", 0},
        {"hash where a name is expected", "@ " + MD5 + "\n", "", "1:syntax error", 1},
        // Digests are words of exactly their length and alphabet; anything else is a plain word.
        {"33 hex digits are no digest", "@ a\nversion: 1\ninstall: x 10 " + MD5 + "0\n",
         "begin_package(a);set_version(1)", "3:syntax error;" + unrecognized(3), 0},
        {"upper-case hex is no digest", "@ a\nversion: 1\ninstall: x 10 0123456789ABCDEF0123456789ABCDEF\n",
         "begin_package(a);set_version(1)", "3:syntax error;" + unrecognized(3), 0},
        {"85 base64url characters are no digest",
         "@ a\nversion: 1\ninstall: x 10 " + SHA_B64.substr(1) + "\n", "begin_package(a);set_version(1)",
         "3:syntax error;" + unrecognized(3), 0},
        {"127 hex digits and a slash are no digest", "@ a\nversion: 1\ninstall: x 10 " + SHA_HEX.substr(1) + "/\n",
         "begin_package(a);set_version(1)", "3:syntax error;" + unrecognized(3), 0},
        // A keyword is a word spelt exactly as one; a longer word is a word even at a line start.
        {"words that start with keywords", "@ a\nrequires: install:x version:\nversion:: 1\nversion: 2\n",
         "begin_package(a);begin_depends;add_list_node(install:x);set_version(2)",
         "2:syntax error;" + unrecognized(2), 0},
        {"message, source package, categories, replace-versions",
         "@ a\nmessage: id \"some text\"\nSource: a-src (1.0)\ncategory: Base Devel\nreplace-versions: 1 2\n",
         "begin_package(a);set_message(id,some "
         "text);set_source_package(a-src);set_source_package_version(1.0);"
         "append_category(Base);append_category(Devel);add_replace_version(1);add_replace_version(2)",
         "", 0},
        {"minimum version not met", "setup-minimum-version: 99\nsetup-version: 1\n",
         "check_minimum_version(99);set_setup_version(1)", "1:too old", 0},
        {"NUL byte is a stray byte, not the end", std::string("@ a\n\0\nversion: 1\n", 17),
         "begin_package(a);set_version(1)", "2:syntax error;" + unrecognized(2), 0},
        {"unclosed quote", "@ a\nsdesc: \"abc\nversion: 1\n", "begin_package(a);set_version(1)",
         "2:syntax error;" + unrecognized(2), 0},
        {"unclosed bracket", "@ a\n[curr\nversion: 1\n", "begin_package(a);set_version(1)",
         "2:syntax error;" + unrecognized(2), 0},
        {"field name after an unclosed bracket is no line start", "@ a\n[foo: x\nversion: 1\n",
         "begin_package(a);set_version(1)", "2:syntax error;" + unrecognized(2), 0},
        {"field name after an unclosed quote is no line start", "@ a\nsdesc: \"abc: x\nversion: 1\n",
         "begin_package(a);set_version(1)", "2:syntax error;" + unrecognized(2), 0},
        {"comment without line feed at end of input", "@ a\nversion: 1\n# note",
         "begin_package(a);set_version(1)", "3:syntax error", 1},
        {"blank line ends the package", "@ a\nversion: 1\n\nversion: 2\n", "begin_package(a);set_version(1)",
         "4:syntax error", 1},
        {"packages with and without blank lines", "@ a\nversion: 1\n@ b\n\n \n@ c\n",
         "begin_package(a);set_version(1);begin_package(b);begin_package(c)", "", 0},
        {"error after skipped line at end of input", "@ a\nfoo bar", "begin_package(a)", "2:syntax error", 1},
        {"CRLF line ends", "@ a\r\nversion: 1\r\n", "begin_package(a);set_version(1)", "", 0},
    };
}

// Runs every case with its own builder and recorder, so calls and errors of one input cannot leak
// into the next. The trace names the case in a failure message, as the assertions are the same for
// all of them.
TEST(IniParse, BuilderCallsAndErrors) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        RecordingBuilder builder;
        RecordingFeedback feedback;
        int result = parse_text(c.input, builder, feedback);
        EXPECT_EQ(join(builder.calls), c.calls);
        EXPECT_EQ(join(feedback.errors), c.errors);
        EXPECT_EQ(result, c.result);
    }
}

TEST(IniParse, LineCountRestartsForEachIndex) {
    RecordingBuilder builder;
    RecordingFeedback first;
    parse_text("@ a\n\"unclosed\n\n\n", builder, first);
    RecordingFeedback second;
    EXPECT_EQ(parse_text("@ a\nfoo bar\n", builder, second), 0);
    EXPECT_EQ(join(second.errors), "2:syntax error;" + unrecognized(2));
}

TEST(IniParse, LargeInputAcrossBufferRefills) {
    // More than the scanner's 256 KiB buffer and reads, with a token longer than the buffer.
    const int packages = 30000;
    // Longer than the 262144 bytes of the buffer, so this one token cannot fit without the buffer
    // growing.
    const size_t long_text = 300000;
    std::string text;
    for (int i = 0; i < packages; ++i)
        text += "@ p" + std::to_string(i) + "\nversion: 1\n";
    text += "@ last\nldesc: \"" + std::string(long_text, 'x') + "\"\nfoo bar\n";
    // Guards the premise of the test: the text comes to about 889,000 bytes, which is more than
    // three buffers of 262144. If someone lowers the package count too far, this fails instead of
    // the test quietly no longer crossing refills.
    ASSERT_GT(text.size(), 3u * 262144);
    RecordingBuilder builder;
    RecordingFeedback feedback;
    EXPECT_EQ(parse_text(text, builder, feedback), 0);
    // Two calls for each numbered package, plus begin_package and set_ldesc for the last one. A
    // token cut or doubled at a refill would change the count.
    EXPECT_EQ(builder.calls.size(), 2u * packages + 2);
    // Compares just the length, which keeps a failure from printing 300,000 characters.
    EXPECT_EQ(builder.calls.back().size(), std::string("set_ldesc()").size() + long_text);
    // The numbered packages take 60000 lines, the last package's name and description take two
    // more, so the bad line is 60003. Line counting must survive the refills as well.
    const int bad_line = 2 * packages + 3;
    EXPECT_EQ(join(feedback.errors), std::to_string(bad_line) + ":syntax error;" + unrecognized(bad_line));
}

// A memory stream that records the size of every read asked of it.
class read_recorder : public io_stream_memory {
public:
    ssize_t read(void *buffer, size_t n) override {
        // Notes the size asked for, not the number of bytes delivered, and does so before reading.
        // The request that finds the end of the input is therefore in the list too.
        requests.push_back(n);
        return io_stream_memory::read(buffer, n);
    }
    std::vector<size_t> requests;
};

// Does what a parse needs by hand, so that the caller can supply its own stream and look at the
// requests afterwards. The text goes into the stream first, then the scanner is pointed at the
// stream, builder and feedback, and then the parser runs.
int parse_recorded(const std::string &text, read_recorder &input, IniDBBuilder &builder, Feedback &feedback) {
    input.write(text.data(), text.size());
    // Writing leaves the position at the end; without going back to the start the parser would see
    // empty input.
    input.seek(0, IO_SEEK_SET);
    ini_lex_init(&input, &builder, &feedback);
    int result = ini_parse();
    // The scanner holds on to the three pointers between parses. They refer to locals of the
    // calling test, so they are cleared before those go out of scope.
    ini_lex_init(nullptr, nullptr, nullptr);
    return result;
}

TEST(IniParse, RefillsRead256KiB) {
    // Short tokens: every refill asks for the buffer's free room, some 256 KiB, not flex's 8 KiB.
    std::string text;
    // Builds a little over 3 MiB of short lines, enough for about a dozen refills.
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "@ p" + std::to_string(i) + "\nversion: 1\nsdesc: \"a package\"\n";
    read_recorder input;
    RecordingBuilder builder;
    RecordingFeedback feedback;
    EXPECT_EQ(parse_recorded(text, input, builder, feedback), 0);
    EXPECT_EQ(join(feedback.errors), "");
    // With fewer than two requests the loop below would check nothing and the test would pass
    // without proving anything.
    ASSERT_GE(input.requests.size(), 2u);
    // Leaves out the last request. The others may fall short of the full buffer by less than 1024
    // bytes, the room taken by a token cut off at the buffer's end and moved to its front.
    for (size_t i = 0; i + 1 < input.requests.size(); ++i)
        EXPECT_GT(input.requests[i], 262144u - 1024) << "read " << i;
    // Limits the total as well: a little over 3 MiB divided by 261120 gives 12, and with two to
    // spare for the remainder and the end of input at most 14 reads are allowed.
    EXPECT_LE(input.requests.size(), text.size() / (262144 - 1024) + 2);
}

TEST(IniParse, LongTokensCostTheirLength) {
    // A 16 MiB quoted text and a 16 MiB word. Each refill in the middle of a token scans the token
    // again from its start; reads that grow with the buffer keep that to a few passes (fixed
    // reads of 8 KiB took minutes here, of 256 KiB sixty-odd passes over the token).
    const size_t length = 16u << 20;
    // Quoted text and plain words are matched by different scanner rules, so both are tried.
    // Either is accepted as a description.
    for (bool quoted : {true, false}) {
        SCOPED_TRACE(quoted ? "quoted" : "word");
        std::string token = quoted ? "\"" + std::string(length, 'x') + "\"" : std::string(length, 'x');
        std::string text = "@ a\nldesc: " + token + "\nversion: 1\n";
        read_recorder input;
        RecordingBuilder builder;
        RecordingFeedback feedback;
        EXPECT_EQ(parse_recorded(text, input, builder, feedback), 0);
        EXPECT_EQ(join(feedback.errors), "");
        ASSERT_EQ(builder.calls.size(), 3u);
        // The quotes are not part of the value, so the recorded call has the same length in both
        // rounds.
        EXPECT_EQ(builder.calls[1].size(), std::string("set_ldesc()").size() + length);
        EXPECT_EQ(builder.calls[2], "set_version(1)");
        // Reads fixed at 256 KiB would need 64 requests for 16 MiB. Staying below 16 is possible
        // only if the requests grow along with the buffer, so this checks the cost by counting,
        // without depending on the speed of the machine.
        EXPECT_LT(input.requests.size(), 16u) << "reads of a 16 MiB token";
    }
}

} // namespace
