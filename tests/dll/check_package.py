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
import json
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
        "navcalc.md", "cockpit-interface.md", "TOOLS.txt", "scenario.schema.json",
        "CHANGELOG.md")] +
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
            if re.search(r"\b[Tt]he (module's|tools') zip", line) and name != "CHANGELOG.md":
                problems.append(f"{where}:{number} names a zip without its file name: "
                                f"{line.strip()}")
            if re.match(r" *```(sh|bash)\b", line):
                problems.append(f"{where}:{number}: a block for a POSIX shell")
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

# --- INSTALL.txt, as an aircraft developer reads it. ----------------------
# Each zip names the other by its file name where it points at it, and no
# shipped scenario names a folder of the repository.
if tools_name not in open(os.path.join(module_dir, "cockpit-interface.md"),
                          encoding="utf-8").read():
    problems.append(f"{module_top}/cockpit-interface.md points at the scenarios without "
                    f"naming {tools_name}")
for name in ("TOOLS.txt", "scenarios.md"):
    if module_name not in open(os.path.join(tools_dir, name), encoding="utf-8").read():
        problems.append(f"{tools_top}/{name} does not name {module_name}")
for name in scenarios:
    text = open(os.path.join(tools_dir, "scenarios", name), encoding="utf-8").read()
    for number, line in enumerate(text.splitlines(), start=1):
        if REPOSITORY.search(line) or re.search(r"\.md\b", line) and "docs/" in line:
            problems.append(f"{tools_top}/scenarios/{name}:{number} names the repository: "
                            f"{line.strip()}")

install = open(os.path.join(module_dir, "INSTALL.txt"), encoding="utf-8").read()
for needed in ("Words used here", "Offset server", "Named variable", "K: slot", "Presets",
               "Check it in the simulator", "What OffsetLink and Test1 say", "Troubleshooting",
               "gauge00=deckgauge!AccelerationControl", "visible=1", "<Gauge ",
               "cockpit-interface.md", "0x19980005"):
    if needed not in install:
        problems.append(f"INSTALL.txt lacks {needed!r}")


def section(text, title):
    """The text under a heading of a plain-text page, up to the next one."""
    match = re.search(rf"^{re.escape(title)}\n[-=]+\n(.*?)(?=^[^\n]+\n[-=]+\n|\Z)", text,
                      re.M | re.S)
    return match.group(1) if match else ""


# Every key of the sample window is explained, as "- key=...".
window = re.search(r"^ *\[Window00\]\n(.*?)^ *gauge00=", install, re.M | re.S)
for key in re.findall(r"^ *(\w+)=", window.group(1) if window else "", re.M):
    if not re.search(rf"^ *- {key}=", install, re.M):
        problems.append(f"INSTALL.txt: the sample window's key {key} is not explained")
if window is None:
    problems.append("INSTALL.txt: no sample window [Window00]")
# Every value of OffsetLink is told, and every failure has its row in the
# troubleshooting table, as has a ramp that stops short.
told = section(install, "What OffsetLink and Test1 say")
trouble = section(install, "Troubleshooting")
for value in (0, 1, 2, 7, 8, 9, 13):
    if not re.search(rf"^\* OffsetLink\n +Value: +{value}\n", told, re.M):
        problems.append(f"INSTALL.txt: what OffsetLink {value} means is not told")
    if value != 1 and not re.search(rf"^\* OffsetLink [^\n]*\b{value}\b", trouble, re.M):
        problems.append(f"INSTALL.txt: no troubleshooting row for OffsetLink {value}")
if not re.search(r"^\* the launch-bar ramp stops before", trouble, re.M):
    problems.append("INSTALL.txt: no troubleshooting row for a ramp that stops short")
if not re.search(r"^\* Test1\n +Value: +0\n", told, re.M):
    problems.append("INSTALL.txt: Test1's 0 before a stroke is not told")

# The sample text gauge's scripts and the check's, run through deckhost.exe
# as the cockpit would run them: the text gauge's reads are stored where an
# expectation can see them, once the aircraft has loaded and after each of
# the check's scripts.
shown = [script for string in re.findall(r"<String>(.*?)</String>", install)
         for script in re.findall(r"%\((.*?)\)%", string)]
check_scripts = [line.strip() for line in
                 section(install, "Check it in the simulator").splitlines()
                 if re.match(r" +(?:-?[\d.]+ |\()[^\n]*\(>[LK]:", line)]
