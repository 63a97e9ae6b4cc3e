#!/usr/bin/env python3
"""deckhost live holds against hostile and greedy local clients. The
session is first made large: an event log of 150,000 entries (about 14 MB
as JSON) and a recording of about 6 MB; the log is then read page by page,
each page timed. Then, while 32 stream readers that never read, 10 tabs of
the page (each a stream read and the state fetched), a stream reader that
pauses 8 s and reads on, 16 clients trickling their headers a byte at a
time, a never-ending request line, a 256 MiB chunked body, 64 clients that
ask for the recording and never read it, a client asking for the log and a
page with a 2,700-part Range, another site's page asking for the recording
and a script paging through the whole log all run, the page's POSTs are
answered, in the order sent, the server's memory stays bounded, and "end"
writes the recording at once, which replays with the same frame record.
Bounded in count and time; loopback only.

A server that a client holds never answers, or answers only once the
client lets go: seconds at the least, tens of seconds here. The limits below
tell such a stall from a busy machine, so that the test does not time the
server: the answer times it prints (a few milliseconds) are measurements,
and docs/reliability.md keeps them.

    hold_test.py RUNNER DECKHOST WORKDIR

Prints the answer times it measured (its figures are in docs/reliability.md).
"""
import json
import multiprocessing
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_client import Client, start_live  # noqa: E402

RUNNER, DECKHOST, WORK = sys.argv[1:4]

STREAM_HOGS = 32
TABS = 10
SLOW_CLIENTS = 16
RECORDING_HOGS = 64
HOSTILE_SECONDS = 12
POSTS = 100
ANSWER_LIMIT = 5.0  # seconds: a stall, not a slow answer
END_LIMIT = 8.0
# The large session: each action a script of events, padded with a note.
BIG_ACTIONS = 100
EVENTS_PER_ACTION = 1500
BIG_NOTE = 40000
# A Range header of 2,700 parts, on one 8 KiB line.
MANY_RANGES = "bytes=" + ",".join(["0-"] * 2700)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    return sock


def head(port, path, extra=""):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (path, port, extra)).encode()


