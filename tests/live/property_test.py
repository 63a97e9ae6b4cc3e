#!/usr/bin/env python3
"""Every live session's recording replays: random sessions driven over HTTP
(actions of every verb, time controls, phases, two in a frame among them,
faults, gauges removed and placed, the offset server gone and back, pause
and step, and an end with actions still queued), each recording replayed by
deckhost run with the live session's frame record, and every action
answered "queued" either taken or refused with its line on standard error.
A fault set live that hits nothing fails the replay as it fails a
scenario; any other failure of the replay fails the test.

    property_test.py RUNNER DECKHOST WORKDIR [--seeds N] [--first SEED]

A failing seed is named; run it again with --first SEED --seeds 1.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_client import Client, start_live  # noqa: E402

GAUGES = ["SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"]
KINDS = ["MAIN", "CENTRE", "AUX", "TIP", "EXT"]
EVENTS = ["EVENT_TARGET_NEXT", "EVENT_TARGET_PREVIOUS", "EVENT_DUMP_SWITCH"]
SCRIPTS = ["2 (>L:Config_Moteur,number)", "1 (>L:Config_Validation,bool)",
           "25 (>L:EXT_Tank_Level_Req,percent) 1 (>L:EXT_FuelSettingIsOn,bool)",
           "94.5 (>L:AccelerationRequired,feet per second squared) 1 (>L:Acceleration_Is_On,bool)",
           "0 (>L:Acceleration_Is_On,bool)"]


def random_action(rng):
    choice = rng.randrange(10)
    if choice == 0:
        return {"phase": rng.choice(["Taxi", "Launch", "Dump", "Phase %d" % rng.randrange(100)])}
    if choice == 1:
        return {"set": rng.choice(["L:CacheSwitch_VideVite", "L:Total_Target", "A:LAUNCHBAR SWITCH,bool",
                                   "L:Prop_%d" % rng.randrange(5)]),
                "value": rng.choice([0, 1, 5, 12, 2.5])}
    if choice == 2:
        return {"tanks": {rng.choice(KINDS): rng.randrange(101)}}
    if choice == 3:
        return {"send_event": rng.choice(EVENTS)}
    if choice == 4:
        return {"script": rng.choice(SCRIPTS)}
    if choice == 5:
        return {"fault": "failed_exchanges", "answer": rng.choice([0, 1]), "count": rng.randrange(1, 3)}
    if choice == 6:
        return {rng.choice(["remove", "place"]): rng.choice(GAUGES)}
    if choice == 7:
        return {"offset_server": {"present": rng.random() < 0.7}}
    if choice == 8:
        return {"note": "note %d" % rng.randrange(1000)}
    return {"set": "L:Order", "value": rng.randrange(1000)}


def wait_frame(client, frame):
    for _ in range(1200):
        state = client.state()
        if state["frame"] >= frame:
            return state
        time.sleep(0.02)
    raise AssertionError("frame %d never came" % frame)


def one_session(runner, deckhost, work, seed):
    rng = random.Random(seed)
    folder = os.path.join(work, "seed-%d" % seed)
    os.makedirs(folder, exist_ok=True)
    record = os.path.join(folder, "session.json")
    traces = os.path.join(folder, "live")
    process, port = start_live(runner, deckhost, "--paused", "--record", record, "--trace-dir", traces)
    client = Client(port)
    queued = 0
    try:
        for _ in range(rng.randrange(10, 40)):
            roll = rng.random()
            if roll < 0.6:
                status, _ = client.post("/api/action", random_action(rng))
                queued += status == 200
            elif roll < 0.75:
                frame = client.state()["frame"]
                client.control({"control": "step"})
                wait_frame(client, frame + 1)
            elif roll < 0.85:
                client.control({"control": "speed", "speed": rng.choice(["x1", "x4", "x16", "max"])})
                client.control({"control": "resume"})
                time.sleep(rng.random() * 0.3)
                client.control({"control": "pause"})
            else:
                time.sleep(rng.random() * 0.1)
        # The end with actions still queued (the session paused).
        client.control({"control": "pause"})
        for _ in range(rng.randrange(0, 4)):
            status, _ = client.post("/api/action", random_action(rng))
            queued += status == 200
        client.control({"control": "end"})
        out, err = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    problems = []
    if process.returncode != 0:
        problems.append("deckhost live ended with %d:\n%s%s" % (process.returncode, out, err))
    refused = err.count("deckhost: frame ")
    taken = sum(1 for step in json.load(open(record))["timeline"]
                if not any(key in step for key in ("expect", "sent_only")))
    if taken + refused != queued:
        problems.append("%d actions queued, %d taken, %d refused:\n%s" % (queued, taken, refused, err))
    check = subprocess.run([runner, deckhost, "check", record], capture_output=True, text=True,
                           timeout=120)
    if check.returncode != 0:
        problems.append("deckhost check refused the recording:\n" + check.stdout + check.stderr)
    replay = os.path.join(folder, "replay")
    run = subprocess.run([runner, deckhost, "run", record, "--trace-dir", replay],
                         capture_output=True, text=True, timeout=300)
    # A fault set live that never hit anything fails the replay (status 1)
    # as a scenario's would; nothing else may.
    failed_lines = [line for line in run.stdout.splitlines() if line.startswith(("FAILED", "ERROR"))]
    if run.returncode not in (0, 1) or any("the fault" not in line for line in failed_lines):
        problems.append("the replay failed:\n" + run.stdout + run.stderr)
    else:
        with open(os.path.join(traces, "session.frames.csv")) as live, \
                open(os.path.join(replay, "session.frames.csv")) as again:
            if live.read() != again.read():
                problems.append("the replay's frame record differs")
    return problems, queued


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("deckhost")
    parser.add_argument("work")
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--first", type=int, default=1)
    args = parser.parse_args()
    failed = 0
    actions = 0
    started = time.monotonic()
    for seed in range(args.first, args.first + args.seeds):
        problems, queued = one_session(args.runner, args.deckhost, args.work, seed)
        actions += queued
        if problems:
            failed += 1
            print("seed %d FAILED:\n  %s" % (seed, "\n  ".join(problems)), flush=True)
    print("%d sessions (%d actions) in %.0f s: %d replayed identically, %d failed"
          % (args.seeds, actions, time.monotonic() - started, args.seeds - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