if not any("OffsetLink" in s for s in shown) or not any("Test1" in s for s in shown):
    problems.append(f"INSTALL.txt: the sample text gauge does not show OffsetLink and Test1: "
                    f"{shown}")
if len(check_scripts) < 3:
    problems.append(f"INSTALL.txt: the check gives {len(check_scripts)} scripts to paste")
steps = []


def read_the_text_gauge(frame, test1):
    for number, script in enumerate(shown):
        steps.append({"frame": frame, "script": f"{script} (>L:Shown_{number},number)"})
        if "OffsetLink" in script:
            steps.append({"frame": frame, "expect": f"L:Shown_{number}", "equals": 1})
        if "Test1" in script and test1 is not None:
            steps.append({"frame": frame, "expect": f"L:Shown_{number}", "equals": test1})


read_the_text_gauge(1, 0)
frame = 2
for script in check_scripts:
    steps.append({"frame": frame, "note": "INSTALL.txt", "script": script})
    stroke = re.search(r"([\d.]+) \(>L:AccelerationRequired", script)
    read_the_text_gauge(frame + 1, float(stroke.group(1)) if stroke else None)
    if "MAIN_Tank_Level_Req" in script:
        steps += [{"frame": frame + 1, "expect": "tank:MAIN:1", "equals": 79.99999523,
                   "tolerance": 1e-6},
                  {"frame": frame + 1, "expect": "L:MAIN_FuelSettingIsOn", "equals": 0}]
    if "#0x11100" in script:
        steps.append({"frame": frame + 1, "expect": "L:switch_VideVite", "equals": 1})
    frame += 2
install_check = {
    "name": "INSTALL.txt's check",
    "gauges": ["AccelerationControl", "SurGonflage", "ReglageCarburant", "VideVite"],
    "initial": {"tanks": {"EXT": 100}},
    "timeline": steps,
    "frames": frame,
}
with open(os.path.join(tools_dir, "install-check.json"), "w", encoding="utf-8") as f:
    json.dump(install_check, f, indent=1)

# --- live.md's script examples: the PowerShell ones' JSON, run through -----
# deckhost.exe (the actions as the steps of a scenario it checks), and the
# command prompt's the same JSON once curl.exe has read its quoting.
live = open(os.path.join(tools_dir, "live.md"), encoding="utf-8").read()
fenced = re.findall(r"^```(\w*)\n(.*?)^```", live, re.M | re.S)
from_powershell = [(m.group(1), m.group(2).replace("''", "'"))
                   for shell, block in fenced if shell == "powershell"
                   for m in re.finditer(r'-Uri "\$A(/api/\w+)"[^\n]*? -Body \'((?:[^\']|\'\')*)\'',
                                        block)]
from_prompt = [(m.group(1), m.group(2).replace('""', '"'))
               for shell, block in fenced if shell == "bat"
               for m in re.finditer(r'%A%(/api/\w+) [^\n]*? -d "((?:[^"]|"")*)"(?!")', block)]
if not from_powershell:
    problems.append("live.md shows no PowerShell example")
if from_prompt != from_powershell:
    problems.append(f"live.md: the command prompt's examples send {from_prompt}, the "
                    f"PowerShell ones {from_powershell}")
actions = []
for route, body in from_powershell:
    try:
        sent = json.loads(body)
    except ValueError as error:
        problems.append(f"live.md: {body} is not JSON: {error}")
        continue
    if route == "/api/action":
        actions.append(sent)
    elif route != "/api/control" or sent.get("control") not in (
            "pause", "step", "resume", "speed", "end"):
        problems.append(f"live.md: {route} {body} is no request of the live session")
with open(os.path.join(tools_dir, "live-actions.json"), "w", encoding="utf-8") as f:
    json.dump({"name": "live.md's actions",
               "gauges": ["AccelerationControl", "SurGonflage", "ReglageCarburant", "VideVite"],
               "timeline": [dict(frame=n + 1, **a) for n, a in enumerate(actions)],
               "frames": len(actions) + 1}, f, indent=1)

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
             ("scenario.schema.json", "deckhost.exe schema"),
             ("INSTALL.txt", "deckhost.exe run install-check.json"),
             ("live.md", "deckhost.exe check live-actions.json")]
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
