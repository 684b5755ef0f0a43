// Little-endian field I/O shared by every section of the board state blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/sched_time.h"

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

// ---- Sections declared once ----
//
// A section lists its fields once, as a walk over its record, in blob order:
//
//   template <class io, class record> void walk(io& f, record& r)
//   {
//       f(r.pc, "pc");                                  // any value of its type
//       f(r.im, "im", 0, 2);                            // the reader holds it to 0..2
//       f(r.q, "q", [](int64_t v) { return v == 0 || v == 4; });   // or to the values named
//       f.masked(r.ea, "ea", 0xFFFF);                   // the reader keeps these bits only
//       f.words(r.regs, 32, "regs");                    // a run of little-endian words
//       f.longs(r.file, 17, "file");                    // a run of 32-bit ones
//       for (auto& v : r.voices) walk_voice(f, v);      // a record within the record
//       for (size_t i = 0; i < f.entries(r.count); ++i) // a list as long as a field says
//           walk_entry(f, r.list[i]);                   // (the layout digest takes one entry)
//   }
//
// The same walk writes the section (state_saver), reads it into a staging record with each
// field's range checked (state_loader), counts its bytes (state_sizer) and hashes its layout
// (state_layout): a field is added, moved or dropped in one place. A loader refuses a value
// out of its range through state_reader::reject; the caller checks what spans fields and
// commits the staging record only when nothing failed. A value travels as its unsigned bit
// pattern, so a signed field comes back as it went; a range compares the value as its type
// holds it.

// The bytes a field takes in the blob: a time is its seconds (i32) and attoseconds (i64).
template <class T>
constexpr size_t state_field_width()
{
    return std::is_same_v<T, sched_time> ? 12 : sizeof(T);
}

namespace state_detail {
template <class T>
using bits_of =
    std::make_unsigned_t<typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type>;
}  // namespace state_detail

class state_saver {
public:
    explicit state_saver(std::vector<uint8_t>& out) : out_(out) {}
    template <class T, class... range>
    void operator()(const T& v, const char*, range...) { put(v); }
    template <class T>
    void masked(const T& v, const char*, uint64_t) { put(v); }
    void words(const uint16_t* w, size_t count, const char*);
    void longs(const uint32_t* l, size_t count, const char*)
    {
        for (size_t i = 0; i < count; ++i) state_put_u32(out_, l[i]);
    }
    void bytes(const void* p, size_t n, const char*) { state_put_block(out_, p, n); }
    // The entries of a list of `count` records.
    static size_t entries(size_t count) { return count; }

private:
    template <class T>
    void put(const T& v)
    {
        if constexpr (std::is_same_v<T, sched_time>) {
            state_put_i32(out_, v.seconds);
            state_put_i64(out_, v.attoseconds);
        } else {
            const auto b = static_cast<state_detail::bits_of<T>>(v);
            for (size_t i = 0; i < sizeof b; ++i) out_.push_back(static_cast<uint8_t>(uint64_t(b) >> (8 * i)));
        }
    }
    std::vector<uint8_t>& out_;
};

class state_loader {
public:
    explicit state_loader(state_reader& in) : in_(in) {}
    // A time must be one the scheduler keeps: attoseconds within the second, never at the latest.
    void operator()(sched_time& t, const char*);
    template <class T>
    void operator()(T& v, const char*) { v = get<T>(); }
    template <class T>
    void operator()(T& v, const char*, int64_t low, int64_t high)
    {
        v = get<T>();
        if (!within(v, low, high)) in_.reject();
    }
    template <class T, class allowed>
    void operator()(T& v, const char*, allowed ok)
    {
        v = get<T>();
        if (!ok(int64_t(v))) in_.reject();
    }
    template <class T>
    void masked(T& v, const char*, uint64_t mask) { v = static_cast<T>(uint64_t(get<T>()) & mask); }
    // A run that does not fit reads as zeros.
    void words(uint16_t* w, size_t count, const char*);
    void longs(uint32_t* l, size_t count, const char*)
    {
        for (size_t i = 0; i < count; ++i) l[i] = in_.u32();
    }
    void bytes(void* p, size_t n, const char*) { in_.block(p, n); }
    static size_t entries(size_t count) { return count; }

private:
    template <class T>
    T get()
    {
        using bits = state_detail::bits_of<T>;
        uint64_t raw;
        if constexpr (sizeof(bits) == 1) raw = in_.u8();
        else if constexpr (sizeof(bits) == 2) raw = in_.u16();
        else if constexpr (sizeof(bits) == 4) raw = in_.u32();
        else raw = in_.u64();
        return static_cast<T>(static_cast<bits>(raw));
    }
    template <class T>
    static bool within(T v, int64_t low, int64_t high)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
            return low <= 0 && v <= uint64_t(high);
        else
            return int64_t(v) >= low && int64_t(v) <= high;
    }
    state_reader& in_;
};

