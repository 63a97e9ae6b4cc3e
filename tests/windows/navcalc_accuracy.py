"""What navcalc.exe must give, judged against the Linux navcalc's answer to
the same call.

The navigation code is the same on both platforms, but its maths routines
are not: glibc's on Linux; on Windows MinGW's x87 code for sin, cos and atan2
and the system's msvcrt for tan, asin, acos, atan and hypot. They round now
and then the other way, by one unit in the last place (ulp), and a real
processor's x87 unit rounds differently again from an emulated one. An
ill-conditioned case magnifies such a unit into many. So a Windows answer is
judged by two rules:

- well-conditioned: where nudging each input of the call by one ulp moves an
  output by at most WELL_CONDITIONED_ULPS ulps (the sensitivity, measured on
  the Linux navcalc), the two answers agree within max_ulps ulps. A point
  (a latitude with its longitude) is measured as a point, by the arcs between
  the two answers in units of its own rounding (point_unit): a coordinate's
  own ulps are no measure there, since the routines compute on the sphere,
  where a latitude of 1e-9 or a longitude a metre from a pole is as exact as
  the unit vector it comes from, never to its own last bit. Its inputs are
  nudged the same way, by a unit north and east; and since its value comes
  through several roundings (a distance, a course, a destination), each
  moving it by up to its sensitivity, two points may be max_ulps units plus
  max_ulps times their sensitivity apart;
- stated accuracy, every case inside the routine's stated domain: the
  Windows answer meets the accuracy that the
  routine's header states and the reference tests measure. Where that is a
  distance from the true answer, both answers lie within it, so they may be
  twice it apart; where it is a property of the answer (on both great
  circles, at the radius), the property is checked on the Windows answer
  itself; where it is "its formula to rounding", a few ulps anywhere in the
  formula act as a few ulps on its inputs, so the answers may differ by
  max_ulps ulps plus max_ulps times the sensitivity.

Outside a routine's stated domain (DOMAIN) only the kinds of answer must
match. Integers, output names and NaNs must match exactly, but for a count
of points that a nudge of the inputs changes on Linux too (a crossing at an
end of the leg): there the points the Windows side gives must meet the
stated accuracy. Each failure names the rule it broke and gives both values.
"""
import math
import struct

NM_PER_RAD = 3437.7467707849396
WELL_CONDITIONED_ULPS = 4
# What this file's own double arithmetic may add to a distance it measures on
# the sphere: a few units of 1e-16 radians.
CHECK_ROUNDING_NM = 2e-12


def ordered(x):
    (bits,) = struct.unpack("<q", struct.pack("<d", x))
    return bits if bits >= 0 else -(bits & 0x7FFFFFFFFFFFFFFF)


def ulps(a, b):
    return abs(ordered(a) - ordered(b))


def nudged(x, steps):
    """x moved by `steps` ulps (negative: down)."""
    for _ in range(abs(steps)):
        x = math.nextafter(x, math.inf if steps > 0 else -math.inf)
    return x


# ------------------------------------------------------------ sphere helpers
def unit(lat, lon):
    la, lo = math.radians(lat), math.radians(lon)
    return (math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalized(v):
    length = math.sqrt(dot(v, v))
    return None if length == 0 else (v[0] / length, v[1] / length, v[2] / length)


def distance_nm(lat1, lon1, lat2, lon2):
    """Great-circle distance, as accurate for tiny distances as near antipodes."""
    a, b = unit(lat1, lon1), unit(lat2, lon2)
    return math.atan2(math.sqrt(dot(cross(a, b), cross(a, b))), dot(a, b)) * NM_PER_RAD


def course_normal(lat, lon, course):
    """The pole of the great circle leaving (lat, lon) on `course`."""
    la, lo, c = math.radians(lat), math.radians(lon), math.radians(course)
    north = (-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la))
    east = (-math.sin(lo), math.cos(lo), 0.0)
    direction = tuple(math.cos(c) * n + math.sin(c) * e for n, e in zip(north, east))
    return normalized(cross(unit(lat, lon), direction))


def off_great_circle_nm(pole, lat, lon):
    """Distance of a point from the great circle with that pole."""
    return abs(math.asin(max(-1.0, min(1.0, dot(pole, unit(lat, lon)))))) * NM_PER_RAD - CHECK_ROUNDING_NM


def angle_apart(a, b):
    d = math.fmod(abs(a - b), 360.0)
    return min(d, 360.0 - d)


# One part in 2^53 of the earth's radius, in degrees of arc: the rounding of
# a unit vector's component, the finest any routine computes a point to.
ARC_UNIT = math.ulp(math.degrees(1.0))


