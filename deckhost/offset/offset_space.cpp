// Typed, bounds-checked access to the offset space. See offset_space.h.
#include "deckhost/offset/offset_space.h"

#include <cstring>
#include <stdexcept>

#include "deckhost/text/text.h"
#include "offset_client/request_block.h"

namespace deckhost {
namespace {

// Moves numbers and raw bytes in and out of the simulator state, with a range check ahead of each
// access. The setters and write() check, then log, then store, so a refused write throws before it
// changes the log or the bytes. The log is a ring that written() looks up by write number.
void check(uint32_t offset, std::size_t size) {
    if (!OffsetSpace::contains(offset, size)) {
        throw std::out_of_range("offset " + hex(offset, 4) + " (" + std::to_string(size) +
                                " bytes) is outside the offset space");
    }
}

}  // namespace

uint32_t OffsetSpace::u32(uint32_t offset) const {
    check(offset, 4);
    return offset_load_u32(&bytes_[offset]);
}

uint16_t OffsetSpace::u16(uint32_t offset) const {
    check(offset, 2);
    return offset_load_u16(&bytes_[offset]);
}

double OffsetSpace::f64(uint32_t offset) const {
    check(offset, 8);
    // The low word sits at the offset and the high word four bytes on, as set_f64() stores them.
    const uint64_t bits = static_cast<uint64_t>(offset_load_u32(&bytes_[offset])) |
                          (static_cast<uint64_t>(offset_load_u32(&bytes_[offset + 4])) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void OffsetSpace::set_u32(uint32_t offset, uint32_t value) {
    check(offset, 4);
    note_write(offset, 4);
    offset_store_u32(&bytes_[offset], value);
}

void OffsetSpace::set_u16(uint32_t offset, uint16_t value) {
    check(offset, 2);
    note_write(offset, 2);
    offset_store_u16(&bytes_[offset], value);
}

void OffsetSpace::set_f64(uint32_t offset, double value) {
    check(offset, 8);
    note_write(offset, 8);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    offset_store_u32(&bytes_[offset], static_cast<uint32_t>(bits));
    offset_store_u32(&bytes_[offset + 4], static_cast<uint32_t>(bits >> 32));
}

void OffsetSpace::read(uint32_t offset, void* destination, std::size_t size) const {
    check(offset, size);
    // A zero size passes the check even at offset 0x10000, where bytes_[offset] would index past
    // the array.
    if (size != 0) {
        std::memcpy(destination, &bytes_[offset], size);
    }
}

void OffsetSpace::write(uint32_t offset, const void* source, std::size_t size) {
    check(offset, size);
    // An empty write also takes no number in the log.
    if (size != 0) {
        note_write(offset, size);
        std::memcpy(&bytes_[offset], source, size);
    }
}

void OffsetSpace::note_write(uint32_t offset, std::size_t size) {
    // Write 64 lands in slot 0 again and replaces write 0.
    write_log_[writes_made_ % kWriteLog] = {offset, static_cast<uint32_t>(size)};
    ++writes_made_;
}

std::optional<OffsetSpace::Written> OffsetSpace::written(uint64_t n) const {
    // The first test keeps the subtraction from wrapping. After 70 writes, 6 to 69 are kept: 70 -
    // 6 is 64, but 70 - 5 is 65.
    if (n >= writes_made_ || writes_made_ - n > kWriteLog) {
        return std::nullopt;
    }
    return write_log_[n % kWriteLog];
}

}  // namespace deckhost
