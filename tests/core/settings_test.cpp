// The settings file: its text form, the key stream, and reading and writing "setup.rc" in the
// start directory or under the installation root.
#include "core/settings.h"

#include "core/mount.h"
#include "core/win.h"
#include "streams/file_provider.h"
#include "streams/kvxfile_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Makes sure both URL schemes are served (core_tests does not pull in every stream object).
void ensure_providers() {
    // Static, so the provider objects outlive the calling test and stay valid for the registry. On
    // a later call provider_for finds the scheme served, and nothing is registered twice.
    static FileProvider file;
    static KvxFileProvider kvxfile;
    if (!io_stream::provider_for("file://"))
        io_stream::register_provider(file, "file://");
    if (!io_stream::provider_for("kvxfile://"))
        io_stream::register_provider(kvxfile, "kvxfile://");
}

// Binary mode keeps carriage returns and 0x1A visible to the comparisons. A file that cannot be
// opened reads as an empty string.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path &p, const std::string &text) {
    // Binary, so "\r\n" reaches the disk as given; the stream closes on return, before the store
    // reads the file.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// An indented line after a name belongs to its value, and an indented "#" line among the mirrors
// is merely dropped. The unindented "#" after "empty" ends that value, so the tabbed line behind
// it is read as a name.
TEST(SettingsText, ReadsNamesValuesAndComments) {
    SettingsStore store;
    store.parse("# comment\r\n"
                "   indented-top\r\n"
                "last-cache\r\n"
                "\tC:\\packages  \r\n"
                "last-mirror\r\n"
                "\thttps://one.example/\r\n"
                "  # dropped from the value\r\n"
                "\t\r\n"
                " \thttps://two.example/\r\n"
                "\r\n"
                "empty\r\n"
                "#\r\n"
                "\tafter-comment\r\n"
                "last-cache\r\n"
                "\tD:\\second\r\n");
    EXPECT_STREQ(store.lookup("indented-top"), "");
    EXPECT_STREQ(store.lookup("last-cache"), "D:\\second");
    // Value lines are joined by a newline, without one at the end.
    EXPECT_STREQ(store.lookup("last-mirror"), "https://one.example/\nhttps://two.example/");
    EXPECT_STREQ(store.lookup("empty"), "");
    EXPECT_STREQ(store.lookup("after-comment"), "");
    // Null means an unknown key; a key without a value gives "".
    EXPECT_EQ(store.lookup("missing"), nullptr);
    // First position kept, second value taken.
    EXPECT_EQ(store.file_text(), "indented-top\n\t\nlast-cache\n\tD:\\second\nlast-mirror\n"
                                 "\thttps://one.example/\n\thttps://two.example/\nempty\n\t\n"
                                 "after-comment\n\t\n");
}

TEST(SettingsText, WrittenForm) {
    SettingsStore store;
    store.assign("last-cache", "C:\\cache");
    store.assign("last-mirror", "https://a/\nhttps://b/");
    store.assign("empty", "");
    // An empty value is still written, as a line holding only a tab.
    EXPECT_EQ(store.file_text(), "last-cache\n\tC:\\cache\nlast-mirror\n\thttps://a/\n\thttps://b/\nempty\n\t\n");
}

TEST(SettingsText, ValuesReadBackAsTheFileHoldsThem) {
    // The file holds each value line as written, without quoting or escapes; what the reader
    // trims or skips is lost, and a carriage return becomes a blank.
    struct Case {
        const char *value;
        const char *read_back;
    } cases[] = {
        {"plain", "plain"},
        {"two\nlines", "two\nlines"},
        {"line\nnext-key-lookalike\n", "line\nnext-key-lookalike"},
        {"\n", ""},
        {"a\n\nb", "a\nb"},
        {"  leading and trailing blanks  ", "leading and trailing blanks"},
        {"# a comment line", ""},
        {"\"D:\\pkgs\\x86\"", "\"D:\\pkgs\\x86\""},
        {"\"\\\\server\\share\"", "\"\\\\server\\share\""},
        {"tab\tinside\rand CR", "tab\tinside and CR"},
        {"back\\slash \\x41 kept", "back\\slash \\x41 kept"},
        {"", ""},
    };
    SettingsStore writer;
    // Numbers the keys key0, key1 and so on; the reading loop restarts at 0 to match each case to
    // its key.
    int i = 0;
    for (const Case &c : cases)
        writer.assign(("key" + std::to_string(i++)).c_str(), c.value);
    std::string text = writer.file_text();
    SettingsStore reader;
    reader.parse(text);
    i = 0;
    for (const Case &c : cases) {
        std::string name = "key" + std::to_string(i++);
        SCOPED_TRACE(name);
        ASSERT_NE(reader.lookup(name.c_str()), nullptr);
        EXPECT_EQ(std::string(reader.lookup(name.c_str())), c.read_back);
    }
    // No value line became a key of its own, and a second round changes nothing.
    EXPECT_EQ(reader.lookup("next-key-lookalike"), nullptr);
    SettingsStore again;
    again.parse(reader.file_text());
    EXPECT_EQ(again.file_text(), reader.file_text());
    // Windows line ends read the same.
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    SettingsStore reader2;
    reader2.parse(crlf);
    EXPECT_EQ(reader2.file_text(), reader.file_text());
}

