// The simulator state that deckhost's offset server exposes: 64 KiB of
// numbered offsets, little-endian, with typed access for the widths the
// module uses. Reads and writes outside the space throw std::out_of_range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "offset_client/offset_client.h"
#include "offset_client/server_offsets.h"

namespace deckhost {

// The offsets whose meaning the module and the aircraft model rely on, by
// the names deckhost gives them; the values are the module's own.
namespace offsets {
inline constexpr uint32_t kServerVersion = OFFSET_SERVER_VERSION;  // u32
inline constexpr uint32_t kSimId = OFFSET_SIM_ID;  // u32: mark in the high half, id in the low
inline constexpr uint32_t kClientAnnounce = OFFSET_CLIENT_ANNOUNCE;  // u16 written at open
inline constexpr uint32_t kAcceleration = OFFSET_ACCELERATION;       // f64, ft/s^2
inline constexpr uint32_t kAttitude = OFFSET_ATTITUDE;               // s32, 2^32 = 360 degrees
// Tank levels: s32 with TANK_FULL_SCALE = 100 %.
inline constexpr uint32_t kTankCentre = OFFSET_TANK_CENTRE;
inline constexpr uint32_t kTankLeftMain = OFFSET_TANK_MAIN_1;
inline constexpr uint32_t kTankLeftAux = OFFSET_TANK_AUX_1;
inline constexpr uint32_t kTankLeftTip = OFFSET_TANK_TIP_1;
inline constexpr uint32_t kTankRightMain = OFFSET_TANK_MAIN_2;
inline constexpr uint32_t kTankRightAux = OFFSET_TANK_AUX_2;
inline constexpr uint32_t kTankRightTip = OFFSET_TANK_TIP_2;
inline constexpr uint32_t kTankExt1 = OFFSET_TANK_EXT_1;
inline constexpr uint32_t kTankExt2 = OFFSET_TANK_EXT_2;
}  // namespace offsets

class OffsetSpace {
  public:
    static constexpr std::size_t kSize = 0x10000;

    OffsetSpace() { bytes_.fill(0); }

    int32_t s32(uint32_t offset) const { return static_cast<int32_t>(u32(offset)); }
    uint32_t u32(uint32_t offset) const;
    uint16_t u16(uint32_t offset) const;
    double f64(uint32_t offset) const;

    void set_s32(uint32_t offset, int32_t value) { set_u32(offset, static_cast<uint32_t>(value)); }
    void set_u32(uint32_t offset, uint32_t value);
    void set_u16(uint32_t offset, uint16_t value);
    void set_f64(uint32_t offset, double value);

    // Raw bytes, as the server's read and write records move them.
    void read(uint32_t offset, void* destination, std::size_t size) const;
    void write(uint32_t offset, const void* source, std::size_t size);

    // True when [offset, offset + size) lies inside the space.
    static bool contains(uint32_t offset, std::size_t size) {
        return offset <= kSize && size <= kSize - offset;
    }

  private:
    std::array<uint8_t, kSize> bytes_;
};

}  // namespace deckhost