def point_unit(lat, lon):
    """The rounding of a point, in degrees of arc: the larger of its
    coordinates' ulps as distances on the sphere, and at least ARC_UNIT."""
    return max(math.ulp(lat), math.ulp(lon) * abs(math.cos(math.radians(lat))), ARC_UNIT)


def lon_apart(a, b):
    """a - b for two longitudes in -180 to 180, across the antimeridian too,
    without the rounding of a difference near 360."""
    if a - b > 180.0:
        return (a - 180.0) - (b + 180.0)
    if a - b < -180.0:
        return (a + 180.0) - (b - 180.0)
    return a - b


def units_apart(p, q):
    """How far apart two nearby points are, in units of p's rounding: the
    larger of their arcs apart along the meridian and along the parallel, so
    that coordinates each within n of their own ulps are within n units."""
    east = lon_apart(p[1], q[1]) * math.cos(math.radians((p[0] + q[0]) / 2))
    return max(abs(p[0] - q[0]), abs(east)) / point_unit(*p)


# --------------------------------------------------- the routines' accuracy
# Each checker gets the call's arguments and both answers as {name: value}
# and returns a list of (output, what was broken) for the stated accuracy.
def off_poles(*lats):
    return all(abs(lat) <= 89.9 for lat in lats)


def course_accuracy(distance):
    """nav_distance_course's course accuracy in degrees over that many NM:
    1e-10 / d below 1 NM from the start or from its antipode."""
    return 1e-10 / min(distance, math.pi * NM_PER_RAD - distance, 1.0)


def check_distance_course(args, linux, windows):
    to_lat, to_lon, from_lat, from_lon = args
    broken = []
    if abs(windows["result"] - linux["result"]) > 2 * 1.3e-10:
        broken.append(("result", "distance within 1.3e-10 NM"))
    distance = linux["result"]
    half_earth = math.pi * NM_PER_RAD
    # To the same point, the antipode or from a pole, any course is right.
    if (distance > 1e-9 and half_earth - distance > 1e-9 and abs(from_lat) != 90.0):
        allowed = course_accuracy(distance)
        if angle_apart(windows["course_out"], linux["course_out"]) > 2 * allowed:
            broken.append(("course_out", f"course within {allowed:g} degrees"))
    return broken


def check_destination(args, linux, windows):
    if distance_nm(linux["dest_lat"], linux["dest_lon"], windows["dest_lat"],
                   windows["dest_lon"]) > 2 * 1.3e-10:
        return [("dest_lat/dest_lon", "within 1.3e-10 NM of the true destination")]
    return []


def near_point(bound, *pairs):
    """A checker: each (lat, lon) output pair within `bound` NM of the true point."""
    def check(args, linux, windows):
        broken = []
        for lat, lon in pairs:
            if distance_nm(linux[lat], linux[lon], windows[lat], windows[lon]) > 2 * bound:
                broken.append((f"{lat}/{lon}", f"within {bound:g} NM of the true point"))
        return broken
    return check


def angle_between_circles(a, b):
    """The angle at which the great circles with poles a and b meet, 0 to 90 degrees."""
    return math.degrees(math.atan2(math.sqrt(dot(cross(a, b), cross(a, b))), abs(dot(a, b))))


def course_intersection_domain(args):
    """Fixes off the poles, each course more than 0.001 degrees off the
    great circle of the fixes, the courses' great circles meeting at more
    than a degree."""
    lat1, lon1, course1, lat2, lon2, course2 = args
    if not off_poles(lat1, lat2):
        return False
    fixes = normalized(cross(unit(lat1, lon1), unit(lat2, lon2)))
    poles = (course_normal(lat1, lon1, course1), course_normal(lat2, lon2, course2))
    if any(fixes and pole and angle_between_circles(fixes, pole) <= 0.001 for pole in poles):
        return False
    return not (all(poles) and angle_between_circles(*poles) <= 1.0)


def check_course_intersection(args, linux, windows):
    lat1, lon1, course1, lat2, lon2, course2 = args
    if windows["result"] != 1:
        return []
    broken = []
    for pole in (course_normal(lat1, lon1, course1), course_normal(lat2, lon2, course2)):
        if pole and off_great_circle_nm(pole, windows["out_lat"], windows["out_lon"]) > 2.1e-9:
            broken.append(("out_lat/out_lon", "within 2.1e-9 NM of both great circles"))
            break
    return broken


