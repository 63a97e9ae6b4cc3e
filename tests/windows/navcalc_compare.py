#!/usr/bin/env python3
"""Gives the same navcalc --batch input to the Linux navcalc and to navcalc.exe
under Wine and judges every Windows answer against the Linux one by the
rules of navcalc_accuracy.py: within a few ulps where the case is
well-conditioned, and within each routine's stated accuracy in every case.

The input is every routine with its parameters drawn from a set of edge
values (poles, the antimeridian, zero and huge distances, the ends of 32-bit
words...) and from seeded random values over the whole sphere. Where an
answer differs, the Linux navcalc also answers the call with each number
nudged one step up and down (an ulp, or for a position a unit of its
rounding north and east: held_step), which measures how well-conditioned it
is. An output present on one side only, an error on one side or a different
integer (but a count on an edge) fails; so do two numbers that both rules cannot accept, unless both
sit within --zero of zero, where the answer is rounding noise around a true
zero.

Usage:
  navcalc_compare.py --linux CMD... --windows CMD... [--seed N] [--calls N]
                     [--max-ulps N] [--zero X] [--report FILE]
CMD is the command that starts navcalc on that side, for example
`build/linux-i686/deck-run build/linux-i686/navcalc` and
`tools/run-pe/run-pe build/windows-i686/navcalc.exe`. The Windows command gets
`-i BATCH` put in front of the program for run-pe. Exit status 77: there is
no Linux navcalc to compare with.
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile

import navcalc_accuracy as accuracy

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


def run(command, lines, windows):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as batch:
        batch.write("\n".join(lines) + "\n")
    try:
        if windows:
            command = command[:1] + ["-i", batch.name] + command[1:]
            stdin = subprocess.DEVNULL
        else:
            stdin = open(batch.name, "rb")
        result = subprocess.run(command + ["--batch"], stdin=stdin, capture_output=True,
                                text=True)
    finally:
        os.unlink(batch.name)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with status {result.returncode}:\n{result.stderr}")
    # One block per call, each ended by an empty line.
    return result.stdout.replace("\r\n", "\n").split("\n\n")[:-1] or []


def parse_call(line, routines):
    """(options, routine, its numbers, the indexes of its floating ones)."""
    words = line.split()
    at = next(i for i, w in enumerate(words) if not w.startswith("--") and "=" not in w
              and not (i > 0 and words[i - 1] == "--var"))
    routine = words[at]
    params = routines[routine]["params"]
    args = [float(w) if p["type"] == "number" else int(w, 0)
            for w, p in zip(words[at + 1:], params)]
    floating = [i for i, p in enumerate(params) if p["type"] == "number"]
    return words[:at], routine, args, floating


def answers(block):
    values = {}
    for entry in block.split("\n"):
        name, _, value = entry.partition("=")
        values[name] = value
    return values


def held_ulp(value, kind_):
    """One ulp of an argument as the routine holds it: a course outside 0 to
    360 is brought into that range first, where its ulp may be coarser (a
    course of -90 is held as 270, whose ulp is four times that of 90), and a
    nudge finer than that would vanish in the reduction."""
    ulp = math.ulp(value)
    if kind_ == "course" and math.isfinite(value):
        ulp = max(ulp, math.ulp(value % 360.0))
    return ulp


def partner(params, i):
    """The index of the longitude that makes a point with latitude i, or of
    the latitude with longitude i (lat1 and lon1, p_lat and p_lon), or None."""
    name = params[i]["name"]
    other = name.replace("lat", "lon") if "lat" in name else name.replace("lon", "lat")
    return next((j for j, p in enumerate(params) if p["name"] == other and j != i), None)


def held_step(params, args, i):
    """One rounding step of argument i as the routine holds it. A latitude or
    a longitude of a point moves the point by one unit of its rounding
    (point_unit) north or east: the routines compute on the sphere, where a
    point is only as exact as its unit vector, so that east of a point near
    a pole the step is many ulps of its longitude and at a latitude of 1e-9
    many ulps of that latitude. Other numbers move by held_ulp."""
    k = kind(params[i]["name"], params[i]["type"])
    j = partner(params, i)
    if k in ("lat", "lon") and j is not None and math.isfinite(args[i] + args[j]):
        lat, lon = (args[i], args[j]) if k == "lat" else (args[j], args[i])
        step = accuracy.point_unit(lat, lon)
        if k == "lon":
            step /= abs(math.cos(math.radians(lat))) or 1.0
        return max(step, math.ulp(args[i]))
    return held_ulp(args[i], k)


def nudged_calls(line, routines):
    """The call with each floating argument moved one step (held_step) down and up."""
    options, routine, args, floating = parse_call(line, routines)
    params = routines[routine]["params"]
    calls = []
    for i in floating:
        ulp = held_step(params, args, i)
        for step in (-ulp, ulp):
            moved = list(args)
            moved[i] = args[i] + step
            calls.append(" ".join(options + [routine] + [repr(a) for a in moved]))
    return calls


def sensitivities(linux_command, lines, linux, routines, wanted):
    """For each call index in `wanted`, {output: largest movement in ulps of
    the Linux answer when one input is nudged by one ulp}."""
    plan, batch = {}, []
    for index in wanted:
        calls = nudged_calls(lines[index], routines)
        plan[index] = (len(batch), len(calls))
        batch += calls
    nudged_answers = run(linux_command, batch, windows=False) if batch else []
    result = {}
    for index, (first, count) in plan.items():
        base = answers(linux[index])
        _, routine, args, _ = parse_call(lines[index], routines)
        worst = {name: 0 for name in base}
        for call, block in zip(batch[first:first + count], nudged_answers[first:first + count]):
            moved = answers(block)
            worst.update(point_movements(routine, args, base, parse_call(call, routines)[2],
                                         moved, worst))
            for name, text in base.items():
                a = accuracy.as_number(text)
                b = accuracy.as_number(moved.get(name, "")) if name in moved else None
                if a is None or b is None or math.isnan(a) or math.isnan(b):
                    if moved.get(name) != text:
                        worst[name] = math.inf
                    continue
                worst[name] = max(worst[name], accuracy.ulps(a, b))
        result[index] = worst
    return result


def point_movements(routine, args, base, moved_args, moved, worst):
    """{point_name: the largest movement so far of each output point, in units
    of its point_unit}, with the move from `base` to `moved` counted in."""
    result = {}
    for pair in accuracy.POINTS.get(routine, ()):
        name = accuracy.point_name(pair)
        try:
            p = accuracy.point_of(pair, args, {n: float(v) for n, v in base.items()})
            q = accuracy.point_of(pair, moved_args, {n: float(v) for n, v in moved.items()})
        except (KeyError, ValueError):
            result[name] = math.inf
            continue
        apart = accuracy.units_apart(p, q)
        result[name] = max(worst.get(name, 0), math.inf if math.isnan(apart) else apart)
    return result


def compare(lines, linux, windows, routines, linux_command, max_ulps, zero):
    """(failures, worst per routine, values compared, values that differ)."""
    failures, worst, compared, differing = [], {}, 0, 0
    if len(linux) != len(windows) or len(linux) != len(lines):
        failures.append(f"{len(lines)} calls, {len(linux)} answers on Linux, "
                        f"{len(windows)} on Windows")
    count = min(len(lines), len(linux), len(windows))
    wanted = [i for i in range(count) if linux[i] != windows[i]]
    sensitivity = sensitivities(linux_command, lines, linux, routines, wanted)
    for index in range(count):
        left, right = answers(linux[index]), answers(windows[index])
        compared += len(left)
        if index not in sensitivity:
            continue
        _, routine, args, _ = parse_call(lines[index], routines)
        for name in left:
            if left[name] != right.get(name):
                differing += 1
                a, b = accuracy.as_number(left[name]), accuracy.as_number(right.get(name, ""))
                if a is not None and b is not None and not math.isnan(a):
                    entry = worst.setdefault(routine, {"ulps": 0, "line": "", "values": ""})
                    if accuracy.ulps(a, b) > entry["ulps"]:
                        entry.update(ulps=accuracy.ulps(a, b), line=lines[index],
                                     values=f"{name} {left[name]} / {right[name]}, "
                                     f"sensitivity {sensitivity[index].get(name)} ulps")
        for failure in accuracy.judge(routine, args, left, right,
                                      lambda name: sensitivity[index].get(name, math.inf),
                                      max_ulps, zero):
            failures.append(f"{lines[index]}: {failure}")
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
    linux = run(options.linux, lines, windows=False)
    windows = run(options.windows, lines, windows=True)
    by_name = {routine["name"]: routine for routine in routines}
    failures, worst, compared, differing = compare(lines, linux, windows, by_name, options.linux,
                                                   options.max_ulps, options.zero)

    report = [f"{len(lines)} calls of {len(routines)} routines (seed {options.seed}), "
              f"{compared} values compared, {differing} differ"]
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
