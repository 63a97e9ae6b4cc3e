// Number, time and BCD conversions. Integer division truncates toward zero
// and a remainder takes the sign of the dividend, as C++ does. Sums and
// products that can leave the 32-bit range for some input are formed in 64
// bits; wherever the 32-bit forms do not overflow the results are the same.
#include "navlib/conversions.h"

#include <cmath>
#include <cstdint>

#include "navlib/nav_constants.h"

// The scaling is done one multiplication per decimal place, so a value rounds
// by the binary double it really holds (0.285 to two places gives 0.28 and a
// bit). The loop stops as soon as a further step cannot change anything the
// result depends on: at zero (the value is 0, or scaling by 0.1 underflowed),
// or at infinity or a NaN. A scaling that overflows, and a result that would
// not be finite, give the value back unchanged: 1.0 to 309 places is 1.0.
// Either way no call runs more than about 1300 steps, whatever `decimals`.
double conv_round_decimals(double value, int decimals) {
    const double sign = value < 0 ? -1.0 : 1.0;
    double v = std::fabs(value);
    const double factor = decimals >= 0 ? 10.0 : 0.1;
    const int64_t n = decimals >= 0 ? int64_t{decimals} : -int64_t{decimals};

    int64_t steps = 0;
    while (steps < n && v != 0.0) {
        v *= factor;
        ++steps;
        if (!std::isfinite(v)) {
            return value;
        }
    }
    if (v == 0.0) {
        return sign * v;
    }
    v = std::fmod(v, 1.0) >= 0.5 ? std::ceil(v) : std::floor(v);
    for (int64_t i = 0; i < steps; ++i) {
        v /= factor;
    }
    const double result = sign * v;
    return std::isfinite(result) ? result : value;
}

int conv_clock_to_seconds(int clock) {
    const int64_t hours = clock / 1000;
    const int64_t tenths = clock % 1000;
    return static_cast<int>((tenths * 6 + hours * 3600 + SECONDS_PER_DAY) % SECONDS_PER_DAY);
}

int conv_seconds_to_clock(int seconds) {
    const int64_t s = (int64_t{seconds} + SECONDS_PER_DAY) % SECONDS_PER_DAY;
    const int64_t t = s / 6;
    return static_cast<int>((t / 600) % 24 * 1000 + t % 600);
}

// A from_base below 2 has no digits to read (0 would divide by zero and 1
// would never reach the end), so it gives 0. With 2 or more the recursion is
// at most 33 calls deep.
uint32_t conv_rebase_digits(uint32_t value, uint32_t from_base, int to_base) {
    if (from_base < 2) {
        return 0;
    }
    const uint32_t q = value / from_base;
    const uint32_t r = value % from_base;
    if (q == 0 && r == 0) {
        return 0;
    }
    return conv_rebase_digits(q, from_base, to_base) * static_cast<uint32_t>(to_base) + r;
}

// Below 100 MHz the number is negative; it goes on as its 32-bit two's
// complement, which is no frequency word, as callers know.
uint32_t conv_frequency_to_bcd(int mhz, int hundredths) {
    const int64_t number = (int64_t{mhz} - 100) * 100 + hundredths;
    return conv_rebase_digits(static_cast<uint32_t>(number), 10, 16);
}

// Five digits, from bits 0-19; a nibble above 9 counts with its own value.
int conv_bcd_to_int(int bcd) {
    int x = bcd;
    int result = 0;
    int place = 1;
    for (int i = 0; i < 5; ++i) {
        result += (x % 16) * place;
        x /= 16;
        place *= 10;
    }
    return result;
}

// Four digits; the ones above the fourth are dropped.
int conv_int_to_bcd(int value) {
    int x = value;
    int result = 0;
    int place = 1;
    for (int i = 0; i < 4; ++i) {
        result += (x % 10) * place;
        x /= 10;
        place *= 16;
    }
    return result;
}

// The band from 351 to 400 is 212 + ((3 * (level - 350)) div 50), the reading
// under which the band value runs on without a step from 212 at 350 to 215 at
// 400.
int conv_level_schedule(int value, int level) {
    int64_t excess = int64_t{value} - 190;
    if (excess < 0) {
        excess = 0;
    }
    if (level < 0) {
        level = 0;
    }
    if (level > 999) {
        level /= 100;
    }
    if (level < 150) {
        return static_cast<int>(excess / 10 * 3 + 205);
    }
    int band;
    if (level == 150) {
        band = 205;
    } else if (level <= 200) {
        band = 205 + (level - 150) / 50;
    } else if (level <= 350) {
        band = 206 + (2 * level - 400) / 50;
    } else if (level <= 400) {
        band = 212 + (3 * (level - 350)) / 50;
    } else {
        band = 215;
    }
    return static_cast<int>(excess / 10 * 5 + band);
}
