// File streams and the two file providers: creation, times, sizes, failed closes, removal,
// links, execute bits and Compact OS.
#include "streams/io_stream_file.h"

#include "core/file_info.h"
#include "core/log.h"
#include "core/options/option.h"
#include "streams/file_provider.h"
#include "streams/io_stream_kvxfile.h"
#include "streams/kvxfile_provider.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class FileStreams : public TempRoot {};

// Returns whole seconds since 1970, or -1 if the path cannot be opened. The backup flag lets
// CreateFileW open directories too.
int64_t last_write_unix_time(const std::string &native) {
    LongWidePath w(native);
    HANDLE h = CreateFileW(w.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FILETIME ft;
    GetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts steps of 100 ns from 1601. The first constant is the distance to 1970, the
    // second the steps in a second. The subtraction is unsigned, so the result holds for times
    // from 1970 on.
    return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10000000ULL);
}

TEST_F(FileStreams, WriteModesAndReadBack) {
    const std::string url = "file://" + native("log.txt");
    {
        std::unique_ptr<io_stream> s(io_stream::open(url, "wb", 0644));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->write("one\n", 4), 4);
        EXPECT_EQ(s->close(), 0);
        // Writing to a closed stream yields 0, not -1.
        EXPECT_EQ(s->write("x", 1), 0); // closed
    }
    {
        std::unique_ptr<io_stream> s(io_stream::open(url, "at", 0644));
        ASSERT_NE(s, nullptr);
        // Not closed explicitly: the end of the block destroys the stream, and the data has to be
        // in the file by then.
        EXPECT_EQ(s->write("two\n", 4), 4);
    }
    // Text mode writes CRLF.
    EXPECT_EQ(read("log.txt"), "one\ntwo\r\n");
    std::unique_ptr<io_stream> r(io_stream::open(url, "rb", 0));
    ASSERT_NE(r, nullptr);
    char buf[8];
    // The peek must leave the position at 0, which tell() confirms. The seek to 4 then skips
    // "one\n".
    EXPECT_EQ(r->peek(buf, 3), 3);
    EXPECT_EQ(r->tell(), 0);
    EXPECT_EQ(r->seek(4, IO_SEEK_SET), 0);
    char line[16];
    // The file is open in binary mode, so read_line itself has to drop both characters of the
    // CRLF.
    EXPECT_STREQ(r->read_line(line, sizeof line), "two");
    EXPECT_EQ(r->read(buf, 8), 0);
    EXPECT_EQ(r->error(), 0);
    // Four bytes for "one\n" and five for "two\r\n".
    EXPECT_EQ(r->size(), 9);

    EXPECT_EQ(io_stream::open("file://" + native("no/such/dir/f"), "wb", 0), nullptr);
    EXPECT_EQ(io_stream::open("file://" + native("absent"), "rb", 0), nullptr);
    // Built directly, because open() returns only a null pointer on failure and the error number
    // would be lost.
    io_stream_file missing(native("absent"), "rb", 0);
    EXPECT_EQ(missing.error(), ENOENT);
    // A seek without an open file fails and replaces the earlier error number with its own.
    EXPECT_EQ(missing.seek(0, IO_SEEK_SET), -1);
    EXPECT_EQ(missing.error(), EBADF);
}

// The signature check hashes an index once per signature packet, and detection peeks at a file
// shorter than its look-ahead: after the end was seen, a seek makes the data readable again.
TEST_F(FileStreams, ReadAgainAfterTheEndAndAfterALongPeek) {
    write("short.txt", "abc");
    std::unique_ptr<io_stream> r(io_stream::open("file://" + native("short.txt"), "rb", 0));
    ASSERT_NE(r, nullptr);
    char buf[16];
    // Asks for 16 bytes of a 3-byte file, so the end is met before anything was read. The data
    // must still be there for the read that follows.
    EXPECT_EQ(r->peek(buf, sizeof buf), 3);
    EXPECT_EQ(r->read(buf, sizeof buf), 3);
    EXPECT_EQ(r->read(buf, sizeof buf), 0);
    ASSERT_EQ(r->seek(0, IO_SEEK_SET), 0);
    EXPECT_EQ(r->read(buf, sizeof buf), 3);
    ASSERT_EQ(r->seek(1, IO_SEEK_SET), 0);
    EXPECT_EQ(r->read(buf, sizeof buf), 2);
    EXPECT_EQ(r->error(), 0);
}

