#!/usr/bin/env python3
"""Keeps docs/cockpit-interface.md true to the module.

Every L: and A: variable, K: event, event id, offset and module variable that
the module's sources read or write must be a row of the document's table,
and every row must be one of them: with the same direction, the units the
scripts use, "named variable" where the module reaches a variable by name,
and the gauge or event case that uses it. The sources are read as text, the
way a reviewer would: names in the gauge scripts, the named variables, the
event and offset constants and where each is used.

Usage: check_cockpit_interface.py SOURCE_ROOT [DOCUMENT]
Prints every difference and exits 1, or exits 0 when code and table agree.
"""
import pathlib
import re
import sys

MODULE_DIRS = ["module", "platform", "offset_client", "gauges", "events", "navlib"]

# The words of the table's Kind and Direction columns.
KINDS = {
    "L: variable": "L",
    "A: variable": "A",
    "K: event": "K",
    "event": "event",
    "offset": "offset",
    "module variable": "module_var",
}
DIRECTION_WORDS = {"read", "written", "handled", "sent"}

HEX = re.compile(r"0x[0-9A-Fa-f]+")
STRING = r'"(?:[^"\\\n]|\\.)*"'


class Source:
    """One source file with its comments blanked out (offsets kept)."""

    def __init__(self, root, path):
        self.path = path
        self.name = str(path.relative_to(root))
        self.text = blank_comments(path.read_text())

    def literals(self):
        """Each string literal, adjacent literals joined as the compiler does,
        with the position where it starts."""
        for match in re.finditer(STRING + r"(?:\s*" + STRING + r")*", self.text):
            parts = re.findall(STRING, match.group(0))
            yield match.start(), "".join(part[1:-1] for part in parts)


