#!/usr/bin/env python3
"""deckhost's table of the module's cockpit variables and their units
(deckhost/world/cockpit_interface.cpp) holds exactly the L: variables that
the module's scripts name with a unit, each in the unit they write it in, so
that deckhost's warning of a unit of another family is true to the module.

Usage: check_module_locals.py SOURCE_ROOT
"""
import pathlib
import re
import sys

from problems import report

MODULE_DIRS = ["module", "offset_client", "gauges", "events"]


def main():
    root = pathlib.Path(sys.argv[1])
    in_scripts = {}
    for folder in MODULE_DIRS:
        for path in sorted((root / folder).rglob("*.cpp")):
            text = path.read_text()
            # Scripts are C string literals, some split over lines.
            joined = re.sub(r'"\s*\n\s*"', "", text)
            for name, unit in re.findall(r"\(>?L:([A-Za-z0-9_]+),\s*([a-z ]+?)\s*\)", joined):
                in_scripts.setdefault(name, set()).add(unit)
    table_text = (root / "deckhost" / "world" / "cockpit_interface.cpp").read_text()
    table = dict(re.findall(r'\{"([A-Za-z0-9_]+)", "([a-z ]+)"\}', table_text))
    problems = []
    for name, units in sorted(in_scripts.items()):
        if len(units) > 1:
            problems.append(f"the module writes L:{name} in {sorted(units)}: one unit expected")
        if name not in table:
            problems.append(f"L:{name} ({', '.join(sorted(units))}) is not in the table")
        elif table[name] not in units:
            problems.append(f"the table says L:{name} is in {table[name]}, the module's scripts "
                            f"write {', '.join(sorted(units))}")
    for name in sorted(set(table) - set(in_scripts)):
        problems.append(f"the table lists L:{name}, which no script of the module names with a "
                        "unit")
    return report(problems, f"{len(table)} cockpit variables of the module, "
                            f"{len(in_scripts)} in its scripts")


if __name__ == "__main__":
    sys.exit(main())
