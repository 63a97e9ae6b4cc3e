#!/usr/bin/python3
"""How fast deckhost runs and checks many scenarios, and how fast the
scenario schema validates them: 200 scenarios (the shipped ones, repeated)
run with --jobs 1 and --jobs 2 (and with every processor), checked with
`deckhost check`, and validated with python3-jsonschema and ajv.

Usage: scenario_runs_bench.py DECK_RUN DECKHOST ROOT [--copies N]
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import jsonschema


def timed(command, **kwargs):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    return time.monotonic() - start, done


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("deck_run")
    parser.add_argument("deckhost")
    parser.add_argument("root")
    parser.add_argument("--copies", type=int, default=25)
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    deckhost = [args.deck_run, args.deckhost]

    work = pathlib.Path(tempfile.mkdtemp(prefix="scenario-runs-"))
    folder = work / "scenarios"
    folder.mkdir()
    shipped = sorted((root / "scenarios").glob("*.json"))
    for copy in range(args.copies):
        for file in shipped:
            shutil.copy(file, folder / f"{copy:03}-{file.name}")
    files = sorted(str(f) for f in folder.iterdir())
    print(f"{len(files)} scenarios ({len(shipped)} shipped, {args.copies} times), "
          f"{os.cpu_count()} processors")

    results = {}
    for jobs in ("1", "2", str(os.cpu_count())):
        seconds, done = timed(deckhost + ["run", str(folder), "--jobs", jobs])
        if done.returncode != 0:
            print(done.stdout[-2000:], done.stderr[-2000:])
            return 1
        results[jobs] = seconds
        print(f"run --jobs {jobs:<3} {seconds:7.2f} s")
    print(f"--jobs 2 is {results['1'] / results['2']:.2f} times as fast as --jobs 1")

    seconds, done = timed(deckhost + ["check", *files])
    print(f"check            {seconds:7.2f} s" + ("" if done.returncode == 0 else " (refused!)"))

    schema_text = subprocess.run(deckhost + ["schema"], capture_output=True, text=True,
                                 check=True).stdout
    schema_file = work / "scenario.schema.json"
    schema_file.write_text(schema_text)
    start = time.monotonic()
    validator = jsonschema.Draft202012Validator(json.loads(schema_text))
    invalid = sum(1 for f in files if any(validator.iter_errors(json.loads(open(f).read()))))
    print(f"python-jsonschema {time.monotonic() - start:6.2f} s, {invalid} invalid")
    seconds, done = timed(["node", str(root / "tests" / "clients" / "validate_ajv.mjs"),
                           str(schema_file), *files])
    invalid = sum(1 for pointers in json.loads(done.stdout).values() if pointers)
    print(f"ajv              {seconds:7.2f} s, {invalid} invalid (node's start included)")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
