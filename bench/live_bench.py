#!/usr/bin/env python3
"""The live session's speed: what `./dev bench-live` measures.

  - the latency from an action's POST to its effect in the state stream,
    p50 and p99 over ACTIONS actions at x1;
  - the frame rate held at x1 over MINUTES minutes, against the nominal rate;
  - the bytes a frame costs on the stream at x1;
  - the frames a second at "as fast as it goes" with a stream reader
    attached and the gauges writing every frame, beside the frames a second
    of `deckhost soak` run the same way.

    live_bench.py RUNNER DECKHOST [--minutes M] [--actions N]
"""
import argparse
import http.client
import json
import re
import statistics
import subprocess
import threading
import time


def start_live(runner, deckhost):
    process = subprocess.Popen([runner, deckhost, "live", "--port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    match = re.search(r"http://127\.0\.0\.1:(\d+)/", process.stdout.readline())
    if not match:
        process.kill()
        raise SystemExit("live_bench: deckhost live printed no address")
    return process, int(match.group(1))


def post(port, path, body):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
    response = connection.getresponse()
    response.read()
    connection.close()
    if response.status != 200:
        raise SystemExit("live_bench: %s %s answered %d" % (path, body, response.status))


class Stream(threading.Thread):
    """Reads the state stream, noting when each marker value first shows."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.lock = threading.Condition()
        self.marker_seen = {}  # value -> arrival time
        self.messages = 0
        self.bytes = 0
        self.frames = []  # (arrival time, frame)

    def run(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        connection.request("GET", "/api/stream")
        response = connection.getresponse()
        while True:
            line = response.readline()
            if not line:
                return
            if not line.startswith(b"data: "):
                continue
            now = time.monotonic()
            state = json.loads(line[len(b"data: "):])
            marker = None
            for entry in state["locals"]:
                if entry["name"] == "bench_marker":
                    marker = entry["value"]
            with self.lock:
                self.messages += 1
                self.bytes += len(line) + len(b"event: frame\n\n")
                self.frames.append((now, state["frame"]))
                if marker is not None and marker not in self.marker_seen:
                    self.marker_seen[marker] = now
                self.lock.notify_all()

    def wait_marker(self, value, timeout=10):
        with self.lock:
            self.lock.wait_for(lambda: value in self.marker_seen, timeout)
            return self.marker_seen.get(value)

    def last_frame(self):
        with self.lock:
            return self.frames[-1]


def soak_rate(runner, deckhost, frames):
    out = subprocess.run([runner, deckhost, "soak", str(frames)], capture_output=True,
                         text=True, check=True).stdout
    return float(re.search(r"speed\s+(\d+) four-gauge frames/s", out).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("deckhost")
    parser.add_argument("--minutes", type=float, default=5.0)
    parser.add_argument("--actions", type=int, default=1000)
    args = parser.parse_args()

    process, port = start_live(args.runner, args.deckhost)
    try:
        stream = Stream(port)
        stream.start()
        while not stream.frames:
            time.sleep(0.01)
        frame_time = 1.0 / 18.0
        start_time, start_frame = stream.last_frame()

        # Latency at x1: each action waits for the one before to show.
        latencies = []
        for value in range(1, args.actions + 1):
            sent = time.monotonic()
            post(port, "/api/action", {"set": "L:bench_marker", "value": value})
            seen = stream.wait_marker(float(value))
            if seen is None:
                raise SystemExit("live_bench: action %d never showed" % value)
            latencies.append(seen - sent)
        latencies.sort()
        p50 = statistics.median(latencies)
        p99 = latencies[int(0.99 * (len(latencies) - 1))]

        # The rate held at x1, from the first frame seen to the last.
        remaining = args.minutes * 60.0 - (time.monotonic() - start_time)
        if remaining > 0:
            time.sleep(remaining)
        end_time, end_frame = stream.last_frame()
        rate = (end_frame - start_frame) / (end_time - start_time)
        drift = rate * frame_time - 1.0
        with stream.lock:
            bytes_per_frame = stream.bytes / stream.messages

        # As fast as it goes, with the stream still read, and the gauges at
        # work every frame as in the soak: the launch bar down (an attitude
        # write and a freeze event a frame) and the catapult on (an
        # acceleration write a frame).
        for action in ({"set": "A:LAUNCHBAR SWITCH,bool", "value": 1},
                       {"set": "L:SurGonflage_Angle,degrees", "value": -5},
                       {"set": "L:AccelerationRequired,feet per second squared", "value": 1},
                       {"set": "L:Acceleration_Is_On,bool", "value": 1}):
            post(port, "/api/action", action)
        post(port, "/api/control", {"control": "speed", "speed": "max"})
        time.sleep(1.0)
        t0, f0 = stream.last_frame()
        time.sleep(10.0)
        t1, f1 = stream.last_frame()
        fast = (f1 - f0) / (t1 - t0)
        post(port, "/api/control", {"control": "end"})
        process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
    soak = soak_rate(args.runner, args.deckhost, 200000)

    print("live session benchmark (deckhost live, four gauges, 18 frames/s)")
    print("  action to stream, x1, %d actions:  p50 %.1f ms (%.2f frames), p99 %.1f ms (%.2f frames)"
          % (len(latencies), p50 * 1000, p50 / frame_time, p99 * 1000, p99 / frame_time))
    print("  rate held at x1 over %.1f min:      %.4f frames/s, drift %+.3f %%"
          % ((end_time - start_time) / 60.0, rate, drift * 100))
    print("  stream cost at x1:                 %.0f bytes a frame" % bytes_per_frame)
    print("  as fast as it goes, stream read,")
    print("  launch bar and catapult at work:   %.0f frames/s; deckhost soak: %.0f frames/s (%.0f %%)"
          % (fast, soak, 100.0 * fast / soak))
    goals = [("p99 latency <= 2 frames", p99 / frame_time <= 2.0),
             ("drift <= 1 %", abs(drift) <= 0.01),
             ("as fast as it goes >= half of soak", fast >= soak / 2)]
    for goal, met in goals:
        print("  goal %-36s %s" % (goal, "met" if met else "MISSED"))


if __name__ == "__main__":
    main()