class Hostiles:
    """Every hostile client, run until stop is set; what they saw kept."""

    def __init__(self, port):
        self.port = port
        self.stop = threading.Event()
        self.threads = []
        self.seen = {}
        self.lock = threading.Lock()

    def note(self, what, value):
        with self.lock:
            self.seen.setdefault(what, []).append(value)

    def note_answer(self, what, sock):
        """The status line the server answered with, or how it hung up."""
        sock.settimeout(2)
        try:
            self.note(what, sock.recv(200).decode("latin-1").split("\r\n")[0])
        except OSError as error:
            self.note(what, "reset: %s" % error.__class__.__name__)

    def run(self, name, target):
        thread = threading.Thread(target=self.guard, args=(name, target), daemon=True)
        self.threads.append(thread)
        thread.start()

    def guard(self, name, target):
        try:
            target()
        except OSError as error:  # the server's refusal, seen as a reset
            self.note(name, "closed: %s" % error.__class__.__name__)

    def stream_hog(self):
        # Asks for the stream, then never reads.
        sock = connect(self.port)
        sock.sendall(head(self.port, "/api/stream"))
        self.stop.wait()
        sock.close()

    def tab(self):
        # A tab of the page: its stream read as it comes, the state asked for.
        sock = connect(self.port)
        sock.sendall(head(self.port, "/api/stream", "Sec-Fetch-Site: same-origin\r\n"))
        sock.settimeout(0.2)
        got = 0
        client = Client(self.port, {"Sec-Fetch-Site": "same-origin"})
        next_state = time.monotonic()
        while not self.stop.is_set():
            try:
                data = sock.recv(65536)
                if not data:
                    break
                got += len(data)
            except socket.timeout:
                pass
            if time.monotonic() >= next_state:
                client.state()
                next_state = time.monotonic() + 0.5
        sock.close()
        self.note("tab bytes", got)

    def slow_client(self):
        # Headers a byte at a time, again and again.
        text = head(self.port, "/api/state", "X-Slow: " + "s" * 200 + "\r\n")
        while not self.stop.is_set():
            sock = connect(self.port)
            try:
                for byte in text:
                    if self.stop.is_set():
                        break
                    sock.send(bytes([byte]))
                    time.sleep(0.1)
            except OSError:
                self.note("slow client dropped", 1)
            finally:
                sock.close()

    def endless_line(self):
        # A request line that never ends, sent as fast as it is taken.
        sock = connect(self.port)
        sent = 0
        chunk = b"A" * 65536
        try:
            sock.sendall(b"GET /")
            while not self.stop.is_set() and sent < 256 * 1024 * 1024:
                sock.sendall(chunk)
                sent += len(chunk)
        except OSError:
            pass
        self.note_answer("endless line answer", sock)
        self.note("endless line sent", sent)
        sock.close()

    def chunked_flood(self):
        # A 256 MiB chunked action.
        sock = connect(self.port)
        sock.sendall(("POST /api/action HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                      "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                      % self.port).encode())
        piece = b"%x\r\n%s\r\n" % (1024 * 1024, b" " * (1024 * 1024))
        sent = 0
        try:
            while not self.stop.is_set() and sent < 256 * 1024 * 1024:
                sock.sendall(piece)
                sent += 1024 * 1024
        except OSError:
            pass
        self.note_answer("chunked answer", sock)
        sock.close()

    def recording_hog(self):
        # Asks for the recording (megabytes), then never reads: with a small
        # receive buffer, so that the system does not take megabytes of
        # the answer on its behalf.
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(10)
        sock.connect(("127.0.0.1", self.port))
        sock.sendall(head(self.port, "/api/recording"))
        self.stop.wait()
        sock.close()

    def pausing_reader(self):
        # A tab the browser froze: its stream read, then left 8 s (under the
        # 10 s drop), then read again. What it is sent on waking is bounded:
        # a gap and the latest state, not the backlog.
        sock = connect(self.port)
        sock.sendall(head(self.port, "/api/stream"))
        sock.settimeout(0.5)
        def read_for(seconds):
            got = b""
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                try:
                    data = sock.recv(1 << 20)
                except socket.timeout:
                    continue
                if not data:
                    return got, True
                got += data
            return got, False
        read_for(1.5)
        # Events enough, while it sleeps, that it falls behind.
        Client(self.port).post("/api/action", {"script": "(>K:#0x11100) " * 1000})
        time.sleep(8)
        woke, closed = read_for(2)
        sock.close()
        messages = [m for m in woke.split(b"\n\n") if m.startswith(b"event: frame")]
        self.note("pausing reader", {"closed": closed, "messages": len(messages),
                                     "gap": any(b'"gap":' in m for m in messages),
                                     "largest": max([len(m) for m in messages] or [0])})

    def foreign_page(self):
        # Another site's page fetching the recording, as fast as it can.
        client = Client(self.port)
        while not self.stop.is_set():
            for headers in ({"Origin": "http://evil.example"}, {"Sec-Fetch-Site": "cross-site"},
                            {"Sec-Fetch-Site": "same-site"}):
                status, _ = client.request("GET", "/api/recording", headers=headers)
                self.note("foreign recording", status)


def page_through_log(client):
    """Fetches the whole event log a page at a time; the slowest page's time
    and the number of pages."""
    since, pages, worst = 0, 0, 0.0
    while True:
        before = time.monotonic()
        status, text = client.request("GET", "/api/log?since=%d" % since)
        worst = max(worst, time.monotonic() - before)
        pages += 1
        page = json.loads(text)
        if status != 200 or page["next"] >= page["total"] or page["next"] <= since:
            return worst, pages
        since = page["next"]


def make_large(page):
    """The large session: BIG_ACTIONS scripts of EVENTS_PER_ACTION events each
    (every event logged), with notes to make the recording long."""
    script = "(>K:#0x11100) " * EVENTS_PER_ACTION
    for n in range(BIG_ACTIONS):
        page.action({"script": script, "note": "%d " % n + "n" * BIG_NOTE})
    for _ in range(600):
        state = page.state()
        if state["settled"] >= 300 + BIG_ACTIONS:
            return
        time.sleep(0.1)
    raise AssertionError("the large session's actions were never taken")


def read_as_a_script(port, stop, results):
    """A script paging through the whole log again and again, and asking for
    the log and a page with a Range of 2,700 parts (each answered whole,
    once, as if no Range were asked); timed from a process of its own."""
    client = Client(port)
    pages, ranges = [], []
    while not stop.is_set():
        pages.append(page_through_log(client)[0])
        for path in ("/api/log?since=0", "/index.html"):
            before = time.monotonic()
            status, text = client.request("GET", path, headers={"Range": MANY_RANGES})
            ranges.append((path, status, len(text), time.monotonic() - before))
    results.put((pages, ranges))


