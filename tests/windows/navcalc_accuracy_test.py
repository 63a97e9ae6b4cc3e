"""The rules navcalc.exe's answers are judged by: answers seen on a real
processor under Wine pass, and answers that break a rule fail naming it."""
import math
import unittest

import navcalc_accuracy as accuracy
from navcalc_compare import held_ulp


def judge(routine, args, linux, windows, sensitivity=0):
    return accuracy.judge(routine, args, linux, windows, lambda name: sensitivity, 4, 1e-12)


def moved(text, steps):
    return repr(moved_value(float(text), steps))


def moved_value(x, steps):
    return accuracy.nudged(x, steps)


class AnswersOfARealProcessor(unittest.TestCase):
    """Differences seen with plain Wine on a real processor, all within the
    routines' accuracy: ill-conditioned cases, where a last-bit difference in
    a maths routine moves the answer far more than a few ulps, and points
    whose coordinates differ in many of their own ulps but not as points."""

    ILL_CONDITIONED = [
        ("nav_course_intersection", [1e-09, 180, 0, 0, -179.999999, 359.999999],
         {"result": "1", "out_lat": "45.000000565710558", "out_lon": "180"},
         {"result": "1", "out_lat": "44.999999836767458", "out_lon": "180"}),
        ("nav_distance_course", [30, 540, 30, -180],
         {"result": "1.4583956408404062e-12", "course_out": "270"},
         {"result": "1.4583475e-12", "course_out": "90"}),
        # Outside the stated domains: P 1e-6 degrees from the route's pole
        # (and one at that pole, the same under every nudge), a leg 1e-9
        # degrees short of antipodal.
        ("nav_abeam_point_on_leg", [1e-09, 45, 1e-09, -0.5, -90, 540],
         {"abeam_lat": "-1.0843618493574862e-09", "abeam_lon": "-157.74991720934503"},
         {"abeam_lat": "-1.0843618494022931e-09", "abeam_lon": "-157.74991721262344"}),
        ("nav_abeam_point", [1e-09, 179.5, 270, -89.999999, -0.5],
         {"abeam_lat": "-1.0000000000000369e-09", "abeam_lon": "-0.49999979918689519"},
         {"abeam_lat": "-1.0000000000000369e-09", "abeam_lon": "-0.49999979919354587"}),
        ("nav_great_circle_parallel_crossings", [0, 0, 1e-09, -180, 60.25],
         {"result": "2", "first_lon": "0.00070340281277481154",
          "second_lon": "179.99929659718723"},
         {"result": "2", "first_lon": "0.00070337958212007834",
          "second_lon": "179.99929662041788"}),
    ]

    # A latitude of 1e-9 a million of its ulps apart (1e-19 degrees), and
    # longitudes a metre from a pole hundreds of ulps apart: the same points
    # to a part in 2^53 of the earth's radius.
    SAME_POINTS = [
        ("nav_abeam_point", [1e-09, 45, 1e-09, 0, 180],
         {"abeam_lat": "9.9999068928846125e-10", "abeam_lon": "-135"},
         {"abeam_lat": "9.999906890567266e-10", "abeam_lon": "-135"}),
        ("nav_abeam_point", [1e-09, -180, 359.999999, 90, 540],
         {"abeam_lat": "89.999999000000003", "abeam_lon": "90.000000462197193"},
         {"abeam_lat": "89.999999000000003", "abeam_lon": "90.000000462190542"}),
        ("nav_destination", [89.999999, 180, 90, 10800],
         {"dest_lat": "-89.999999000000003", "dest_lon": "-4.0202780837717e-07"},
         {"dest_lat": "-89.999999000000003", "dest_lon": "-4.0201456386057544e-07"}),
    ]

    def test_ill_conditioned_differences_within_the_stated_accuracy_pass(self):
        for routine, args, linux, windows in self.ILL_CONDITIONED:
            with self.subTest(routine=routine, args=args):
                self.assertEqual(judge(routine, args, linux, windows, sensitivity=10**6), [])

    def test_points_that_differ_only_in_their_coordinates_last_bits_pass(self):
        for routine, args, linux, windows in self.SAME_POINTS:
            with self.subTest(routine=routine, args=args):
                self.assertEqual(judge(routine, args, linux, windows, sensitivity=0), [])


