#!/usr/bin/env python3
"""Makes the release package from a windows-i686 build: the module for
aircraft developers, the tools beside it, and their checksums.

Usage: make_package.py SOURCE_ROOT BUILD_DIR OUT_DIR

Writes to OUT_DIR:
  deckgauge-VERSION-win32.zip        deckgauge.dll, INSTALL.txt,
                                     cockpit-interface.md, CHANGELOG.md
  deckgauge-tools-VERSION-win32.zip  deckhost.exe, navcalc.exe, scenarios/,
                                     scenarios.md, live.md, navcalc.md,
                                     cockpit-interface.md, their pictures,
                                     scenario.schema.json, TOOLS.txt,
                                     CHANGELOG.md
  SHA256SUMS                         both zips, in sha256sum's format

VERSION is read from the DLL's own version block, so that the package and
the DLL cannot disagree, and it must be the newest released section of
CHANGELOG.md. Each zip stands alone: its documents are made from docs/ by
release_docs.py and link only to files of the same zip, and where they point
at the other zip they name it by its file name. Both carry the whole
changelog, which tells the module's and the tools' changes of each release.

The zips are the same bytes for the same sources: their entries are sorted
and carry one fixed time, the DLL goes in as built (linked with no time in
its headers, and carrying no symbols), and the programs lose their
debugging symbols with the time of their headers held at zero.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_docs  # noqa: E402

FIXED_TIME = (2024, 1, 1, 0, 0, 0)

TOOLS_TEXT = """deckgauge tools {version}
==================={underline}

deckhost.exe runs the module, deckgauge.dll, headless, standing in for the
simulator's panel host, its offset server and the aircraft's cockpit, frame
by frame from a scenario file. Unpack this zip and the module's,
{module_zip}, into one folder: deckhost.exe then
finds the DLL in the module's folder, deckgauge-{version}, by itself. A copy
of deckgauge.dll beside deckhost.exe is taken first, and --module PATH names
any other. In this folder:

    deckhost.exe run scenarios\\sortie.json --narrate

runs the whole carrier sortie and tells it phase by phase, and

    deckhost.exe live --record my-sortie.json

runs the module in real time, with the cockpit served as a web page on
http://127.0.0.1:8018/ and what you do saved as a scenario (Ctrl-C ends it).

navcalc.exe calls the module's navigation and conversion routines from the
command line:

    navcalc.exe nav_distance_course 50 5 45 0

and navcalc.exe --list names them all. Both programs answer --version and
--help.

A folder of scenarios runs each in its own process, several at a time,
with a results file for a CI system (JUnit XML):

    deckhost.exe run scenarios --junit results.xml

scenario.schema.json is the JSON Schema of scenario files: point your
editor at it (scenarios.md, "In an editor", says how) and it completes,
describes and checks a scenario as you write it.

scenarios.md describes deckhost and the scenario format, live.md the live
cockpit, navcalc.md navcalc, and cockpit-interface.md what the module reads
and writes in the aircraft's cockpit. CHANGELOG.md tells what changed in
each release; the module's installation guide, INSTALL.txt, is in
{module_zip}.

