// Approximate position of the sun: the equation of time and the sun's
// elevation for a place and a universal time.
#pragma once

double nav_equation_of_time(double day);
double nav_sun_elevation(double hours, double day, double lat, double lon);
