#!/usr/bin/env python3
"""What is written by hand beside deckhost's table of step kinds, held to it
through the schema that `deckhost schema` makes from the table:

- docs/scenarios.md's tables of actions, expectations and faults list every
  verb in the table of its role, with every key that goes with it, every
  fault kind with its keys, and nothing the table does not have;
- the scenario loader's fuzz dictionary holds every key a scenario may have.

Usage: check_step_tables.py DECK_RUN DECKHOST ROOT
"""
import json
import pathlib
import re
import subprocess
import sys

from problems import report


def table_rows(text, header):
    """The rows of the Markdown table whose header starts with `header`, as
    lists of cells."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| " + header + " |"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in re.split(r"(?<!\\)\|", line)[1:-1]])
    return rows


def quoted_keys(cell):
    """The keys a Keys cell names: each "key" before a colon."""
    return set(re.findall(r'"([a-z_$]+)":', cell))


def backticked(cell):
    return set(re.findall(r"`([^`]+)`", cell))


def main():
    deck_run, deckhost, root = sys.argv[1:4]
    root = pathlib.Path(root)
    schema = json.loads(subprocess.run([deck_run, deckhost, "schema"], capture_output=True,
                                       text=True, check=True).stdout)
    defs = schema["$defs"]
    verbs = [branch["required"][0] for branch in defs["step"]["anyOf"]]
    roles = {verb: defs["step_" + verb]["title"].split(":", 1)[0] for verb in verbs}
    keys = {verb: {key for key, rule in defs["step_" + verb]["properties"].items()
                   if rule is not False and key not in ("frame", "note")} for verb in verbs}

    text = (root / "docs" / "scenarios.md").read_text()
    problems = []
    documented = {}
    for header, role in (("Action", ("action", "phase")), ("Expectation", ("expectation",))):
        for row in table_rows(text, header):
            named = quoted_keys(row[1])
            row_verbs = [verb for verb in verbs if verb in named]
            if not row_verbs:
                problems.append(f"the {header} table's row {row[0]!r} names no verb")
            for verb in row_verbs:
                documented.setdefault(verb, set()).update(named)
                if roles[verb] not in role:
                    problems.append(f"{verb} is an {roles[verb]}, not in the {header} table")
    for verb in verbs:
        if verb not in documented:
            problems.append(f"{verb} ({roles[verb]}) is in no table of docs/scenarios.md")
        elif verb != "fault":
            for key in sorted(keys[verb] - documented[verb]):
                problems.append(f"the {verb} row does not name its key {key}")

    fault_rows = {next(iter(backticked(row[0]))): backticked(row[1])
                  for row in table_rows(text, "Fault")}
    for condition in defs["step_fault"]["allOf"]:
        kind = condition["if"]["properties"]["fault"]["const"]
        forbidden = {key for key, rule in condition["then"]["properties"].items()
                     if rule is False}
        own = keys["fault"] - forbidden - {"fault"}
        if kind not in fault_rows:
            problems.append(f"the fault {kind} is not in the Fault table")
        elif fault_rows[kind] != own:
            problems.append(f"the fault {kind}'s row names {sorted(fault_rows[kind])}, "
                            f"its keys are {sorted(own)}")
    extra = set(fault_rows) - {c["if"]["properties"]["fault"]["const"]
                               for c in defs["step_fault"]["allOf"]}
    for kind in sorted(extra):
        problems.append(f"the Fault table lists {kind}, which is no fault kind")

    dictionary = (root / "tests" / "fuzz" / "scenario_loader" / "scenario_loader.dict").read_text()
    tokens = set(re.findall(r'^"\\"([^"\\]+)\\""$', dictionary, re.MULTILINE))
    every_key = set(schema["properties"]) | set(defs["step"]["properties"])
    every_key |= set(defs["offset_server"]["properties"]) | {"percent", "raw", "event"}
    for key in sorted(every_key - tokens):
        problems.append(f"the fuzz dictionary lacks the key {key!r}")

    return report(problems, f"{len(verbs)} verbs, {len(fault_rows)} faults, {len(every_key)} keys checked")


if __name__ == "__main__":
    sys.exit(main())
