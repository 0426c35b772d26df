// Archive file names split into name, version, extension and kind.
#include "core/package_filename.h"

#include <gtest/gtest.h>

namespace {

// Feeds archive file names to parse_package_filename and compares the four parts it fills in, or
// only its refusal.
TEST(PackageFileName, Table) {
    const struct {
        const char *file;
        int ok;
        // A file name without a version expects "0.0", and kind keeps its dash: "foo-src.tar.bz2"
        // gives "foo", "0.0" and "-src".
        const char *name, *version, *extension, *kind;
    } cases[] = {
        {"bash-5.2.15-3.tar.xz", 1, "bash", "5.2.15-3", ".tar.xz", ""},
        {"foo-src.tar.bz2", 1, "foo", "0.0", ".tar.bz2", "-src"},
        {"bash-5.2.15-3-src.tar.xz", 1, "bash", "5.2.15-3", ".tar.xz", "-src"},
        {"gcc-12.2.0-1-patch.tar.zst", 1, "gcc", "12.2.0-1", ".tar.zst", "-patch"},
        {"libfoo.tar.gz", 1, "libfoo", "0.0", ".tar.gz", ""},
        {"lib-foo-bar-1.0.tar.xz", 1, "lib-foo-bar", "1.0", ".tar.xz", ""},
        {"x.tar.bz2", 0, "", "", "", ""},
        {"readme.txt.long", 0, "", "", "", ""},
        {".tar.bz2.xz", 0, "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        PackageFileName r;
        ASSERT_EQ(parse_package_filename(c.file, r), c.ok);
        // After a refusal the contents of r are not checked, so the empty strings in those rows
        // are never compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.extension, c.extension);
        EXPECT_EQ(r.kind, c.kind);
    }
}

} // namespace