def course_circle_domain(args):
    """A start off the poles, radii up to 10 000 NM, and the course line not
    within 0.001 degrees (0.06 NM) of being the circle itself, as a circle of
    5400 NM round a centre 5400 NM off the line nearly is."""
    lat, lon, course, centre_lat, centre_lon, radius = args
    if not off_poles(lat) or not 0 <= radius <= 10000:
        return False
    pole = course_normal(lat, lon, course)
    if pole is None:
        return True
    quarter = math.pi / 2 * NM_PER_RAD
    off = off_great_circle_nm(pole, centre_lat, centre_lon) + CHECK_ROUNDING_NM
    return not (abs(radius - quarter) <= 0.06 and abs(off - quarter) <= 0.06)


def check_course_circle_crossings(args, linux, windows):
    lat, lon, course, centre_lat, centre_lon, radius = args
    pole = course_normal(lat, lon, course)
    broken = []
    for name in ("first", "second")[:max(0, min(2, int(windows["result"])))]:
        plat, plon = windows[f"{name}_lat"], windows[f"{name}_lon"]
        if abs(distance_nm(centre_lat, centre_lon, plat, plon) - radius) > 2.2e-11 + CHECK_ROUNDING_NM:
            broken.append((f"{name}_lat/{name}_lon", "within 2.2e-11 NM of the circle"))
        elif pole and off_great_circle_nm(pole, plat, plon) > 3e-11:
            broken.append((f"{name}_lat/{name}_lon", "within 3e-11 NM of the course line"))
    return broken


def circle_domain(args):
    return 0 <= args[2] <= 10800 and 0 <= args[5] <= 10800


def check_circle_intersections(args, linux, windows):
    lat1, lon1, radius1, lat2, lon2, radius2 = args[:6]
    broken = []
    for name in ("near", "far")[:max(0, min(2, int(windows["result"])))]:
        plat, plon = windows[f"{name}_lat"], windows[f"{name}_lon"]
        for clat, clon, radius in ((lat1, lon1, radius1), (lat2, lon2, radius2)):
            if abs(distance_nm(clat, clon, plat, plon) - radius) > 1.3e-10 + CHECK_ROUNDING_NM:
                broken.append((f"{name}_lat/{name}_lon", "within 1.3e-10 NM of both circles"))
                break
    return broken


def on_leg_circle(bound, *pairs):
    """A checker: each output point, made of the names in `pairs` (a name or
    the argument that fixes the coordinate), within `bound` NM of the great
    circle of the leg (lat1, lon1) to (lat2, lon2)."""
    def check(args, linux, windows):
        lat1, lon1, lat2, lon2, fixed = args
        if windows["result"] < 1:
            return []
        pole = normalized(cross(unit(lat1, lon1), unit(lat2, lon2)))
        if pole is None:
            return []
        broken = []
        for lat_name, lon_name in pairs[:int(windows["result"])]:
            lat = fixed if lat_name is None else windows[lat_name]
            lon = fixed if lon_name is None else windows[lon_name]
            if off_great_circle_nm(pole, lat, lon) > bound:
                broken.append((lat_name or lon_name, f"within {bound:g} NM of the great circle"))
        return broken
    return check


def leg_of_a_mile(args):
    lat1, lon1, lat2, lon2, _ = args
    return distance_nm(lat1, lon1, lat2, lon2) >= 1.0


def fixes_its_circle(args):
    """Points 1 and 2 more than 5 NM apart and more than 5 NM short of each
    other's antipode: nearer, the two fix their great circle ever less well."""
    lat1, lon1, lat2, lon2 = args[:4]
    return 5.0 < distance_nm(lat1, lon1, lat2, lon2) < math.pi * NM_PER_RAD - 5.0


def pole_distance(pole, lat, lon):
    """The arc in radians from a point to the nearer of a great circle's poles."""
    return math.acos(min(1.0, abs(dot(pole, unit(lat, lon)))))


# P less than 85 degrees off the route: nearer to the route's pole the foot
# of the perpendicular is ill-conditioned.
ROUTE_POLE_MIN = math.radians(5.0)


def abeam_domain(args):
    ref_lat, ref_lon, course, p_lat, p_lon = args
    pole = course_normal(ref_lat, ref_lon, course)
    return (off_poles(ref_lat) and pole is not None
            and pole_distance(pole, p_lat, p_lon) > ROUTE_POLE_MIN)


def abeam_on_leg_domain(args):
    """As abeam_domain on the leg's course, its points neither coincident nor
    antipodal."""
    lat1, lon1, lat2, lon2, p_lat, p_lon = args
    leg = distance_nm(lat1, lon1, lat2, lon2)
    pole = normalized(cross(unit(lat1, lon1), unit(lat2, lon2)))
    return (off_poles(lat1) and pole is not None and 0 < leg < math.pi * NM_PER_RAD - 1e-9
            and pole_distance(pole, p_lat, p_lon) > ROUTE_POLE_MIN)


