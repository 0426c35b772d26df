// The provider registry, the static operations, the line reader, copy and move between
// providers.
#include "streams/io_stream.h"

#include "streams/io_stream_memory.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::unique_ptr<io_stream_memory> memory_with(const std::string &bytes) {
    std::unique_ptr<io_stream_memory> m(new io_stream_memory);
    m->write(bytes.data(), bytes.size());
    m->seek(0, IO_SEEK_SET);
    return m;
}

TEST(ReadLine, Cases) {
    // The maximum counts the terminating zero: 5 splits "abcdefg" into "abcd" and "efg", and 1
    // leaves no room for text, so the result is null at once. A line end of LF or CR LF is
    // dropped, while a CR inside a line stays.
    const struct {
        std::string bytes;
        size_t max;
        std::vector<std::string> lines; // then null
    } cases[] = {
        {"abcdefg\n", 1, {}},    {"abcdefg\n", 5, {"abcd", "efg"}},   {"a\r\n\r\nb", 100, {"a", "", "b"}},
        {"", 100, {}},           {"no newline", 100, {"no newline"}}, {"x\ry\n", 100, {"x\ry"}},
        {"\n\n", 100, {"", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " max " + std::to_string(c.max));
        auto m = memory_with(c.bytes);
        // Must be at least as large as the greatest maximum in the table, 100.
        char buffer[128];
        for (const std::string &line : c.lines) {
            const char *got = m->read_line(buffer, c.max);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), line);
        }
        // After the last line comes null, so an empty line and the end of the stream can be told
        // apart.
        EXPECT_EQ(m->read_line(buffer, c.max), nullptr);
    }
}

// A stream that takes only `room` bytes per write.
class NarrowSink : public io_stream_memory {
public:
    explicit NarrowSink(size_t room) : room_(room) {}
    // Reports the shortened count, as a full disk or pipe might, instead of failing.
    ssize_t write(const void *buffer, size_t n) override {
        return io_stream_memory::write(buffer, n < room_ ? n : room_);
    }

private:
    size_t room_;
};

TEST(Copy, EmptyLargeShortAndMissing) {
    auto empty = memory_with("");
    io_stream_memory sink;
    EXPECT_EQ(io_stream::copy(empty.get(), &sink), 0);
    EXPECT_EQ(sink.size(), 0);

    std::string big(200000, 'x');
    // The pattern repeats only every 256 bytes, so a lost or misplaced block of another length
    // would change the content.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    auto source = memory_with(big);
    io_stream_memory copy;
    EXPECT_EQ(io_stream::copy(source.get(), &copy), 0);
    ASSERT_EQ(copy.size(), static_cast<int64_t>(big.size()));
    // Copying leaves the target positioned at its end.
    copy.seek(0, IO_SEEK_SET);
    std::string back(big.size(), '\0');
    EXPECT_EQ(copy.read(&back[0], back.size()), static_cast<ssize_t>(big.size()));
    EXPECT_EQ(back, big);

    auto again = memory_with(big);
    NarrowSink narrow(10);
    // The sink takes 10 bytes of what it is offered, and copy returns that count; 0 is the result
    // only for a complete copy.
    EXPECT_EQ(io_stream::copy(again.get(), &narrow), 10);

    EXPECT_EQ(io_stream::copy(nullptr, &sink), -1);
    EXPECT_EQ(io_stream::copy(source.get(), nullptr), -1);
}