def blank_comments(text):
    """Replaces // and /* */ comments by spaces; strings stay as they are."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out[i:j] = " " * (j - i)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out[i:j] = [ch if ch == "\n" else " " for ch in text[i:j]]
            i = j
        else:
            i += 1
    return "".join(out)


class Module:
    """What the module's sources read and write, and who uses each entry."""

    def __init__(self, root):
        self.sources = [
            Source(root, path)
            for d in MODULE_DIRS
            for path in sorted((root / d).glob("*"))
            if path.suffix in (".h", ".cpp")
        ]
        # (kind, name) -> {"directions", "units", "named", "sites"}
        self.entries = {}
        self.event_names = {}  # event id -> constant name
        self.problems = []
        self.gauge_of_file = self._gauge_files()
        self.case_spans, self.cases_of_file = self._event_cases()
        self._scan_scripts()
        self._scan_named_variables()
        self._scan_events()
        self._scan_offsets()
        self._scan_module_variables()

    def entry(self, kind, name):
        return self.entries.setdefault(
            (kind, name), {"directions": set(), "units": set(), "named": False, "sites": []}
        )

    def use(self, kind, name, direction, source, position, unit=None):
        e = self.entry(kind, name)
        e["directions"].add(direction)
        if unit:
            e["units"].add(unit)
        e["sites"].append((self.site(source, position), source.name))

    # Who uses something found at `position` in `source`: a gauge's name, the
    # ids of the event cases it belongs to, or a named part of the module.
    def site(self, source, position):
        if source.name in self.gauge_of_file:
            return ("gauge", self.gauge_of_file[source.name])
        if source.name.startswith("events/"):
            for start, end, event_id in self.case_spans.get(source.name, []):
                if start <= position < end:
                    return ("cases", {event_id})
            return ("cases", self.cases_of_file.get(source.name, set()))
        if source.name.startswith("gauges/"):
            return ("word", "every gauge")  # what the gauges share, as their connection
        if source.name.startswith("offset_client/"):
            return ("word", "handshake")
        if source.name.startswith("navlib/"):
            return ("word", "navigation library")
        return ("unknown", source.name)

    def _gauge_files(self):
        """gauges/x.cpp -> the gauge name that Linkage gives its logic."""
        table = {}
        for s in self.sources:
            headers = r'DECK_GAUGE_HEADER\(\s*\w+\s*,\s*"(\w+)"\s*,\s*(\w+)\s*\)'
            for name, logic in re.findall(headers, s.text):
                table[logic] = name
        files = {}
        for s in self.sources:
            for logic in re.findall(r"\bconst\s+gauge_logic\s+(\w+)\s*=", s.text):
                if logic in table:
                    files[s.name] = table[logic]
        if len(files) != 4:
            found = sorted(files.values())
            self.problems.append(f"expected the four gauges' files, found {found}")
        return files

    def _event_cases(self):
        """The spans of the handler's cases, and the case ids each events/
        file serves: the handler's own file serves the cases it handles
        inline, another file the cases that call a function it defines."""
        constants = {}
        for s in self.sources:
            for name, value in re.findall(r"\b(EVENT_\w+)\s*=\s*(0x[0-9A-Fa-f]+)", s.text):
                constants[name] = int(value, 16)
        definition = re.compile(r"^(?:static\s+)?[\w:]+\s+(?:\w+\s+)?(\w+)\s*\([^;{]*\)\s*\{", re.M)
        defined_in = {}
        for s in self.sources:
            if s.name.startswith("events/") and s.name.endswith(".cpp"):
                for fn in definition.findall(s.text):
                    defined_in[fn] = s.name
        spans, served = {}, {}
        for s in self.sources:
            labels = list(re.finditer(r"\bcase\s+(EVENT_\w+)\s*:", s.text))
            for i, label in enumerate(labels):
                if i + 1 < len(labels):
                    end = labels[i + 1].start()
                else:
                    end = s.text.find("default:", label.end())
                event_id = constants[label.group(1)]
                spans.setdefault(s.name, []).append((label.start(), end, event_id))
                body = s.text[label.end():end]
                callees = {defined_in.get(fn) for fn in re.findall(r"\b(\w+)\s*\(", body)}
                others = {f for f in callees if f and f != s.name}
                for f in others or {s.name}:
                    served.setdefault(f, set()).add(event_id)
        return spans, served

    def _scan_scripts(self):
        l_var = re.compile(r"\((>?)L:(\w+)\s*(?:,\s*([^)]*?))?\s*\)")
        a_var = re.compile(r"\((>?)A:([A-Za-z][A-Za-z ]*?)\s*(?::(\d+))?\s*,\s*([^)]*?)\s*\)")
        for s in self.sources:
            for start, script in s.literals():
                for m in l_var.finditer(script):
                    direction = "written" if m.group(1) else "read"
                    unit = (m.group(3) or "").lower() or None
                    self.use("L", m.group(2), direction, s, start, unit)
                for m in a_var.finditer(script):
                    name = " ".join(m.group(2).upper().split())
                    if m.group(3):
                        name += f":{m.group(3)}"
                    direction = "written" if m.group(1) else "read"
                    self.use("A", name, direction, s, start, m.group(4).lower())
                for m in re.finditer(r"\(>K:(\w+)\)", script):
                    self.use("K", m.group(1).upper(), "sent", s, start)

    def _scan_named_variables(self):
        for s in self.sources:
            kept = r'(\w+)\s*=\s*[^;=]*register_named_variable\(\s*"(\w+)"\s*\)'
            ids = dict(re.findall(kept, s.text))
            for m in re.finditer(r"register_named_variable\(\s*\"(\w+)\"", s.text):
                if m.group(1) not in ids.values():
                    problem = f"{s.name}: the id of named variable {m.group(1)} is not kept"
                    self.problems.append(problem)
            for call, direction in (
                ("get_named_variable_value", "read"),
                ("set_named_variable_value", "written"),
            ):
                for m in re.finditer(call + r"\(\s*(\w+)\s*[,)]", s.text):
                    if m.group(1) in ids:
                        name = ids[m.group(1)]
                        self.use("L", name, direction, s, m.start())
                        self.entry("L", name)["named"] = True
                    elif not s.name.startswith("module/"):
                        self.problems.append(
                            f"{s.name}: {call}({m.group(1)}): no named variable behind this id"
                        )

    def _scan_events(self):
        for s in self.sources:
            for name, value in re.findall(r"\b(EVENT_\w+)\s*=\s*(0x[0-9A-Fa-f]+)", s.text):
                self.event_names[int(value, 16)] = name
        for event_id, name in self.event_names.items():
            key = f"0x{event_id:X}"
            self.entry("event", key)
            for s in self.sources:
                if not s.name.endswith(".cpp"):
                    continue
                for m in re.finditer(r"\b" + name + r"\b", s.text):
                    if re.search(r"\bcase\s+$", s.text[:m.start()]):
                        self.use("event", key, "handled", s, m.start())
                    else:
                        self.use("event", key, "sent", s, m.start())

    def _scan_offsets(self):
        constants = {}
        for s in self.sources:
            for name, value in re.findall(r"\b(OFFSET_\w+)\s*=\s*(0x[0-9A-Fa-f]+)", s.text):
                constants[name] = int(value, 16)
        calls = r"offset_(read|read_prefilled|write)\(\s*"
        for s in self.sources:
            if not s.name.endswith(".cpp"):
                continue
            # Calls whose offset comes from a table of this file.
            indirect = {
                "written" if kind == "write" else "read"
                for kind, first in re.findall(calls + r"([\w.\[\]]+)", s.text)
                if first not in constants and first not in ("uint32_t", "const", "void")
            }
            for name, value in constants.items():
                key = f"0x{value:04X}"
                for m in re.finditer(calls + name + r"\b", s.text):
                    direction = "written" if m.group(1) == "write" else "read"
                    self.use("offset", key, direction, s, m.start())
                for m in re.finditer(r"[{,]\s*(" + name + r")\s*(?=[,}])", s.text):
                    for direction in indirect:
                        self.use("offset", key, direction, s, m.start(1))

    def _scan_module_variables(self):
        for s in self.sources:
            for name, value in re.findall(r"\b(\w+_MODULE_VAR)\s*=\s*(\d+)", s.text):
                for user in self.sources:
                    for m in re.finditer(r"\b" + name + r"\b", user.text):
                        if not re.match(r"\s*=\s*\d", user.text[m.end():]):
                            self.use("module_var", value, "read", user, m.start())