TEST_F(FileStreams, LongPathsThroughFileUrls) {
    std::string deep = native("");
    for (int i = 0; i < 10; ++i)
        deep += std::string(40, static_cast<char>('a' + i)) + "\\";
    const std::string url = "file://" + deep + "setup.log.full";
    ASSERT_GT(url.size(), 420u);
    // Creates the directories above the file but not the file itself.
    ASSERT_EQ(io_stream::make_path(PARENT_DIR_OF, url, 0755), 0);
    std::unique_ptr<io_stream> s(io_stream::open(url, "wt", 0644));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("line\n", 5), 5);
    EXPECT_EQ(s->close(), 0);
    EXPECT_EQ(url_file_size(url), 6); // CRLF
    EXPECT_TRUE(io_stream::exists(url));
    EXPECT_EQ(io_stream::remove(url), 0);
    EXPECT_FALSE(io_stream::exists(url));
}

TEST_F(FileStreams, SetModTimeClosesAndSetsTheTime) {
    // The start of the epoch, an ordinary time, and one that does not fit into 32 bits.
    for (int64_t t : {int64_t(0), int64_t(1700000000), int64_t(5000000000)}) {
        SCOPED_TRACE(t);
        std::unique_ptr<io_stream> s(io_stream::open("kvxfile:///usr/share/t", "wb", 0644));
        ASSERT_EQ(s, nullptr); // the parent does not exist yet
        ASSERT_EQ(io_stream::make_path(PARENT_DIR_OF, "kvxfile:///usr/share/t", 0755), 0);
        s.reset(io_stream::open("kvxfile:///usr/share/t", "wb", 0644));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->write("abc", 3), 3);
        // Setting the time also closes the stream. The write after it therefore returns 0, and "d"
        // must not show up in the file.
        EXPECT_EQ(s->set_mod_time(t), 0);
        EXPECT_EQ(s->write("d", 1), 0);
        EXPECT_EQ(last_write_unix_time(native("usr/share/t")), t);
        EXPECT_EQ(read("usr/share/t"), "abc");
        // Each round starts by expecting a missing parent directory, so the tree has to go before
        // the next one.
        remove_tree(fs_path("usr").wstring());
    }
    io_stream_file unnamed("", "", 0);
    EXPECT_EQ(unnamed.set_mod_time(0), 1);
}

// Data that cannot be flushed when the file is closed must not count as written.
TEST_F(FileStreams, FailedCloseIsReported) {
    // Under Wine, drive Z: usually maps to the Linux root, where writes to /dev/full fail for lack
    // of space. Elsewhere the open fails and the test is skipped.
    std::unique_ptr<io_stream> s(io_stream::open("file://Z:\\dev\\full", "wb", 0));
    if (!s)
        GTEST_SKIP() << "Z:\\dev\\full cannot be opened here";
    // Eight bytes fit into the stream's buffer, so the write succeeds and the error appears only
    // when close() flushes them.
    EXPECT_EQ(s->write("buffered", 8), 8);
    EXPECT_EQ(s->close(), -1);
    EXPECT_EQ(s->error(), ENOSPC);

    std::unique_ptr<io_stream> t(io_stream::open("file://Z:\\dev\\full", "wb", 0));
    ASSERT_NE(t, nullptr);
    t->write("buffered", 8);
    // set_mod_time closes the file as well, so it has to report the failed flush too.
    EXPECT_EQ(t->set_mod_time(0), 1);
    EXPECT_NE(t->error(), 0);

    // A move whose copy cannot be completed fails and leaves no partial destination claimed.
    write("src", "payload");
    EXPECT_EQ(io_stream::move("kvxfile:///src", "file://Z:\\dev\\full"), 1);
    // The source may be removed only after a complete copy, so it must still be whole here.
    EXPECT_EQ(read("src"), "payload");
}

