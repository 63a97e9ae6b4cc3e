#!/usr/bin/env python3
"""Makes the release package from this build and checks it as a user gets
it, with nothing but the two zips and SHA256SUMS:

- both zips hold exactly their files; the DLL in the package is the one
  built and passes the DLL checks; SHA256SUMS matches both zips;
- one version everywhere: resources/version.h, the zips' names, CHANGELOG.md's
  newest released section, the version blocks of the DLL, deckhost.exe and
  navcalc.exe, and what both programs answer to --version;
- a package made again, after the DLL and the programs are linked again
  from the same sources, is the same bytes;
- unpacked into an empty folder, each zip stands alone: every link of every
  document leads to a file (and a heading) of the same zip, no document
  names a file of the repository, `./dev` or a build folder, the cockpit
  interface reads as plain text, and every command line that the tools'
  guides quote runs, under Windows, in the tools' folder with the module's
  folder beside it.

Usage: check_package.py SOURCE_ROOT BUILD_DIR OUT_DIR LINK_MAP RUN_PE RUNNER
(RUNNER: run_command_lines.exe). It links targets of BUILD_DIR again, so it
must run alone.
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

root, build, out, link_map, run_pe, runner = sys.argv[1:7]
here = os.path.dirname(os.path.abspath(__file__))
problems = []


def make_package(folder):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(root, "tools", "package", "make_package.py"),
                    root, build, folder], check=True, stdout=subprocess.DEVNULL)
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))}


def source_version():
    with open(os.path.join(root, "resources", "version.h"), encoding="ascii") as f:
        text = f.read()
    return ".".join(re.search(rf"^#define DECK_VERSION_{p} (\d+)$", text, re.M).group(1)
                    for p in ("MAJOR", "MINOR", "PATCH"))


# --- The same bytes twice, with the programs linked again between. ---------
first = make_package(out + "-first")
for program in ("deckgauge.dll", "deckhost.exe", "navcalc.exe"):
    os.remove(os.path.join(build, program))
subprocess.run(["cmake", "--build", build, "--target", "deckgauge", "deckhost", "navcalc"],
               check=True, stdout=subprocess.DEVNULL)
second = make_package(out)
if first != second:
    changed = sorted(n for n in set(first) | set(second) if first.get(n) != second.get(n))
    problems.append(f"packaged again after a relink, these differ: {changed}")

# --- The files of each zip, and one version. ------------------------------
version = source_version()
module_name = f"deckgauge-{version}-win32.zip"
tools_name = f"deckgauge-tools-{version}-win32.zip"
if sorted(second) != sorted([module_name, tools_name, "SHA256SUMS"]):
    sys.exit(f"check_package: expected {module_name}, {tools_name} and SHA256SUMS, "
             f"found {sorted(second)}")
with open(os.path.join(root, "CHANGELOG.md"), encoding="utf-8") as f:
    released = re.search(r"^## (\d+\.\d+\.\d+) \(", f.read(), re.M)
if released is None or released.group(1) != version:
    problems.append(f"CHANGELOG.md's newest released section is not {version}")

module_top, tools_top = f"deckgauge-{version}", f"deckgauge-tools-{version}"
scenarios = sorted(os.listdir(os.path.join(root, "scenarios")))
expected = {
    module_name: sorted(f"{module_top}/{n}" for n in (
        "deckgauge.dll", "INSTALL.txt", "cockpit-interface.md", "CHANGELOG.md")),
    tools_name: sorted([f"{tools_top}/{n}" for n in (
        "deckhost.exe", "navcalc.exe", "scenarios.md", "live.md", "live.png", "sortie.png",
        "navcalc.md", "cockpit-interface.md", "TOOLS.txt", "scenario.schema.json")] +
        [f"{tools_top}/scenarios/{n}" for n in scenarios]),
}
unpacked = tempfile.mkdtemp(prefix="release-")
for name, files in expected.items():
    with zipfile.ZipFile(os.path.join(out, name)) as z:
        if z.testzip() is not None:
            problems.append(f"{name}: a damaged entry")
        if sorted(z.namelist()) != files:
            problems.append(f"{name} holds {sorted(z.namelist())}, expected {files}")
        z.extractall(unpacked)
module_dir = os.path.join(unpacked, module_top)
tools_dir = os.path.join(unpacked, tools_top)

with open(os.path.join(build, "deckgauge.dll"), "rb") as f:
    if f.read() != open(os.path.join(module_dir, "deckgauge.dll"), "rb").read():
        problems.append("the packaged DLL differs from the one built")
checks = subprocess.run([sys.executable, os.path.join(here, "check_dll.py"),
                         os.path.join(module_dir, "deckgauge.dll"), link_map],
                        capture_output=True, text=True)
if checks.returncode != 0:
    problems.append("the packaged DLL fails the DLL checks:\n" + checks.stderr)

for program in ("deckgauge.dll", "deckhost.exe", "navcalc.exe"):
    folder = module_dir if program.endswith(".dll") else tools_dir
    pe = pefile.PE(os.path.join(folder, program))
    strings = {k.decode(): v.decode() for info in pe.FileInfo[0]
               for table in getattr(info, "StringTable", []) for k, v in table.entries.items()}
    if strings.get("FileVersion") != version or strings.get("ProductVersion") != version:
        problems.append(f"{program}'s version block says {strings.get('FileVersion')}, "
                        f"not {version}")
    if pe.FILE_HEADER.TimeDateStamp != 0:
        problems.append(f"{program} carries a time in its header")

sums = dict(reversed(line.split("  ", 1))
            for line in second["SHA256SUMS"].decode("ascii").splitlines())
if sorted(sums) != sorted([module_name, tools_name]):
    problems.append(f"SHA256SUMS lists {sorted(sums)}")
for name, digest in sums.items():
    if hashlib.sha256(second.get(name, b"")).hexdigest() != digest:
        problems.append(f"SHA256SUMS does not match {name}")

# --- Each zip's documents, on their own. ----------------------------------
REPOSITORY = re.compile(r"\./dev\b|(?<![\w./-])(?:build|tests|tools|cmake|docs)/|README\.md|"
                        r"linux-i686|CMake")


def slug(heading):
    """A heading's anchor, as markdown viewers make it."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        return {slug(m.group(1)) for m in re.finditer(r"^#{1,6} (.+)$", f.read(), re.M)}


