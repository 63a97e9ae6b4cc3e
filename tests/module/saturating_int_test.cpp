// The module's one conversion from a 64-bit float to a 32-bit integer:
// truncation toward zero, held at the 32-bit limits beyond them (infinities
// included), NaN as 0; and the 64-bit intermediate brought back in range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "module/saturating_int.h"

namespace {

TEST(SaturatingInt, TruncatesTowardZeroAndHoldsAtTheLimits) {
    struct Case {
        double value;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_to_int32(c.value), c.expected) << c.value;
    }
}

TEST(SaturatingInt, ClampsA64BitIntermediate) {
    EXPECT_EQ(clamp_to_int32(int64_t{INT32_MAX} + 1), INT32_MAX);
    EXPECT_EQ(clamp_to_int32(int64_t{INT32_MIN} - 1), INT32_MIN);
    EXPECT_EQ(clamp_to_int32(INT64_MAX), INT32_MAX);
    EXPECT_EQ(clamp_to_int32(INT64_MIN), INT32_MIN);
    EXPECT_EQ(clamp_to_int32(-7), -7);
}

}  // namespace