class Document:
    """The rows of the table, each as (kind, name) -> row."""

    def __init__(self, path):
        self.rows = {}
        self.event_names = {}
        self.problems = []
        lines = path.read_text().splitlines()
        start = "| Name | Kind | Direction |"
        header = next((i for i, line in enumerate(lines) if line.startswith(start)), None)
        if header is None:
            self.problems.append(f"{path}: no table with the header '{start}'")
            return
        self.columns = [c.strip() for c in lines[header].strip("|").split("|")]
        for number, line in enumerate(lines[header + 2:], start=header + 3):
            if not line.startswith("|"):
                break
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) != len(self.columns):
                self.problems.append(
                    f"line {number}: {len(cells)} cells, the header has {len(self.columns)}"
                )
                continue
            row = dict(zip(self.columns, cells), line=number)
            kind = KINDS.get(row["Kind"])
            if kind is None:
                self.problems.append(f"line {number}: unknown kind {row['Kind']!r}")
                continue
            row["directions"] = {w for w in re.split(r"[ ,]+", row["Direction"]) if w}
            for name in self._names(kind, row):
                if (kind, name) in self.rows:
                    other = self.rows[(kind, name)]["line"]
                    self.problems.append(f"line {number}: {name} is also on line {other}")
                self.rows[(kind, name)] = row

    def _names(self, kind, row):
        tokens = re.findall(r"`([^`]+)`", row["Name"])
        if kind in ("L", "A", "K"):
            prefix = kind + ":"
            names = [t[len(prefix):] for t in tokens if t.startswith(prefix)]
            if kind == "A":
                names = [" ".join(n.upper().split()) for n in names]
            return names
        if kind == "event":
            ids = [f"0x{int(t, 16):X}" for t in tokens if HEX.fullmatch(t)]
            names = [t for t in tokens if not HEX.fullmatch(t)]
            if len(ids) != len(names):
                self.problems.append(f"line {row['line']}: every event id needs its name beside it")
            self.event_names.update(zip(ids, names))
            return ids
        if kind == "offset":
            return [f"0x{int(t, 16):04X}" for t in tokens if HEX.fullmatch(t)]
        return [t for t in tokens if t.isdigit()]


def describe(key):
    kind, name = key
    return {"L": "L:", "A": "A:", "K": "K:"}.get(kind, f"{kind} ") + name


def compare(module, document):
    problems = module.problems + document.problems
    for key in sorted(set(module.entries) - set(document.rows)):
        problems.append(f"{describe(key)} is used by the module but not in the table")
    for key in sorted(set(document.rows) - set(module.entries)):
        line = document.rows[key]["line"]
        problems.append(f"{describe(key)} is in the table (line {line}) but not used by the module")
    for key in sorted(set(module.entries) & set(document.rows)):
        entry, row = module.entries[key], document.rows[key]
        where = f"{describe(key)} (line {row['line']})"
        if entry["directions"] != row["directions"]:
            said = ", ".join(sorted(row["directions"]))
            actual = ", ".join(sorted(entry["directions"])) or "none"
            problems.append(f"{where}: direction {said}, the module: {actual}")
        for unit in sorted(entry["units"]):
            if unit not in row["Type and unit"].lower():
                problems.append(f"{where}: the scripts use the unit {unit!r}, not in Type and unit")
        if entry["named"] != ("named variable" in row["Type and unit"]):
            said = "reached by name" if entry["named"] else "only in scripts"
            problems.append(f"{where}: the module has it {said}; the type and unit says otherwise")
        used_by = row["Used by"]
        for (what, value), file in entry["sites"]:
            if what == "gauge" and value not in used_by:
                problems.append(f"{where}: used by {value} ({file}), not named in Used by")
            elif what == "cases" and not value & {int(h, 16) for h in HEX.findall(used_by)}:
                ids = ", ".join(f"0x{v:X}" for v in sorted(value))
                problems.append(
                    f"{where}: used by the case of event {ids} ({file}), not named in Used by"
                )
            elif what == "word" and value not in used_by:
                problems.append(f"{where}: used by the {value} ({file}), not named in Used by")
            elif what == "unknown":
                problems.append(f"{where}: used in {file}, which belongs to no gauge or event case")
        if key[0] == "event":
            code_name = module.event_names[int(key[1], 16)]
            doc_name = document.event_names.get(key[1])
            if doc_name != code_name:
                problems.append(f"{where}: named {doc_name}, the module names it {code_name}")
    for kind in KINDS.values():
        if not any(k == kind for k, _ in module.entries):
            problems.append(f"no {kind} entry found in the module's sources: the reading is broken")
    return problems


def main(argv):
    root = pathlib.Path(argv[1])
    doc = pathlib.Path(argv[2]) if len(argv) > 2 else root / "docs" / "cockpit-interface.md"
    module = Module(root)
    document = Document(doc)
    problems = compare(module, document)
    for problem in problems:
        print(f"{doc.name}: {problem}")
    if problems:
        print(f"{len(problems)} difference(s) between the module and {doc.name}")
        return 1
    print(f"{doc.name}: {len(module.entries)} entries, all as the module uses them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
