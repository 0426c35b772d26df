// Index acquisition without the network: the signature gate's decisions and what it releases,
// decompression into memory, the search for index files below a local directory, and the form
// in which a key is saved.
#include "catalogue/index_acquisition.h"

#include "catalogue/extra_keys.h"
#include "catalogue/gcrypt_handles.h"
#include "catalogue/index_signature.h"
#include "core/checksum.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/text.h"
#include "streams/compress_gz.h"
#include "streams/io_stream_memory.h"
#include "tests/core/log_files.h"
#include "tests/support/remove_tree.h"
#include "tests/support/silent_feedback.h"

#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The streams are handed over by unique_ptr, so the count of destroyed ones shows which of them a
// call released and which it kept or gave back.
int streams_destroyed = 0;

// A memory stream that counts its destruction.
class CountedStream : public io_stream_memory {
public:
    explicit CountedStream(const std::string &data) {
        write(data.data(), data.size());
        // Writing leaves the position at the end; without the seek a reader would get nothing.
        seek(0, IO_SEEK_SET);
    }
    ~CountedStream() override { ++streams_destroyed; }
};

std::unique_ptr<io_stream> counted(const std::string &data) {
    return std::make_unique<CountedStream>(data);
}

// Both the end (0) and a failure (-1) stop the loop, so the callers notice a failed read only as
// missing text.
std::string read_all(io_stream &stream) {
    std::string out;
    char block[4096];
    ssize_t got;
    while ((got = stream.read(block, sizeof block)) > 0)
        out.append(block, static_cast<size_t>(got));
    return out;
}

// The search goes through the registry of the program's own options, so a value set through the
// result is the one the tested code sees.
Option *option_named(const char *name) {
    for (Option *option : GetOption::singleton().registered_options())
        if (option->long_name() == name)
            return option;
    ADD_FAILURE() << "no option " << name;
    return nullptr;
}

// Sets a flag for the life of the object.
class FlagSetting {
public:
    FlagSetting(const char *name, bool on) : option_(option_named(name)) {
        // take_value reads its second argument the other way round from what one might expect: 0
        // switches a flag on and 1 switches it off.
        option_->take_value(nullptr, on ? 0 : 1);
    }
    // The flag goes to off, not to the value it had before, so two of these for the same option
    // must not be nested.
    ~FlagSetting() { option_->take_value(nullptr, 1); }

private:
    Option *option_;
};

// New log lines since construction.
class LogWatch {
public:
    // Only the number of texts logged so far is kept; lines() fetches the log again and returns
    // what stands beyond that number. The object must therefore be made before the call whose
    // lines are wanted.
    LogWatch() : start_(kvx_test::logged_texts(LOG_DETAIL).size()) {}
    std::string lines() const {
        std::vector<std::string> all = kvx_test::logged_texts(LOG_DETAIL);
        std::string out;
        for (size_t i = start_; i < all.size(); ++i)
            out += all[i] + "\n";
        return out;
    }

private:
    size_t start_;
};

class SignatureGate : public ::testing::Test {
protected:
    void SetUp() override {
        // In this mode the notes to the user turn up in the log as "mbox note" lines, which is
        // where the tests look for them.
        unattended_mode = 1;
        streams_destroyed = 0;
    }
    void TearDown() override { unattended_mode = 0; }
    SilentFeedback feedback;
};

TEST_F(SignatureGate, NoVerifyPassesAnyIndexAndReleasesTheSignature) {
    FlagSetting no_verify("no-verify", true);
    LogWatch log;
    bool refused = false;
    std::unique_ptr<io_stream> index = counted("index");
    // The plain pointer is kept because the unique_ptr is empty after the move; it shows that the
    // very same stream comes back.
    io_stream *raw = index.get();
    std::unique_ptr<io_stream> kept = accept_signed_index(std::move(index), counted("not a signature"),
                                                          refused, "http://site/", "sig", feedback);
    EXPECT_EQ(kept.get(), raw);
    // One destroyed stream is the signature: the index is still held by "kept".
    EXPECT_EQ(streams_destroyed, 1);
    EXPECT_FALSE(refused);
    EXPECT_NE(log.lines().find("Index from http://site/ accepted without a signature check (no-verify)"),
              std::string::npos);

    EXPECT_FALSE(accept_signed_index(nullptr, counted("sig"), refused, "http://site/", "sig", feedback));
    // The second signature is released as well, 1 + 1, even though there was no index to go with
    // it.
    EXPECT_EQ(streams_destroyed, 2);
}

TEST_F(SignatureGate, MissingIndexReleasesTheSignatureQuietly) {
    LogWatch log;
    bool refused = false;
    EXPECT_FALSE(accept_signed_index(nullptr, counted("sig"), refused, "http://site/", "s.sig", feedback));
    EXPECT_EQ(streams_destroyed, 1);
    EXPECT_FALSE(refused);
    // A missing index is no refusal: no note is raised and "refused" stays false.
    EXPECT_EQ(log.lines().find("mbox"), std::string::npos) << log.lines();
}

