// Number, time and BCD conversions: rounding to decimal places, packed clock
// times and seconds of the day, re-reading digits in another base, the host's
// BCD words, and the level schedule.
#pragma once

#include <cstdint>

double conv_round_decimals(double value, int decimals);
int conv_clock_to_seconds(int clock);
int conv_seconds_to_clock(int seconds);
uint32_t conv_rebase_digits(uint32_t value, uint32_t from_base, int to_base);
uint32_t conv_frequency_to_bcd(int mhz, int hundredths);
int conv_bcd_to_int(int bcd);
int conv_int_to_bcd(int value);
int conv_level_schedule(int value, int level);