def post_as_the_page(port, results):
    """The page's actions and a pause, spread over the hostile run; their
    answer times and any refusal, to `results`."""
    page = Client(port, {"Origin": "http://127.0.0.1:%d" % port, "Sec-Fetch-Site": "same-origin"})
    times = []
    refusals = []
    for n in range(POSTS):
        before = time.monotonic()
        status, text = page.post("/api/action", {"set": "L:Load_Order", "value": n})
        times.append(time.monotonic() - before)
        if status != 200:
            refusals.append("POST %d: %d %s" % (n, status, text))
        time.sleep(max(0.0, (HOSTILE_SECONDS - 2) / POSTS - times[-1]))
    before = time.monotonic()
    page.post("/api/control", {"control": "pause"})
    times.append(time.monotonic() - before)
    results.put((times, refusals))


def main():
    os.makedirs(WORK, exist_ok=True)
    record = os.path.join(WORK, "hold-session.json")
    traces = os.path.join(WORK, "hold-traces")
    if "ASAN_OPTIONS" in os.environ:
        # Under AddressSanitizer freed memory waits in its quarantine: kept
        # small, so that the resident memory still tells a growth.
        os.environ["ASAN_OPTIONS"] += ":quarantine_size_mb=16"
    process, port = start_live(RUNNER, DECKHOST, "--record", record, "--trace-dir", traces)
    failures = []
    page = Client(port, {"Origin": "http://127.0.0.1:%d" % port, "Sec-Fetch-Site": "same-origin"})
    try:
        # Actions enough that the recording takes some making.
        page.state()
        rss_start = resident_kib(process.pid)
        for n in range(300):
            page.action({"set": "L:Load_Filler", "value": n})
        make_large(page)
        log_total = json.loads(page.request("GET", "/api/log?limit=0")[1])["total"]
        status, recording = page.request("GET", "/api/recording")
        recording_size = len(recording)
        del recording
        quiet_worst, quiet_pages = page_through_log(page)
        print("large        %d log entries, a recording of %.1f MB" % (log_total, recording_size / 1e6))
        print("log pages    %d, the slowest %.1f ms, with nothing else running"
              % (quiet_pages, quiet_worst * 1000))
        if log_total < 150000 or quiet_worst >= ANSWER_LIMIT:
            failures.append("the log of %d entries, its slowest page %.2f s" % (log_total, quiet_worst))
        rss_before = resident_kib(process.pid)
        hostiles = Hostiles(port)
        for _ in range(STREAM_HOGS):
            hostiles.run("stream hog", hostiles.stream_hog)
        for _ in range(TABS):
            hostiles.run("tab", hostiles.tab)
        for _ in range(SLOW_CLIENTS):
            hostiles.run("slow client", hostiles.slow_client)
        hostiles.run("endless line", hostiles.endless_line)
        hostiles.run("chunked", hostiles.chunked_flood)
        hostiles.run("foreign page", hostiles.foreign_page)
        for _ in range(RECORDING_HOGS):
            hostiles.run("recording hog", hostiles.recording_hog)
        hostiles.run("pausing reader", hostiles.pausing_reader)
        time.sleep(2)  # every hostile connected

        # The page's POSTs are timed from a process of their own, so that
        # the hostile threads here do not hold up the timing client.
        results = multiprocessing.Queue()
        poster = multiprocessing.Process(target=post_as_the_page, args=(port, results))
        reads = multiprocessing.Queue()
        reading = multiprocessing.Event()
        reader = multiprocessing.Process(target=read_as_a_script, args=(port, reading, reads))
        started = time.monotonic()
        poster.start()
        reader.start()
        times, refusals = results.get(timeout=300)
        poster.join()
        reading.set()
        pager, ranges = reads.get(timeout=300)
        reader.join()
        failures.extend(refusals)
        rss_during = resident_kib(process.pid)
        hostiles.stop.set()
        for thread in hostiles.threads:
            thread.join(5)

        state = page.state()
        ordered = sorted(times)
        p99 = ordered[max(0, int(len(ordered) * 0.99) - 1)]
        print("page POSTs   %d while the hostile clients ran (%.1f s): median %.0f ms, "
              "p99 %.0f ms, slowest %.0f ms"
              % (len(times), time.monotonic() - started, statistics.median(times) * 1000,
                 p99 * 1000, max(times) * 1000))
        print("memory       %d KiB resident at the start, %d KiB before the hostile clients "
              "(the large session's own), %d KiB while they ran (qemu's own included)"
              % (rss_start, rss_before, rss_during))
        for what in ("endless line answer", "endless line sent", "chunked answer"):
            print("%-12s %s" % (what, hostiles.seen.get(what)))
        foreign = hostiles.seen.get("foreign recording", [])
        print("foreign      %d fetches of the recording, answers %s"
              % (len(foreign), sorted(set(foreign))))
        pausing = hostiles.seen.get("pausing reader", [{}])[0]
        print("paused tab   %s" % pausing)
        if pausing.get("closed", True) or not pausing.get("messages") or not pausing.get("gap"):
            failures.append("the stream reader that paused 8 s: %s" % pausing)
        print("many ranges  %d asked, answers %s, the slowest %.0f ms"
              % (len(ranges), sorted({(r[0], r[1]) for r in ranges}),
                 max([r[3] for r in ranges] or [0]) * 1000))
        if not ranges or {r[1] for r in ranges} != {200} or \
                max(r[3] for r in ranges) >= ANSWER_LIMIT:
            failures.append("the many-part Range got %s" % sorted({(r[0], r[1]) for r in ranges}))
        print("log pager    %d whole reads of the log, the slowest page %.0f ms"
              % (len(pager), max(pager or [0]) * 1000))
        if not pager or max(pager) >= ANSWER_LIMIT:
            failures.append("the log's pages while the hostile clients ran: %s" % pager)
        if max(times) >= ANSWER_LIMIT:
            failures.append("a POST took %.2f s" % max(times))
        if not foreign or set(foreign) != {403}:
            failures.append("another site's fetches were answered %s" % sorted(set(foreign)))
        if hostiles.seen.get("endless line answer", ["?"])[0].find("414") < 0 and \
                not hostiles.seen.get("endless line answer", ["?"])[0].startswith("reset"):
            failures.append("the endless line got %s" % hostiles.seen.get("endless line answer"))
        if hostiles.seen.get("chunked answer", ["?"])[0].find("413") < 0 and \
                not hostiles.seen.get("chunked answer", ["?"])[0].startswith("reset"):
            failures.append("the chunked flood got %s" % hostiles.seen.get("chunked answer"))
        if rss_during - rss_before > 64 * 1024:
            failures.append("memory grew by %d KiB" % (rss_during - rss_before))
        if min(hostiles.seen.get("tab bytes", [0])) == 0:
            failures.append("a tab's stream brought nothing")

        # Every action taken, in the order sent.
        state = page.state()
        values = [entry["value"] for entry in state["locals"] if entry["name"] == "Load_Order"]
        if state["refused"] != 0 or values != [POSTS - 1]:
            failures.append("refused %s, L:Load_Order %s" % (state["refused"], values))

        # The end, with slow clients still connected.
        for _ in range(4):
            sock = connect(port)
            sock.send(b"GET /api/st")
        before = time.monotonic()
        page.post("/api/control", {"control": "end"})
        out, err = process.communicate(timeout=60)
        ended = time.monotonic() - before
        print("end          the recording written and deckhost gone %.2f s after \"end\"" % ended)
        if ended >= END_LIMIT:
            failures.append("the end took %.2f s" % ended)
        if process.returncode != 0 or "PASS" not in out:
            failures.append("deckhost ended with %s:\n%s%s" % (process.returncode, out, err))
        with open(record) as saved:
            timeline = json.load(saved)["timeline"]
        order = [step["value"] for step in timeline if step.get("set") == "L:Load_Order"]
        if order != list(range(POSTS)):
            failures.append("the recording's order: %s" % order)
        replay = os.path.join(WORK, "hold-replay")
        run = subprocess.run([RUNNER, DECKHOST, "run", record, "--trace-dir", replay],
                             capture_output=True, text=True, timeout=300)
        name = "hold-session.frames.csv"
        if run.returncode != 0:
            failures.append("the replay failed:\n" + run.stdout + run.stderr)
        else:
            with open(os.path.join(traces, name)) as live, open(os.path.join(replay, name)) as again:
                if live.read() != again.read():
                    failures.append("the replay's frame record differs")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    for failure in failures:
        print("FAIL: " + failure)
    print("FAILED" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
