// Approximate position of the sun: the equation of time and the sun's
// elevation for a place and a universal time.
#pragma once

// The equation of time in minutes, as mean solar time less apparent solar
// time: positive when the sun crosses the meridian after 12:00 local mean
// time. Accuracy: its two-term formula to rounding (NavEquationOfTime.*), a
// formula that approximates the equation of time. Domain: any day of the
// year (a 365-day year repeats).
double nav_equation_of_time(double day);

// The sun's elevation in degrees, -90 to 90. Accuracy: its closed formula
// to rounding (NavSunElevation.*), an estimate that runs as a cosine of the
// hour angle between its apparent-noon and apparent-midnight values rather
// than the exact spherical elevation; where the sun passes beyond the zenith
// or the nadir, folded back to the other side of it (exact at noon and
// midnight). Domain: latitudes -90 to 90, any longitude, hours and day.
double nav_sun_elevation(double hours, double day, double lat, double lon);