class CountsOnAnEdge(unittest.TestCase):
    """Crossings at an end of the leg, counted by the last bit: seen with
    plain Wine on a real processor."""

    CASES = [
        ("nav_great_circle_parallel_crossings", [-89.999999, 45, 30, -179.999999, -89.999999],
         {"result": "1", "first_lon": "135.00000118350346", "second_lon": "135.00000118350346"},
         {"result": "2", "first_lon": "45", "second_lon": "135.00000118350343"}),
        ("nav_leg_parallel_crossing", [1e-09, 45, -45.5, 360, -45.5],
         {"result": "1", "lon_out": "1.4210854715202004e-14"}, {"result": "0"}),
    ]

    def test_a_count_that_a_nudge_changes_may_differ_if_its_points_hold(self):
        for routine, args, linux, windows in self.CASES:
            with self.subTest(routine=routine):
                self.assertEqual(judge(routine, args, linux, windows, sensitivity=10**6), [])

    def test_a_count_that_no_nudge_changes_must_match(self):
        for routine, args, linux, windows in self.CASES:
            with self.subTest(routine=routine):
                failures = judge(routine, args, linux, windows, sensitivity=0)
                self.assertEqual(len(failures), 1, failures)
                self.assertTrue(failures[0].startswith(("outputs", "exact")), failures[0])

    def test_the_points_of_a_count_on_an_edge_must_meet_the_stated_accuracy(self):
        routine, args, linux, windows = self.CASES[0]
        off = dict(windows, second_lon="-45")  # across the pole, 1.2e-4 NM away
        failures = judge(routine, args, linux, off, sensitivity=10**6)
        self.assertEqual(len(failures), 1, failures)
        self.assertIn("a count on an edge", failures[0])
        self.assertIn("-45 on Windows", failures[0])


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
            # A well-conditioned destination 40 ulps of its latitude off: 10
            # units of the point (parts in 2^53 of the earth's radius).
            ("nav_destination", [10, 20, 30, 40], {"dest_lat": "10.5", "dest_lon": "20.25"},
             {"dest_lat": moved("10.5", 40), "dest_lon": "20.25"}, 0,
             "well-conditioned point"),
            # Abeam points a millionth of a degree off the foot, P well inside
            # the domain, on a route and on a leg.
            ("nav_abeam_point", [0, 0, 90, 5, 10], {"abeam_lat": "0", "abeam_lon": "10"},
             {"abeam_lat": "0", "abeam_lon": "10.000001"}, 10**9, "stated accuracy"),
            ("nav_abeam_point_on_leg", [0, 0, 0, 20, 5, 10],
             {"abeam_lat": "0", "abeam_lon": "10"},
             {"abeam_lat": "0.000001", "abeam_lon": "10"}, 10**9, "stated accuracy"),
            # A meeting point off the second great circle.
            ("nav_course_intersection", [0, 0, 0, 0, 1, 315],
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


class Nudges(unittest.TestCase):
    def test_a_course_is_nudged_by_an_ulp_of_the_course_the_routine_holds(self):
        # -90 is held as 270: a finer nudge would vanish in the reduction.
        self.assertEqual(held_ulp(-90.0, "course"), math.ulp(270.0))
        self.assertEqual(held_ulp(45.0, "course"), math.ulp(45.0))
        self.assertEqual(held_ulp(720.0, "course"), math.ulp(720.0))
        self.assertEqual(held_ulp(1e-09, "lat"), math.ulp(1e-09))


class Sphere(unittest.TestCase):
    def test_tiny_distances_are_exact_enough_for_the_bounds(self):
        one_e_minus_10_nm_in_degrees = 1e-10 / accuracy.NM_PER_RAD * 180 / math.pi
        for lat in (0, 45, 89):
            self.assertLess(abs(accuracy.distance_nm(lat, 10, lat + one_e_minus_10_nm_in_degrees,
                                                     10) - 1e-10), accuracy.CHECK_ROUNDING_NM)
        self.assertAlmostEqual(accuracy.distance_nm(0, 0, 0, 180) / accuracy.NM_PER_RAD, math.pi)

    def test_points_are_apart_by_their_arc_in_units_of_their_rounding(self):
        self.assertEqual(accuracy.units_apart((45.0, 10.0), (45.0, 10.0)), 0)
        self.assertAlmostEqual(accuracy.units_apart((45.0, 10.0), (moved_value(45.0, 3), 10.0)), 3)
        # Across the antimeridian, and longitudes near a pole by their arc.
        self.assertAlmostEqual(
            accuracy.units_apart((0.0, 180.0), (0.0, -180.0 + math.ulp(180.0))), 1)
        self.assertLess(accuracy.units_apart((89.999999, 90.0), (89.999999, 90.000001)), 3e4)
        self.assertGreater(accuracy.units_apart((0.0, 90.0), (0.0, 90.000001)), 1e7)


if __name__ == "__main__":
    unittest.main()
