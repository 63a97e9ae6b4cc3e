#!/usr/bin/env python3
"""Gives the same navcalc --batch input to the Linux navcalc and to navcalc.exe
under Wine and compares their answers value by value.

The navigation library is the same source on both platforms, but its maths
routines (sin, cos, atan2, ...) come from glibc on Linux and from MinGW's
runtime on Windows, so results may differ in their last bits. The input is
every routine with its parameters drawn from a set of edge values (poles,
the antimeridian, zero and huge distances, the ends of 32-bit words...) and
from seeded random values over the whole sphere. Every call is answered on
both sides; a difference in what is printed other than a number's last bits
(an output present on one side only, an error on one side, a different
integer) always fails. Numbers fail when they are more than --max-ulps units
in the last place apart, unless both sit within --zero of zero, where the
answer is rounding noise around a true zero.

Usage:
  navcalc_compare.py --linux CMD... --windows CMD... [--seed N] [--calls N]
                     [--max-ulps N] [--zero X] [--report FILE]
CMD is the command that starts navcalc on that side, for example
`build/linux-i686/deck-run build/linux-i686/navcalc` and
`cmake/run-pe build/windows-i686/navcalc.exe`. The Windows command gets
`-i BATCH` put in front of the program for run-pe. Exit status 77: there is
no Linux navcalc to compare with.
"""
import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

EDGES = {
    "lat": [-90.0, -89.999999, -45.5, 0.0, 1e-9, 30.0, 60.25, 89.999999, 90.0],
    "lon": [-180.0, -179.999999, -0.5, 0.0, 45.0, 179.5, 180.0, 360.0, 540.0],
    "course": [0.0, 1e-9, 45.0, 90.0, 180.0, 270.0, 359.999999, 360.0, -90.0, 720.0],
    "distance": [0.0, 1e-12, 1e-6, 0.5, 60.0, 5400.0, 10799.0, 10800.0, 21600.0, -60.0],
    "speed": [0.0, 1.0, 120.0, 450.0, 2000.0, -150.0],
    "bank": [0.0, 1e-9, 1.0, 30.0, 60.0, 89.9, 90.0, -30.0, 180.0],
    "day": [0.0, 1.0, 80.0, 172.0, 266.5, 365.0, 366.0, -1.0],
    "hours": [0.0, 6.5, 12.0, 23.99, 24.0, -1.0],
    "value": [0.0, -0.0, 2.5, -2.5, 0.285, 1234.5678, 1e-300, 1e300, -1e15],
    "decimals": [-400, -5, -2, 0, 1, 2, 5, 15, 309, 2147483647, -2147483648],
    "integer": [-2147483648, -1, 0, 1, 9, 10, 59, 60, 7700, 0x1830, 0x9999, 235959,
                86399, 86400, 2147483647],
    "unsigned": [0, 1, 2, 9, 10, 16, 36, 37, 0x7700, 4294967295],
    "var_id": [7, 16, 18, 100],
}


def kind(name, type_):
    """Which value set a parameter draws from, by its name and type."""
    if type_ == "unsigned":
        return "unsigned"
    if type_ == "integer":
        return {"decimals": "decimals", "var_id": "var_id"}.get(name, "integer")
    for key, names in (("lat", ("lat", "parallel")), ("lon", ("lon", "meridian")),
                       ("distance", ("distance", "radius")), ("course", ("course", "a", "b")),
                       ("speed", ("speed",)), ("bank", ("bank",)), ("day", ("day",)),
                       ("hours", ("hours",))):
        if any(name == n or name.startswith(n) or name.endswith("_" + n) for n in names):
            return key
    return "value"


def random_value(rng, k):
    if k == "lat":
        return math.degrees(math.asin(rng.uniform(-1, 1)))
    if k == "lon":
        return rng.uniform(-180, 180)
    if k == "course":
        return rng.uniform(0, 360)
    if k == "distance":
        return 10 ** rng.uniform(-4, math.log10(10800))
    if k == "speed":
        return rng.uniform(40, 700)
    if k == "bank":
        return rng.uniform(-85, 85)
    if k == "day":
        return rng.uniform(1, 365)
    if k == "hours":
        return rng.uniform(0, 24)
    if k == "value":
        return rng.choice((-1, 1)) * 10 ** rng.uniform(-6, 9)
    if k == "decimals":
        return rng.randint(-4, 10)
    if k == "unsigned":
        return rng.choice((rng.randint(0, 40), rng.getrandbits(32)))
    if k == "var_id":
        return rng.choice(EDGES["var_id"])
    return rng.choice((rng.randint(-100000, 300000), rng.getrandbits(32) - 2**31))


def text(value):
    if isinstance(value, int):
        return str(value)
    return "%.12g" % value


def radio_words(rng):
    """--var options for every module variable the radio readers read."""
    options = []
    for var in EDGES["var_id"]:
        word = rng.choice((rng.getrandbits(16), rng.getrandbits(32), 0x1830, 0x9999, 0))
        options.append(f"--var {var}={word:#x}")
    return " ".join(options) + " "


