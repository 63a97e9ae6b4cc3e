// The simulator state that deckhost's offset server exposes: 64 KiB of
// numbered offsets, little-endian, with typed access for the widths the
// module uses. Reads and writes outside the space throw std::out_of_range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace deckhost {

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

    // The writes made so far, numbered from 0, and where the last few went,
    // so that a reader that looks every frame finds what changed without
    // comparing the whole space.
    struct Written {
        uint32_t offset;
        uint32_t size;
    };
    uint64_t writes_made() const { return writes_made_; }
    // Where write number `n` went; empty once it is too old to be kept.
    std::optional<Written> written(uint64_t n) const;

  private:
    static constexpr std::size_t kWriteLog = 64;
    void note_write(uint32_t offset, std::size_t size);

    std::array<uint8_t, kSize> bytes_;
    std::array<Written, kWriteLog> write_log_{};
    uint64_t writes_made_ = 0;
};

}  // namespace deckhost
