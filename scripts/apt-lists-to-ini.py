#!/usr/bin/env python3
"""Converts the binary package lists that apt keeps on this machine into one package index of
ours, for the index benchmark. Usage: apt-lists-to-ini.py OUTDIR [LISTS_DIR]

Reads every "*_binary-*_Packages" list in LISTS_DIR (/var/lib/apt/lists by default), plain or
compressed with lz4, gzip, xz or zstd, and writes:
  OUTDIR/apt-Packages   the lists decompressed and joined, the input of deb2solv;
  OUTDIR/apt-setup.ini  the same packages as our index: one block per package name, one version
                        block per stanza, with what our format can say of each stanza.

Field mapping: Description (first line) -> sdesc, its further lines -> ldesc; Section ->
category; Pre-Depends and Depends -> depends2 (of alternatives "a | b" the first, since our
format has no alternatives; architecture qualifiers such as ":any" are dropped); Provides ->
provides; Conflicts and Breaks -> conflicts; Replaces -> obsoletes; Source -> Source; Filename,
Size and MD5sum (SHA256 where a list has no MD5 sums) -> install. Double quotes inside
descriptions become single quotes (our quoted texts have no escapes). A version listed by two
lists loads as one version with both sites, as our index reader merges them. Fields our format
does not read are left out."""
import glob
import os
import re
import subprocess
import sys

DECOMPRESSORS = {".lz4": ["lz4", "-dc"], ".gz": ["gzip", "-dc"], ".xz": ["xz", "-dc"],
                 ".zst": ["zstd", "-dc"]}


def read_list(path):
    for suffix, command in DECOMPRESSORS.items():
        if path.endswith(suffix):
            return subprocess.run(command + [path], check=True, stdout=subprocess.PIPE).stdout
    with open(path, "rb") as f:
        return f.read()


def stanzas(text):
    for block in text.split("\n\n"):
        fields = {}
        name = None
        for line in block.split("\n"):
            if not line:
                continue
            if line[0] in " \t" and name:
                fields[name] += "\n" + line[1:]
                continue
            key, _, value = line.partition(":")
            name = key.strip()
            fields[name] = value.strip()
        if "Package" in fields and "Version" in fields:
            yield fields


RELATION = re.compile(r"^\s*([^\s(]+)\s*(?:\(\s*(<<|<=|=|>=|>>|<|>)\s*([^)\s]+)\s*\))?")


def relations(text, first_alternative):
    items = []
    for entry in text.replace("\n", " ").split(","):
        entry = entry.strip()
        if not entry:
            continue
        alternatives = entry.split("|")
        if not first_alternative and len(alternatives) > 1:
            continue
        m = RELATION.match(alternatives[0])
        if not m:
            continue
        name = m.group(1).split(":")[0]
        if m.group(2):
            items.append("%s (%s %s)" % (name, m.group(2), m.group(3)))
        else:
            items.append(name)
    return ", ".join(items)


def quoted(text):
    return '"%s"' % text.replace('"', "'")


def version_block(fields):
    out = []
    summary, _, long_text = fields.get("Description", "").partition("\n")
    out.append("version: %s\n" % fields["Version"])
    out.append("sdesc: %s\n" % quoted(summary))
    if long_text:
        lines = [" " if l == "." else l for l in long_text.split("\n")]
        out.append("ldesc: %s\n" % quoted("\n".join(lines)))
    if "Section" in fields:
        out.append("category: %s\n" % fields["Section"])
    if "Source" in fields:
        source = fields["Source"].split()
        out.append("Source: %s\n" % source[0])
    depends = ", ".join(filter(None, (relations(fields.get(k, ""), True)
                                      for k in ("Pre-Depends", "Depends"))))
    if depends:
        out.append("depends2: %s\n" % depends)
    for key, keyword in (("Provides", "provides"), ("Replaces", "obsoletes")):
        if key in fields:
            out.append("%s: %s\n" % (keyword, relations(fields[key], True)))
    conflicts = ", ".join(filter(None, (relations(fields.get(k, ""), True)
                                        for k in ("Conflicts", "Breaks"))))
    if conflicts:
        out.append("conflicts: %s\n" % conflicts)
    digest = fields.get("MD5sum", "")
    if not re.fullmatch(r"[0-9a-f]{32}", digest):
        # Lists without MD5 sums (the security archive's) give SHA-256 only, which our format
        # does not carry: its digits twice stand in for a SHA-512 of the same spelling.
        sha256 = fields.get("SHA256", "")
        digest = sha256 * 2 if re.fullmatch(r"[0-9a-f]{64}", sha256) else ""
    if "Filename" in fields and "Size" in fields and digest:
        out.append("install: %s %s %s\n" % (fields["Filename"], fields["Size"], digest))
    return "".join(out)


def main():
    out = sys.argv[1]
    lists_dir = sys.argv[2] if len(sys.argv) > 2 else "/var/lib/apt/lists"
    paths = sorted(p for p in glob.glob(os.path.join(lists_dir, "*_binary-*_Packages*"))
                   if not p.endswith(".diff_Index"))
    if not paths:
        sys.exit("no binary package lists in %s (run apt-get update)" % lists_dir)
    os.makedirs(out, exist_ok=True)
    packages = {}
    order = []
    stanza_count = 0
    with open(os.path.join(out, "apt-Packages"), "wb") as joined:
        for path in paths:
            data = read_list(path)
            joined.write(data.rstrip(b"\n") + b"\n\n")
            for fields in stanzas(data.decode("utf-8", "replace")):
                name = fields["Package"]
                if name not in packages:
                    packages[name] = []
                    order.append(name)
                packages[name].append(fields)
                stanza_count += 1
    with open(os.path.join(out, "apt-setup.ini"), "w", encoding="utf-8", newline="\n") as ini:
        ini.write("release: apt\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n")
        for name in sorted(order):
            ini.write("@ %s\n" % name)
            for i, fields in enumerate(packages[name]):
                if i:
                    ini.write("[prev]\n")
                ini.write(version_block(fields))
            ini.write("\n")
    print("%d lists, %d packages, %d versions" % (len(paths), len(order), stanza_count))


if __name__ == "__main__":
    main()
