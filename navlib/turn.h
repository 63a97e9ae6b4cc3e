// Radius and bank of a level coordinated turn.
#pragma once

// Accuracy: its formula to rounding (NavTurnRadius.RadiusAtSpeedAndBank).
// Domain: any speed, banks -90 to 90 degrees (beyond, the radius turns
// negative).
double nav_turn_radius(double speed, double bank);

// Accuracy: its formula to rounding, and the inverse of nav_turn_radius
// within 1e-12 degrees (NavBankForRadius.BankForARadiusWithItsSign).
// Domain: any speed and radius.
double nav_bank_for_radius(double speed, double radius);
