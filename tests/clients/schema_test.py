#!/usr/bin/python3
"""The scenario schema as scenario writers use it, with two independent
validators (Debian's python3-jsonschema and ajv from npm):

- `deckhost schema` prints docs/scenario.schema.json byte for byte;
- it is a valid draft 2020-12 schema;
- every scenario that `deckhost check` accepts, in scenarios/ and tests/,
  meets it (the schema is never stricter than deckhost);
- each broken file of the table below is refused by `deckhost check` and by
  both validators, at the same JSON pointer.

Usage: schema_test.py DECK_RUN DECKHOST ROOT WORK
"""
import json
import subprocess
import sys
import unittest

import jsonschema

from deckhost_cli import CLIENTS, DECK_RUN, DECKHOST, ROOT, WORK, deckhost

# A small valid scenario; each broken case changes one thing in it.
BASE = {
    "name": "base",
    "gauges": ["VideVite"],
    "initial": {"L:CacheSwitch_VideVite": 0},
    "timeline": [
        {"frame": 0, "expect": "L:switch_VideVite", "equals": 0},
        {"frame": 1, "send_event": "EVENT_DUMP_SWITCH"},
    ],
}


def step(**keys):
    def change(doc):
        doc["timeline"][1] = dict(keys)

    return change


def top(key, value):
    def change(doc):
        doc[key] = value

    return change


# name, the change, the pointer both must refuse it at
BROKEN = [
    ("misspelled verb", step(frame=1, sned_event="EVENT_DUMP_SWITCH"), "/timeline/1/sned_event"),
    ("unknown top-level key", top("gauge", ["VideVite"]), "/gauge"),
    ("frame as text", step(frame="1", send_event="EVENT_DUMP_SWITCH"), "/timeline/1/frame"),
    ("negative frame", step(frame=-1, send_event="EVENT_DUMP_SWITCH"), "/timeline/1/frame"),
    ("frame rate 0", top("frame_rate", 0), "/frame_rate"),
    ("frames past the limit", top("frames", 1000001), "/frames"),
    ("a step past the limit", step(frame=1000001, send_event="EVENT_DUMP_SWITCH"),
     "/timeline/1/frame"),
    ("unknown delivery", top("event_delivery", "later"), "/event_delivery"),
    ("unknown tank kind", step(frame=1, tanks={"WING": 50}), "/timeline/1/tanks/WING"),
    ("unknown tank kind at the start", top("initial", {"tanks": {"WING": 50}}),
     "/initial/tanks/WING"),
    ("two verbs in one step", step(frame=1, set="L:a", value=1, send_event="EVENT_DUMP_SWITCH"),
     "/timeline/1/send_event"),
    ("unknown event name", step(frame=1, send_event="EVENT_DUMP_SWTICH"), "/timeline/1/send_event"),
    ("a key of another verb", step(frame=1, set="L:a", value=1, equals=3), "/timeline/1/equals"),
    ("no verb", step(frame=1, value=1), "/timeline/1"),
    ("a required key missing", step(frame=1, expect="L:a"), "/timeline/1"),
    ("unknown fault kind", step(frame=1, fault="window_lost"), "/timeline/1/fault"),
    ("a key that does not go with the fault", step(frame=1, fault="window_gone", count=2),
     "/timeline/1/count"),
    ("unknown record field", step(frame=1, fault="damaged_record", field="colour", value=1),
     "/timeline/1/field"),
    ("unknown sender", step(frame=1, sent="EVENT_DUMP_SWITCH", **{"from": "pilot"}),
     "/timeline/1/from"),
    ("an empty list of events sent", step(frame=1, sent=[]), "/timeline/1/sent"),
    ("unknown offset server key", top("offset_server", {"present": True, "versoin": 3}),
     "/offset_server/versoin"),
    ("mark out of range", top("offset_server", {"mark": 65536}), "/offset_server/mark"),
    ("a reference of no kind", step(frame=1, expect="X:a", equals=1), "/timeline/1/expect"),
    ("a percentage that fits no level", step(frame=1, tanks={"MAIN": 30000}),
     "/timeline/1/tanks/MAIN"),
    ("two levels for a single tank", step(frame=1, tanks={"CENTRE": [1, 2]}),
     "/timeline/1/tanks/CENTRE"),
    ("a blank phase", step(frame=1, phase="  "), "/timeline/1/phase"),
    ("a note that is not text", step(frame=1, note=3, send_event="EVENT_DUMP_SWITCH"),
     "/timeline/1/note"),
]


def escape(key):
    return str(key).replace("~", "~0").replace("/", "~1")


def pointer(path):
    return "".join("/" + escape(part) for part in path)


