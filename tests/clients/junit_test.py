#!/usr/bin/python3
"""deckhost's folder runs and their JUnit XML, as a CI system takes them:

- the results file is read back with Debian's python3-junitparser: one
  testsuite with its counts, properties, a testcase per scenario with its
  class from its folder, a failure per failed expectation with its frame,
  phase, expected and seen values, an error for a refused scenario, and the
  narration, control characters and all, as system-out of well-formed XML;
- it is rendered by npm's xunit-viewer;
- a run with --jobs 4 writes the same traces and frame records, byte for
  byte, as --jobs 1;
- Ctrl-C stops the rest, reports what ran and leaves a whole results file.

Usage: junit_test.py DECK_RUN DECKHOST ROOT WORK
"""
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

import junitparser

from deckhost_cli import CLIENTS, DECK_RUN, DECKHOST, ROOT, WORK, deckhost

PASSING = {
    "name": "passes, with a note holding a NUL and an escape",
    "gauges": ["VideVite"],
    "timeline": [
        {"frame": 0, "phase": "Start", "note": "odd \u0000 text \u001b[31m <&>"},
        {"frame": 1, "expect": "L:switch_VideVite", "equals": 0},
    ],
}
FAILING = {
    "name": "fails twice",
    "gauges": ["VideVite"],
    "timeline": [
        {"frame": 0, "phase": "Dump"},
        {"frame": 2, "expect": "L:switch_VideVite", "equals": 1},
        {"frame": 3, "sent": "EVENT_DUMP_SWITCH"},
    ],
}
REFUSED = {"timeline": [{"frame": 1, "sned_event": "EVENT_DUMP_SWITCH"}]}



def write(folder, name, doc):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_text(json.dumps(doc, indent=1))


class FolderRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.folder = WORK / "suite"
        write(cls.folder / "dump", "passing.json", PASSING)
        write(cls.folder / "dump", "failing.json", FAILING)
        write(cls.folder, "refused.json", REFUSED)
        cls.junit = WORK / "results.xml"
        cls.folder_run = deckhost("run", "suite", "--narrate", "--junit", str(cls.junit),
                           "--jobs", "2", cwd=WORK)

    def test_the_run_tells_each_scenario_and_the_count(self):
        self.assertEqual(self.folder_run.returncode, 2, self.folder_run.stdout + self.folder_run.stderr)
        out = self.folder_run.stdout
        self.assertRegex(out, r"PASS    suite/dump/passing.json  1 frames")
        self.assertRegex(out, r"FAIL    suite/dump/failing.json  3 frames  [0-9.]+ s  frame 2, "
                              r'phase "Dump": L:switch_VideVite: expected 1, actual 0')
        self.assertRegex(out, r'REFUSED suite/refused.json  /timeline/0/sned_event: unknown key '
                              r'"sned_event": did you mean "send_event"\?')
        self.assertIn("\n1 passed, 1 failed, 1 refused\n", out)

    def test_junitparser_reads_what_happened(self):
        xml = junitparser.JUnitXml.fromfile(str(self.junit))
        suites = list(xml)
        self.assertEqual(len(suites), 1)
        suite = suites[0]
        self.assertEqual((suite.tests, suite.failures, suite.errors, suite.skipped), (3, 1, 1, 0))
        self.assertTrue(suite.hostname)
        self.assertRegex(suite.timestamp, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$")
        properties = {p.name: p.value for p in suite.properties()}
        self.assertIn("deckhost.version", properties)
        self.assertIn("module", properties)
        self.assertIn("event_delivery", properties)
        cases = {(case.classname, case.name): case for case in suite}
        self.assertEqual(set(cases), {("suite.dump", "passing"), ("suite.dump", "failing"),
                                      ("suite", "refused")})
        self.assertTrue(cases[("suite.dump", "passing")].is_passed)

        failing = cases[("suite.dump", "failing")]
        failures = [r for r in failing.result if isinstance(r, junitparser.Failure)]
        self.assertEqual(len(failures), 2, "a failure per failed expectation")
        self.assertIn("L:switch_VideVite: expected 1, actual 0", failures[0].message)
        self.assertIn("frame: 2\nphase: Dump\n", failures[0].text)
        self.assertIn("expected: 1\nseen: 0\n", failures[0].text)
        self.assertIn("expectation: events sent by the module\nexpected: [EVENT_DUMP_SWITCH]\n"
                      "seen: []", failures[1].text)
        self.assertGreaterEqual(failing.time, 0.0)

        refused = cases[("suite", "refused")]
        errors = [r for r in refused.result if isinstance(r, junitparser.Error)]
        self.assertEqual(len(errors), 1)
        self.assertIn('did you mean "send_event"?', errors[0].message)

    def test_control_characters_stay_well_formed_xml(self):
        tree = ElementTree.parse(self.junit)  # refuses XML that is not well-formed
        outs = [case.find("system-out").text for case in tree.iter("testcase")
                if case.get("name") == "passing"]
        self.assertIn("odd \\x00 text \\x1B[31m <&>", outs[0])
        self.assertIn("\nPASS\n", outs[0], "the narration and report, line by line")

    def test_xunit_viewer_renders_it(self):
        page = WORK / "results.html"
        viewer = CLIENTS / "node_modules" / ".bin" / "xunit-viewer"
        done = subprocess.run([str(viewer), "-r", str(self.junit), "-o", str(page)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        html = page.read_text()
        # The page's summary, in its head; the cases are drawn from its data.
        summary = re.search(r'<meta name="description" content="([^"]*)">', html)
        self.assertIsNotNone(summary, "no summary in the page")
        self.assertEqual(set(summary.group(1).split(", ")), {"1 failure", "1 passed", "1 error"})

    def test_parallel_runs_write_what_one_at_a_time_writes(self):
        scenarios = [str(ROOT / "scenarios"), str(ROOT / "tests" / "gauges")]
        outputs = {}
        for jobs in ("1", "4"):
            folder = WORK / f"traces-{jobs}"
            done = deckhost("run", *scenarios, "--jobs", jobs, "--trace-dir", str(folder))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            outputs[jobs] = {file.name: file.read_bytes() for file in folder.iterdir()}
        self.assertGreater(len(outputs["1"]), 20)
        self.assertEqual(sorted(outputs["1"]), sorted(outputs["4"]))
        for name, content in outputs["1"].items():
            self.assertEqual(content, outputs["4"][name], name)

    def test_ctrl_c_stops_the_rest_and_reports_what_ran(self):
        folder = WORK / "long"
        sortie = json.loads((ROOT / "scenarios" / "sortie.json").read_text())
        for i in range(400):
            write(folder, f"sortie-{i:03}.json", sortie)
        junit = WORK / "interrupted.xml"
        run = subprocess.Popen([DECK_RUN, DECKHOST, "run", str(folder), "--jobs", "1",
                                "--junit", str(junit)], stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = run.stdout.readline()
            if line.startswith("PASS"):
                break
        os.kill(run.pid, signal.SIGINT)
        out, _ = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 2)
        self.assertRegex(out, r"\n[0-9]+ passed, 0 failed, [0-9]+ not run \(stopped by Ctrl-C\)\n")
        suite = list(junitparser.JUnitXml.fromfile(str(junit)))[0]
        self.assertEqual(suite.tests, 400)
        self.assertGreater(suite.skipped, 0)
        self.assertEqual(list(WORK.glob("interrupted.xml.partial-*")), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
