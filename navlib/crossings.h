// Where a route leg, the great circle from point 1 toward point 2, crosses a
// meridian or a parallel.
#pragma once

int nav_leg_meridian_crossing(double lat1, double lon1, double lat2, double lon2, double meridian,
                              double* lat_out);
int nav_great_circle_parallel_crossings(double lat1, double lon1, double lat2, double lon2,
                                        double parallel, double* first_lon, double* second_lon);
int nav_leg_parallel_crossing(double lat1, double lon1, double lat2, double lon2, double parallel,
                              double* lon_out);
