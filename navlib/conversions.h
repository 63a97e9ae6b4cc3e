// Number, time and BCD conversions: rounding to decimal places, packed clock
// times and seconds of the day, re-reading digits in another base, the host's
// BCD words, and the level schedule.
//
// All are exact integer arithmetic, or for conv_round_decimals exact on the
// binary value; each line gives the test that pins the results, and the
// domain in which they mean what their names say. Outside it every input
// still gives a result by the same arithmetic, without overflow.
#pragma once

#include <cstdint>

// Half away from zero on the binary value (ConvRoundDecimals.*). Domain:
// any value and any decimals.
double conv_round_decimals(double value, int decimals);

// Exact (ConvClockToSeconds.PackedClockToSecondsOfTheDay). Domain: packed
// clocks -24000 to 23599 with tenths below 600.
int conv_clock_to_seconds(int clock);

// Exact (ConvSecondsToClock.SecondsOfTheDayToPackedClock). Domain: seconds
// -86400 and up.
int conv_seconds_to_clock(int seconds);

// Exact, wrapping in 32 bits (ConvRebaseDigits.ReadsTheDigitsInAnotherBase).
// Domain: from_base 2 and up (below, 0), digits smaller than to_base.
uint32_t conv_rebase_digits(uint32_t value, uint32_t from_base, int to_base);

// Exact (ConvFrequencyToBcd.BuildsTheHostFrequencyWord). Domain: 100 to 199
// whole MHz, 0 to 99 hundredths.
uint32_t conv_frequency_to_bcd(int mhz, int hundredths);

// Exact (ConvBcdToInt.FiveLowDigits). Domain: any; bits above 19 ignored.
int conv_bcd_to_int(int bcd);

// Exact (ConvIntToBcd.FourLowDigits). Domain: any; digits above the fourth
// dropped.
int conv_int_to_bcd(int value);

// Exact (ConvLevelSchedule.BandsAndTheirEdges). Domain: any value and level.
int conv_level_schedule(int value, int level);
