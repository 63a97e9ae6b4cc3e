// The point of a route at which a given point lies abeam.
#pragma once

void nav_abeam_point(double ref_lat, double ref_lon, double course, double p_lat, double p_lon,
                     double* abeam_lat, double* abeam_lon);
void nav_abeam_point_on_leg(double lat1, double lon1, double lat2, double lon2, double p_lat,
                            double p_lon, double* abeam_lat, double* abeam_lon);
