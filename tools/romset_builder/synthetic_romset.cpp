/*
 * Builds a ROM set out of pseudo-random filler and optional chosen leading bytes, with the last
 * four bytes of each file set so that its CRC-32 equals the catalogue's value. build_set checks
 * the given names against the version's table and runs build_file on each row; the finished list
 * then goes to write_folder or build_zip. Within build_file the forging comes last, because a
 * later change to the bytes would alter the CRC again. Failures return false with a text in error.
 */
#include "tools/romset_builder/synthetic_romset.h"

#include <cstdio>
#include <cstring>

#include "support/compression.h"
#include "support/file_system.h"
#include "support/zip_writer.h"

namespace synthetic_romset {

// Data shorter than four bytes is left as it is, with no CRC forced.
void forge_crc32(std::vector<uint8_t>& data, uint32_t target) {
    if (data.size() < 4) return;
    const size_t tail = data.size() - 4;
    const uint32_t before = support::crc32(data.data(), tail);
    // Continues from the CRC of the leading bytes, so these are hashed once and not for each of
    // the 33 trial tails.
    auto crc_of_tail = [before](uint32_t x) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                  static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
        return support::crc32(bytes, 4, before);
    };
    // crc(x) = crc(0) ^ L(x) with L linear; eliminate over the 32 columns L(1 << i),
    // remembering which tail bits make each reduced vector.
    const uint32_t base = crc_of_tail(0);
    uint32_t basis[32] = {};  // basis[b]: vector whose highest set bit is b
    uint32_t makes[32] = {};  // tail bits whose columns XOR to basis[b]
    for (int i = 0; i < 32; ++i) {
        // XOR with base removes the constant part and leaves the effect of tail bit i alone.
        uint32_t vector = crc_of_tail(1u << i) ^ base;
        uint32_t mask = 1u << i;
        for (int b = 31; b >= 0 && vector != 0; --b) {
            if (!(vector >> b & 1)) continue;
            if (basis[b] == 0) {
                basis[b] = vector;
                makes[b] = mask;
                vector = 0;
            } else {
                vector ^= basis[b];
                mask ^= makes[b];
            }
        }
    }
    // What is left to produce is the difference from the CRC of an all-zero tail. Working from bit
    // 31 down is safe for settled bits, because basis[b] has no bit set above b.
    uint32_t want = target ^ base;
    uint32_t x = 0;
    for (int b = 31; b >= 0; --b) {
        if ((want >> b & 1) && basis[b] != 0) {
            want ^= basis[b];
            x ^= makes[b];
        }
    }
    // Low byte first, the same order in which crc_of_tail hashed it.
    for (int k = 0; k < 4; ++k) data[tail + k] = static_cast<uint8_t>(x >> (8 * k));
}

// The same name and size give the same bytes on each run, so a rebuilt set is identical.
std::vector<uint8_t> generated_bytes(const char* name, size_t size) {
    uint64_t state = 0xCBF29CE484222325ull;  // FNV-1a of the name seeds the generator
    for (const char* p = name; *p != '\0'; ++p)
        state = (state ^ static_cast<uint8_t>(*p)) * 0x100000001B3ull;
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The last step may be partial: a size of 10 takes 8 bytes, then 2.
        const size_t n = size - i < 8 ? size - i : 8;
        for (size_t k = 0; k < n; ++k) out[i + k] = static_cast<uint8_t>(state >> (8 * k));
    }
    return out;
}

bool build_file(const rom_file_def& row, const std::vector<uint8_t>* lead, set_file& out,
                std::string& error) {
    if (lead != nullptr && lead->size() + 4 > row.size) {
        error = std::string(row.name) +
                ": the chosen contents leave no room for the 4 forged bytes (at most " +
                std::to_string(row.size - 4) + " bytes)";
        return false;
    }
    out.name = row.name;
    out.data = generated_bytes(row.name, row.size);
    if (lead != nullptr && !lead->empty()) std::memcpy(out.data.data(), lead->data(), lead->size());
    // Overwrites just the four bytes that the size check above kept clear of the lead.
    forge_crc32(out.data, row.crc32);
    return true;
}

bool build_set(int32_t version, const file_contents& contents, std::vector<set_file>& files,
               std::string& error) {
    const rom_file_table table = rom_file_table_for(version);
    // The build loop looks up table names only, so without this check a misspelt name would be
    // silently ignored.
    for (const auto& [name, bytes] : contents) {
        bool known = false;
        for (size_t i = 0; i < table.count; ++i) known = known || name == table.rows[i].name;
        if (!known) {
            error = name + ": not a file of this version's set";
            return false;
        }
    }
    // Built aside and swapped in at the end, so a failure leaves the caller's files unchanged.
    std::vector<set_file> built(table.count);
    for (size_t i = 0; i < table.count; ++i) {
        const auto chosen = contents.find(table.rows[i].name);
        const std::vector<uint8_t>* lead = chosen == contents.end() ? nullptr : &chosen->second;
        if (!build_file(table.rows[i], lead, built[i], error)) return false;
    }
    files.swap(built);
    return true;
}

bool write_folder(const std::string& folder, const std::vector<set_file>& files,
                  std::string& error) {
    if (!support::is_folder(folder.c_str()) && !support::create_folder(folder.c_str())) {
        error = "cannot create folder " + folder;
        return false;
    }
    for (const set_file& file : files) {
        const std::string path = folder + "/" + file.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            error = "cannot write " + path;
            return false;
        }
        const bool written =
            std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
        // fclose is tested first so that the handle is closed even after a short write, and an
        // error in the final flush counts as a failure.
        if (std::fclose(out) != 0 || !written) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> build_zip(const std::vector<set_file>& files) {
    support::zip_writer writer;
    for (const set_file& file : files) writer.add(file.name, file.data);
    return writer.finish();
}

}  // namespace synthetic_romset
