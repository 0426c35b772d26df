// The tar reader on archives built here header by header (the exact member sequence each must
// give), the number fields, the member-name check, and extract_member_to under a fresh root.
#include "streams/archive.h"
#include "streams/archive_tar.h"

#include "byte_streams.h"
#include "core/log.h"
#include "core/state.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One tar header block with its checksum, GNU magic unless `posix`.
std::string header(const std::string &name, char type, uint64_t size, const std::string &link = "",
                   unsigned mode = 0644, bool posix = false, const std::string &prefix = "") {
    // Fields not written below stay zero. A name of 100 bytes or more fills its field with no NUL
    // after it, and the rest is cut off; longer names need long_name() or the prefix.
    std::string h(512, '\0');
    std::memcpy(&h[0], name.data(), std::min<size_t>(name.size(), 100));
    // Seven octal digits and the NUL from snprintf fill the 8-byte field exactly.
    snprintf(&h[100], 8, "%07o", mode);
    snprintf(&h[108], 8, "%07o", 0);
    snprintf(&h[116], 8, "%07o", 0);
    // Eleven octal digits hold sizes up to 8 GiB less one byte. 5 GiB is octal 50000000000, eleven
    // digits, and still takes this branch.
    if (size < 077777777777ULL) {
        snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(size));
    } else {
        // Base-256 form: the high bit of the first byte marks it, and the value is stored
        // big-endian at the end of the 12-byte field. For 5 GiB, 0x140000000, it would put 0x01 in
        // h[131] and 0x40 in h[132].
        h[124] = char(0x80);
        for (int i = 0; i < 8; ++i)
            h[135 - i] = char((size >> (8 * i)) & 0xFF);
    }
    // A constant time keeps the archives identical from run to run.
    snprintf(&h[136], 12, "%011o", 1700000000);
    h[156] = type;
    std::memcpy(&h[157], link.data(), std::min<size_t>(link.size(), 100));
    if (posix) {
        // The literal is split because "\000" would be read as one octal escape, giving a single
        // NUL instead of a NUL and two digits.
        std::memcpy(&h[257],
                    "ustar\0"
                    "00",
                    8);
        std::memcpy(&h[345], prefix.data(), std::min<size_t>(prefix.size(), 155));
    } else {
        std::memcpy(&h[257], "ustar  \0", 8);
    }
    // The checksum is defined over the block with its own field taken as eight spaces, so this
    // must follow every other write to the header. A byte changed later makes the header invalid,
    // which the "bad checksum" case relies on.
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    // Six digits are enough, as 512 * 255 is octal 377000. snprintf adds a NUL and the eighth byte
    // keeps its space, the usual layout of this field.
    snprintf(&h[148], 8, "%06o", sum);
    return h;
}

// Fills up to the next 512-byte border: 5 bytes get 507 zeros. The outer remainder makes it 0
// rather than 512 for empty data and for exact multiples.
std::string padded(const std::string &data) {
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string file(const std::string &name, const std::string &data, unsigned mode = 0644) {
    return header(name, '0', data.size(), "", mode) + padded(data);
}

// A GNU long name is a pseudo-member whose data is the name with a closing NUL, hence size + 1. It
// applies to the header that follows, so it must stand directly before that member.
std::string long_name(const std::string &name) {
    return header("././@LongLink", 'L', name.size() + 1) + padded(name + '\0');
}

// Two zero blocks end an archive; without them the reader reports an error after the last member.
const std::string end_blocks(1024, '\0');

// Every member as "<type> <name>[ -> link] [data]" in order, then "end" or "error".
std::vector<std::string> walk(archive &a) {
    std::vector<std::string> out;
    for (;;) {
        // An empty name stands for both the end of the archive and a failure; error() tells them
        // apart after the loop.
        std::string name = a.next_member_name();
        if (name.empty())
            break;
        std::string line = std::to_string(a.member_type()) + " " + name;
        if (!a.member_link().empty())
            line += " -> " + a.member_link();
        // File data is read through open_member in pieces of four bytes, so even "alpha" takes
        // more than one read. Other kinds are consumed with skip_member: a member neither read nor
        // skipped stays pending, and the loop would get it again.
        if (a.member_type() == member_file) {
            std::unique_ptr<io_stream> m(a.open_member());
            ssize_t last = 0;
            line += " [" + read_all(m.get(), 4, &last) + "]";
            // A data error is noted on the member's own line, so a case can tell it from the
            // "error" that ends the whole walk.
            if (last < 0)
                line += " read-error";
        } else {
            a.skip_member();
        }
        out.push_back(line);
    }
    out.push_back(a.error() ? "error" : "end");
    return out;
}

std::vector<std::string> walk_bytes(const std::string &bytes, int *passed_over = nullptr) {
    archive_tar a(memory(bytes));
    std::vector<std::string> out = walk(a);
    // Read only after the walk, when the count is complete.
    if (passed_over)
        *passed_over = a.members_passed_over();
    return out;
}

} // namespace

