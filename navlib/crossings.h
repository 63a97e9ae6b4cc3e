// Where a route leg, the great circle from point 1 toward point 2, crosses a
// meridian or a parallel.
//
// Accuracy is measured as the distance of the crossing from the leg's great
// circle over 50 000 random legs in tests/navlib/reference_test.cpp.
#pragma once

// Accuracy: within 5.5e-5 NM of the great circle for legs of a mile and more
// (ReferenceProperties.CrossingsLieOnTheirMeridianOrParallel); the crossing
// latitude of a shorter leg that runs nearly along a meridian is
// ill-conditioned. Domain: a meridian strictly between the two longitudes
// on the shorter arc of longitude, points more than 5 NM short of each
// other's antipode (see below).
int nav_leg_meridian_crossing(double lat1, double lon1, double lat2, double lon2, double meridian,
                              double* lat_out);

// Accuracy: within 2.7e-9 NM of the great circle
// (ReferenceProperties.CrossingsLieOnTheirMeridianOrParallel,
// CrossingsOfALegNearlyHalfTheEarthLong.StayOnItsGreatCircle). Domain:
// latitudes -90 to 90, points not on one meridian, more than 5 NM apart and
// more than 5 NM short of each other's antipode. Nearer, the two points fix
// their great circle ever less well: 1e-9 degrees from antipodal, a
// crossing a quarter of the earth away lies 0.02 NM off it.
int nav_great_circle_parallel_crossings(double lat1, double lon1, double lat2, double lon2,
                                        double parallel, double* first_lon, double* second_lon);

// Accuracy: that of nav_great_circle_parallel_crossings, whose crossing it
// picks (NavLegParallelCrossing.FirstCrossingOnTheLeg). Domain: as there.
int nav_leg_parallel_crossing(double lat1, double lon1, double lat2, double lon2, double parallel,
                              double* lon_out);
