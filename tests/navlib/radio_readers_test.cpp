// Radio frequency readers, reading module variables through the host's
// services as the module does: a services table whose lookup_var answers
// from variables the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "module/host_services.h"
#include "navlib/radio_readers.h"

namespace {

class RadioReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both stores are function statics, because the callback gets no fixture pointer to reach
        // members through. They outlive each test and must be emptied here.
        variables().clear();
        lookups().clear();
        panels_.lookup_var = &lookup_var;
        saved_ = ImportTable.panels;
        ImportTable.panels = &panels_;
    }
    // Puts the table pointer back before panels_ is destroyed with the fixture; otherwise
    // ImportTable would keep pointing at a dead object.
    void TearDown() override { ImportTable.panels = saved_; }

    static std::map<int32_t, uint32_t>& variables() {
        static std::map<int32_t, uint32_t> v;
        return v;
    }
    static std::vector<int32_t>& lookups() {
        static std::vector<int32_t> l;
        return l;
    }

  private:
    // Fills only the variables that are set, as a host does; the record must
    // arrive zeroed apart from its id.
    static void DECK_HOST_CALL lookup_var(MODULE_VAR* var) {
        EXPECT_EQ(var->var_ptr, nullptr);
        EXPECT_EQ(var->var_type, 0);
        EXPECT_EQ(var->var_value.f64, 0.0);
        lookups().push_back(var->id);
        const auto it = variables().find(var->id);
        if (it != variables().end()) {
            var->var_type = 1;
            var->var_value.u32 = it->second;
        }
    }

    PANELS panels_ = {};
    PANELS* saved_ = nullptr;
};

constexpr int kVar = 42;

struct WordCase {
    uint32_t word;
    double expected;
};

TEST_F(RadioReaders, ComMhzByBand) {
    // The high byte counts from the base of its band: 0x23 is 3 above 0x20, giving 120 + 3, and
    // 0x40 is 16 above 0x30, giving 130 + 16 = 146. 0x0800 less 0x1000 wraps in 32 bits to
    // 0xFFFFF800, and a shift right by 8 leaves 0xFFFFF8.
    const WordCase cases[] = {{0x1830, 118},
                              {0x2345, 123},
                              {0x3697, 136},
                              {0x1000, 110},
                              {0x4000, 146},                // no upper bound
                              {0x0800, 0xFFFFF8 + 110.0}};  // below the band: the word wraps
    for (const WordCase& c : cases) {
        variables()[kVar] = c.word;
        EXPECT_EQ(radio_com_mhz(kVar), c.expected) << std::hex << c.word;
    }
}

TEST_F(RadioReaders, ComAndNavHundredths) {
    // The low byte alone counts, as tens and units nibbles with no check for decimal digits: 0xA5
    // gives 10 * 10 + 5 = 105.
    const WordCase cases[] = {
        {0x1830, 30}, {0x3697, 97}, {0x2305, 5}, {0x18A5, 105}, {0x0995, 95}, {0x1150, 50},
    };
    for (const WordCase& c : cases) {
        variables()[kVar] = c.word;
        EXPECT_EQ(radio_com_hundredths(kVar), c.expected) << std::hex << c.word;
        EXPECT_EQ(radio_nav_hundredths(kVar), c.expected) << std::hex << c.word;
    }
}

TEST_F(RadioReaders, NavMhzByBand) {
    // From 0x10 up the answer is 110 plus the excess in binary, so 0x20 gives 110 + 16 = 126;
    // below that it is 100 plus the high byte.
    const WordCase cases[] = {
        {0x0800, 108}, {0x0995, 109}, {0x1000, 110}, {0x1795, 117}, {0x2000, 126},
    };
    for (const WordCase& c : cases) {
        variables()[kVar] = c.word;
        EXPECT_EQ(radio_nav_mhz(kVar), c.expected) << std::hex << c.word;
    }
}

TEST_F(RadioReaders, Bcd4Decimal) {
    // What lies above the hundreds digit is not split further: 0x12345 gives 0x12 = 18 thousands
    // plus 345.
    const WordCase cases[] = {{0x7700, 7700}, {0x1200, 1200}, {0x0000, 0}, {0x12345, 18345}};
    for (const WordCase& c : cases) {
        variables()[kVar] = c.word;
        EXPECT_EQ(radio_bcd4_decimal(kVar), c.expected) << std::hex << c.word;
    }
}

TEST_F(RadioReaders, AdfReadsFrequencyThenExtension) {
    struct Case {
        uint32_t frequency, extension;
        double khz, tenths;
    };
    // An extension of 0x0100 or more adds 1000 kHz and loses 256 before it is read as tenths. The
    // high byte of the frequency is taken as binary hundreds: 0x1345 gives 19 * 100 + 45 = 1945.
    const Case cases[] = {
        {0x0345, 0x0105, 1345, 5},
        {0x0345, 0x0005, 345, 5},
        {0x1345, 0x0000, 1945, 0},
        {0x0100, 0x0200, 1100, 256},  // only one 256 comes off
    };
    for (const Case& c : cases) {
        variables()[16] = c.frequency;
        variables()[18] = c.extension;
        // Drops earlier lookups, so the order check sees just the two made by radio_adf_khz.
        lookups().clear();
        EXPECT_EQ(radio_adf_khz(), c.khz);
        EXPECT_EQ(lookups(), (std::vector<int32_t>{16, 18}));
        EXPECT_EQ(radio_adf_tenths(), c.tenths);
    }
}

TEST_F(RadioReaders, VariablesTheHostLeavesUnfilledReadAsZero) {
    // A zero word lies below the COM band: 0 - 0x1000 wraps, and the shift leaves 0xFFFFF0.
    EXPECT_EQ(radio_com_mhz(7), 0xFFFFF0 + 110.0);
    EXPECT_EQ(radio_nav_mhz(7), 100);
    EXPECT_EQ(radio_com_hundredths(7), 0);
    EXPECT_EQ(radio_nav_hundredths(7), 0);
    EXPECT_EQ(radio_bcd4_decimal(7), 0);
    EXPECT_EQ(radio_adf_khz(), 0);
    EXPECT_EQ(radio_adf_tenths(), 0);
}

}  // namespace