TEST_F(FileStreams, SizesAreSixtyFourBit) {
    // 5368709120 bytes. Cut to 32 bits this would be 1073741824, so a narrow size cannot pass.
    const int64_t five_gib = 5LL << 30;
    LongWidePath w(native("sparse"));
    HANDLE h = CreateFileW(w.get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned;
    // Marks the file as sparse so that its 5 GiB take up next to no disk space. The result is not
    // checked, since the size comes out the same without it.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = five_gib;
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    // The handle was opened without sharing, so the streams below could not open the file while it
    // exists.
    CloseHandle(h);
    EXPECT_EQ(url_file_size("file://" + native("sparse")), five_gib);
    EXPECT_EQ(url_file_size("kvxfile:///sparse"), five_gib);
    std::unique_ptr<io_stream> s(io_stream::open("kvxfile:///sparse", "rb", 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), five_gib);
    EXPECT_EQ(s->seek(five_gib - 1, IO_SEEK_SET), 0);
    EXPECT_EQ(s->tell(), five_gib - 1);
    // Starts as 'x' so that the zero must come from the read; a range that was never written reads
    // as zeros.
    char c = 'x';
    EXPECT_EQ(s->read(&c, 1), 1);
    EXPECT_EQ(c, '\0');
}

TEST_F(FileStreams, FileProviderRemove) {
    FileProvider &file =
        *const_cast<FileProvider *>(static_cast<const FileProvider *>(io_stream::provider_for("file://")));
    // A file that is already gone counts as removed, while an empty name is an error.
    EXPECT_EQ(file.remove(native("missing")), 0);
    EXPECT_EQ(file.remove(""), 1);

    write("ro", "x");
    LongWidePath ro(native("ro"));
    // Windows refuses to delete a read-only file, so remove() has to get past the attribute.
    ASSERT_EQ(set_wide_attributes(ro.get(), ATTRIBUTE_READONLY), 1);
    EXPECT_EQ(file.remove(native("ro")), 0);
    EXPECT_FALSE(std::filesystem::exists(fs_path("ro")));

    std::filesystem::create_directories(fs_path("D/inner"));
    // The directory is moved aside with its contents, yet the result is still 1. The second D
    // finds "Dold-1" taken and becomes "Dold-2".
    EXPECT_EQ(file.remove(native("D")), 1);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("Dold-1/inner")));
    std::filesystem::create_directories(fs_path("D"));
    EXPECT_EQ(file.remove(native("D")), 1);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("Dold-2")));

    // A directory is not a file for "file://", but exists for "kvxfile://".
    EXPECT_FALSE(io_stream::exists("file://" + native("Dold-1")));
    EXPECT_TRUE(io_stream::exists("kvxfile:///Dold-1"));
    write("f", "x");
    EXPECT_TRUE(io_stream::exists("file://" + native("f")));
    EXPECT_TRUE(io_stream::exists("kvxfile:///f"));
    EXPECT_FALSE(io_stream::exists("kvxfile:///nothing"));
}

TEST_F(FileStreams, KvxFileRemoveMovesDirectoriesAside) {
    std::filesystem::create_directories(fs_path("usr/share/doc"));
    EXPECT_EQ(io_stream::remove("kvxfile:///usr/share/doc"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("usr/share/docold-1")));
    write("etc/x", "x");
    // The missing leading slash and the doubled one are normalized, so this names /etc/x. Removing
    // it again below still returns 0.
    EXPECT_EQ(io_stream::remove("kvxfile://etc//x"), 0);
    EXPECT_FALSE(std::filesystem::exists(fs_path("etc/x")));
    EXPECT_EQ(io_stream::remove("kvxfile:///etc/x"), 0);
}

