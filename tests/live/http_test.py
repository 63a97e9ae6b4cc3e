#!/usr/bin/env python3
"""deckhost live over HTTP, as a script or another site's page would reach
it: every action and control taken, every refusal given, the state and its
stream read, and the session ended with its recording replayed.

    http_test.py RUNNER DECKHOST WORKDIR PAGEDIR

RUNNER starts i686 programs (the build's deck-run); PAGEDIR is the page's
source folder, whose files the server must serve.
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_client  # noqa: E402

RUNNER, DECKHOST, WORK, PAGE_DIR = sys.argv[1:5]
del sys.argv[1:5]


def start_live(*args):
    return live_client.start_live(RUNNER, DECKHOST, *args)


class Client(live_client.Client):
    def wait_for(self, condition, what="the state awaited"):
        for _ in range(600):
            state = self.state()
            if condition(state):
                return state
            time.sleep(0.05)
        raise AssertionError("%s never came" % what)

    def wait_frame(self, frame):
        return self.wait_for(lambda state: state["frame"] >= frame, "frame %d" % frame)

    def step(self, *actions):
        before = self.state()["frame"]
        for action in actions:
            self.action(action)
        self.control({"control": "step"})
        state = self.wait_frame(before + 1)
        assert state["frame"] == before + 1, state["frame"]
        return state


def local(state, name):
    for entry in state["locals"]:
        if entry["name"] == name:
            return entry["value"]
    return None


class LiveOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.record = os.path.join(WORK, "http-session.json")
        cls.traces = os.path.join(WORK, "live-traces")
        cls.process, cls.port = start_live("--paused", "--record", cls.record,
                                           "--trace-dir", cls.traces)
        cls.client = Client(cls.port)

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.kill()
            cls.process.wait()

    def test_1_every_action_is_taken_in_the_next_frame(self):
        c = self.client
        self.assertEqual(c.state()["session"], "paused")
        state = c.step({"phase": "Everything", "note": "each verb once"},
                       {"set": "L:Total_Target", "value": 12},
                       {"tanks": {"EXT": 50, "TIP": [25, 75]}},
                       {"send_event": "EVENT_TARGET_NEXT"},
                       {"script": "2 (>L:Config_Moteur,number)"})
        self.assertEqual(state["phase"], "Everything")
        self.assertEqual(local(state, "Total_Target"), 12)
        self.assertEqual(local(state, "Target_Id_VC"), 1)
        self.assertEqual(local(state, "Config_Moteur"), 2)
        self.assertEqual(state["tanks"]["EXT"], [50, 50])
        self.assertEqual(state["tanks"]["TIP"], [25, 75])
        self.assertEqual([e["name"] for e in state["events"]], ["EVENT_TARGET_NEXT"])
        state = c.step({"fault": "failed_exchanges", "answer": 0, "count": 1},
                       {"script": "25 (>L:EXT_Tank_Level_Req,percent) 1 (>L:EXT_FuelSettingIsOn,bool)"})
        self.assertTrue(any("answered 0" in f for f in state["faults"]), state["faults"])
        self.assertEqual(local(state, "EXT_FuelSettingIsOn"), 1)
        state = c.step({"remove": "VideVite"})
        self.assertNotIn("VideVite", state["gauges"])
        state = c.step({"place": "VideVite"})
        self.assertEqual(state["gauges"][-1], "VideVite")
        state = c.step({"offset_server": {"present": False}})
        self.assertFalse(state["server"]["present"])
        state = c.step({"offset_server": {"present": True}})
        self.assertTrue(state["server"]["present"])
        self.assertEqual(state["tanks"]["EXT"], [25, 25])
        self.assertEqual(state["actions"], 11)

    def test_2_controls(self):
        c = self.client
        frame = c.state()["frame"]
        c.control({"control": "speed", "speed": "x16"})
        c.control({"control": "resume"})
        state = c.wait_frame(frame + 20)
        self.assertEqual(state["speed"], "x16")
        self.assertEqual(state["session"], "running")
        c.control({"control": "speed", "speed": "max"})
        c.control({"control": "pause"})
        paused = c.wait_for(lambda state: state["session"] == "paused")
        time.sleep(0.3)
        self.assertEqual(c.state()["frame"], paused["frame"], "a paused session ran frames")
        c.control({"control": "speed", "speed": "x1"})
        for speed in ("x4", "x1"):
            c.control({"control": "speed", "speed": speed})
            c.wait_for(lambda state: state["speed"] == speed)

    def test_3_refusals_apply_nothing(self):
        c = self.client
        before = c.state()["actions"]
        refusals = [
            ("not JSON", "{\"set\": ", "not valid JSON"),
            ("unknown action", {"sett": "L:x", "value": 1}, "/sett"),
            ("unknown event", {"send_event": "EVENT_DUMP_SWICH"}, "/send_event"),
            ("unknown gauge", {"place": "Altimeter"}, "/place"),
            ("unknown tank kind", {"tanks": {"WING": 5}}, "WING"),
            ("value out of range", {"send_event": "EVENT_DUMP_SWITCH", "value": 2 ** 40}, "/value"),
            ("a fraction for a whole number", {"set": "offset:0x1254:s32", "value": 0.5}, "/value"),
            ("an expectation", {"expect": "L:x", "equals": 1}, "/expect"),
            ("two verbs", {"set": "L:x", "value": 1, "place": "VideVite"}, "its own step"),
        ]
        for what, body, says in refusals:
            with self.subTest(what):
                status, text = c.post("/api/action", body)
                self.assertEqual(status, 400, text)
                self.assertIn(says, text)
                self.assertEqual(text.count("\n"), 1, text)
        for body in ({"control": "rewind"}, {"control": "speed", "speed": "x2"}, "[]"):
            status, text = c.post("/api/control", body)
            self.assertEqual(status, 400, text)
        status, text = c.request("GET", "/api/log?since=x")
        self.assertEqual(status, 400, text)
        self.assertEqual(c.state()["actions"], before)

    def test_4_only_this_address_may_drive_it(self):
        c = self.client
        before = c.state()["actions"]
        body = json.dumps({"set": "L:x", "value": 1})
        for host in ("evil.example", "127.0.0.1", "127.0.0.1:1", "localhost.evil.example:%d" % c.port):
            status, _ = c.request("GET", "/api/state", headers={"Host": host})
            self.assertEqual(status, 403, host)
            status, _ = c.request("POST", "/api/action", body, {"Host": host})
            self.assertEqual(status, 403, host)
        for origin in ("http://evil.example", "http://127.0.0.1:1", "null",
                       "https://127.0.0.1:%d" % c.port):
            status, text = c.post("/api/action", body, {"Origin": origin})
            self.assertEqual(status, 403, origin)
            status, _ = c.post("/api/control", {"control": "end"}, {"Origin": origin})
            self.assertEqual(status, 403, origin)
        self.assertEqual(c.state()["actions"], before)
        self.assertEqual(c.state()["session"], "paused")
        status, _ = c.request("GET", "/api/state", headers={"Host": "localhost:%d" % c.port})
        self.assertEqual(status, 200)
        status, _ = c.post("/api/action", body, {"Origin": "http://localhost:%d" % c.port})
        self.assertEqual(status, 200)

    def test_5_reads(self):
        c = self.client
        status, page = c.request("GET", "/")
        if os.path.exists(os.path.join(PAGE_DIR, "index.html")):
            self.assertEqual(status, 200)
            with open(os.path.join(PAGE_DIR, "index.html"), encoding="utf-8") as source:
                self.assertEqual(page, source.read())
        else:
            self.assertEqual(status, 404)
        status, text = c.request("GET", "/api/tables")
        self.assertEqual(status, 200)
        tables = json.loads(text)
        state = c.state()
        self.assertEqual(sorted(tables["tank_kinds"]), sorted(state["tanks"]))
        # The actions are the table of step kinds' actions and phases, in its
        # order, as the scenario schema made from the table has them.
        schema = json.loads(subprocess.run([RUNNER, DECKHOST, "schema"], capture_output=True,
                                           text=True, check=True).stdout)
        kinds = [branch["required"][0] for branch in schema["$defs"]["step"]["anyOf"]]
        self.assertEqual(tables["actions"], [
            verb for verb in kinds
            if not schema["$defs"]["step_" + verb]["title"].startswith("expectation:")])
        self.assertIn("send_event", tables["actions"])
        faults = {fault["name"]: fault["keys"] for fault in tables["faults"]}
        self.assertEqual(faults["failing_script"], ["containing", "count"])
        self.assertEqual(faults["none"], [])
        self.assertIn("destination", tables["record_fields"])
        status, text = c.request("GET", "/api/history")
        rows = json.loads(text)
        self.assertGreater(len(rows), 20)
        columns = tables["chart_columns"]
        self.assertEqual(len(rows[-1]), len(columns))
        self.assertEqual(len(state["chart"]), len(columns))
        self.assertEqual(rows[-1][columns.index("frame")], state["frame"])
        self.assertEqual(state["chart"][columns.index("frame")], state["frame"])
        status, text = c.request("GET", "/api/log?since=0")
        log = json.loads(text)
        self.assertGreaterEqual(log["total"], 1)
        self.assertEqual(log["log"][0]["name"], "EVENT_TARGET_NEXT")
        status, text = c.request("GET", "/api/recording")
        self.assertEqual(status, 200)
        self.assertIn("timeline", json.loads(text))
        # The stream: one message a frame, with the log entries it has not sent.
        connection = http.client.HTTPConnection("127.0.0.1", c.port, timeout=30)
        connection.request("GET", "/api/stream")
        response = connection.getresponse()
        self.assertEqual(response.getheader("Content-Type"), "text/event-stream")
        self.assertEqual(response.readline().strip(), b"event: frame")
        data = response.readline().decode()
        self.assertTrue(data.startswith("data: "))
        message = json.loads(data[len("data: "):])
        self.assertEqual(message["frame"], c.state()["frame"])
        self.assertEqual(message["log"][0]["name"], "EVENT_TARGET_NEXT")
        connection.close()

    def test_5_the_page_files_and_nothing_else(self):
        c = self.client
        types = {".html": "text/html", ".css": "text/css", ".js": "text/javascript"}
        names = sorted(os.listdir(PAGE_DIR)) if os.path.isdir(PAGE_DIR) else []
        for name in names:
            with self.subTest(name):
                connection = http.client.HTTPConnection("127.0.0.1", c.port, timeout=30)
                connection.request("GET", "/" + name)
                response = connection.getresponse()
                body = response.read()
                connection.close()
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type").split(";")[0],
                                 types[os.path.splitext(name)[1]])
                with open(os.path.join(PAGE_DIR, name), "rb") as source:
                    self.assertEqual(body, source.read())
        # Nothing but the files built in: no other name, no other folder.
        for path in ("/nothing.js", "/live.js/", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt",
                     "/..%2fembed_page.cmake", "/api", "/page/live.js", "//etc/passwd",
                     "/live.js%00.html"):
            with self.subTest(path):
                status, _ = c.request("GET", path)
                self.assertEqual(status, 404, path)

    def test_5_the_log_page_by_page(self):
        c = self.client
        status, text = c.request("GET", "/api/log?limit=1")
        first = json.loads(text)
        self.assertEqual((status, first["since"], first["next"], len(first["log"])), (200, 0, 1, 1))
        entries, since = [], 0
        while True:
            page = json.loads(c.request("GET", "/api/log?since=%d&limit=2" % since)[1])
            entries += page["log"]
            if page["next"] >= page["total"]:
                break
            since = page["next"]
        self.assertEqual([e["index"] for e in entries], list(range(first["total"])))
        for query in ("since=-1", "limit=x", "since=1e3"):
            self.assertEqual(c.request("GET", "/api/log?" + query)[0], 400, query)

    def test_5_answers_are_whole(self):
        """Range and the conditional headers are not read: one whole 200."""
        c = self.client
        status, whole = c.request("GET", "/api/tables")
        for headers in ({"Range": "bytes=0-,0-,0-"}, {"Range": "bytes=2-5"},
                        {"If-None-Match": "*"}, {"If-Modified-Since": "Mon, 01 Jan 2024 00:00:00 GMT"}):
            with self.subTest(headers=headers):
                self.assertEqual(c.request("GET", "/api/tables", headers=headers), (200, whole))
        connection = http.client.HTTPConnection("127.0.0.1", c.port, timeout=30)
        connection.request("HEAD", "/api/tables")
        response = connection.getresponse()
        self.assertEqual((response.status, response.read()), (200, b""))
        self.assertEqual(int(response.getheader("Content-Length")), len(whole.encode()))
        connection.close()

    def test_5_continue_comes_with_the_head(self):
        """A client that waits for leave to send its body gets it at once."""
        body = json.dumps({"set": "L:Continued", "value": 1}).encode()
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        sock.sendall(("POST /api/action HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                      "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                      "Content-Length: %d\r\n\r\n" % (self.port, len(body))).encode())
        sock.settimeout(0.5)
        self.assertEqual(sock.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
        sock.settimeout(10)
        sock.sendall(body)
        answer = b""
        while True:
            data = sock.recv(4096)
            if not data:
                break
            answer += data
        sock.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)

    def test_5_closed_slots_are_free_at_once(self):
        """With every one of the 256 connections taken, those a client closes
        are free for the next at once: no other gives way to the newcomers."""
        def half_request():
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            sock.sendall(b"GET /api/st")
            return sock
        held = [half_request() for _ in range(256)]
        time.sleep(0.3)
        for sock in held[:64]:
            sock.close()
        newcomers = [half_request() for _ in range(64)]
        time.sleep(0.3)
        dropped = 0
        for sock in held[64:]:
            sock.setblocking(False)
            try:
                dropped += sock.recv(1) == b""
            except BlockingIOError:
                pass
            except OSError:
                dropped += 1
        for sock in held[64:] + newcomers:
            sock.close()
        self.assertEqual(dropped, 0)

    def test_6_a_taken_port_is_refused(self):
        process = subprocess.run([RUNNER, DECKHOST, "live", "--port", str(self.port)],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(process.returncode, 2, process.stderr)
        self.assertEqual(process.stderr.count("\n"), 1, process.stderr)
        self.assertIn("cannot listen on 127.0.0.1:%d" % self.port, process.stderr)

    def test_6_outputs_are_checked_before_anything_runs(self):
        scenario = os.path.join(WORK, "start.json")
        with open(scenario, "w") as out:
            json.dump({"gauges": ["VideVite"]}, out)
        for args, says in (
                ([scenario, "--record", scenario], "the scenario " + scenario),
                (["--record", os.path.join(WORK, "no-such-folder", "r.json")],
                 "cannot write the recording")):
            with self.subTest(args=args):
                process = subprocess.run([RUNNER, DECKHOST, "live", "--port", "0", *args],
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual(process.returncode, 2, process.stdout + process.stderr)
                self.assertEqual(process.stderr.count("\n"), 1, process.stderr)
                self.assertIn(says, process.stderr)
                self.assertEqual(process.stdout, "")
        with open(scenario) as kept:
            self.assertEqual(json.load(kept), {"gauges": ["VideVite"]})

    def test_7_the_end_and_the_replay(self):
        c = self.client
        c.control({"control": "end"})
        out, err = self.process.communicate(timeout=60)
        self.assertEqual(self.process.returncode, 0, out + err)
        self.assertIn("heap allocations by the module: 0", out)
        self.assertIn("PASS", out)
        replay = os.path.join(WORK, "replay-traces")
        run = subprocess.run([RUNNER, DECKHOST, "run", self.record, "--trace-dir", replay],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        name = "http-session.frames.csv"
        with open(os.path.join(self.traces, name)) as live, open(os.path.join(replay, name)) as again:
            self.assertEqual(live.read(), again.read())

    def test_8_ctrl_c_ends_the_session(self):
        process, port = start_live()
        Client(port).wait_frame(2)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, out + err)
        self.assertIn("PASS", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