for folder in (module_dir, tools_dir):
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".md", ".txt")):
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        where = f"{os.path.basename(folder)}/{name}"
        for number, line in enumerate(text.splitlines(), start=1):
            if REPOSITORY.search(line):
                problems.append(f"{where}:{number} names the repository: {line.strip()}")
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            linked = os.path.join(folder, file) if file else path
            if not os.path.isfile(linked):
                problems.append(f"{where}: a link to {target}, which the zip does not hold")
            elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                problems.append(f"{where}: a link to {target}, a heading {file or name} lacks")
        if name == "cockpit-interface.md":
            for number, line in enumerate(text.splitlines(), start=1):
                if re.search(r"</?[a-zA-Z][^>]*>", line) and not line.startswith("    "):
                    problems.append(f"{where}:{number}: an HTML tag")
                if len(line) > 120 and not line.startswith("|"):
                    problems.append(f"{where}:{number}: {len(line)} characters")

install = open(os.path.join(module_dir, "INSTALL.txt"), encoding="utf-8").read()
for needed in ("Check it in the simulator", "Troubleshooting", "OffsetLink",
               "gauge00=deckgauge!AccelerationControl", "cockpit-interface.md", "0x19980005"):
    if needed not in install:
        problems.append(f"INSTALL.txt lacks {needed!r}")

# --- Every command line the tools' guides quote, run under Windows. -------
commands = []
for name in sorted(os.listdir(tools_dir)):
    if not name.endswith((".md", ".txt")):
        continue
    text = open(os.path.join(tools_dir, name), encoding="utf-8").read()
    blocks = re.findall(r"^```[^\n]*\n(.*?)^```", text, re.M | re.S) if name.endswith(".md") \
        else re.findall(r"^    (.+)$", text, re.M)
    for block in blocks:
        after_live = False
        for line in block.splitlines():
            command = re.sub(r"^> ", "", line).split(" # ")[0].split("    #")[0].strip()
            if not re.match(r"(\(.*\) \| )?(deckhost|navcalc)\.exe\b", command):
                continue
            # A live session serves until it is ended, and what follows it in
            # its block works on what it recorded.
            after_live = after_live or command.startswith("deckhost.exe live")
            if not after_live:
                commands.append((name, command))
commands += [("--version", "deckhost.exe --version"), ("--version", "navcalc.exe --version"),
             ("scenario.schema.json", "deckhost.exe schema")]
if not any(c.startswith("deckhost.exe run scenarios\\") for _, c in commands) or \
        not any(c.startswith("navcalc.exe nav_") for _, c in commands):
    problems.append("the tools' guides quote no deckhost.exe run of a scenario or no navcalc.exe "
                    "call")

lines_file = os.path.join(unpacked, "lines.txt")
with open(lines_file, "w", encoding="ascii", newline="\r\n") as f:
    f.write("".join(c + "\n" for _, c in commands))
run = subprocess.run([run_pe, "-f", module_dir, "-f", tools_dir, "-f", lines_file, runner,
                      tools_top, "lines.txt"], capture_output=True, text=True, errors="replace")
if run.returncode != 0:
    problems.append(f"the command lines could not be run (status {run.returncode}):\n"
                    + run.stderr[-2000:])
results = re.findall(r"^=== (.*?)\r?\n(.*?)^=== exit (-?\d+)\r?$", run.stdout, re.M | re.S)
told = {line: (output, int(status)) for line, output, status in results}
for guide, command in commands:
    if command not in told:
        problems.append(f"{guide}: `{command}` did not run")
        continue
    output, status = told[command]
    # A usage error shown on purpose exits 2; a plot without gnuplot on the
    # PATH still passes, with status 3.
    allowed = {0, 3} if "--plot" in command else {0}
    if re.search(r" north ", command):
        allowed = {2}
    if status not in allowed:
        problems.append(f"{guide}: `{command}` exited {status}")
    if command.endswith("--version") and output.strip() != \
            f"{command.split('.exe')[0]} {version}":
        problems.append(f"`{command}` says {output.strip()!r}")
# The schema the zip ships is the one deckhost.exe prints.
shipped_schema = open(os.path.join(tools_dir, "scenario.schema.json"), encoding="utf-8").read()
printed_schema = told.get("deckhost.exe schema", ("", 0))[0].replace("\r\n", "\n")
if printed_schema.strip() != shipped_schema.strip():
    problems.append("scenario.schema.json is not what deckhost.exe schema prints")
print(f"check_package: ran {len(told)} command lines of the tools' guides under Windows")
shutil.rmtree(unpacked, ignore_errors=True)

for problem in problems:
    print("check_package:", problem)
print(f"check_package: {len(problems)} problem(s) in the {version} package")
sys.exit(1 if problems else 0)