TEST(Registry, PrefixesIgnoreCaseAndUnknownSchemesThrow) {
    const IOStreamProvider *kvx = io_stream::provider_for("kvxfile:///etc/x");
    ASSERT_NE(kvx, nullptr);
    EXPECT_EQ(io_stream::provider_for("KVXFILE:///etc/x"), kvx);
    EXPECT_EQ(kvx->urlPrefix, "kvxfile://");
    const IOStreamProvider *file = io_stream::provider_for("file://C:\\x");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file, kvx);
    // Shorter than the longest prefix, yet a file URL.
    EXPECT_EQ(io_stream::provider_for("file://x"), file);
    // Shorter than either known prefix: the lookup must give null for it.
    EXPECT_EQ(io_stream::provider_for("fil"), nullptr);
    EXPECT_EQ(io_stream::provider_for("http://x/y/z/w"), nullptr);

    // Exists only to have something to register. Its methods are not reached, because the
    // registration below throws.
    struct Dummy : IOStreamProvider {
        int exists(const std::string &) const override { return 0; }
        int remove(const std::string &) const override { return 1; }
        int mklink(const std::string &, const std::string &, int) const override { return 1; }
        io_stream *open(const std::string &, const std::string &, unsigned) const override { return nullptr; }
        int move(const std::string &, const std::string &) const override { return 1; }
        int make_dirs(int, const std::string &, unsigned) const override { return 1; }
    } dummy;
    try {
        // Differs from the registered prefix only in case, so the check for duplicates has to
        // ignore case as the lookup does.
        io_stream::register_provider(dummy, "File://");
        FAIL() << "no throw";
    } catch (std::invalid_argument *e) {
        // The exception was thrown as a pointer, so it is owned here to be freed even when an
        // expectation fails.
        std::unique_ptr<std::invalid_argument> owned(e);
        EXPECT_STREQ(e->what(), "urlPrefix already registered!");
    }
    // One URL has an unknown scheme and the other has none; both give the same message.
    for (const char *url : {"nope://x", "x"}) {
        SCOPED_TRACE(url);
        try {
            io_stream::exists(url);
            FAIL() << "no throw";
        } catch (std::invalid_argument *e) {
            std::unique_ptr<std::invalid_argument> owned(e);
            EXPECT_EQ(std::string(e->what()), std::string("URL Scheme for '") + url + "' not registered!");
        }
    }
    try {
        io_stream::mklink("file://a", "kvxfile:///b", IO_LINK_HARD);
        FAIL() << "no throw";
    } catch (std::invalid_argument *e) {
        std::unique_ptr<std::invalid_argument> owned(e);
        EXPECT_STREQ(e->what(), "Attempt to link across url providers.");
    }
}

class Move : public TempRoot {};

TEST_F(Move, FailedSourceKeepsTheDestination) {
    write("dest", "precious");
    // The source cannot be opened, so the move must fail before the existing destination is
    // truncated or replaced.
    EXPECT_EQ(io_stream::move("file://" + native("missing"), "kvxfile:///dest"), 1);
    EXPECT_EQ(read("dest"), "precious");
}

TEST_F(Move, AcrossProvidersCopiesAndRemovesTheSource) {
    write("src", "payload");
    write("dest", "old");
    EXPECT_EQ(io_stream::move("file://" + native("src"), "kvxfile:///dest"), 0);
    EXPECT_EQ(read("dest"), "payload");
    EXPECT_FALSE(std::filesystem::exists(fs_path("src")));
}

TEST_F(Move, WithinOneProviderRenames) {
    write("a", "one");
    write("b", "two");
    EXPECT_EQ(io_stream::move("kvxfile:///a", "kvxfile:///b"), 0);
    EXPECT_EQ(read("b"), "one");
    EXPECT_FALSE(std::filesystem::exists(fs_path("a")));
    // The first move took "a" away, so the same source is now missing and the result is 1.
    EXPECT_EQ(io_stream::move("kvxfile:///a", "kvxfile:///c"), 1);
}

TEST_F(Move, UrlFileSizeAndMakePath) {
    write("sized", std::string(1234, 'z'));
    EXPECT_EQ(url_file_size("file://" + native("sized")), 1234);
    EXPECT_EQ(url_file_size("kvxfile:///sized"), 1234);
    // A missing file gives 0, the same as an empty one, so the size alone does not prove that a
    // file exists.
    EXPECT_EQ(url_file_size("kvxfile:///absent"), 0);
    // PARENT_DIR_OF creates p, q and r but not the last component, whereas PATH_TO_DIR below
    // creates the last one too.
    EXPECT_EQ(io_stream::make_path(PARENT_DIR_OF, "file://" + native("p/q/r/file"), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("p/q/r")));
    EXPECT_FALSE(std::filesystem::exists(fs_path("p/q/r/file")));
    EXPECT_EQ(io_stream::make_path(PATH_TO_DIR, "kvxfile:///etc/setup", 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("etc/setup")));
}

} // namespace
