// The simulator state that deckhost's offset server exposes: 64 KiB of
// numbered offsets, little-endian, with typed access for the widths the
// module uses. Reads and writes outside the space throw std::out_of_range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace deckhost {

// The offsets whose meaning the module and the aircraft model rely on.
namespace offsets {
inline constexpr uint32_t kServerVersion = 0x3304;   // u32
inline constexpr uint32_t kSimId = 0x3308;           // u32: mark in the high half, id in the low
inline constexpr uint32_t kClientAnnounce = 0x330A;  // u16 written by the client at open
inline constexpr uint32_t kAcceleration = 0x3070;    // f64, feet per second squared
inline constexpr uint32_t kAttitude = 0x0578;        // s32, 2^32 = 360 degrees
// Tank levels: s32 with 0x800000 = 100 %.
inline constexpr uint32_t kTankCentre = 0x0B74;
inline constexpr uint32_t kTankLeftMain = 0x0B7C;
inline constexpr uint32_t kTankLeftAux = 0x0B84;
inline constexpr uint32_t kTankLeftTip = 0x0B8C;
inline constexpr uint32_t kTankRightMain = 0x0B94;
inline constexpr uint32_t kTankRightAux = 0x0B9C;
inline constexpr uint32_t kTankRightTip = 0x0BA4;
inline constexpr uint32_t kTankExt1 = 0x1254;
inline constexpr uint32_t kTankExt2 = 0x125C;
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