def make_batch(routines, seed, calls):
    rng = random.Random(seed)
    lines = []
    per_routine = max(1, calls // len(routines))
    for routine in routines:
        kinds = [kind(p["name"], p["type"]) for p in routine["params"]]
        prefix = radio_words if routine["name"].startswith("radio_") else (lambda _: "")
        for i in range(per_routine):
            # Half of the calls from the edge values, half at random.
            if i % 2 == 0:
                args = [rng.choice(EDGES[k]) for k in kinds]
            else:
                args = [random_value(rng, k) for k in kinds]
            lines.append(prefix(rng) + " ".join([routine["name"]] + [text(a) for a in args]))
    return lines


def run(command, batch_path, windows):
    if windows:
        command = command[:1] + ["-i", batch_path] + command[1:]
        stdin = subprocess.DEVNULL
    else:
        stdin = open(batch_path, "rb")
    result = subprocess.run(command + ["--batch"], stdin=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with status {result.returncode}:\n{result.stderr}")
    # One block per call, each ended by an empty line.
    return result.stdout.replace("\r\n", "\n").split("\n\n")[:-1] or []


def ordered(x):
    (bits,) = struct.unpack("<q", struct.pack("<d", x))
    return bits if bits >= 0 else -(bits & 0x7FFFFFFFFFFFFFFF)


def ulps(a, b):
    return abs(ordered(a) - ordered(b))


def as_number(value):
    try:
        return float(value) if any(c in value for c in ".eEn") else None
    except ValueError:
        return None


def compare(lines, linux, windows, max_ulps, zero):
    """(failures, worst per routine, values compared, values that differ)."""
    failures, worst, compared, differing = [], {}, 0, 0
    if len(linux) != len(windows) or len(linux) != len(lines):
        failures.append(f"{len(lines)} calls, {len(linux)} answers on Linux, "
                        f"{len(windows)} on Windows")
    for line, left, right in zip(lines, linux, windows):
        routine = next(w for w in line.split() if not w.startswith("--") and "=" not in w)
        left_values, right_values = left.split("\n"), right.split("\n")
        if [v.split("=")[0] for v in left_values] != [v.split("=")[0] for v in right_values]:
            failures.append(f"{line}: Linux {left_values}, Windows {right_values}")
            continue
        for lv, rv in zip(left_values, right_values):
            name, lt = lv.split("=", 1)
            rt = rv.split("=", 1)[1]
            compared += 1
            if lt == rt:
                continue
            differing += 1
            a, b = as_number(lt), as_number(rt)
            if a is None or b is None or math.isnan(a) != math.isnan(b):
                failures.append(f"{line}: {name} {lt} on Linux, {rt} on Windows")
                continue
            distance = ulps(a, b)
            near_zero = abs(a) <= zero and abs(b) <= zero
            entry = worst.setdefault(routine, {"ulps": 0, "line": "", "values": ""})
            if not near_zero and distance > entry["ulps"]:
                entry.update(ulps=distance, line=line, values=f"{name} {lt} / {rt}")
            if distance > max_ulps and not near_zero:
                failures.append(f"{line}: {name} {lt} on Linux, {rt} on Windows, "
                                f"{distance} ulps apart")
    return failures, worst, compared, differing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux", nargs="+", required=True)
    parser.add_argument("--windows", nargs="+", required=True)
    parser.add_argument("--seed", type=int, default=20261214)
    parser.add_argument("--calls", type=int, default=6000)
    parser.add_argument("--max-ulps", type=int, default=0)
    parser.add_argument("--zero", type=float, default=1e-12)
    parser.add_argument("--report")
    options = parser.parse_args()

    if not all(os.path.exists(part) for part in options.linux):
        print(f"no Linux navcalc to compare with ({' '.join(options.linux)}): build the "
              "linux-i686 preset first")
        return 77
    listing = subprocess.run(options.linux + ["--list", "--json"], capture_output=True,
                             text=True, check=True)
    routines = json.loads(listing.stdout)
    lines = make_batch(routines, options.seed, options.calls)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as batch:
        batch.write("\n".join(lines) + "\n")
    linux = run(options.linux, batch.name, windows=False)
    windows = run(options.windows, batch.name, windows=True)
    failures, worst, compared, differing = compare(lines, linux, windows, options.max_ulps,
                                                   options.zero)

    report = [f"{len(lines)} calls of {len(routines)} routines (seed {options.seed}), "
              f"{compared} values compared, {differing} differ in their last bits"]
    for routine, entry in sorted(worst.items(), key=lambda item: -item[1]["ulps"]):
        if entry["ulps"]:
            report.append(f"  {routine}: {entry['ulps']} ulps at `{entry['line']}` "
                          f"({entry['values']})")
    report += [f"FAIL {failure}" for failure in failures[:50]]
    if len(failures) > 50:
        report.append(f"... and {len(failures) - 50} more failures")
    print("\n".join(report))
    if options.report:
        with open(options.report, "w", encoding="utf-8") as out:
            out.write("\n".join(report) + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
