#!/usr/bin/env python3
"""The scenario writer's and the aircraft developer's pages checked against
the tree: the README's table of scenarios and the examples of
docs/scenarios.md list every file of scenarios/ and no other, and every
cockpit script of the worked example in docs/cockpit-interface.md is one
that scenarios/cockpit-example.json runs (a test runs that scenario), and
the steps of docs/scenarios.md's "Over frames" are those of
tests/gauges/fuel_dump_over_frames.json (a test runs it too).

Usage: check_scenario_docs.py ROOT
"""
import json
import pathlib
import re
import sys


def readme_table(text):
    """The files of the README's table of scenarios."""
    start = text.index("The scenarios under `scenarios/`:")
    names = set()
    for line in text[start:].splitlines()[1:]:
        if names and not line.startswith("|"):
            break
        match = re.match(r"\| `([^`]+\.json)` \|", line)
        if match:
            names.add(match.group(1))
    return names


def examples_list(text):
    """The scenarios/ files of the examples in docs/scenarios.md."""
    start = text.index("## Examples")
    section = text[start:].split("\n## ", 1)[0]
    return set(re.findall(r"^- `scenarios/([^`]+\.json)`", section, re.MULTILINE))


def worked_example_scripts(text):
    """The cockpit scripts shown in the worked example's code blocks."""
    start = text.index("## A worked example")
    section = text[start:].split("\n## ", 1)[0]
    scripts = []
    fence = None  # the language of the open code block, "" for a plain one
    for line in section.splitlines():
        if line.startswith("```"):
            fence = line[3:].strip() if fence is None else None
            continue
        script = line.split("   #", 1)[0].strip()  # a comment after three spaces
        if fence == "" and script:
            scripts.append(script)
    return scripts


def over_frames_steps(text):
    """The steps of docs/scenarios.md's example of expectations over frames."""
    start = text.index("#### Over frames")
    section = text[start:].split("\n#", 1)[0]
    block = re.search(r"^```json\n(.*?)^```", section, re.M | re.S).group(1)
    return json.loads("[" + block.strip().rstrip(",") + "]")


def compare(what, listed, present):
    problems = []
    for name in sorted(present - listed):
        problems.append(f"{what}: scenarios/{name} is not listed")
    for name in sorted(listed - present):
        problems.append(f"{what}: lists {name}, which scenarios/ does not have")
    return problems


def main(argv):
    root = pathlib.Path(argv[1])
    present = {path.name for path in (root / "scenarios").glob("*.json")}
    problems = compare("README.md", readme_table((root / "README.md").read_text()), present)
    problems += compare(
        "docs/scenarios.md", examples_list((root / "docs/scenarios.md").read_text()), present
    )

    example = json.loads((root / "scenarios/cockpit-example.json").read_text())
    run = {step["script"] for step in example["timeline"] if "script" in step}
    shown = worked_example_scripts((root / "docs/cockpit-interface.md").read_text())
    if not shown:
        problems.append("docs/cockpit-interface.md: the worked example shows no script")
    for script in shown:
        if script not in run:
            problems.append(
                f"docs/cockpit-interface.md: the worked example's script {script!r} "
                "is not run by scenarios/cockpit-example.json"
            )
    # The example of expectations over frames is a scenario that runs.
    over_frames = json.loads((root / "tests/gauges/fuel_dump_over_frames.json").read_text())
    for step in over_frames_steps((root / "docs/scenarios.md").read_text()):
        if step not in over_frames["timeline"]:
            problems.append(f"docs/scenarios.md: the step {step} of \"Over frames\" is not one "
                            "of tests/gauges/fuel_dump_over_frames.json")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(present)} scenarios listed in both pages; {len(shown)} worked-example scripts run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
