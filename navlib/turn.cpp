// Radius and bank of a level coordinated turn: radius = speed^2 /
// (TURN_FACTOR * tan(bank)), speed in knots, radius in nautical miles.
#include "navlib/turn.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/nav_constants.h"

// A bank of either sign gives the same radius; below MIN_BANK_DEG (zero
// included) the radius at MIN_BANK_DEG is given, so the result stays finite.
double nav_turn_radius(double speed, double bank) {
    double b = std::fabs(bank);
    if (b < MIN_BANK_DEG) {
        b = MIN_BANK_DEG;
    }
    return (speed * speed / TURN_FACTOR) / nav_tan_deg(b);
}

// A radius of HALF_CIRCUMFERENCE_NM or more is straight flight, and a radius
// of 0 gives 0 rather than a division by zero. The bank has the radius's sign.
double nav_bank_for_radius(double speed, double radius) {
    if (std::fabs(radius) >= HALF_CIRCUMFERENCE_NM || radius == 0.0) {
        return 0.0;
    }
    return nav_atan_deg(speed * speed / TURN_FACTOR / radius);
}
