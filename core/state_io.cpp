/*
 * Moves integers between memory and a little-endian blob, mostly by shifts, so the host's byte
 * order does not matter. Reads check for room first and note a failure in the reader instead of
 * returning it, so a caller can walk a whole section before looking. The layout digest touches no
 * blob: it hashes only what a walk declares.
 */
#include "core/state_io.h"

#include <bit>
#include <cstring>

namespace {
uint64_t read_le(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    // Bytes 34 12 (hex) give 0x1234. The cast comes before the shift because a byte promotes to
    // int, too narrow for the upper half of a 64-bit value.
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
void put_le(std::vector<uint8_t>& out, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

uint8_t state_reader::u8() {
    if (!fits(1)) { failed = 1; return 0; }
    return data[pos++];
}

uint16_t state_reader::u16() {
    if (!fits(2)) { failed = 1; return 0; }
    const uint16_t v = static_cast<uint16_t>(read_le(data + pos, 2));
    pos += 2;
    return v;
}

uint32_t state_reader::u32() {
    // A failed read consumes nothing, so with 3 bytes left this fails but a following u16 still
    // succeeds; only `failed` tells that the values are out of step.
    if (!fits(4)) { failed = 1; return 0; }
    const uint32_t v = static_cast<uint32_t>(read_le(data + pos, 4));
    pos += 4;
    return v;
}

uint64_t state_reader::u64() {
    if (!fits(8)) { failed = 1; return 0; }
    const uint64_t v = read_le(data + pos, 8);
    pos += 8;
    return v;
}

void state_reader::block(void* out, size_t n) {
    if (!fits(n)) {
        failed = 1;
        // The zero test lets an empty block come with a null pointer, which memset and memcpy do
        // not allow.
        if (n) std::memset(out, 0, n);
        return;
    }
    if (n) std::memcpy(out, data + pos, n);
    pos += n;
}

void state_put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void state_put_u16(std::vector<uint8_t>& out, uint16_t v) { put_le(out, v, 2); }
void state_put_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }
void state_put_u64(std::vector<uint8_t>& out, uint64_t v) { put_le(out, v, 8); }
void state_put_block(std::vector<uint8_t>& out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

void state_saver::words(const uint16_t* w, size_t count, const char*)
{
    // The blob's words are little-endian: on such a host one copy writes them, which the
    // rewind ring's frequent saves feel.
    if constexpr (std::endian::native == std::endian::little) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(w);
        out_.insert(out_.end(), bytes, bytes + count * 2);
        return;
    }
    const size_t base = out_.size();
    out_.resize(base + count * 2);
    uint8_t* p = out_.data() + base;
    for (size_t i = 0; i < count; ++i) {
        p[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
}

void state_loader::operator()(sched_time& t, const char*)
{
    t.seconds = in_.i32();
    t.attoseconds = in_.i64();
    // Both parts are already consumed, so the cursor stays in step after a refusal. The refused
    // value remains in `t`; the caller must check `failed` before using it.
    if (t.seconds < 0 || t.seconds > sched_never.seconds || t.attoseconds < 0 ||
        t.attoseconds >= sched_attos_per_second)
        in_.reject();
}

void state_loader::words(uint16_t* w, size_t count, const char*)
{
    std::vector<uint8_t> raw(count * 2);
    in_.block(raw.data(), raw.size());
    for (size_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
}

void state_layout::add(const char* name, size_t width, size_t count)
{
    const auto mix = [this](uint8_t b) { digest = (digest ^ b) * 16777619u; };
    for (const char* c = name; *c; ++c) mix(static_cast<uint8_t>(*c));
    // The terminator marks where the name ends and the numbers begin.
    mix(0);
    // Width and count go in separately, so two values of 4 bytes differ from four of 2. Only their
    // low 32 bits count.
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(width >> (8 * i)));
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(count >> (8 * i)));
}
