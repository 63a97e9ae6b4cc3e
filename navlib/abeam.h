// The point of a route at which a given point lies abeam.
#pragma once

// Accuracy: within 5.3e-11 NM of the route's point nearest to P
// (ReferenceProperties.AbeamPointIsTheFootOfThePerpendicular,
// NavAbeamPoint.FiveDegreesFromThePoleOfTheRoute). Domain: a reference point
// off the poles (beyond 89.9 degrees), any course, any P less than 85
// degrees (5100 NM) off the route's great circle, behind the reference and
// beyond a quarter of the earth included. Nearer to a pole of that great
// circle every point of the route lies nearly as far from P, the foot is
// ill-conditioned and its error grows as 1 / sin of P's distance from the
// pole: 2e-10 NM at 1 degree, 1.2e-5 NM at 1e-6 degrees.
void nav_abeam_point(double ref_lat, double ref_lon, double course, double p_lat, double p_lon,
                     double* abeam_lat, double* abeam_lon);

// Accuracy: as nav_abeam_point on the leg's course as nav_distance_course
// gives it (NavAbeamPointOnLeg.UsesTheLegsCourse). That course's own error
// (1e-10 degrees from 1 NM up, 1e-10 / d below) turns the route about
// point 1 and moves the foot by up to that angle in radians times 3437.7
// NM over the sine of P's distance from the route's pole: 6e-9 NM for a P
// on the route a quarter of the earth along a leg of a mile. Domain: as
// there, with points 1 and 2 neither coincident nor antipodal (the leg then
// has no course).
void nav_abeam_point_on_leg(double lat1, double lon1, double lat2, double lon2, double p_lat,
                            double p_lon, double* abeam_lat, double* abeam_lon);