def python_pointers(validator, doc):
    """The pointers python-jsonschema refuses `doc` at; a key that is not
    allowed at its own pointer."""
    found = set()
    for error in validator.iter_errors(doc):
        at = pointer(error.absolute_path)
        if error.validator == "additionalProperties":
            allowed = set(error.schema.get("properties", {}))
            for key in error.instance:
                if key not in allowed:
                    found.add(at + "/" + escape(key))
        elif "propertyNames" in error.absolute_schema_path:
            found.add(at + "/" + escape(error.instance))
        else:
            found.add(at)
    return found



def deckhost_pointers(stderr, file):
    """The pointers of `deckhost check`'s messages: "deckhost: FILE:LINE: POINTER: ..."."""
    found = set()
    for line in stderr.splitlines():
        prefix = "deckhost: " + str(file)
        if not line.startswith(prefix):
            continue
        rest = line[len(prefix):].lstrip(":0123456789 ")
        found.add(rest.split(": ", 1)[0] if rest.startswith("/") else "")
    return {"" if p == "/" else p for p in found}


def ajv_pointers(schema_file, files):
    run = subprocess.run(["node", str(CLIENTS / "validate_ajv.mjs"), str(schema_file),
                          *map(str, files)], capture_output=True, text=True, check=True)
    return {file: set(pointers) for file, pointers in json.loads(run.stdout).items()}


def scenario_files():
    """Every scenario file of scenarios/ and tests/ (the live session's
    requests and the npm clients' files are not scenarios)."""
    for folder in ("scenarios", "tests"):
        for file in sorted((ROOT / folder).rglob("*.json")):
            parts = file.relative_to(ROOT).parts
            if "node_modules" in parts or "clients" in parts or "live_action" in parts:
                continue
            yield file


class SchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        WORK.mkdir(parents=True, exist_ok=True)
        printed = deckhost("schema")
        assert printed.returncode == 0, printed.stderr
        cls.text = printed.stdout
        cls.schema = json.loads(cls.text)
        cls.schema_file = WORK / "scenario.schema.json"
        cls.schema_file.write_text(cls.text)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)

    def test_the_docs_hold_what_deckhost_prints(self):
        self.assertEqual((ROOT / "docs" / "scenario.schema.json").read_text(), self.text,
                         "docs/scenario.schema.json is not `deckhost schema`'s output: "
                         "write it again with `deckhost schema > docs/scenario.schema.json`")

    def test_it_is_a_draft_2020_12_schema(self):
        self.assertEqual(self.schema["$schema"], "https://json-schema.org/draft/2020-12/schema")
        jsonschema.Draft202012Validator.check_schema(self.schema)

    def test_every_scenario_deckhost_accepts_meets_it(self):
        accepted = []
        for file in scenario_files():
            if deckhost("check", str(file)).returncode == 0:
                accepted.append(file)
        self.assertGreater(len(accepted), 20)
        by_ajv = ajv_pointers(self.schema_file, accepted)
        for file in accepted:
            doc = json.loads(file.read_text())
            with self.subTest(file=str(file.relative_to(ROOT))):
                self.assertEqual(python_pointers(self.validator, doc), set(), "python-jsonschema")
                self.assertEqual(by_ajv[str(file)], set(), "ajv")

    def test_a_scenario_may_name_its_schema(self):
        doc = json.loads(json.dumps(BASE))
        doc["$schema"] = "./scenario.schema.json"
        file = WORK / "with-schema.json"
        file.write_text(json.dumps(doc))
        self.assertEqual(deckhost("check", str(file)).returncode, 0)
        self.assertEqual(python_pointers(self.validator, doc), set())

    def test_broken_files_are_refused_by_all_three_at_the_same_place(self):
        base = WORK / "base.json"
        base.write_text(json.dumps(BASE))
        self.assertEqual(deckhost("check", str(base)).returncode, 0, "the base must be valid")
        files = []
        for index, (name, change, _) in enumerate(BROKEN):
            doc = json.loads(json.dumps(BASE))
            change(doc)
            file = WORK / f"broken-{index}.json"
            file.write_text(json.dumps(doc, indent=1))
            files.append((file, doc))
        by_ajv = ajv_pointers(self.schema_file, [file for file, _ in files])
        for (name, _, where), (file, doc) in zip(BROKEN, files):
            with self.subTest(name):
                checked = deckhost("check", str(file))
                self.assertEqual(checked.returncode, 2, checked.stdout)
                self.assertEqual(deckhost_pointers(checked.stderr, file), {where},
                                 checked.stderr)
                self.assertIn(where, python_pointers(self.validator, doc), "python-jsonschema")
                self.assertIn(where, by_ajv[str(file)], "ajv")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