// A directory that cannot be moved aside (here: held open without delete sharing, as another
// program may hold it) is a failed removal, and stays where it was.
TEST_F(FileStreams, KvxFileRemoveReportsADirectoryThatCannotMove) {
    std::filesystem::create_directories(fs_path("usr/share/held/inner"));
    HANDLE held =
        CreateFileW(fs_path("usr/share/held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io_stream::remove("kvxfile:///usr/share/held"), 1);
    // Has to come before the second attempt, which is expected to succeed.
    CloseHandle(held);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("usr/share/held/inner")));
    EXPECT_FALSE(std::filesystem::exists(fs_path("usr/share/heldold-1")));
    // Once free, it moves.
    EXPECT_EQ(io_stream::remove("kvxfile:///usr/share/held"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("usr/share/heldold-1/inner")));
}

TEST_F(FileStreams, HardLinksAndTheirCopyFallback) {
    // "/usr/bin" is the default mount on root\bin.
    write("bin/target", "content");
    // The new name comes first, the existing file second.
    EXPECT_EQ(io_stream::mklink("kvxfile:///usr/bin/link", "kvxfile:///usr/bin/target", IO_LINK_HARD), 0);
    EXPECT_EQ(read("bin/link"), "content");
    // Across mounts on one volume it is a link as well; either way the content is there.
    write("etc/t2", "second");
    EXPECT_EQ(io_stream::mklink("kvxfile:///usr/bin/l4", "kvxfile:///etc/t2", IO_LINK_HARD), 0);
    EXPECT_EQ(read("bin/l4"), "second");
    // A missing target and an unknown kind of link both have to return 1.
    EXPECT_EQ(io_stream::mklink("kvxfile:///usr/bin/l2", "kvxfile:///usr/bin/none", IO_LINK_HARD), 1);
    EXPECT_EQ(io_stream::mklink("kvxfile:///usr/bin/l3", "kvxfile:///usr/bin/target", 7), 1);
}

// Repeated slashes become one and a missing leading slash is added. A trailing slash stays, and
// ".." is not resolved.
TEST(PosixPaths, Normalize) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"/a//b", "/a/b"}, {"etc/x", "/etc/x"}, {"", "/"}, {"//x///", "/x/"}, {"/a/../b", "/a/../b"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_posix_path(c.in), c.out);
    }
}

TEST(CompactOs, WhichFilesAreCompressed) {
    const struct {
        const char *path;
        bool compressed;
    } cases[] = {
        {"/usr/bin/bash.exe", true},
        {"/usr/lib/libz.so", false},
        {"/usr/bin/korvex1.dll", true},
        {"/usr/share/x.tar.gz", false},
        {"/usr/share/x.xz", false},
        {"/usr/share/x.bz2", false},
        {"/etc/profile", false},
        {"/bin/ls", true},
        {"/sbin/x", true},
        {"/usr/x86_64-w64-mingw32/sys-root/mingw/bin/libz.dll", true},
        {"/usr/bin/libfoo.dll", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(compact_os_choice(c.path, COMPACT_LZX), c.compressed ? 1 : -1);
    }
    // The second argument is the algorithm set by the option; with -1 even a path that qualifies
    // stays uncompressed.
    EXPECT_EQ(compact_os_choice("/usr/bin/bash.exe", -1), -1);
}

// Wine has no Compact OS: the first attempt logs the error, switches it off for the run and the
// file is written all the same.
TEST_F(FileStreams, CompactOsFailureSwitchesItOff) {
    if (!compact_os_enabled())
        GTEST_SKIP() << "Compact OS is off before Windows 10";
    ASSERT_EQ(compact_os_option.take_value("lzx", 0), TAKE_ACCEPTED);
    ASSERT_EQ(io_stream::make_path(PARENT_DIR_OF, "kvxfile:///usr/bin/bash.exe", 0755), 0);
    std::unique_ptr<io_stream> s(io_stream::open("kvxfile:///usr/bin/bash.exe", "wb", 0644));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(static_cast<io_stream_kvxfile *>(s.get())->compact_algorithm(), COMPACT_LZX);
    s->write("MZ", 2);
    // By the time this returns, compression has been tried and has failed, but the result is still
    // 0 because the file itself is complete.
    EXPECT_EQ(s->set_mod_time(1700000000), 0);
    EXPECT_EQ(read("bin/bash.exe"), "MZ");
    EXPECT_FALSE(compact_os_enabled());
    std::unique_ptr<io_stream> next(io_stream::open("kvxfile:///usr/bin/sh.exe", "wb", 0644));
    ASSERT_NE(next, nullptr);
    // The name would qualify, so -1 shows that the switch applies to later files too.
    EXPECT_EQ(static_cast<io_stream_kvxfile *>(next.get())->compact_algorithm(), -1);
    next.reset();

    std::string log_path = native("compact.log");
    // The target is added after the failure, so the log must have kept the earlier message to
    // write it out now.
    global_log().add_target(LOG_DETAIL, log_path, false);
    global_log().write_all_targets();
    global_log().clear_targets();
    std::string log = read("compact.log");
    // The search text stops before the error number, so the test does not depend on its value.
    EXPECT_NE(log.find("Compact OS disabled after error "), std::string::npos) << log;
    EXPECT_NE(log.find(" on " + posix_to_native("/usr/bin/bash.exe")), std::string::npos);
}

// Files of the installation get execute bits from their names; with KVX_MODES_ROOT set the
// end-to-end test looks at the modes from Linux.
TEST_F(FileStreams, ExecuteBitsFromTheName) {
    // Loads the mounts for the given root, so that the files end up where the outside test looks
    // for them.
    if (const wchar_t *given = _wgetenv(L"KVX_MODES_ROOT"))
        load_mount_table(wide_to_utf8(given, wcslen(given)));
    // All three are opened with mode 0644, so any difference in execute bits has to come from the
    // name. The modes themselves are not checked here.
    for (const char *p : {"/usr/bin/ls.exe", "/usr/share/doc/x.dll.txt", "/usr/share/doc/readme"}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(io_stream::make_path(PARENT_DIR_OF, std::string("kvxfile://") + p, 0755), 0);
        std::unique_ptr<io_stream> s(io_stream::open(std::string("kvxfile://") + p, "wb", 0644));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->write("x", 1), 1);
        EXPECT_EQ(s->close(), 0);
    }
}

} // namespace

