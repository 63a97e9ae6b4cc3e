// The simulator's fuel tanks as the offset server shows them: each tank's
// level is a signed 32-bit value at its offset, TANK_FULL_SCALE being full.
#pragma once

#include <stdint.h>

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
