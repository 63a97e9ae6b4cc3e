// Named constants of the navigation and conversion library: the spherical
// earth, the zero threshold, and the turn and schedule settings. Each is
// defined here once and nowhere else.
#pragma once

// The earth is a sphere; every angle in degrees becomes radians by dividing
// by DEG_PER_RAD, and every distance in nautical miles becomes an arc in
// radians by dividing by NM_PER_RAD (10800 / pi).
constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr double NM_PER_RAD = 3437.7467707849396;
constexpr double HALF_CIRCUMFERENCE_NM = 10800.0;
constexpr double NM_PER_DEGREE = 60.0;

// Below this a sine, a distance in nautical miles or a radius counts as zero.
constexpr double NAV_EPSILON = 1e-15;

// Largest cosine or sine magnitude that the meridian crossing accepts before
// acos or asin.
constexpr double NAV_NEAR_ONE = 0.999999999999999;

// A crossing lies toward point 2 when the cosine of the course difference
// exceeds this (about 45.6 degrees).
constexpr double AHEAD_COSINE_MIN = 0.7;

// Gravity in nautical miles per hour squared: radius = speed^2 / (TURN_FACTOR
// * tan(bank)). The literal is the setting; it is not derived from a value of g.
constexpr double TURN_FACTOR = 68654.304;
constexpr double MIN_BANK_DEG = 1.0;

constexpr int SECONDS_PER_DAY = 86400;