// A peek that runs into the end of a small file must leave it readable: detection peeks more
// bytes than a small compressed archive holds.
TEST_F(FileStreams, ReadAfterAPeekPastTheEnd) {
    write("small", "0123456789");
    std::unique_ptr<io_stream> s(io_stream::open("file://" + native("small"), "rb", 0));
    ASSERT_NE(s, nullptr);
    char buffer[512];
    ASSERT_EQ(s->peek(buffer, sizeof buffer), 10);
    ASSERT_EQ(s->read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Ten bytes less the four already read. The same six must then come from read(), followed by a
    // plain end without an error.
    EXPECT_EQ(s->peek(buffer, sizeof buffer), 6);
    EXPECT_EQ(s->read(buffer, sizeof buffer), 6);
    EXPECT_EQ(s->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(s->error(), 0);
}

// "x" makes only a new file, and an existing one stays untouched.
TEST_F(FileStreams, ExclusiveCreation) {
    ASSERT_EQ(io_stream::make_path(PARENT_DIR_OF, "kvxfile:///usr/share/x", 0755), 0);
    std::unique_ptr<io_stream> s(io_stream::open("kvxfile:///usr/share/x", "wbx", 0644));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("new", 3), 3);
    // This closes the file, so the second "wbx" below fails because the file exists and not
    // because it is still open.
    EXPECT_EQ(s->set_mod_time(1700000000), 0);
    EXPECT_EQ(io_stream::open("kvxfile:///usr/share/x", "wbx", 0644), nullptr);
    EXPECT_EQ(read("usr/share/x"), "new");
    EXPECT_EQ(last_write_unix_time(native("usr/share/x")), 1700000000);
    // Cleared so that EEXIST must come from the call below.
    errno = 0;
    LongWidePath wide(native("usr/share/x"));
    EXPECT_EQ(open_wide_file_posix(wide.get(), "wbx", 0644), nullptr);
    EXPECT_EQ(errno, EEXIST);
    // "x" is refused together with reading, whether the file exists or not.
    EXPECT_EQ(open_wide_file_posix(wide.get(), "rbx", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}
