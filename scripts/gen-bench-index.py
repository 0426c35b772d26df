#!/usr/bin/env python3
"""Writes a synthetic package index and a Debian "Packages" list describing the same packages
and versions, for the index benchmark. Usage: gen-bench-index.py OUTDIR [PACKAGES]

Every version block of setup.ini names a source archive, so loading it adds a source version
beside each binary one: twice the versions of the "Packages" list. setup-binary.ini is the same
index without the source archives, the like-for-like counterpart of the list."""
import hashlib
import io
import os
import random
import sys

WORDS = ("library tool data runtime development files support utility shared module plugin "
         "documentation headers bindings compiler server client daemon fonts locale").split()


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    rng = random.Random(42)
    os.makedirs(out, exist_ok=True)
    names = []
    for i in range(count):
        base = rng.choice(["lib", "font-", "py3-", "perl-", "x11-", ""])
        names.append("%s%s%d" % (base, rng.choice(WORDS), i))
    header = "release: bench\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n"

    class Both:
        def write(self, text):
            ini.write(text)
            binary.write(text)

    both = Both()
    # Each package's text is made in the order of the dependency graph (dependencies before
    # their users), then the files list the packages sorted by name, as published indexes do.
    records = []
    versions = 0
    for i, name in enumerate(names):
        ini, binary, deb = io.StringIO(), io.StringIO(), io.StringIO()
        records.append((name, ini, binary, deb))
        summary = " ".join(rng.choice(WORDS) for _ in range(6))
        desc = "\n".join(" ".join(rng.choice(WORDS) for _ in range(10)) for _ in range(3))
        deps = sorted({rng.choice(names[:i]) for _ in range(rng.randint(0, 5))}) if i else []
        category = rng.choice(["Base", "Devel", "Libs", "Utils", "X11", "Python", "Perl"])
        nver = rng.choice([1, 1, 2, 3])
        both.write("@ %s\nsdesc: \"%s\"\nldesc: \"%s\"\ncategory: %s\n" % (name, summary, desc, category))
        for v in range(nver):
            ver = "%d.%d-%d" % (rng.randint(0, 9), rng.randint(0, 30), nver - v)
            size = rng.randint(1000, 5000000)
            sha = hashlib.sha512(("%s-%s" % (name, ver)).encode()).hexdigest()
            dep_text = ", ".join(d if rng.random() < 0.7 else "%s (>= 1.0)" % d for d in deps)
            if v == 1:
                both.write("[prev]\n")
            elif v == 2:
                both.write("[test]\n")
            both.write("version: %s\n" % ver)
            both.write("install: x86_64/release/%s/%s-%s.tar.xz %d %s\n" % (name, name, ver, size, sha))
            ini.write("source: x86_64/release/%s/%s-%s-src.tar.xz %d %s\n" % (name, name, ver, size // 3, sha))
            both.write("depends2: %s\n" % dep_text)
            deb.write("Package: %s\nVersion: %s\nArchitecture: all\nSection: %s\nInstalled-Size: %d\n"
                      % (name, ver, category.lower(), size // 1024))
            if dep_text:
                deb.write("Depends: %s\n" % dep_text)
            deb.write("Filename: pool/main/%s/%s_%s_all.deb\nSize: %d\nSHA256: %s\n"
                      % (name, name, ver, size, sha[:64]))
            deb.write("Description: %s\n%s\n\n" % (summary, "\n".join(" " + l for l in desc.split("\n"))))
            versions += 1
    records.sort(key=lambda record: record[0])
    for index, filename in ((1, "setup.ini"), (2, "setup-binary.ini"), (3, "Packages")):
        with open(os.path.join(out, filename), "w", newline="\n") as f:
            if index != 3:
                f.write(header)
            for record in records:
                f.write(record[index].getvalue())
    print("%d packages, %d versions (setup.ini adds as many source versions; setup-binary.ini "
          "and Packages none)" % (count, versions))


if __name__ == "__main__":
    main()
