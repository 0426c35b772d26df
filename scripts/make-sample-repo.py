#!/usr/bin/env python3
"""Builds the sample package repository from scripts/sample-repo/ (packages.json and the package
trees beside it).

    make-sample-repo.py [OUTDIR]          (default: build/sample-repo)

OUTDIR afterwards holds:
  key/sample-key.gpg    the public key that signs the indexes (binary OpenPGP, for "--pubkey");
                        key/sample-key.asc is the same armoured; key/gnupg is the key pair's gpg
                        home, made on the first run and kept (the private half never leaves the
                        build directory)
  release-1/, release-2/  one site each: x86_64/setup.ini with its bzip2, xz and zstd variants,
                        each with a detached signature, the archives under x86_64/release/, and
                        the public key as sample-key.gpg (a site publishes the key its indexes are
                        signed with; "--pubkey" takes it by URL)
  stamp                 written last; names the releases and their packages

The archives are GNU tar files made with Debian's tar (owner and group 0, names sorted, one
modification time per release) in every compression the program reads, so a second run makes
the same archives byte for byte; only the signatures change. ".bat" and ".cmd" files get
Windows line ends. Every signature is checked with gpgv before the run ends.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE / "sample-repo"
KEY_UID = "Korvex sample repository <sample-repo@korvex.invalid>"

COMPRESSORS = {
    "": ("", None),
    "gz": (".gz", ["gzip", "-9", "-n", "-c"]),
    "bz2": (".bz2", ["bzip2", "-9", "-c"]),
    "xz": (".xz", ["xz", "-6", "-T1", "-c"]),
    "lzma": (".lzma", ["xz", "--format=lzma", "-6", "-c"]),
    "zst": (".zst", ["zstd", "-q", "-19", "-c"]),
}
# The index variants the program looks for, with their compressors.
INDEX_VARIANTS = [("ini", None), ("bz2", ["bzip2", "-9", "-c"]), ("xz", ["xz", "-6", "-T1", "-c"]),
                  ("zst", ["zstd", "-q", "-19", "-c"])]


def gpg(home: Path, *args, **kwargs):
    return subprocess.run(["gpg", "--homedir", str(home), "--batch", "--quiet", "--yes", "--pinentry-mode",
                           "loopback", "--passphrase", "", *args], check=True, timeout=300, **kwargs)


def make_key(out: Path) -> Path:
    """The signing key, made once per build directory."""
    key_dir = out / "key"
    home = key_dir / "gnupg"
    public = key_dir / "sample-key.gpg"
    if public.is_file() and (home / "pubring.kbx").is_file():
        return home
    shutil.rmtree(key_dir, ignore_errors=True)
    home.mkdir(parents=True)
    os.chmod(home, 0o700)
    gpg(home, "--quick-gen-key", KEY_UID, "rsa3072", "sign", "never", stderr=subprocess.DEVNULL)
    public.write_bytes(gpg(home, "--export", KEY_UID, stdout=subprocess.PIPE).stdout)
    (key_dir / "sample-key.asc").write_bytes(gpg(home, "--armor", "--export", KEY_UID,
                                                 stdout=subprocess.PIPE).stdout)
    return home


def stop_agent(home: Path):
    subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "gpg-agent"], capture_output=True, timeout=30)


def sign(home: Path, path: Path):
    gpg(home, "--local-user", KEY_UID, "--digest-algo", "SHA512", "--detach-sign", "--output",
        str(path) + ".sig", str(path))


def compress_index(index: Path, extension: str, command) -> Path:
    """The index variant with this extension ("ini": the plain index itself)."""
    if command is None:
        return index
    target = index.with_suffix("." + extension)
    with open(index, "rb") as source, open(target, "wb") as sink:
        subprocess.run(command, stdin=source, stdout=sink, check=True, timeout=300)
    return target


def stage_tree(tree: Path, stage: Path):
    """Copies a package tree into the staging directory; scripts get Windows line ends."""
    for source in sorted(tree.rglob("*")):
        target = stage / source.relative_to(tree)
        if source.is_dir():
            target.mkdir(parents=True, exist_ok=True)
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        data = source.read_bytes()
        if source.suffix.lower() in (".bat", ".cmd"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        target.write_bytes(data)


def stage_package(package: dict, stage: Path):
    """The staging directory of one binary package: its tree and what the manifest adds."""
    stage_tree(SOURCE / package["name"] / package["version"], stage)
    for name, text in package.get("text_files", []):
        target = stage / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")
    pages = package.get("pages")
    if pages:
        template_path = stage / pages["template"]
        template = template_path.read_text(encoding="utf-8")
        template_path.unlink()
        count = pages["count"]
        for number in range(1, count + 1):
            text = (template.replace("@NUMBER@", "%04d" % number).replace("@COUNT@", str(count))
                    .replace("@PREVIOUS@", "%04d" % max(1, number - 1)))
            (stage / (pages["name"] % number)).write_text(text, encoding="utf-8")
    for name, target in package.get("symlinks", []):
        os.symlink(target, stage / name)
    for name, existing in package.get("hardlinks", []):
        os.link(stage / existing, stage / name)


def normalise_modes(stage: Path):
    for path in [stage, *stage.rglob("*")]:
        if path.is_symlink():
            continue
        if path.is_dir():
            os.chmod(path, 0o755)
        else:
            os.chmod(path, 0o755 if path.suffix.lower() in (".bat", ".cmd") else 0o644)


def make_archive(stage: Path, target: Path, mtime: int, compression: str) -> Path:
    normalise_modes(stage)
    members = sorted(entry.name for entry in stage.iterdir())
    plain = target.with_name(target.name + ".building")
    subprocess.run(["tar", "--format=gnu", "--owner=0", "--group=0", "--numeric-owner", "--sort=name",
                    "--mtime=@%d" % mtime, "-cf", str(plain), "-C", str(stage), *members], check=True, timeout=300)
    suffix, command = COMPRESSORS[compression]
    final = Path(str(target) + suffix)
    if command is None:
        plain.rename(final)
    else:
        with open(plain, "rb") as source, open(final, "wb") as sink:
            subprocess.run(command, stdin=source, stdout=sink, check=True, timeout=300)
        plain.unlink()
    return final


def archive_line(keyword: str, site: Path, archive: Path) -> str:
    data = archive.read_bytes()
    return "%s %s %d %s" % (keyword, archive.relative_to(site).as_posix(), len(data),
                            hashlib.sha512(data).hexdigest())


def quoted(text: str) -> str:
    if '"' in text:
        raise ValueError("a description cannot hold a double quote: %r" % text)
    return '"%s"' % text


def build_release(manifest: dict, release: dict, out: Path, work: Path, built: dict) -> list:
    """One site of the repository; returns the names and versions it holds. `built` maps
    (release name, package name) to the package and its index lines, for "same_as"."""
    arch = manifest["arch"]
    site = out / release["name"]
    lines = ["# The Korvex sample repository, %s. Made by scripts/make-sample-repo.py." % release["name"],
             "release: %s" % manifest["release"], "arch: %s" % arch,
             "setup-timestamp: %d" % release["timestamp"], "setup-version: %s" % manifest["setup-version"], ""]
    contents = []
    for entry in release["packages"]:
        if "same_as" in entry:
            package, archives = built[(entry["same_as"], entry["name"])]
            for archive in archives:
                target = site / archive.relative_to(out / entry["same_as"])
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(archive, target)
            archives = [site / archive.relative_to(out / entry["same_as"]) for archive in archives]
        else:
            package = entry
            directory = site / arch / "release" / package["name"]
            directory.mkdir(parents=True, exist_ok=True)
            stage = work / release["name"] / package["name"]
            stage_package(package, stage)
            base = "%s-%s" % (package["name"], package["version"])
            archives = [make_archive(stage, directory / (base + ".tar"), release["timestamp"],
                                     package["compression"])]
            source = package.get("source")
            if source:
                source_stage = work / release["name"] / (package["name"] + "-src")
                stage_tree(SOURCE / source["tree"], source_stage)
                archives.append(make_archive(source_stage, directory / (base + "-src.tar"), release["timestamp"],
                                             source["compression"]))
        built[(release["name"], package["name"])] = (package, archives)
        lines.append("@ %s" % package["name"])
        lines.append("sdesc: %s" % quoted(package["sdesc"]))
        if package.get("ldesc"):
            lines.append("ldesc: %s" % quoted(package["ldesc"]))
        lines.append("category: %s" % package["category"])
        for keyword, field in (("depends2", "depends"), ("provides", "provides"), ("obsoletes", "obsoletes")):
            if package.get(field):
                lines.append("%s: %s" % (keyword, ", ".join(package[field])))
        lines.append("version: %s" % package["version"])
        lines.append(archive_line("install:", site, archives[0]))
        if len(archives) > 1:
            lines.append(archive_line("source:", site, archives[1]))
        lines.append("")
        contents.append("%s %s" % (package["name"], package["version"]))
    index = site / arch / "setup.ini"
    index.write_text("\n".join(lines), encoding="utf-8", newline="\n")
    return contents


def build(out: Path):
    manifest = json.loads((SOURCE / "packages.json").read_text(encoding="utf-8"))
    out.mkdir(parents=True, exist_ok=True)
    (out / "stamp").unlink(missing_ok=True)
    home = make_key(out)
    built, summary = {}, []
    with tempfile.TemporaryDirectory(prefix="kvx-sample-stage-") as work:
        try:
            for release in manifest["releases"]:
                shutil.rmtree(out / release["name"], ignore_errors=True)
                contents = build_release(manifest, release, out, Path(work), built)
                index = out / release["name"] / manifest["arch"] / "setup.ini"
                for extension, command in INDEX_VARIANTS:
                    variant = compress_index(index, extension, command)
                    sign(home, variant)
                    subprocess.run(["gpgv", "--quiet", "--keyring", str(out / "key" / "sample-key.gpg"),
                                    str(variant) + ".sig", str(variant)], check=True, timeout=60,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                shutil.copyfile(out / "key" / "sample-key.gpg", out / release["name"] / "sample-key.gpg")
                summary.append("%s: %s" % (release["name"], ", ".join(contents)))
        finally:
            stop_agent(home)
    (out / "stamp").write_text("\n".join(summary) + "\n", encoding="utf-8")


def main(argv):
    out = Path(argv[1]) if len(argv) > 1 else HERE.parent / "build" / "sample-repo"
    build(out.resolve())
    print((out / "stamp").read_text(encoding="utf-8"), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
