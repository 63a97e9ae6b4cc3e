#!/usr/bin/env python3
"""Makes the release package from this build and checks it as a user gets
it: both zips hold exactly their files, the DLL in the package is the one
built and passes the DLL checks, and SHA256SUMS matches both zips.

Usage: check_package.py SOURCE_ROOT BUILD_DIR OUT_DIR LINK_MAP
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

root, build, out, link_map = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
shutil.rmtree(out, ignore_errors=True)
subprocess.run([sys.executable, os.path.join(root, "tools", "package", "make_package.py"),
                root, build, out], check=True, stdout=subprocess.DEVNULL)

problems = []
names = sorted(os.listdir(out))
zips = [n for n in names if n.endswith(".zip")]
module_zips = [n for n in zips if not n.startswith("deckgauge-tools-")]
if len(zips) != 2 or len(module_zips) != 1 or "SHA256SUMS" not in names:
    sys.exit(f"check_package: expected two zips and SHA256SUMS, found {names}")
version = module_zips[0][len("deckgauge-"):-len("-win32.zip")]
if version != "1.0.0":
    problems.append(f"version {version} read from the DLL, 1.0.0 expected")

scenarios = sorted(os.listdir(os.path.join(root, "scenarios")))
expected = {
    f"deckgauge-{version}-win32.zip": sorted(
        f"deckgauge-{version}/{n}"
        for n in ("deckgauge.dll", "INSTALL.txt", "cockpit-interface.md", "CHANGELOG.md")),
    f"deckgauge-tools-{version}-win32.zip": sorted(
        [f"deckgauge-tools-{version}/{n}"
         for n in ("deckhost.exe", "navcalc.exe", "scenarios.md", "live.md", "live.png",
                   "navcalc.md", "TOOLS.txt")] +
        [f"deckgauge-tools-{version}/scenarios/{n}" for n in scenarios]),
}
for name, files in expected.items():
    path = os.path.join(out, name)
    if not os.path.exists(path):
        problems.append(f"{name} is missing")
        continue
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            problems.append(f"{name}: a damaged entry")
        listed = sorted(z.namelist())
        if listed != files:
            problems.append(f"{name} holds {listed}, expected {files}")

with zipfile.ZipFile(os.path.join(out, f"deckgauge-{version}-win32.zip")) as z:
    top = f"deckgauge-{version}"
    dll = z.read(f"{top}/deckgauge.dll")
    install = z.read(f"{top}/INSTALL.txt").decode("utf-8")
with open(os.path.join(build, "deckgauge.dll"), "rb") as f:
    if f.read() != dll:
        problems.append("the packaged DLL differs from the one built")
for needed in ("1. Copy `deckgauge.dll`", "gauge00=deckgauge!AccelerationControl",
               "gauge03=deckgauge!VideVite", "cockpit-interface.md", "0x19980005"):
    if needed not in install:
        problems.append(f"INSTALL.txt lacks {needed!r}")
with zipfile.ZipFile(os.path.join(out, f"deckgauge-tools-{version}-win32.zip")) as z:
    tools = z.read(f"deckgauge-tools-{version}/TOOLS.txt").decode("utf-8")
    if "gnuplot on the PATH" not in tools:
        problems.append("TOOLS.txt does not say that plots need gnuplot on the PATH")

with tempfile.TemporaryDirectory() as scratch:
    extracted = os.path.join(scratch, "deckgauge.dll")
    with open(extracted, "wb") as f:
        f.write(dll)
    checks = subprocess.run([sys.executable, os.path.join(here, "check_dll.py"), extracted,
                             link_map], capture_output=True, text=True)
    if checks.returncode != 0:
        problems.append("the packaged DLL fails the DLL checks:\n" + checks.stderr)

with open(os.path.join(out, "SHA256SUMS"), encoding="ascii") as f:
    lines = f.read().splitlines()
listed = {}
for line in lines:
    digest, _, name = line.partition("  ")
    listed[name] = digest
if sorted(listed) != sorted(expected):
    problems.append(f"SHA256SUMS lists {sorted(listed)}")
for name, digest in listed.items():
    with open(os.path.join(out, name), "rb") as f:
        if hashlib.sha256(f.read()).hexdigest() != digest:
            problems.append(f"SHA256SUMS does not match {name}")

for problem in problems:
    print("check_package:", problem)
print(f"check_package: {len(problems)} problem(s) in the {version} package")
sys.exit(1 if problems else 0)
