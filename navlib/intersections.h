// Where navigation lines meet: two courses from two fixes, a course and a
// circle round a centre, two circles; and the ordering of two candidates by
// their distance from a reference point.
//
// Accuracy is measured as a property of the answer (on the great circles,
// at the radius) over 50 000 random cases in tests/navlib/reference_test.cpp.
#pragma once

// Accuracy: within 2.1e-9 NM of both great circles, never behind fix 1
// (ReferenceProperties.CourseIntersectionLiesOnBothGreatCirclesAhead).
// Domain: fixes off the poles (beyond 89.9 degrees), each course more than
// about 0.001 degrees off the great circle of the fixes, and the two
// courses' great circles meeting at more than a degree; nearer, the meeting
// point is ill-conditioned (circles meeting at 0.01 degrees were met up to
// 1e-7 NM off the second of them), and on the fixes' great circle the
// answer is a fix.
int nav_course_intersection(double lat1, double lon1, double course1, double lat2, double lon2,
                            double course2, double* out_lat, double* out_lon);

// Accuracy: exact, by the distances of nav_distance
// (NavOrderByDistance.NearerFirstAndPoint2FirstOnATie). Domain: as
// nav_distance.
void nav_order_by_distance(double lat1, double lon1, double lat2, double lon2, double ref_lat,
                           double ref_lon, double* near_lat, double* near_lon, double* far_lat,
                           double* far_lon);

// Accuracy: crossings within 2.2e-11 NM of the circle and 3e-11 NM of the
// course line, in the order met
// (ReferenceProperties.CourseCircleCrossingsLieOnTheCircleInOrder). Domain:
// a start off the poles (beyond 89.9 degrees), radii up to 10 000 NM, and a
// course line not within 0.001 degrees of being the circle itself (a circle
// of 5400 NM is a great circle): a line 1e-9 degrees off such a circle was
// answered with crossings 6e-8 NM off it.
int nav_course_circle_crossings(double lat, double lon, double course, double centre_lat,
                                double centre_lon, double radius, double* first_lat,
                                double* first_lon, double* second_lat, double* second_lon);

// Accuracy: both points within 1.3e-10 NM of both circles
// (ReferenceProperties.CircleIntersectionsLieOnBothCircles). Domain: any
// centres, radii up to 10 800 NM.
int nav_circle_intersections(double lat1, double lon1, double radius1, double lat2, double lon2,
                             double radius2, double ref_lat, double ref_lon, double* near_lat,
                             double* near_lon, double* far_lat, double* far_lon);