class state_sizer {
public:
    template <class T, class... range>
    constexpr void operator()(const T&, const char*, range...) { size += state_field_width<T>(); }
    template <class T>
    constexpr void masked(const T&, const char*, uint64_t) { size += sizeof(T); }
    constexpr void words(const uint16_t*, size_t count, const char*) { size += 2 * count; }
    constexpr void longs(const uint32_t*, size_t count, const char*) { size += 4 * count; }
    constexpr void bytes(const void*, size_t n, const char*) { size += n; }
    static constexpr size_t entries(size_t count) { return count; }
    size_t size = 0;
};

// The bytes of a fixed section, from its walk over a record:
//   state_size_of<exec_unit>([](auto& f, auto& r) { exec_unit_state_fields(f, r); })
// Room for a record that is never made, for the walks that read no value.
template <class record>
union state_unmade {
    char none;
    record r;
    constexpr state_unmade() : none() {}
    constexpr ~state_unmade() {}
};

// The sizer reads no value, so the record is never made: a device whose constructor does
// work is sized without running it. The size is a constant where the record is a literal
// type; a record that is not one (a virtual table, say) is sized when the program starts.
template <class record, class walk>
constexpr size_t state_size_of(walk w)
{
    state_unmade<record> holder;
    state_sizer sizer;
    w(sizer, holder.r);
    return sizer.size;
}

// The layout's digest: every field's name and width in order, never a value. A list of
// records counts as one entry, whatever its length.
class state_layout {
public:
    template <class T, class... range>
    void operator()(const T&, const char* name, range...) { add(name, state_field_width<T>(), 1); }
    template <class T>
    void masked(const T&, const char* name, uint64_t) { add(name, sizeof(T), 1); }
    void words(const uint16_t*, size_t count, const char* name) { add(name, 2, count); }
    void longs(const uint32_t*, size_t count, const char* name) { add(name, 4, count); }
    void bytes(const void*, size_t n, const char* name) { add(name, 1, n); }
    static size_t entries(size_t) { return 1; }
    // A section's name, so two sections with the same fields still differ.
    void section(const char* name) { add(name, 0, 0); }
    void add(const char* name, size_t width, size_t count);
    uint32_t digest = 2166136261u;
};

// Where a field lies in its section, found by its name in the walk: the offset of its first
// byte from the section's start, the width of one value and how many it runs to (a run of
// words counts its words). Of several fields with one name (a record's field in a list of
// records), `occurrence` picks which. Tests and tools ask for a position by name, so none of
// them holds an offset that a new field would move.
struct state_field_place {
    size_t offset = 0;
    size_t width = 0;
    size_t count = 0;
    bool found = false;
};

class state_locator {
public:
    constexpr state_locator(const char* name, size_t occurrence) : name_(name), occurrence_(occurrence) {}
    template <class T, class... range>
    constexpr void operator()(const T&, const char* name, range...) { add(name, state_field_width<T>(), 1); }
    template <class T>
    constexpr void masked(const T&, const char* name, uint64_t) { add(name, sizeof(T), 1); }
    constexpr void words(const uint16_t*, size_t count, const char* name) { add(name, 2, count); }
    constexpr void longs(const uint32_t*, size_t count, const char* name) { add(name, 4, count); }
    constexpr void bytes(const void*, size_t n, const char* name) { add(name, 1, n); }
    static constexpr size_t entries(size_t count) { return count; }
    constexpr void add(const char* name, size_t width, size_t count)
    {
        if (!place.found && same(name, name_) && seen_++ == occurrence_) place = {offset, width, count, true};
        offset += width * count;
    }
    state_field_place place;
    // The bytes walked so far.
    size_t offset = 0;

private:
    static constexpr bool same(const char* a, const char* b)
    {
        while (*a && *a == *b) ++a, ++b;
        return *a == *b;
    }
    const char* name_;
    size_t occurrence_;
    size_t seen_ = 0;
};

// A field's place in a fixed section, from its walk over a record, without making the record:
//   state_field_of<z80_device>([](auto& f, auto& c) { z80_state_fields(f, c); }, "im")
template <class record, class walk>
constexpr state_field_place state_field_of(walk w, const char* name, size_t occurrence = 0)
{
    state_unmade<record> holder;
    state_locator locator(name, occurrence);
    w(locator, holder.r);
    return locator.place;
}

// The bytes of a fixed section its reader drops: those outside a masked field's mask, which
// come back as zeros. Walked like the sizer; `dropped` holds offsets from the section's start.
class state_dropped_bytes {
public:
    template <class T, class... range>
    void operator()(const T&, const char*, range...) { at += state_field_width<T>(); }
    template <class T>
    void masked(const T&, const char*, uint64_t mask)
    {
        for (size_t i = 0; i < sizeof(T); ++i, ++at)
            if (((mask >> (8 * i)) & 0xFF) != 0xFF) dropped.push_back(at);
    }
    void words(const uint16_t*, size_t count, const char*) { at += 2 * count; }
    void longs(const uint32_t*, size_t count, const char*) { at += 4 * count; }
    void bytes(const void*, size_t n, const char*) { at += n; }
    static size_t entries(size_t count) { return count; }
    std::vector<size_t> dropped;
    size_t at = 0;
};
