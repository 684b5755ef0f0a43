// Little-endian field I/O shared by every section of the board state blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Cursor over a whole blob. A field that would reach past the end reads as zero, sets
// `failed` and leaves `pos` where it was; readers keep going and the board judges the
// load once, at the end.
struct state_reader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint8_t failed = 0;
    // Set while the board reads back the snapshot it took of itself: every value in it is one
    // the running board holds, so no range check may refuse it, and a refusal there (a check
    // narrower than the board's own behaviour) must not leave the board half-restored.
    uint8_t own_snapshot = 0;

    state_reader() = default;
    state_reader(const uint8_t* blob, size_t length) : data(blob), size(length) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    // A block that does not fit is filled with zeros.
    void block(void* out, size_t n);
    // Bytes not yet read; never underflows.
    size_t remaining() const { return pos <= size ? size - pos : 0; }
    // A section reader refuses a value it cannot accept; every range check goes through here.
    // Running past the end still fails, snapshot or not.
    void reject() { failed = own_snapshot ? failed : uint8_t{1}; }

private:
    bool fits(size_t n) const { return n <= remaining(); }
};

// Appenders for section writers: field by field, little-endian, no padding.
void state_put_u8(std::vector<uint8_t>& out, uint8_t v);
void state_put_u16(std::vector<uint8_t>& out, uint16_t v);
void state_put_u32(std::vector<uint8_t>& out, uint32_t v);
void state_put_u64(std::vector<uint8_t>& out, uint64_t v);
inline void state_put_i8(std::vector<uint8_t>& out, int8_t v) { state_put_u8(out, static_cast<uint8_t>(v)); }
inline void state_put_i16(std::vector<uint8_t>& out, int16_t v) { state_put_u16(out, static_cast<uint16_t>(v)); }
inline void state_put_i32(std::vector<uint8_t>& out, int32_t v) { state_put_u32(out, static_cast<uint32_t>(v)); }
inline void state_put_i64(std::vector<uint8_t>& out, int64_t v) { state_put_u64(out, static_cast<uint64_t>(v)); }
void state_put_block(std::vector<uint8_t>& out, const void* data, size_t n);
