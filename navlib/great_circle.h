// Great-circle core: angle differences, the course bisector, the flat-earth
// distance and bearing, and the two routines every other position routine is
// built from, nav_distance_course and nav_destination.
#pragma once

double nav_angle_difference(double a, double b);
double nav_relative_angle(double a, double b);
double nav_course_bisector(double course_a, double course_b);
double nav_flat_distance_bearing(double* bearing_out, double from_lat, double from_lon,
                                 double to_lat, double to_lon);
// Note the order: the destination comes first, the start second.
double nav_distance_course(double* course_out, double to_lat, double to_lon, double from_lat,
                           double from_lon);
// The distance of nav_distance_course alone, for callers that have no use
// for the course. Same order of points.
double nav_distance(double to_lat, double to_lon, double from_lat, double from_lon);
void nav_destination(double lat, double lon, double course, double distance, double* dest_lat,
                     double* dest_lon);