// Quotes and backslashes are ordinary characters to the store. The text already has the written
// form, with LF ends, one tab and no comments, so it must come back byte for byte.
TEST(SettingsText, HandWrittenQuotesAndBackslashesKeepTheirMeaning) {
    const std::string text = "last-cache\n\t\"D:\\pkgs\\x86\"\nshare\n\t\"\\\\server\\share\"\n"
                             "plain\n\t\\\\server\\share\\\n";
    SettingsStore store;
    store.parse(text);
    EXPECT_STREQ(store.lookup("last-cache"), "\"D:\\pkgs\\x86\"");
    EXPECT_STREQ(store.lookup("share"), "\"\\\\server\\share\"");
    EXPECT_STREQ(store.lookup("plain"), "\\\\server\\share\\");
    EXPECT_EQ(store.file_text(), text);
}

TEST(SettingsText, NamesAreWrittenOnOneLine) {
    SettingsStore store;
    store.assign("good", "1");
    // Each CR or LF becomes one blank, so "id\r\nwith" ends up with two blanks between the words.
    store.assign("message\nid\r\nwith breaks", "1");
    store.assign(" blank", "1");
    // This name would read back as a comment and the next one is blank, so neither is written; "
    // blank" only loses its leading space.
    store.assign("#hash", "1");
    store.assign("\n", "1");
    EXPECT_EQ(store.file_text(), "good\n\t1\nmessage id  with breaks\n\t1\nblank\n\t1\n");
    SettingsStore reader;
    reader.parse(store.file_text());
    EXPECT_STREQ(reader.lookup("message id  with breaks"), "1");
}

TEST(SettingsText, ManyKeys) {
    // 50,000 keys: assigning, looking up, writing and reading them back must not walk the whole
    // table for every key (that took many seconds).
    const int count = 50000;
    SettingsStore store;
    for (int i = 0; i < count; ++i)
        store.assign(("message-" + std::to_string(i)).c_str(), "1");
    // Reassigns the even keys only, so the reader must find "2" for even and "1" for odd numbers.
    for (int i = 0; i < count; i += 2)
        store.assign(("message-" + std::to_string(i)).c_str(), "2");
    SettingsStore reader;
    reader.parse(store.file_text());
    for (int i = 0; i < count; ++i) {
        const char *value = reader.lookup(("message-" + std::to_string(i)).c_str());
        ASSERT_NE(value, nullptr) << i;
        ASSERT_STREQ(value, i % 2 ? "1" : "2") << i;
    }
    EXPECT_EQ(reader.file_text(), store.file_text());
    // These 24 characters span the first entry and the name and tab of the second, showing that a
    // reassigned key keeps its place.
    EXPECT_EQ(store.file_text().compare(0, 24, "message-0\n\t2\nmessage-1\n\t"), 0);
}

TEST(SettingsKeyStream, CollectsLines) {
    SettingsStore store;
    {
        // The caller owns the stream, and destroying it is what stores the value; the inner block
        // is there to end its life before the lookup.
        std::unique_ptr<io_stream> s(store.open_value_stream("mirrors-lst"));
        s->write_line(std::string("a"));
        s->write_line("b");
        char buf[4];
        // The stream only collects lines: read, write and size give 0, yet error() stays 0, and
        // none of these calls adds to the value.
        EXPECT_EQ(s->read(buf, 4), 0);
        EXPECT_EQ(s->write(buf, 4), 0);
        EXPECT_EQ(s->size(), 0);
        EXPECT_EQ(s->error(), 0);
        // Nothing shows up in the store while the stream is still open.
        EXPECT_EQ(store.lookup("mirrors-lst"), nullptr);
    }
    EXPECT_STREQ(store.lookup("mirrors-lst"), "a\nb");
    // Closing a stream that received no line stores an empty value, so the key exists afterwards.
    delete store.open_value_stream("nothing");
    EXPECT_STREQ(store.lookup("nothing"), "");
}

// Gives each test its own directory with "start" as start directory and "root" as installation
// root, and registers the URL schemes first because the store opens its file through them.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_providers();
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // Process id and test name keep runs at the same time, and tests within one run, out of
        // each other's files.
        dir_ = fs::path(tmp) / ("kvx-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code ec;
        // Clears what an aborted run with the same id may have left; with the error code, failure
        // does not throw.
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_ / "start");
        fs::create_directories(dir_ / "root");
    }
    void TearDown() override {
        // Files made with mode 0644 come out read-only under Wine.
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(dir_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir_, ec);
    }
    // Relies on C++17, where u8string() returns std::string; in C++20 it returns std::u8string and
    // this would not compile.
    std::string u8(const fs::path &p) { return p.u8string(); }
    fs::path dir_;
};