Plots (--plot) need gnuplot on the PATH; everything else runs without it.
"""


def dll_version(dll_path):
    """The DLL's FileVersion string, checked against its fixed file version."""
    pe = pefile.PE(dll_path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    text = None
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            value = table.entries.get(b"FileVersion")
            if value is not None:
                text = value.decode("ascii").strip()
    if text is None or not re.fullmatch(r"\d+\.\d+\.\d+", text):
        raise SystemExit(f"make_package: {dll_path}: no FileVersion of the form 1.2.3")
    if tuple(int(n) for n in text.split(".")) != numbers[:3]:
        raise SystemExit(f"make_package: {dll_path}: FileVersion {text} differs from the "
                         f"fixed file version {'.'.join(map(str, numbers))}")
    return text


def released_version(changelog):
    """The version of the newest released section, `## 1.2.3 (YYYY-MM-DD)`."""
    match = re.search(r"^## (\d+\.\d+\.\d+) \(\d{4}-\d{2}-\d{2}\)$", changelog, re.M)
    return match.group(1) if match else None


def release_changelog(changelog):
    """The changelog as released: without a section of unreleased work."""
    return re.sub(r"^## Unreleased\n.*?(?=^## )", "", changelog, flags=re.M | re.S)


def write_zip(path, top, entries):
    """entries: (name in the zip, bytes), stored under the folder `top`."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(f"{top}/{name}", FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stripped(path):
    """A program without its debugging symbols, which users do not need:
    deckhost.exe goes from tens of megabytes to a few. The strip would write
    the time of day into the headers; SOURCE_DATE_EPOCH holds it at zero."""
    strip = shutil.which("i686-w64-mingw32-strip")
    if strip is None:
        raise SystemExit("make_package: i686-w64-mingw32-strip not found (g++-mingw-w64-i686)")
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(path))
        subprocess.run([strip, "-o", copy, path], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
        return read(copy)


def release_pages(root, pages, shipped, elsewhere, zips):
    """(name in the zip, bytes) for each page of docs/, in its release form."""
    entries = []
    for name, source in pages:
        text = read(os.path.join(root, "docs", source)).decode("utf-8")
        try:
            text = release_docs.release_markdown(text, name, shipped, elsewhere, zips)
        except release_docs.ReleaseError as error:
            raise SystemExit(f"make_package: {error}")
        if name.endswith(".txt"):
            text = release_docs.plain_text(text)
        entries.append((name, text.encode("utf-8")))
    return entries


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    root, build, out = sys.argv[1:]
    dll = os.path.join(build, "deckgauge.dll")
    version = dll_version(dll)
    changelog = read(os.path.join(root, "CHANGELOG.md")).decode("utf-8")
    released = released_version(changelog)
    if released != version:
        raise SystemExit(f"make_package: the DLL says {version}, but CHANGELOG.md's newest "
                         f"released section is {released or 'missing'}: release it first")
    os.makedirs(out, exist_ok=True)

    module_zip = f"deckgauge-{version}-win32.zip"
    tools_zip = f"deckgauge-tools-{version}-win32.zip"
    module_pages = [("INSTALL.txt", "install.md"), ("cockpit-interface.md", "cockpit-interface.md")]
    tools_pages = [("scenarios.md", "scenarios.md"), ("live.md", "live.md"),
                   ("navcalc.md", "navcalc.md"), ("cockpit-interface.md", "cockpit-interface.md")]
    pictures = ["live.png", "sortie.png"]
    scenarios = [f"scenarios/{n}" for n in sorted(os.listdir(os.path.join(root, "scenarios")))]

    module_files = {"deckgauge.dll", "CHANGELOG.md"} | {n for n, _ in module_pages}
    tools_files = ({"deckhost.exe", "navcalc.exe", "TOOLS.txt", "scenario.schema.json",
                    "CHANGELOG.md"} | {n for n, _ in tools_pages} | set(pictures) |
                   set(scenarios))
    in_module_zip = {n: module_zip for n in module_files - tools_files}
    in_tools_zip = {n: tools_zip for n in tools_files - module_files}
    # "the tools' zip" in a page of the module's zip is the tools' zip by
    # its file name, and in a page of the tools' zip this one.
    module_zips = {"the module's zip": "this zip", "the tools' zip": tools_zip}
    tools_zips = {"the module's zip": module_zip, "the tools' zip": "this zip"}

    # The changelog tells each release as it was: its zips keep their names.
    def changelog_for(shipped, elsewhere):
        try:
            return release_docs.release_markdown(release_changelog(changelog), "CHANGELOG.md",
                                                 shipped, elsewhere).encode("utf-8")
        except release_docs.ReleaseError as error:
            raise SystemExit(f"make_package: {error}")

    write_zip(os.path.join(out, module_zip), f"deckgauge-{version}", [
        ("deckgauge.dll", read(dll)),
        ("CHANGELOG.md", changelog_for(module_files, in_tools_zip)),
    ] + release_pages(root, module_pages, module_files, in_tools_zip, module_zips))

    tools_text = TOOLS_TEXT.format(version=version, underline="=" * len(version),
                                   module_zip=module_zip)
    write_zip(os.path.join(out, tools_zip), f"deckgauge-tools-{version}", [
        ("deckhost.exe", stripped(os.path.join(build, "deckhost.exe"))),
        ("navcalc.exe", stripped(os.path.join(build, "navcalc.exe"))),
        ("TOOLS.txt", tools_text.encode("utf-8")),
        ("CHANGELOG.md", changelog_for(tools_files, in_module_zip)),
    ] + release_pages(root, tools_pages, tools_files, in_module_zip, tools_zips)
      + [(n, read(os.path.join(root, "docs", n))) for n in pictures + ["scenario.schema.json"]]
      + [(n, read(os.path.join(root, n))) for n in scenarios])

    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="ascii") as sums:
        for name in (module_zip, tools_zip):
            digest = hashlib.sha256(read(os.path.join(out, name))).hexdigest()
            sums.write(f"{digest}  {name}\n")
    for name in (module_zip, tools_zip, "SHA256SUMS"):
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
