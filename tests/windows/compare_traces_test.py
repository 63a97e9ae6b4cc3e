#!/usr/bin/env python3
"""The comparison of Linux and Windows traces finds every difference: in
any column (the frame's too), in a row of the wrong length, in -0 against
0, in a name written with CR LF; and reports each on one line that names
the file's line or frame."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_traces  # noqa: E402


class Files:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", newline="", encoding="utf-8") as f:
            f.write(text)
        return path


RECORD = ('frame,reference,value\n0,"exchanges","1"\n1,"L:Test1","2.5"\n'
          '2,"event","module A=1"\n')
TRACE = ('frame,time,"L:Test1",exchanges,faults\n0,0.000000,0,"read 0x3304",""\n'
         '1,0.055556,2.5,"",""\n2,0.111111,2.5,"",""\n')


class CompareTraces(unittest.TestCase):
    def setUp(self):
        self.files = Files()

    def tearDown(self):
        self.files.folder.cleanup()

    def compare(self, kind, linux, windows):
        compare = (compare_traces.compare_frame_records if kind == "record"
                   else compare_traces.compare_traces)
        return compare(self.files.write("linux.csv", linux),
                       self.files.write("windows.csv", windows))

    def test_identical_files_have_no_difference(self):
        self.assertEqual(self.compare("record", RECORD, RECORD), [])
        self.assertEqual(self.compare("trace", TRACE, TRACE), [])

    def test_every_difference_is_found(self):
        cases = [
            ("record", RECORD.replace('1,"L:Test1"', '3,"L:Test1"'), "frame"),
            ("record", RECORD.replace('"2.5"', '"-0"'), "frame 1"),
            ("trace", TRACE.replace("1,0.055556", "7,0.055556"), "frame"),
            ("trace", TRACE.replace('0,0.000000,0,', '0,0.000000,-0,'), "L:Test1"),
            ("trace", TRACE.replace('1,0.055556,2.5,"",""', '1,0.055556,2.5,"","","x"'),
             "malformed row"),
            ("trace", TRACE.replace('"read 0x3304",""', '"read 0x3304","/timeline/1: x"'),
             "faults"),
        ]
        for kind, windows, what in cases:
            with self.subTest(windows=windows):
                differences = self.compare(kind, RECORD if kind == "record" else TRACE, windows)
                self.assertTrue(differences, windows)
                self.assertTrue(any(what in " ".join(d) for d in differences), differences)

    def test_a_malformed_row_is_reported_and_the_rest_still_compared(self):
        windows = RECORD.replace('1,"L:Test1","2.5"', '1,"L:Test1","2.5","extra"').replace(
            '"module A=1"', '"module A=0"')
        differences = self.compare("record", RECORD, windows)
        self.assertIn(("line 3", "malformed row", "Windows: 4 fields, expected 3", ""),
                      differences)
        self.assertIn(("frame 2", "event", "module A=1", "module A=0"), differences)

        short = RECORD.replace('2,"event","module A=1"', '2,"event"')
        differences = self.compare("record", short, RECORD)
        self.assertIn(("line 4", "malformed row", "Linux: 2 fields, expected 3", ""), differences)

    def test_a_name_written_with_cr_lf_differs_and_is_shown_on_one_line(self):
        linux = RECORD + '3,"L:two\nlines","1"\n'
        windows = RECORD + '3,"L:two\r\nlines","1"\n'
        differences = self.compare("record", linux, windows)
        self.assertTrue(differences)
        for difference in differences:
            for cell in difference:
                self.assertNotIn("\n", cell)
                self.assertNotIn("\r", cell)
        self.assertIn(("frame 3", "L:two\\r\\nlines", "(none)", "1"), differences)


if __name__ == "__main__":
    unittest.main()
