#!/usr/bin/env python3
"""Compares the traces of scenario runs on Windows with those of the same
scenarios run by the Linux deckhost: every frame of every scenario, in every
event-delivery mode, must be identical.

Each run wrote, per scenario, with `deckhost run --trace-dir DIR`:
  NAME.frames.csv  the frame record: per frame, the offset server's exchanges,
                   read and write records, the events sent in order, errors,
                   and every offset word, cockpit variable and aircraft value
                   that changed; compared line for line;
  NAME.csv         the scenario's own trace, where it traces anything;
                   compared cell by cell, numbers by their exact value.

The Windows traces are already there (deckhost.exe under Wine wrote them into
WINDOWS/MODE/). This script runs the Linux deckhost on the same files into
WORK/linux/MODE/ and compares. Every difference names the scenario, the
mode, the file, the frame (or the line of a malformed row) and the
reference, with both values, each on one line.

Usage:
  compare_traces.py --linux CMD... --windows DIR --work DIR
                    --modes MODE... --scenarios FILE...
CMD starts the Linux deckhost, for example
`build/linux-i686/deck-run build/linux-i686/deckhost`. Exit status 0 when
everything matches, 1 on a difference or a failed run, 77 when there is no
Linux deckhost to compare with (build linux-i686 first).
"""
import argparse
import csv
import math
import os
import subprocess
import sys

# Differences shown per scenario and mode before the rest is only counted.
SHOWN = 10


def read_rows(path):
    # newline="" keeps a CR inside a field: a name written "\r\n" on one
    # side and "\n" on the other differs.
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def shown(text):
    """A cell as one line of plain text: controls and separators escaped."""
    out = []
    for c in text:
        if c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif not c.isprintable():
            out.append(f"\\u{ord(c):04X}" if ord(c) > 0xFF else f"\\x{ord(c):02X}")
        else:
            out.append(c)
    return "".join(out)


def malformed(rows, width, integer_columns=(0,)):
    """The rows that are not `width` cells with whole numbers where due, as
    differences naming their line (the header is line 1)."""
    differences, good = [], []
    for line, row in enumerate(rows[1:], start=2):
        fault = None
        if len(row) != width:
            fault = f"{len(row)} fields, expected {width}"
        else:
            for column in integer_columns:
                if not row[column].isdigit():
                    fault = f"field {column + 1} is not a frame number: {shown(row[column])}"
                    break
        if fault:
            differences.append((f"line {line}", "malformed row", fault))
        else:
            good.append(row)
    return differences, good


def by_frame(rows):
    """Frame record rows (frame, reference, value) grouped by frame, in order."""
    frames = {}
    for frame, reference, value in rows:
        frames.setdefault(int(frame), []).append((reference, value))
    return frames


def compare_frame_records(linux_path, windows_path):
    """The differences of two frame records, as (where, what, linux,
    windows): where is a frame, or the line of a malformed row."""
    differences = []
    sides = []
    for side, path in (("Linux", linux_path), ("Windows", windows_path)):
        rows = read_rows(path)
        if rows[:1] != [["frame", "reference", "value"]]:
            differences.append(("line 1", f"header ({side})", shown(",".join(rows[0]) if rows else "(empty)"),
                                "frame,reference,value"))
        bad, good = malformed(rows, 3)
        differences += [(where, what, f"{side}: {fault}", "") for where, what, fault in bad]
        sides.append(by_frame(good))
    linux, windows = sides
    for frame in sorted(set(linux) | set(windows)):
        left, right = linux.get(frame, []), windows.get(frame, [])
        if left == right:
            continue
        # Per reference, the values in order: an event list compares as a
        # sequence; a value that changed on one side only is "(none)" on the
        # other.
        order, left_values, right_values = [], {}, {}
        for side, values in ((left, left_values), (right, right_values)):
            for reference, value in side:
                if reference not in left_values and reference not in right_values:
                    order.append(reference)
                values.setdefault(reference, []).append(value)
        for reference in order:
            a, b = left_values.get(reference, []), right_values.get(reference, [])
            if a != b:
                differences.append((f"frame {frame}", shown(reference),
                                    shown("; ".join(a)) or "(none)",
                                    shown("; ".join(b)) or "(none)"))
    return differences


