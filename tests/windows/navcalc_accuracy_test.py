"""The rules navcalc.exe's answers are judged by: answers seen on a real
processor under Wine pass, and answers that break a rule fail naming it."""
import math
import unittest

import navcalc_accuracy as accuracy


def judge(routine, args, linux, windows, sensitivity=0):
    return accuracy.judge(routine, args, linux, windows, lambda name: sensitivity, 4, 1e-12)


def moved(text, steps):
    return repr(accuracy.nudged(float(text), steps))


class AnswersOfARealProcessor(unittest.TestCase):
    """Differences seen with plain Wine on a real processor, all within the
    routines' accuracy: ill-conditioned cases, where a last-bit difference in
    a maths routine moves the answer far more than a few ulps."""

    CASES = [
        ("nav_course_intersection", [1e-09, 180, 0, 0, -179.999999, 359.999999],
         {"result": "1", "out_lat": "45.000000565710558", "out_lon": "180"},
         {"result": "1", "out_lat": "44.999999836767458", "out_lon": "180"}),
        ("nav_distance_course", [30, 540, 30, -180],
         {"result": "1.4583956408404062e-12", "course_out": "270"},
         {"result": "1.4583475e-12", "course_out": "90"}),
        ("nav_destination", [89.999999, 180, 90, 10800],
         {"dest_lat": "-89.999999146226358", "dest_lon": "-5.5153191169665661e-07"},
         {"dest_lat": "-89.999999146226358", "dest_lon": "-5.5151366e-07"}),
    ]

    def test_ill_conditioned_differences_within_the_stated_accuracy_pass(self):
        for routine, args, linux, windows in self.CASES:
            with self.subTest(routine=routine):
                self.assertEqual(judge(routine, args, linux, windows, sensitivity=10**6), [])


class AnswersThatBreakARule(unittest.TestCase):
    def test_each_broken_rule_is_named_with_both_values(self):
        cases = [
            # A well-conditioned answer more than a few ulps off.
            ("nav_turn_radius", [120, 30], {"result": "0.00036607707432760578"},
             {"result": moved("0.00036607707432760578", 9)}, 0, "well-conditioned"),
            # An ill-conditioned "formula to rounding" beyond what its
            # sensitivity allows.
            ("nav_turn_radius", [120, 89.9], {"result": "0.00036607707432760578"},
             {"result": moved("0.00036607707432760578", 60)}, 10, "its formula to rounding"),
            # A destination a millionth of a degree away.
            ("nav_destination", [10, 20, 30, 40], {"dest_lat": "10.5", "dest_lon": "20.25"},
             {"dest_lat": "10.500001", "dest_lon": "20.25"}, 10**9, "stated accuracy"),
            # A meeting point off the second great circle.
            ("nav_course_intersection", [0, 0, 0, 0, 1, 0],
             {"result": "1", "out_lat": "10", "out_lon": "0"},
             {"result": "1", "out_lat": "10", "out_lon": "0.001"}, 10**9, "stated accuracy"),
            # A different count of points.
            ("nav_circle_intersections", [0, 0, 60, 0, 2, 60, 0, 0],
             {"result": "2", "near_lat": "1", "near_lon": "1", "far_lat": "-1",
              "far_lon": "1"},
             {"result": "1", "near_lat": "1", "near_lon": "1", "far_lat": "-1",
              "far_lon": "1"}, 0, "exact"),
            # A NaN on one side only.
            ("nav_sun_elevation", [12, 80, 45, 0], {"result": "12.5"}, {"result": "nan"}, 0,
             "exact"),
        ]
        for routine, args, linux, windows, sensitivity, rule in cases:
            with self.subTest(routine=routine, rule=rule):
                failures = judge(routine, args, linux, windows, sensitivity)
                self.assertEqual(len(failures), 1, failures)
                self.assertTrue(failures[0].startswith(rule), failures[0])
                for name in windows:
                    if linux[name] != windows[name]:
                        self.assertIn(linux[name], failures[0])
                        self.assertIn(windows[name], failures[0])

    def test_an_output_missing_on_one_side_fails(self):
        failures = judge("nav_destination", [0, 0, 0, 0], {"dest_lat": "0", "dest_lon": "0"},
                         {"dest_lat": "0"})
        self.assertEqual(len(failures), 1)
        self.assertTrue(failures[0].startswith("outputs"))


class Sphere(unittest.TestCase):
    def test_tiny_distances_are_exact_enough_for_the_bounds(self):
        one_e_minus_10_nm_in_degrees = 1e-10 / accuracy.NM_PER_RAD * 180 / math.pi
        for lat in (0, 45, 89):
            self.assertLess(abs(accuracy.distance_nm(lat, 10, lat + one_e_minus_10_nm_in_degrees,
                                                     10) - 1e-10), accuracy.CHECK_ROUNDING_NM)
        self.assertAlmostEqual(accuracy.distance_nm(0, 0, 0, 180) / accuracy.NM_PER_RAD, math.pi)


if __name__ == "__main__":
    unittest.main()
