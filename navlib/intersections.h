// Where navigation lines meet: two courses from two fixes, a course and a
// circle round a centre, two circles; and the ordering of two candidates by
// their distance from a reference point.
#pragma once

int nav_course_intersection(double lat1, double lon1, double course1, double lat2, double lon2,
                            double course2, double* out_lat, double* out_lon);
void nav_order_by_distance(double lat1, double lon1, double lat2, double lon2, double ref_lat,
                           double ref_lon, double* near_lat, double* near_lon, double* far_lat,
                           double* far_lon);
int nav_course_circle_crossings(double lat, double lon, double course, double centre_lat,
                                double centre_lon, double radius, double* first_lat,
                                double* first_lon, double* second_lat, double* second_lon);
int nav_circle_intersections(double lat1, double lon1, double radius1, double lat2, double lon2,
                             double radius2, double ref_lat, double ref_lon, double* near_lat,
                             double* near_lon, double* far_lat, double* far_lon);