def same_cell(a, b):
    """Equal text, or numbers of exactly one value: -0 is not 0, NaN is NaN."""
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    if x != x or y != y:
        return x != x and y != y
    return x == y and math.copysign(1.0, x) == math.copysign(1.0, y)


def compare_traces(linux_path, windows_path):
    """The differences of two scenario traces (frame, time, one column per
    reference, exchanges, faults), every column compared, as (where, what,
    linux, windows)."""
    linux, windows = read_rows(linux_path), read_rows(windows_path)
    if linux[:1] != windows[:1] or not linux:
        return [("line 1", "columns", shown(",".join(linux[0] if linux else [])),
                 shown(",".join(windows[0] if windows else [])))]
    columns = linux[0]
    differences = []
    for side, rows in (("Linux", linux), ("Windows", windows)):
        bad, _ = malformed(rows, len(columns))
        differences += [(where, what, f"{side}: {fault}", "") for where, what, fault in bad]
    for i in range(1, max(len(linux), len(windows))):
        left = linux[i] if i < len(linux) else []
        right = windows[i] if i < len(windows) else []
        if len(left) != len(columns) or len(right) != len(columns):
            if not left or not right:
                differences.append((f"line {i + 1}", "row", shown(",".join(left)) or "(no row)",
                                    shown(",".join(right)) or "(no row)"))
            continue
        for j, column in enumerate(columns):
            if not same_cell(left[j], right[j]):
                differences.append((f"line {i + 1} (frame {shown(left[0])})", shown(column),
                                    shown(left[j]), shown(right[j])))
    return differences


def run_linux(command, scenarios, mode, folder):
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(command + ["run", *scenarios, "--events", mode, "--trace-dir", folder],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print(done.stdout)
        print(f"the Linux run in {mode} delivery failed (status {done.returncode})")
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", nargs="+", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--modes", nargs="+", required=True)
    parser.add_argument("--scenarios", nargs="+", required=True)
    args = parser.parse_args()

    deckhost = args.linux[-1]
    if not os.path.isfile(deckhost):
        print(f"no Linux deckhost at {deckhost}: build linux-i686 first")
        return 77

    failed = False
    compared = 0
    for mode in args.modes:
        linux_folder = os.path.join(args.work, "linux", mode)
        windows_folder = os.path.join(args.windows, mode)
        if not run_linux(args.linux, args.scenarios, mode, linux_folder):
            failed = True
            continue
        for scenario in args.scenarios:
            name = os.path.splitext(os.path.basename(scenario))[0]
            for suffix, compare in ((".frames.csv", compare_frame_records),
                                    (".csv", compare_traces)):
                linux_path = os.path.join(linux_folder, name + suffix)
                windows_path = os.path.join(windows_folder, name + suffix)
                if not os.path.exists(linux_path) and not os.path.exists(windows_path):
                    continue
                for side, path in (("Linux", linux_path), ("Windows", windows_path)):
                    if not os.path.exists(path):
                        print(f"{scenario} ({mode}): no {side} trace {path}")
                        failed = True
                if not (os.path.exists(linux_path) and os.path.exists(windows_path)):
                    continue
                compared += 1
                differences = compare(linux_path, windows_path)
                for where, what, a, b in differences[:SHOWN]:
                    if what == "malformed row":
                        print(f"{scenario} ({mode}): {name + suffix} {where}: {what}: {a}")
                    else:
                        print(f"{scenario} ({mode}): {name + suffix} {where}: {what}: "
                              f"Linux {a}, Windows {b}")
                if len(differences) > SHOWN:
                    print(f"{scenario} ({mode}): {len(differences) - SHOWN} more differences "
                          f"in {name + suffix}")
                failed = failed or bool(differences)
    print(f"{compared} traces compared in {len(args.modes)} delivery modes: "
          + ("differences found" if failed else "identical"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
