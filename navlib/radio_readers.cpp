// Radio frequency readers. Each asks the host for one module variable through
// lookup_var and decodes the low 32 bits of its value as BCD digits. The
// record is zeroed before the call, so a variable the host leaves unfilled
// reads as word 0. Digits above 9 are not rejected; they count with their
// own value at their place.
#include "navlib/radio_readers.h"

#include <cstdint>

#include "module/host_services.h"
#include "navlib/nav_constants.h"

namespace {

uint32_t radio_read_word(int var_id) {
    return host_lookup_var(var_id).var_value.u32;
}

// The two digits after the point, from bits 4-7 and 0-3. Every band base of
// the MHz readers is a multiple of 256, so the low byte is the same whatever
// band the word falls in.
double radio_two_digits(uint32_t word) {
    const uint32_t byte = word & 0xFFu;
    return 10.0 * (byte >> 4) + (byte & 0xFu);
}

}  // namespace

// Band by the thousands nibble: 0x3xxx is 130-139 MHz, 0x2xxx 120-129, and
// below that 110-119. No upper bound is applied. A word below 0x1000 is no
// communication frequency; its subtraction wraps in 32 bits, as the host's
// readers always have.
double radio_com_mhz(int var_id) {
    const uint32_t w = radio_read_word(var_id);
    uint32_t mhz;
    if (w >= 0x3000u) {
        mhz = ((w - 0x3000u) >> 8) + 130u;
    } else if (w >= 0x2000u) {
        mhz = ((w - 0x2000u) >> 8) + 120u;
    } else {
        mhz = ((w - 0x1000u) >> 8) + 110u;
    }
    return mhz;
}

double radio_com_hundredths(int var_id) {
    return radio_two_digits(radio_read_word(var_id));
}

// 0x1xxx is 110-119 MHz, below that 100-109. No upper bound is applied.
double radio_nav_mhz(int var_id) {
    const uint32_t w = radio_read_word(var_id);
    return w >= 0x1000u ? ((w - 0x1000u) >> 8) + 110.0 : (w >> 8) + 100.0;
}

double radio_nav_hundredths(int var_id) {
    return radio_two_digits(radio_read_word(var_id));
}

// Whole kHz: hundreds (every bit from bit 8 up), tens and units from the
// frequency variable, and a thousands digit of 1 when the extension word is
// 256 or more.
double radio_adf_khz() {
    const uint32_t a = radio_read_word(ADF_FREQUENCY_MODULE_VAR);
    const uint32_t e = radio_read_word(ADF_EXTENDED_MODULE_VAR);
    const double thousands = e >= 256u ? 1.0 : 0.0;
    return 1000.0 * thousands + 100.0 * (a >> 8) + 10.0 * ((a & 0xFFu) >> 4) + (a & 0xFu);
}

// The extension word less its thousands flag (one 256 only).
double radio_adf_tenths() {
    const uint32_t e = radio_read_word(ADF_EXTENDED_MODULE_VAR);
    return e >= 256u ? e - 256.0 : static_cast<double>(e);
}

// Thousands take every bit from bit 12 up.
double radio_bcd4_decimal(int var_id) {
    const uint32_t w = radio_read_word(var_id);
    return 1000.0 * (w >> 12) + 100.0 * ((w >> 8) & 0xFu) + 10.0 * ((w >> 4) & 0xFu) + (w & 0xFu);
}
