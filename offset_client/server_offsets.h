// The offsets of the offset server that this system reads and writes, beyond
// the handshake words, and the encoding of a tank level. One definition: the
// module's gauges and deckhost's server both use it.
#pragma once

#include <stdint.h>

constexpr uint32_t OFFSET_ACCELERATION = 0x3070;  // double, feet per second squared
constexpr uint32_t OFFSET_ATTITUDE = 0x0578;      // signed, a full turn being 2^32

// A tank's level is a signed 32-bit value at its offset, TANK_FULL_SCALE
// being full.
constexpr int32_t TANK_FULL_SCALE = 0x800000;

constexpr uint32_t OFFSET_TANK_CENTRE = 0x0B74;
constexpr uint32_t OFFSET_TANK_MAIN_1 = 0x0B7C;
constexpr uint32_t OFFSET_TANK_MAIN_2 = 0x0B94;
constexpr uint32_t OFFSET_TANK_AUX_1 = 0x0B84;
constexpr uint32_t OFFSET_TANK_AUX_2 = 0x0B9C;
constexpr uint32_t OFFSET_TANK_TIP_1 = 0x0B8C;
constexpr uint32_t OFFSET_TANK_TIP_2 = 0x0BA4;
constexpr uint32_t OFFSET_TANK_EXT_1 = 0x1254;
constexpr uint32_t OFFSET_TANK_EXT_2 = 0x125C;
