#!/usr/bin/env python3
"""Makes the release package from a windows-i686 build: the module for
aircraft developers, the tools beside it, and their checksums.

Usage: make_package.py SOURCE_ROOT BUILD_DIR OUT_DIR

Writes to OUT_DIR:
  deckgauge-VERSION-win32.zip        deckgauge.dll, INSTALL.txt,
                                     cockpit-interface.md, CHANGELOG.md
  deckgauge-tools-VERSION-win32.zip  deckhost.exe, navcalc.exe, scenarios/,
                                     scenarios.md, live.md, live.png,
                                     navcalc.md, TOOLS.txt
  SHA256SUMS                         both zips, in sha256sum's format

VERSION is read from the DLL's own version block, so that the package and
the DLL cannot disagree. The DLL goes in as built (it carries no symbols);
the programs lose their debugging symbols. The zips are the same bytes for the same inputs:
their entries are sorted and carry one fixed time.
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

FIXED_TIME = (2024, 1, 1, 0, 0, 0)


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


def readme_section(readme, heading):
    """The body of one `## heading` section of the README."""
    match = re.search(r"^## " + re.escape(heading) + r"\n(.*?)(?=^## )", readme, re.M | re.S)
    if match is None:
        raise SystemExit(f"make_package: README.md has no section '{heading}'")
    return match.group(1).strip() + "\n"


def install_text(root, version):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme_section(readme, "Installing the DLL into an aircraft")
    # The steps start at the first numbered line; what comes before speaks
    # of the build tree, which this package replaces.
    steps = section[section.index("1. "):]
    steps = steps.replace("docs/cockpit-interface.md", "cockpit-interface.md")
    steps = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", steps)
    steps = re.sub(r"^[ \t]*```\w*\n", "", steps, flags=re.M)  # plain text: no fences
    return (f"deckgauge {version}: installing the DLL into an aircraft\n"
            f"{'=' * (len(version) + 47)}\n\n"
            "deckgauge.dll is the gauge module of a carrier-based jet: a 32-bit\n"
            "Windows DLL that the simulator's panel host loads beside the\n"
            "aircraft's scripted cockpit. It needs no other file.\n\n" + steps)


TOOLS_TEXT = """deckgauge tools {version}
==================={underline}

deckhost.exe runs the module (deckgauge.dll, from the other zip) headless,
standing in for the simulator's panel host, its offset server and the
aircraft's cockpit, frame by frame from a scenario file:

    deckhost.exe run scenarios\\sortie.json --module deckgauge.dll

or live, in real time, with the cockpit served as a web page on
http://127.0.0.1:8018/ and what you do saved as a scenario:

    deckhost.exe live --module deckgauge.dll --record my-sortie.json

navcalc.exe calls the module's navigation and conversion routines from the
command line: navcalc.exe --list names them.

scenarios.md describes deckhost and the scenario format, live.md the live
cockpit, navcalc.md navcalc.

Plots (--plot) need gnuplot on the PATH; everything else runs without it.
"""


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
    deckhost.exe goes from tens of megabytes to a few."""
    strip = shutil.which("i686-w64-mingw32-strip")
    if strip is None:
        raise SystemExit("make_package: i686-w64-mingw32-strip not found (g++-mingw-w64-i686)")
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(path))
        subprocess.run([strip, "-o", copy, path], check=True)
        return read(copy)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    root, build, out = sys.argv[1:]
    dll = os.path.join(build, "deckgauge.dll")
    version = dll_version(dll)
    os.makedirs(out, exist_ok=True)

    module_zip = f"deckgauge-{version}-win32.zip"
    write_zip(os.path.join(out, module_zip), f"deckgauge-{version}", [
        ("deckgauge.dll", read(dll)),
        ("INSTALL.txt", install_text(root, version).encode("utf-8")),
        ("cockpit-interface.md", read(os.path.join(root, "docs", "cockpit-interface.md"))),
        ("CHANGELOG.md", read(os.path.join(root, "CHANGELOG.md"))),
    ])

    scenarios = sorted(os.listdir(os.path.join(root, "scenarios")))
    tools_zip = f"deckgauge-tools-{version}-win32.zip"
    write_zip(os.path.join(out, tools_zip), f"deckgauge-tools-{version}", [
        ("deckhost.exe", stripped(os.path.join(build, "deckhost.exe"))),
        ("navcalc.exe", stripped(os.path.join(build, "navcalc.exe"))),
        ("scenarios.md", read(os.path.join(root, "docs", "scenarios.md"))),
        ("live.md", read(os.path.join(root, "docs", "live.md"))),
        ("live.png", read(os.path.join(root, "docs", "live.png"))),
        ("navcalc.md", read(os.path.join(root, "docs", "navcalc.md"))),
        ("TOOLS.txt", TOOLS_TEXT.format(version=version, underline="=" * len(version))
         .encode("utf-8")),
    ] + [(f"scenarios/{n}", read(os.path.join(root, "scenarios", n))) for n in scenarios])

    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="ascii") as sums:
        for name in (module_zip, tools_zip):
            digest = hashlib.sha256(read(os.path.join(out, name))).hexdigest()
            sums.write(f"{digest}  {name}\n")
    for name in (module_zip, tools_zip, "SHA256SUMS"):
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
