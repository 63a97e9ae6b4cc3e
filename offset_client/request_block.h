// The request block that carries reads and writes of simulator offsets
// between the offset client and the offset server, byte for byte. The
// client and deckhost's server both use this one definition.
//
// A block is a 4-byte tag, the records back to back with no padding, and
// an end word of 0. Every integer is little-endian and a record may start
// at any byte, so fields are read and written a byte at a time: no
// alignment is assumed and the host's byte order does not matter.
//
//   read record   kind 1 | offset | size | destination | size data bytes
//   write record  kind 2 | offset | size | size data bytes
#pragma once

#include <stdint.h>

enum : uint32_t {
    RECORD_END = 0,
    RECORD_READ = 1,
    RECORD_WRITE = 2,
};

enum : uint32_t {
    BLOCK_TAG_SIZE = 4,      // the tag word at the start of the block
    BLOCK_END_SIZE = 4,      // the end word after the last record
    READ_HEADER_SIZE = 16,   // kind, offset, size, destination
    WRITE_HEADER_SIZE = 12,  // kind, offset, size
};

// Where each header field sits within a record.
enum : uint32_t {
    RECORD_KIND_AT = 0,
    RECORD_OFFSET_AT = 4,
    RECORD_SIZE_AT = 8,
    RECORD_DESTINATION_AT = 12,  // read records only
};

inline uint16_t offset_load_u16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t offset_load_u32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline void offset_store_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void offset_store_u32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Length of a record's header for its kind; 0 for a kind that is not a
// record (the end word, or a damaged kind).
inline uint32_t offset_record_header_size(uint32_t kind) {
    if (kind == RECORD_READ) {
        return READ_HEADER_SIZE;
    }
    if (kind == RECORD_WRITE) {
        return WRITE_HEADER_SIZE;
    }
    return 0;
}

// One record's header, as found in a block.
struct offset_record {
    uint32_t kind;
    uint32_t offset;
    uint32_t size;
    uint32_t destination;  // read records only; 0 otherwise
    uint32_t length;       // header and data together
};

// Reads the header of the record that starts `at` bytes into a block whose
// records end `end` bytes into it. True when the record is a read or a
// write lying wholly before `end`; false for the end word, an unknown kind,
// or a record (header or data) that would cross `end`. The sums cannot
// wrap: every bound is checked by subtraction.
inline bool offset_record_parse(const uint8_t* block, uint32_t at, uint32_t end,
                                offset_record* record) {
    if (at > end || end - at < 4) {
        return false;
    }
    const uint8_t* header = block + at;
    record->kind = offset_load_u32(header + RECORD_KIND_AT);
    const uint32_t header_size = offset_record_header_size(record->kind);
    if (header_size == 0 || end - at < header_size) {
        return false;
    }
    record->offset = offset_load_u32(header + RECORD_OFFSET_AT);
    record->size = offset_load_u32(header + RECORD_SIZE_AT);
    record->destination =
        record->kind == RECORD_READ ? offset_load_u32(header + RECORD_DESTINATION_AT) : 0;
    if (record->size > end - at - header_size) {
        return false;
    }
    record->length = header_size + record->size;
    return true;
}
