/*
 * Gives the tests their temporary folders, cached synthetic sets, hand-built zips and a meter for
 * memory use. The replaced operator new reports each request to a global maximum, which counts
 * while an allocation_watch is alive; page storage keeps its own figure, and the watch combines
 * the two. As that state is shared by the program, one watch may be alive at a time. make_zip
 * writes every header field itself, so a spec can make the headers disagree with the data.
 */
#include "tests/board/romset/romset_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "support/compression.h"
#include "support/page_allocator.h"

namespace {
// Atomic because operator new may be called from any thread.
std::atomic<bool> watching{false};
std::atomic<size_t> largest_seen{0};

void note_allocation(size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largest_seen.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop goes on only while size is still the larger.
    // With seen 100 and size 300, if another thread stores 500 first, the exchange fails and the
    // loop ends with 500 kept.
    while (size > seen && !largest_seen.compare_exchange_weak(seen, size)) {
    }
}
}  // namespace

// Replaced for this test program only, so the tests can see how much a refused input costs.
void* operator new(size_t size) {
    // Noted before the allocation, so a request too large to be met counts as well. The default
    // array new comes through here too.
    note_allocation(size);
    // malloc(0) may return null, which would look like a lack of memory, so one byte is asked for
    // instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace romset_test {

allocation_watch::allocation_watch() {
    // Both records are cleared before watching is switched on, so nothing older is counted.
    largest_seen = 0;
    support::forget_page_requests();
    watching = true;
}
allocation_watch::~allocation_watch() { watching = false; }
// Large buffers come from page storage, which operator new never sees.
size_t allocation_watch::largest() const { return std::max(largest_from_heap(), largest_from_pages()); }
size_t allocation_watch::largest_from_heap() const { return largest_seen.load(); }
size_t allocation_watch::largest_from_pages() const { return support::largest_page_request(); }

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "romset-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, which is why pattern is not const. ASSERT
    // macros return from the function and cannot be used in a constructor, hence ADD_FAILURE.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    // The overload with an error code reports a failure without throwing, as a destructor must
    // not.
    std::filesystem::remove_all(path_, ignored);
}

const std::vector<set_file>& synthetic_set(int32_t version) {
    // Each version is built on first use and then shared, so callers copy the set before changing
    // it. Any version other than 0 uses the second slot.
    static std::vector<set_file> sets[2];
    std::vector<set_file>& set = sets[version == 0 ? 0 : 1];
    if (set.empty()) {
        std::string error;
        if (!synthetic_romset::build_set(version, {}, set, error)) ADD_FAILURE() << error;
    }
    return set;
}

set_file& file_named(std::vector<set_file>& files, const std::string& name) {
    for (set_file& file : files) {
        if (file.name == name) return file;
    }
    ADD_FAILURE() << "no file " << name;
    // ADD_FAILURE does not leave the function, so a reference to something must still be returned.
    static set_file none;
    return none;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    const size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), out);
    // The file is closed before the count is checked, so a short write does not leave it open.
    // fclose also reports errors from the final flush.
    ASSERT_EQ(std::fclose(out), 0);
    ASSERT_EQ(written, data.size());
}

void write_folder(const std::string& folder, const std::vector<set_file>& files) {
    std::string error;
    ASSERT_TRUE(synthetic_romset::write_folder(folder, files, error)) << error;
}

void write_zip(const std::string& path, const std::vector<set_file>& files) {
    write_file(path, synthetic_romset::build_zip(files));
}

// Specs keep the order of the files, so specs[9] is files[9]. Unless a test changes them, entries
// are stored with true sizes and CRCs.
std::vector<zip_entry_spec> zip_specs(const std::vector<set_file>& files) {
    std::vector<zip_entry_spec> specs;
    for (const set_file& file : files) {
        zip_entry_spec spec;
        spec.name = file.name;
        spec.data = file.data;
        specs.push_back(std::move(spec));
    }
    return specs;
}

namespace {
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, and put16 writes the low byte first, so 0x04034B50 comes out as 50 4B 03 04.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// compressed is the real length of the stored bytes, while crc and size may be values a test has
// declared.
struct header_fields {
    uint32_t crc;
    uint64_t compressed;
    uint64_t size;
    bool zip64;
    uint16_t method;
};

// The fields both headers share, from "version needed" to the extra-field length.
void put_common(std::vector<uint8_t>& out, const header_fields& h, const std::string& name) {
    put16(out, h.zip64 ? 45 : 20);
    put16(out, 0);  // flags
    put16(out, h.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date 1980-01-01
    put32(out, h.crc);
    // All ones in a 32-bit size field sends the reader to the zip64 extra field for the real
    // value.
    put32(out, h.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(h.compressed));
    put32(out, h.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(h.size));
    put16(out, static_cast<uint32_t>(name.size()));
    // 20 bytes: a 2-byte tag, a 2-byte length and two 8-byte sizes. It must match what
    // put_zip64_extra writes.
    put16(out, h.zip64 ? 20 : 0);
}

void put_zip64_extra(std::vector<uint8_t>& out, const header_fields& h) {
    if (!h.zip64) return;
    put16(out, 0x0001);
    // The length leaves out the tag and itself, so it is 16 and not 20.
    put16(out, 16);
    put64(out, h.size);
    put64(out, h.compressed);
}
}  // namespace

std::vector<uint8_t> make_zip(const std::vector<zip_entry_spec>& entries) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    std::vector<header_fields> central;
    for (const zip_entry_spec& e : entries) {
        std::vector<uint8_t> stored = e.data;
        if (e.deflate) {
            std::vector<uint8_t> stream;
            EXPECT_TRUE(support::compress(e.data.data(), e.data.size(), 6, stream));
            // A zip entry holds the raw deflate data: no zlib header, no Adler-32 trailer.
            stored.assign(stream.begin() + 2, stream.end() - 4);
        }
        if (e.damage_stream && !stored.empty()) {
            // Up to 64 bytes are changed, starting a third of the way in, past the start of the
            // stream. XOR with a nonzero value changes every byte it touches.
            for (size_t i = stored.size() / 3; i < stored.size() / 3 + 64 && i < stored.size(); ++i)
                stored[i] ^= 0xA5;
        }
        // Taken from the plain, undamaged data, so damage_stream leaves the headers correct.
        const uint32_t crc = support::crc32(e.data.data(), e.data.size());
        header_fields h{e.declared_crc.value_or(crc), stored.size(),
                        e.declared_size.value_or(e.data.size()), e.zip64,
                        e.method.value_or(static_cast<uint16_t>(e.deflate ? 8 : 0))};
        central.push_back(h);
        header_fields local = h;
        // Changes the local header alone; the directory keeps the size already saved in central.
        if (e.local_size) local.size = *e.local_size;
        // Taken before the header is written, as the directory must point to its first byte.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, 0x04034B50);
        put_common(out, local, e.name);
        out.insert(out.end(), e.name.begin(), e.name.end());
        put_zip64_extra(out, local);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    const uint32_t directory_start = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(out, 0x02014B50);
        put16(out, 45);  // made by
        put_common(out, central[i], entries[i].name);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, offsets[i]);
        out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
        put_zip64_extra(out, central[i]);
    }
    // Must be computed before the end record is appended, or that record would be counted in.
    const uint32_t directory_size = static_cast<uint32_t>(out.size()) - directory_start;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice: for this disk and for the whole archive.
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory_start);
    put16(out, 0);
    return out;
}

}  // namespace romset_test
