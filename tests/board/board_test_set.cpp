/*
 * Builds default program, sample and NVRAM contents in memory, lets the caller replace them by
 * file name, then passes them to the ROM-set builder and writes the result to a folder.
 */
#include "tests/board/board_test_set.h"

#include <fstream>
#include <iterator>

namespace board_test_set {

namespace {

constexpr size_t nvram_bytes = 0x20000;

// Takes a word index, not a byte offset; the file only ever grows, and skipped words read as zero.
void put_word(std::vector<uint8_t>& file, size_t word, uint16_t value)
{
    // Word regions hold their files low byte first.
    if (file.size() < 2 * word + 2) file.resize(2 * word + 2);
    file[2 * word] = static_cast<uint8_t>(value & 0xFF);
    file[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> program_lead()
{
    std::vector<uint8_t> file;
    put_word(file, 0, 0x0070);
    put_word(file, 1, 0x0000);
    // Vector v is a big-endian long at words 2v and 2v + 1, here 0x00000400.
    for (size_t v = 1; v < 256; ++v) {
        put_word(file, 2 * v, 0x0000);
        put_word(file, 2 * v + 1, 0x0400);
    }
    // Word 0x200 is byte 0x400, the address every vector holds.
    size_t w = 0x200;
    for (int i = 0; i < 0x800; ++i) put_word(file, w++, 0x4E71);
    put_word(file, w, 0x4AFC);
    return file;
}

std::vector<uint8_t> sample_lead()
{
    std::vector<uint8_t> wave(wave_bytes);
    // As signed bytes these are +80 and -80, so the sign flips every 32 samples.
    for (uint32_t i = 0; i < wave_bytes; ++i) wave[i] = i < wave_bytes / 2 ? 0x50 : 0xB0;
    return wave;
}

bool write_set(int32_t version, const synthetic_romset::file_contents& chosen, const std::string& folder,
               std::string& error)
{
    synthetic_romset::file_contents contents;
    contents["sqk9_bios.u37"] = program_lead();
    contents["pgm_m01s.rom"] = sample_lead();
    // Zero main RAM but for the marker (and the forged last word), so no stray sprites.
    std::vector<uint8_t> nv(nvram_bytes - 4, 0);
    put_word(nv, 0, nvram_marker);
    contents[version ? "sqk9emc_defaults.nv" : "sqk9_defaults.nv"] = nv;
    // Comes after the defaults, so a chosen entry replaces the whole default of that name.
    for (const auto& [name, data] : chosen) contents[name] = data;
    std::vector<synthetic_romset::set_file> files;
    // A failed build stops here, before the folder is written.
    return synthetic_romset::build_set(version ? 1 : 0, contents, files, error) &&
           synthetic_romset::write_folder(folder, files, error);
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace board_test_set
