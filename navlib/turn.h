// Radius and bank of a level coordinated turn.
#pragma once

double nav_turn_radius(double speed, double bank);
double nav_bank_for_radius(double speed, double radius);