// Only a local directory may go without a signature, and its name is matched without regard to
// case.
TEST_F(SignatureGate, MissingSignature) {
    const struct {
        const char *site;
        bool accepted;
        const char *line;
    } cases[] = {
        {"localdir", true, "Index accepted without a signature: there is no C:\\x\\setup.zst.sig"},
        {"LocalDir", true, "Index accepted without a signature"},
        {"http://site/", false, "mbox note: Unable to get C:\\x\\setup.zst.sig from <http://site/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        // SetUp runs once per test, not per row, and the index accepted in the row before was
        // destroyed, and counted, when that row ended.
        streams_destroyed = 0;
        LogWatch log;
        bool refused = false;
        std::unique_ptr<io_stream> kept =
            accept_signed_index(counted("index"), nullptr, refused, c.site, "C:\\x\\setup.zst.sig", feedback);
        EXPECT_EQ(bool(kept), c.accepted);
        EXPECT_EQ(refused, !c.accepted);
        // An accepted index lives on in "kept", so nothing has been destroyed yet; a refused one
        // has been released by the time the call returns.
        EXPECT_EQ(streams_destroyed, c.accepted ? 0 : 1);
        EXPECT_NE(log.lines().find(c.line), std::string::npos) << log.lines();
    }
}

TEST_F(SignatureGate, SignatureThatDoesNotVerify) {
    // A user-id packet and nothing else: no signature packet, so nothing verifies, silently.
    const std::string no_signature = std::string("\xB4\x03"
                                                 "abc",
                                                 5);
    // The leniency towards a local directory covers a missing signature only: one that is present
    // and does not verify is refused there too.
    for (const char *site : {"http://site/", "localdir"}) {
        SCOPED_TRACE(site);
        streams_destroyed = 0;
        LogWatch log;
        bool refused = false;
        EXPECT_FALSE(
            accept_signed_index(counted("index"), counted(no_signature), refused, site, "i.sig", feedback));
        EXPECT_TRUE(refused);
        // A refusal releases both the index and its signature.
        EXPECT_EQ(streams_destroyed, 2);
        EXPECT_NE(log.lines().find(std::string("mbox note: Mirror Error:  Setup.ini signature i.sig from ") +
                                   site + " failed to verify."),
                  std::string::npos)
            << log.lines();
        EXPECT_EQ(log.lines().find("gcrypt library error"), std::string::npos);
    }
}

std::string gzip_of(const std::string &text) {
    io_stream_memory out;
    {
        compress_gz writer(&out, "w9");
        // The writer must not delete its target, which is a local variable here and is read after
        // the writer is gone.
        writer.disown_source();
        writer.write(text.data(), text.size());
        // The compressed data is complete only after this call, which writes what is still
        // buffered and the gzip trailer.
        writer.finish();
    }
    out.seek(0, IO_SEEK_SET);
    return read_all(out);
}

std::string zstd_of(const std::string &text) {
    // The buffer starts at the largest size the compressed text can have and is then cut to the
    // size ZSTD_compress returns.
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(&out[0], out.size(), text.data(), text.size(), 3));
    return out;
}

TEST(DecompressToMemory, PlainCompressedAndBroken) {
    // The text comes to 85,890 bytes, so read_all needs 21 blocks of 4096 to get through it.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "@ package" + std::to_string(i) + "\nversion: 1.0-1\n";
    std::unique_ptr<io_stream> plain = counted(text);
    io_stream *raw = plain.get();
    std::unique_ptr<io_stream> same = decompress_to_memory(std::move(plain), "plain");
    // Text that is not compressed is not copied: the stream passed in is the one returned.
    EXPECT_EQ(same.get(), raw);
    EXPECT_EQ(read_all(*same), text);

    for (const std::string &packed : {gzip_of(text), zstd_of(text)}) {
        std::unique_ptr<io_stream> out = decompress_to_memory(counted(packed), "packed");
        ASSERT_TRUE(out);
        // The result must stand at its beginning, ready for a parser to read.
        EXPECT_EQ(out->tell(), 0);
        EXPECT_EQ(read_all(*out), text);
    }

    LogWatch log;
    // The first 100 bytes hold only part of the zstd frame, so the decompression starts and then
    // fails.
    const std::string cut = zstd_of(text).substr(0, 100);
    EXPECT_FALSE(decompress_to_memory(counted(cut), "http://site/x86_64/setup.zst"));
    EXPECT_NE(log.lines().find(" occurred while uncompressing http://site/x86_64/setup.zst - possibly "
                               "truncated or corrupt file. "),
              std::string::npos)
        << log.lines();
    EXPECT_FALSE(decompress_to_memory(nullptr, "none"));
}

class LocalIndexSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // This makes x86_64 the architecture directory the search looks for; the x86 one is passed
        // over.
        target_machine = 0x8664;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        // The process id and the counter give each test a directory of its own, and the Japanese
        // part puts characters outside ASCII into every path searched.
        dir_ = std::filesystem::path(temp) /
               (L"kvx-ini-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter)) /
               L"日本語 ディレクトリ";
        // The parent is removed, here and in TearDown, because dir_ is the inner directory and its
        // parent would otherwise stay behind.
        remove_tree(dir_.parent_path().wstring());
        std::filesystem::create_directories(dir_);
        root_ = wide_to_codepage(dir_.wstring(), 65001);
    }
    void TearDown() override { remove_tree(dir_.parent_path().wstring()); }

    // The default text is not empty for a reason: the search ignores empty files.
    void file(const std::string &rel, const std::string &text = "@ x\n") {
        std::filesystem::path p = dir_ / std::filesystem::u8path(rel);
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a search begins.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::vector<std::string> found(const std::string &dir) {
        find_local_setup_inis(dir);
        std::vector<std::string> list = local_index_list();
        // Sorting a copy keeps the tests independent of the order in which the directories are
        // visited.
        std::sort(list.begin(), list.end());
        return list;
    }

    std::filesystem::path dir_;
    std::string root_;
};

TEST_F(LocalIndexSearch, BestVariantOfEachArchitectureDirectory) {
    file("a/x86_64/setup.ini");
    file("a/x86_64/setup.xz");
    file("a/x86_64/setup.ini.sig");
    file("a/setup.zst");
    file("a/x86/setup.zst");
    // One file is left of five: the .xz is preferred to the .ini, the .sig is no index, and the
    // other two lie outside x86_64.
    EXPECT_EQ(found(root_ + "\\a"), std::vector<std::string>{root_ + "\\a/x86_64/setup.xz"});

    // Nothing in the directory's own architecture directory (an empty file does not count):
    // the site directories one level down are searched, each on its own.
    file("b/x86_64/setup.zst", "");
    file("b/http%3a%2f%2fone%2f/x86_64/setup.bz2");
    file("b/http%3a%2f%2ftwo%2f/X86_64/SETUP.INI");
    file("b/http%3a%2f%2ftwo%2f/X86_64/setup.zst");
    file("b/deeper/site/x86_64/setup.ini");
    // Each site gives its best file, with the path in lower case even where the directory is named
    // X86_64. The index under "deeper/site" is two levels down and is not found.
    EXPECT_EQ(found(root_ + "\\b"),
              (std::vector<std::string>{root_ + "\\b/http%3a%2f%2fone%2f/x86_64/setup.bz2",
                                        root_ + "\\b/http%3a%2f%2ftwo%2f/x86_64/setup.zst"}));

    // Another directory replaces the list; a missing one leaves it empty.
    EXPECT_TRUE(find_local_setup_inis(root_ + "\\a"));
    EXPECT_EQ(local_index_list().size(), 1u);
    EXPECT_FALSE(find_local_setup_inis(root_ + "\\missing"));
    EXPECT_TRUE(local_index_list().empty());
}

TEST_F(LocalIndexSearch, OtherBaseName) {
    file("c/x86_64/setup.xz");
    file("c/x86_64/foo.bz2");
    Option *basename = option_named("ini-basename");
    basename->take_value("foo", 0);
    // The search is done and its result kept before the option goes back to "setup", so the checks
    // run with the global option already restored.
    std::vector<std::string> list = found(root_ + "\\c");
    basename->take_value("setup", 0);
    EXPECT_EQ(list, std::vector<std::string>{root_ + "\\c/x86_64/foo.bz2"});
    EXPECT_EQ(ini_basename(), "setup");
}

TEST(SavedKeys, OneLineEachAndOnce) {
    // The library has to be initialised before the first key is built.
    ensure_gcrypt_ready();
    gcry_sexp_t raw = nullptr;
    const char text[] = "(public-key (rsa (n #00C1D2E3F4#) (e #010001#)))";
    ASSERT_EQ(gcry_sexp_new(&raw, text, sizeof text - 1, 1), 0);
    kvx::Sexp key(raw);
    // save_extra_key is not told where to save, so a list must be alive when it is called.
    ExtraKeyList list;
    save_extra_key(key.get());
    save_extra_key(key.get());
    ASSERT_EQ(list.key_count(), 1u);
    const std::string saved = *list.key_at(0);
    // Keys are stored one to a line, so a line break inside a key would split it in two when it is
    // loaded again.
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    EXPECT_EQ(saved.find("  "), std::string::npos);
    EXPECT_NE(saved.back(), ' ');
    gcry_sexp_t back = nullptr;
    ASSERT_EQ(gcry_sexp_new(&back, saved.data(), saved.size(), 1), 0);
    kvx::Sexp reread(back);
    char a[512], b[512];
    // The saved text may differ from the original in its spacing, so both keys are printed in
    // canonical form, where equal keys give equal bytes.
    size_t na = gcry_sexp_sprint(key.get(), GCRYSEXP_FMT_CANON, a, sizeof a);
    size_t nb = gcry_sexp_sprint(reread.get(), GCRYSEXP_FMT_CANON, b, sizeof b);
    EXPECT_EQ(std::string(a, na), std::string(b, nb));
}

} // namespace