TEST(TarNumbers, OctalAndBaseTwoFiftySix) {
    struct Case {
        std::string field;
        bool ok;
        uint64_t value;
    };
    // The lengths are given explicitly because the fields contain NULs. Leading spaces are
    // allowed, so "   12 " is octal 12, or 10, and a field of NULs is 0. The digit 9 and a
    // trailing x are refused, and so is the base-256 field of 0xff bytes, which is a negative
    // number.
    const Case cases[] = {
        {std::string("0000644\0", 8), true, 0644},
        {std::string("   12 \0\0", 8), true, 10},
        {std::string("\0\0\0\0\0\0\0\0", 8), true, 0},
        {std::string("0000012x", 8), false, 0},
        {std::string("0000019\0", 8), false, 0},
        // 5 GiB, past what 32 bits (and the 11 octal digits' 8 GiB) hold.
        {std::string("\x80\0\0\0\0\0\0\x01\x40\0\0\0", 12), true, 5ULL << 30},
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), false, 0},
        {std::string("77777777777\0", 12), true, 077777777777ULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // A start value that no case expects, so the all-NUL field passes only if the parser
        // really stores 0.
        uint64_t value = 99;
        EXPECT_EQ(
            parse_tar_number(reinterpret_cast<const unsigned char *>(c.field.data()), c.field.size(), value),
            c.ok);
        // After a refusal the content of value is not part of what is tested.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(TarReader, MemberSequences) {
    // 300 is past the 100-byte name field but within the 4096 limit on long names; 5000 is past
    // both.
    const std::string long300(300, 'n');
    const std::string long5000(5000, 'm');
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // The digit before each name is the member type: 1 file, 2 hard link, 3 symbolic link, 4
    // directory. Type '7' is read as a plain file. In the cut case 1500 bytes less the 512-byte
    // header leave 988 bytes of data, which are delivered before the read fails.
    const Case cases[] = {
        {"two zero blocks", end_blocks, {"end"}},
        {"files, directory, links",
         header("usr/", '5', 0, "", 0755) + file("usr/a", "alpha") + header("usr/b", '1', 0, "usr/a") +
             header("usr/c", '2', 0, "a") + file("usr/d", "") + header("usr/e", '7', 0) + end_blocks,
         {"4 usr/", "1 usr/a [alpha]", "2 usr/b -> usr/a", "3 usr/c -> a", "1 usr/d []", "1 usr/e []",
          "end"}},
        {"GNU long name over 100",
         long_name("usr/" + long300) + file("usr/short", "x") + end_blocks,
         {"1 usr/" + long300 + " [x]", "end"}},
        {"GNU long link name",
         header("././@LongLink", 'K', 201) + padded(std::string(200, 'k') + '\0') +
             header("usr/l", '2', 0, "ignored") + end_blocks,
         {"3 usr/l -> " + std::string(200, 'k'), "end"}},
        {"long name over 4096: logged, its member passed over",
         long_name(long5000) + file("truncated-name", "lost") + file("usr/next", "next") + end_blocks,
         {"1 usr/next [next]", "end"}},
        {"pax records, special files and unknown types are passed over",
         header("pax_global_header", 'g', 20) + padded("20 comment=global\n") + header("x", 'x', 20) +
             padded("20 comment=member\n") + file("usr/p", "pax") + header("usr/fifo", '6', 0) +
             header("usr/chr", '3', 0) + header("usr/odd", 'Z', 3) + padded("zzz") + file("usr/q", "q") +
             end_blocks,
         {"1 usr/p [pax]", "1 usr/q [q]", "end"}},
        {"POSIX prefix joins the name",
         header("file", '0', 1, "", 0644, true, "usr/share/deep") + padded("d") + end_blocks,
         {"1 usr/share/deep/file [d]", "end"}},
        {"bad checksum",
         [] {
             std::string h = header("usr/a", '0', 1);
             // Changed after header() computed the checksum: 'u' to 'v' raises the sum by one.
             h[0] = 'v';
             return h + padded("a") + end_blocks;
         }(),
         {"error"}},
        {"cut inside the data",
         file("usr/a", std::string(2000, 'a')).substr(0, 1500),
         {"1 usr/a [" + std::string(988, 'a') + "] read-error", "error"}},
        {"cut at a header boundary", file("usr/a", "a"), {"1 usr/a [a]", "error"}},
        {"cut inside a header", file("usr/a", "a") + std::string(100, 'x'), {"1 usr/a [a]", "error"}},
        {"a member without a name", header("", '0', 0) + end_blocks, {"error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int passed_over = 0;
        EXPECT_EQ(walk_bytes(c.bytes, &passed_over), c.expected);
        // The expected count is taken from the title, so the words "over 4096" must stay in that
        // one title. Pax records and special files are passed over as well but are not counted.
        EXPECT_EQ(passed_over, std::string(c.what).find("over 4096") != std::string::npos ? 1 : 0);
    }
}

TEST(TarReader, PendingMemberAndPieces) {
    const std::string data(1000, 'z');
    const std::string bytes = file("usr/big", data) + file("usr/after", "after") + end_blocks;
    // The larger piece takes the 1000 bytes in one call, the smaller needs ten; both must leave
    // the archive at the same place.
    for (size_t piece : {size_t(65536), size_t(100)}) {
        SCOPED_TRACE(piece);
        archive_tar a(memory(bytes));
        // Asked twice without consuming, the same member comes back.
        EXPECT_EQ(a.next_member_name(), "usr/big");
        EXPECT_EQ(a.next_member_name(), "usr/big");
        std::unique_ptr<io_stream> m(a.open_member());
        EXPECT_EQ(m->size(), 1000);
        EXPECT_TRUE(same_bytes(read_all(m.get(), piece), data));
        // The member stream is released before the archive is asked for the next header.
        m.reset();
        // Reading reached the end of the member and its padding: the next header is next.
        EXPECT_EQ(a.next_member_name(), "usr/after");
        // Seeking to the start rewinds the whole archive, even with a member pending; position 1
        // is refused.
        ASSERT_EQ(a.seek(0, IO_SEEK_SET), 0);
        EXPECT_EQ(a.next_member_name(), "usr/big");
        EXPECT_EQ(a.seek(1, IO_SEEK_SET), -1);
    }
}

TEST(TarReader, SixtyFourBitSizes) {
    // The header promises 5 GiB but only 4096 bytes follow, so the size is tested without a huge
    // archive. Cut to 32 bits it would come out as 1 GiB.
    archive_tar a(memory(header("usr/huge", '0', 5ULL << 30) + std::string(4096, 'h')));
    ASSERT_EQ(a.next_member_name(), "usr/huge");
    std::unique_ptr<io_stream> m(a.open_member());
    EXPECT_EQ(m->size(), int64_t(5) << 30);
    m.reset();
    // Opening and releasing the stream read nothing, so the member is still there to skip. The
    // skip runs out of input and has to report that rather than pass for a normal end.
    EXPECT_EQ(a.skip_member(), 1);
    EXPECT_NE(a.error(), 0);
}

TEST(TarReader, Detection) {
    std::string gnu = file("usr/a", "a") + end_blocks;
    std::string posix = header("usr/a", '0', 0, "", 0644, true) + end_blocks;
    std::string other = gnu;
    // Offset 258 is the second letter of the magic, which starts at 257.
    other[258] = 'X';
    for (const std::string *bytes : {&gnu, &posix}) {
        std::unique_ptr<archive> a(archive::detect(memory(*bytes)));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->next_member_name(), "usr/a");
    }
    // The 8-byte magic takes offsets 257 to 264, so a prefix of 264 bytes lacks just its last
    // byte.
    for (const std::string &bytes : {other, gnu.substr(0, 264)}) {
        // Held by a unique_ptr, because a failed detect does not take the stream over.
        std::unique_ptr<io_stream> source(memory(bytes));
        EXPECT_EQ(archive::detect(source.get()), nullptr);
        // The stream stays the caller's, unread.
        char c;
        EXPECT_EQ(source->read(&c, 1), 1);
    }
}

TEST(ArchiveNames, StayInside) {
    struct Case {
        const char *name;
        bool inside;
    };
    // What counts is the depth at each step, not only at the end: "a/../b" goes 1, 0, 1 and stays,
    // while "a/../../b" drops to -1 and is refused. Ending at the root itself, as in "a/..", is
    // allowed. A backslash separates like a slash, and a single letter before a colon is a drive,
    // so "a:b/c" fails but "ab:c/d" passes.
    const Case cases[] = {
        {"usr/bin/a", true},     {"usr/", true},       {"a/../b", true},       {"./a", true},
        {"a/./b/..", true},      {"ab:c/d", true},     {"a:b/c", false},       {"usr/a\\b", true},
        {"../a", false},         {"a/../../b", false}, {"/etc/passwd", false}, {"\\etc", false},
        {"C:/x", false},         {"c:x", false},       {"C:\\x", false},       {"..\\x", false},
        {"a\\..\\..\\x", false}, {"", false},          {"..", false},          {"a/..", true},
        {"a/../..", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive_name_stays_inside(c.name), c.inside);
    }
}

class ArchiveExtract : public TempRoot {
protected:
    int extract(archive &a, const std::string &suffix = "") {
        // Member names are joined to the root "/". What is extracted as usr/lib/... is read back
        // below as lib/..., while usr/share keeps its path.
        return archive::extract_member_to(&a, "kvxfile://", "/", suffix);
    }
};

TEST_F(ArchiveExtract, KindsOfMembers) {
    // Selects the link form that is a file beginning with "!<symlink>", which can be read back as
    // bytes below.
    symlink_mode = SYMLINK_SYS;
    // The hard link names its target by its path in the archive and comes after it, since the
    // target must already be on disk. The device usr/dev gets no step below because the reader
    // passes it over by itself.
    archive_tar a(memory(header("usr/share/doc/", '5', 0, "", 0755) + file("usr/lib/libz.so.1", "zlib") +
                         header("usr/lib/libz.so", '2', 0, "libz.so.1") +
                         header("usr/lib/hard", '1', 0, "usr/lib/libz.so.1") +
                         header("usr/share/doc/", '5', 0) + header("usr/dev", '3', 0) +
                         file("usr/last", "last") + end_blocks));
    EXPECT_EQ(a.next_member_name(), "usr/share/doc/");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    EXPECT_TRUE(std::filesystem::is_directory(fs_path("usr/share/doc")));
    EXPECT_EQ(a.next_member_name(), "usr/lib/libz.so.1");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    EXPECT_EQ(read("lib/libz.so.1"), "zlib");
    EXPECT_EQ(a.next_member_name(), "usr/lib/libz.so");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    // 19 is the 10 characters of "!<symlink>" plus the 9 of the target; whatever follows them in
    // the file is not compared.
    EXPECT_EQ(read("lib/libz.so").substr(0, 19), std::string("!<symlink>libz.so.1"));
    EXPECT_EQ(a.next_member_name(), "usr/lib/hard");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    EXPECT_EQ(read("lib/hard"), "zlib");
    // An existing directory counts as made.
    EXPECT_EQ(a.next_member_name(), "usr/share/doc/");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    EXPECT_EQ(a.next_member_name(), "usr/last");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    // Checked together with error(), because an empty name alone could also mean a failure.
    EXPECT_EQ(a.next_member_name(), "");
    EXPECT_EQ(a.error(), 0);
}

// A file that cannot be written leaves its member pending (7): it can be written as ".new". A
// link that cannot be made answers 9, its data already read, so the next call moves on.
TEST_F(ArchiveExtract, RetryOnlyWhileTheMemberIsPending) {
    write("usr/share/busy", "old");
    // Share mode 0 makes every other attempt to open the file fail while this handle exists, which
    // is how a file in use is imitated.
    HANDLE held = CreateFileW(fs_path("usr/share/busy").wstring().c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    archive_tar a(memory(file("usr/share/busy", "new") +
                         header("usr/share/hard", '1', 0, "usr/share/missing") +
                         file("usr/share/after", "after") + end_blocks));
    EXPECT_EQ(a.next_member_name(), "usr/share/busy");
    EXPECT_EQ(extract(a), EXTRACT_RETRY);
    EXPECT_EQ(a.next_member_name(), "usr/share/busy");
    // The pending member's data is still unread, so the second try writes it in full under the
    // other name.
    EXPECT_EQ(extract(a, ".new"), EXTRACT_DONE);
    // Must come before the reads below, since the handle keeps them out as well.
    CloseHandle(held);
    EXPECT_EQ(read("usr/share/busy"), "old");
    EXPECT_EQ(read("usr/share/busy.new"), "new");
    EXPECT_EQ(a.next_member_name(), "usr/share/hard");
    // The target was never extracted, so the link cannot be made. This result must not be retried:
    // the next call already gives the following member.
    EXPECT_EQ(extract(a), EXTRACT_FAILED);
    EXPECT_EQ(a.next_member_name(), "usr/share/after");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    EXPECT_EQ(read("usr/share/after"), "after");
}

TEST_F(ArchiveExtract, NamesThatLeaveTheRootAreSkipped) {
    // Two ways out of the root: a file whose own name leaves it, and a hard link with a harmless
    // name whose target leaves it. Both are refused.
    archive_tar a(memory(file("../escape", "x") + header("usr/h", '1', 0, "../../etc/passwd") +
                         file("usr/ok", "ok") + end_blocks));
    for (const char *name : {"../escape", "usr/h"}) {
        EXPECT_EQ(a.next_member_name(), name);
        // A refused member is consumed, not left pending, so the loop reaches the second name and
        // then usr/ok.
        EXPECT_EQ(extract(a), EXTRACT_FAILED);
    }
    EXPECT_EQ(a.next_member_name(), "usr/ok");
    EXPECT_EQ(extract(a), EXTRACT_DONE);
    // Looks beside the temporary root, where "../escape" would have landed.
    EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escape"));
    EXPECT_FALSE(std::filesystem::exists(fs_path("usr/h")));
}