def check_abeam_point_on_leg(args, linux, windows):
    """As nav_abeam_point on the leg's course, which each side computes to
    nav_distance_course's course accuracy: a course error turns the route
    about point 1 and moves the foot by up to that angle over the sine of
    P's distance from the route's pole."""
    lat1, lon1, lat2, lon2, p_lat, p_lon = args
    leg = distance_nm(lat1, lon1, lat2, lon2)
    rho = pole_distance(normalized(cross(unit(lat1, lon1), unit(lat2, lon2))), p_lat, p_lon)
    turned = math.radians(course_accuracy(leg)) * NM_PER_RAD / math.sin(rho)
    return near_point(5.3e-11 + turned, ("abeam_lat", "abeam_lon"))(args, linux, windows)


STATED = {
    "nav_distance_course": check_distance_course,
    "nav_destination": check_destination,
    "nav_course_intersection": check_course_intersection,
    "nav_course_circle_crossings": check_course_circle_crossings,
    "nav_circle_intersections": check_circle_intersections,
    "nav_abeam_point": near_point(5.3e-11, ("abeam_lat", "abeam_lon")),
    "nav_abeam_point_on_leg": check_abeam_point_on_leg,
    "nav_leg_meridian_crossing": on_leg_circle(5.5e-5, ("lat_out", None)),
    "nav_great_circle_parallel_crossings": on_leg_circle(
        2.7e-9, (None, "first_lon"), (None, "second_lon")),
    "nav_leg_parallel_crossing": on_leg_circle(2.7e-9, (None, "lon_out")),
}

# The domain each routine's header states its accuracy for. Outside it the
# routine promises an answer without fault, not its accuracy, and a nudge of
# the inputs is no measure of how well-conditioned it is there (a foot of
# the perpendicular from a pole of the route stays put under every nudge,
# yet is any point of the route): its outputs must then match in kind only
# (names, counts, NaNs). Routines not named hold theirs everywhere.
DOMAIN = {
    "nav_course_intersection": course_intersection_domain,
    "nav_course_circle_crossings": course_circle_domain,
    "nav_circle_intersections": circle_domain,
    "nav_abeam_point": abeam_domain,
    "nav_abeam_point_on_leg": abeam_on_leg_domain,
    "nav_leg_meridian_crossing": lambda args: leg_of_a_mile(args) and fixes_its_circle(args),
    "nav_great_circle_parallel_crossings": fixes_its_circle,
    "nav_leg_parallel_crossing": fixes_its_circle,
}


def inside_domain(routine, args):
    return DOMAIN.get(routine, lambda _: True)(args)


# The points among each routine's outputs, as (latitude, longitude): each an
# output's name or, where the call fixes that coordinate, its argument's index.
POINTS = {
    "nav_destination": [("dest_lat", "dest_lon")],
    "nav_course_intersection": [("out_lat", "out_lon")],
    "nav_course_circle_crossings": [("first_lat", "first_lon"), ("second_lat", "second_lon")],
    "nav_circle_intersections": [("near_lat", "near_lon"), ("far_lat", "far_lon")],
    "nav_abeam_point": [("abeam_lat", "abeam_lon")],
    "nav_abeam_point_on_leg": [("abeam_lat", "abeam_lon")],
    "nav_leg_meridian_crossing": [("lat_out", 4)],
    "nav_great_circle_parallel_crossings": [(4, "first_lon"), (4, "second_lon")],
    "nav_leg_parallel_crossing": [(4, "lon_out")],
}


# Routines judged by their stated accuracy alone, not by ulps: the meridian
# crossing takes the arc cosine of a number that may lie next to 1 and keeps
# about half the digits there (the 5.5e-5 NM its header states), so one
# last-bit difference in that number moves the crossing by up to 1e-5 NM,
# whatever a nudge of the inputs shows.
STATED_ONLY = {"nav_leg_meridian_crossing"}


def point_name(pair):
    return "/".join(n if isinstance(n, str) else f"argument {n + 1}" for n in pair)


def point_of(pair, args, values):
    return tuple(args[n] if isinstance(n, int) else values[n] for n in pair)


