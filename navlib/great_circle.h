// Great-circle core: angle differences, the course bisector, the flat-earth
// distance and bearing, and the two routines every other position routine is
// built from, nav_distance_course and nav_destination.
//
// Each routine states its accuracy (against the reference, with the test
// that measures it; tests/navlib/reference_test.cpp compares with
// GeographicLib on the same sphere over 200 000 random cases) and its
// domain, the inputs for which that accuracy holds. Outside the domain the
// routines still answer without fault; a NaN input gives NaN.
#pragma once

// Accuracy: exact but for the rounding of a - b (NavAngleDifference.*).
// Domain: any a and b; one fold each way, so the result lies in -180 to 180
// when a - b lies in -540 to 540.
double nav_angle_difference(double a, double b);

// Accuracy: as nav_angle_difference (NavRelativeAngle.*). Domain: as there,
// the result above -180 and up to 180.
double nav_relative_angle(double a, double b);

// Accuracy: the rounding of the mean (NavCourseBisector.*). Domain: courses
// in 0 to 360.
double nav_course_bisector(double course_a, double course_b);

// Accuracy: its flat-earth formula to rounding (NavFlatDistanceBearing.*);
// as a distance on the sphere it is good only where the earth is locally
// flat, a few degrees. Domain: latitudes -90 to 90, longitudes differing by
// less than 540 degrees.
double nav_flat_distance_bearing(double* bearing_out, double from_lat, double from_lon,
                                 double to_lat, double to_lon);

// Note the order: the destination comes first, the start second.
// Accuracy: distance within 1.3e-10 NM (relative 7.8e-13 from 1 NM up),
// antipodes and their neighbourhood included; course within 1e-10 degrees
// from 1 NM up and within 1e-10 / d degrees below, d being the distance in
// NM (1e-4 degrees at 1e-6 NM): the course of points a few metres apart is
// ill-conditioned, each part in 2^53 of the earth's radius turning it by
// that much (ReferenceGeographicLib.DistanceCourseAgreesWithInverse,
// ReferenceGeographicLib.NearThePolesAndTheAntipodes). Domain: latitudes
// -90 to 90, any longitudes; the course to an antipode is any course, and
// from a pole the one direction there is.
double nav_distance_course(double* course_out, double to_lat, double to_lon, double from_lat,
                           double from_lon);

// The distance of nav_distance_course alone, for callers that have no use
// for the course. Same order of points.
// Accuracy: that distance bit for bit (NavDistance.IsTheDistanceOfDistanceCourseBitForBit).
// Domain: as nav_distance_course.
double nav_distance(double to_lat, double to_lon, double from_lat, double from_lon);

// Accuracy: within 1.3e-10 NM of the true destination, latitude within
// 2.2e-12 degrees, longitude within 2.4e-11 degrees below latitude 89.999
// (ReferenceGeographicLib.DestinationAgreesWithDirect; starts and ends a
// metre from a pole in ReferenceGeographicLib.NearThePolesAndTheAntipodes).
// Domain: latitudes -90 to 90, any longitude, course and distance (tracks
// over a pole and longer than half the earth included).
void nav_destination(double lat, double lon, double course, double distance, double* dest_lat,
                     double* dest_lon);