TEST_F(SettingsFile, RewrittenInItsOwnPlace) {
    // As written on Linux: CRLF line ends and comments.
    spit(dir_ / "start" / "setup.rc", "# saved by an earlier run\r\nlast-cache\r\n\tC:\\pkgs\r\n"
                                      "net-method\r\n\tDirect\r\n# end\r\n");
    SettingsStore store;
    store.read_file(u8(dir_ / "start"));
    // A file found in the start directory becomes the source, and write_file goes back to that
    // place.
    EXPECT_EQ(store.source_url(), "file://" + u8(dir_ / "start") + "/setup.rc");
    EXPECT_STREQ(store.lookup("last-cache"), "C:\\pkgs");
    EXPECT_STREQ(store.lookup("net-method"), "Direct");
    store.assign("net-method", "IE");
    store.assign("last-mirror", "https://a/\nhttps://b/");
    EXPECT_TRUE(store.write_file());
    // Comments and CRLF ends are not kept. The changed key stays in its position and the new one
    // goes to the end.
    EXPECT_EQ(slurp(dir_ / "start" / "setup.rc"),
              "last-cache\n\tC:\\pkgs\nnet-method\n\tIE\nlast-mirror\n\thttps://a/\n\thttps://b/\n");
}

TEST_F(SettingsFile, WithoutOneInTheStartDirectoryItLandsUnderTheRoot) {
    load_mount_table(u8(dir_ / "root"));
    SettingsStore store;
    // The trailing backslash is deliberate input: the start directory is accepted with it here and
    // without it further down.
    store.read_file(u8(dir_ / "start") + "\\");
    // Even with no file in either place the source is set, so a later write has a target.
    EXPECT_EQ(store.source_url(), "kvxfile:///etc/setup/setup.rc");
    EXPECT_EQ(store.lookup("last-cache"), nullptr);
    store.assign("last-cache", "C:\\x");
    EXPECT_TRUE(store.write_file());
    EXPECT_EQ(slurp(dir_ / "root" / "etc" / "setup" / "setup.rc"), "last-cache\n\tC:\\x\n");
    EXPECT_FALSE(fs::exists(dir_ / "start" / "setup.rc"));
    // And the next run finds it there.
    SettingsStore again;
    // Now the start directory has no file but the root does, so the value comes from there and the
    // rewrite stays there.
    again.read_file(u8(dir_ / "start"));
    EXPECT_STREQ(again.lookup("last-cache"), "C:\\x");
    again.assign("last-cache", "C:\\y");
    EXPECT_TRUE(again.write_file());
    EXPECT_EQ(slurp(dir_ / "root" / "etc" / "setup" / "setup.rc"), "last-cache\n\tC:\\y\n");
}

TEST_F(SettingsFile, ControlZDoesNotEndTheFile) {
    // 0x1A ends a file read in text mode; every key after it must survive, and so must the byte.
    const std::string text = "last-cache\r\n\tC:\\a\x1A" "b\r\nnet-method\r\n\tDirect\r\n"
                             "last-mirror\r\n\thttps://a/\r\n";
    spit(dir_ / "start" / "setup.rc", text);
    SettingsStore store;
    store.read_file(u8(dir_ / "start"));
    // The literal is split because a hex escape takes in all the hex digits that follow, and "b"
    // is one of them.
    EXPECT_STREQ(store.lookup("last-cache"), "C:\\a\x1A" "b");
    EXPECT_STREQ(store.lookup("net-method"), "Direct");
    EXPECT_STREQ(store.lookup("last-mirror"), "https://a/");
    EXPECT_TRUE(store.write_file());
    EXPECT_EQ(slurp(dir_ / "start" / "setup.rc"),
              "last-cache\n\tC:\\a\x1A" "b\nnet-method\n\tDirect\nlast-mirror\n\thttps://a/\n");
}

TEST_F(SettingsFile, NoRootIsMadeForTheSettings) {
    // Nothing was found and the root does not exist yet (a run that installed nothing): the
    // settings are not written, and no directory appears.
    load_mount_table(u8(dir_ / "new-root"));
    SettingsStore store;
    store.read_file(u8(dir_ / "start"));
    EXPECT_EQ(store.source_url(), "kvxfile:///etc/setup/setup.rc");
    store.assign("last-cache", "C:\\x");
    // The refusal is reported through the result, so a caller can tell that the settings were not
    // saved.
    EXPECT_FALSE(store.write_file());
    EXPECT_FALSE(fs::exists(dir_ / "new-root"));
    // The start directory is not used as a fallback either.
    EXPECT_FALSE(fs::exists(dir_ / "start" / "setup.rc"));
}

} // namespace