def judge(routine, args, linux, windows, sensitivity, max_ulps, zero):
    """Failures of one call: linux and windows are {name: text}, args the
    call's numbers, sensitivity(name) the output's movement in ulps when the
    inputs are nudged by one ulp, or for a point's point_name the point's
    movement in units of its point_unit (asked only where two values differ)."""
    failures = []
    if (routine in COUNTING and linux.get("result") != windows.get("result")
            and sensitivity("result") > 0):
        return count_on_an_edge(routine, args, windows)
    if list(linux) != list(windows):
        return [f"outputs: Linux {linux}, Windows {windows}"]
    numbers_l, numbers_w, differing = {}, {}, []
    for name in linux:
        lt, wt = linux[name], windows[name]
        if is_integer_output(routine, name):
            if lt != wt:
                failures.append(f"exact: {name} {lt} on Linux, {wt} on Windows")
            numbers_l[name], numbers_w[name] = int(lt), int(wt)
            continue
        a, b = as_number(lt), as_number(wt)
        if a is None or b is None or math.isnan(a) != math.isnan(b):
            failures.append(f"exact: {name} {lt} on Linux, {wt} on Windows")
            continue
        numbers_l[name], numbers_w[name] = a, b
        if lt != wt and not math.isnan(a):
            differing.append(name)
    if failures or not inside_domain(routine, args):
        return failures
    stated = STATED.get(routine)
    points = [pair for pair in POINTS.get(routine, ())
              if any(name in differing for name in pair if isinstance(name, str))
              and routine not in STATED_ONLY]
    for pair in points:
        s = sensitivity(point_name(pair))
        apart = units_apart(point_of(pair, args, numbers_l), point_of(pair, args, numbers_w))
        allowed = max_ulps * (1 + s)
        if s <= WELL_CONDITIONED_ULPS and apart > allowed:
            values = ", ".join(f"{n} {linux[n]} on Linux, {windows[n]} on Windows"
                               for n in pair if isinstance(n, str))
            failures.append(f"well-conditioned point (an ulp on the inputs moves it {s:.3g} "
                            f"units): {values}, {apart:.3g} units apart, {allowed:.3g} allowed")
    in_points = {name for pair in POINTS.get(routine, ()) for name in pair}
    for name in differing:
        if name in in_points:
            continue
        a, b = numbers_l[name], numbers_w[name]
        if abs(a) <= zero and abs(b) <= zero:
            continue
        apart = ulps(a, b)
        s = sensitivity(name)
        if s <= WELL_CONDITIONED_ULPS and apart > max_ulps:
            failures.append(f"well-conditioned (an ulp on the inputs moves it {s} ulps): "
                            f"{name} {linux[name]} on Linux, {windows[name]} on Windows, "
                            f"{apart} ulps apart, {max_ulps} allowed")
        elif stated is None and apart > max_ulps * (1 + s):
            failures.append(f"its formula to rounding (sensitivity {s} ulps): {name} "
                            f"{linux[name]} on Linux, {windows[name]} on Windows, {apart} ulps "
                            f"apart, {max_ulps * (1 + s)} allowed")
    if stated and differing:
        for output, rule in stated(args, numbers_l, numbers_w):
            names = output.split("/")
            values = ", ".join(f"{n} {linux[n]} on Linux, {windows[n]} on Windows" for n in names)
            failures.append(f"stated accuracy ({rule}): {values}")
    return failures


def count_on_an_edge(routine, args, windows):
    """Failures of a call whose count of points differs between the two
    sides where a nudge of the inputs changes it on Linux too: a crossing
    that touches, or lies at an end of the leg, is counted by the last bit.
    The points the Windows side gives must still meet the stated accuracy."""
    numbers = {name: int(value) if name == "result" else as_number(value)
               for name, value in windows.items()}
    if any(value is None for value in numbers.values()):
        return [f"exact: Windows {windows}"]
    stated = STATED.get(routine) if inside_domain(routine, args) else None
    return [f"stated accuracy ({rule}), a count on an edge: "
            + ", ".join(f"{n} {windows[n]} on Windows" for n in output.split("/"))
            for output, rule in (stated(args, numbers, numbers) if stated else [])]


# The routines whose result is an integer: a count of points or a word.
COUNTING = {"nav_course_intersection", "nav_course_circle_crossings", "nav_circle_intersections",
            "nav_leg_meridian_crossing", "nav_great_circle_parallel_crossings",
            "nav_leg_parallel_crossing"}


def is_integer_output(routine, name):
    if name != "result":
        return False
    return (routine in COUNTING or routine.startswith("radio_")
            or (routine.startswith("conv_") and routine != "conv_round_decimals"))


def as_number(value):
    """A printed number as a float, or None."""
    try:
        return float(value)
    except ValueError:
        return None
