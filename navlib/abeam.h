// The point of a route at which a given point lies abeam.
#pragma once

// Accuracy: within 5.3e-11 NM of the route's point nearest to P
// (ReferenceProperties.AbeamPointIsTheFootOfThePerpendicular). Domain: a
// reference point off the poles (beyond 89.9 degrees), any course, any P
// (behind the reference and beyond a quarter of the earth included).
void nav_abeam_point(double ref_lat, double ref_lon, double course, double p_lat, double p_lon,
                     double* abeam_lat, double* abeam_lon);

// Accuracy: as nav_abeam_point on the leg's course
// (NavAbeamPointOnLeg.UsesTheLegsCourse). Domain: as there, with points 1
// and 2 neither coincident nor antipodal (the leg then has no course).
void nav_abeam_point_on_leg(double lat1, double lon1, double lat2, double lon2, double p_lat,
                            double p_lon, double* abeam_lat, double* abeam_lon);
