// A ROM-set zip archive as the user hands it over: listed and read by the source, judged by the
// checker, loaded by the loader. The seeds are whole sets of either version, their files zeros
// but for the four bytes that forge each CRC-32, deflated so that a set fits in a small input.
#include <cstring>

#include "board/romset/romset_check.h"
#include "board/romset/romset_load.h"
#include "board/romset/romset_source.h"
#include "support/compression.h"
#include "support/zip_writer.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace fuzz_checks {

namespace {

using bytes = std::vector<uint8_t>;

// The largest entry the source target reads: enough for the small entries the fuzzer makes,
// while the table's multi-megabyte files exercise the refusal before allocation.
constexpr uint64_t source_read_limit = 0x10000;

// Both checks write to this one name, so each input replaces the last and two checks cannot run
// side by side in one process. An empty result means that the write failed.
std::string archive_path(const uint8_t* data, size_t size)
{
    const std::string path = scratch_folder() + "/set.zip";
    return write_file(path, data, size) ? path : std::string();
}

verdict check_source(const uint8_t* data, size_t size)
{
    const std::string path = archive_path(data, size);
    if (path.empty()) return "cannot write the archive";
    rom_source source;
    rom_source_open(source, path.c_str());
    // Refusing a file is no fault in itself, but a refused source must not list anything.
    if (!source.opened) return source.entries.empty() ? verdict() : "an archive that did not open lists entries";
    if (!source.is_zip) return "a file opened as a folder";
    for (rom_source_entry& entry : source.entries) {
        // An entry stored as set/PGM_T01S.ROM has to be listed without its folder; both kinds of
        // slash count as separators.
        if (entry.name.find_first_of("/\\") != std::string::npos) return "an entry keeps a folder in its name";
        if (entry.zip_index < 0 || static_cast<size_t>(entry.zip_index) >= source.zip.entry_count())
            return "an entry's index lies outside the archive";
        bytes out;
        // Only a read that succeeds is judged. An entry of 65536 bytes may be read, one of 65537
        // must be refused, and what is read has to match the size and CRC-32 in the listing.
        if (rom_read_entry(source, entry, source_read_limit, out) &&
            (entry.size > source_read_limit || out.size() != entry.size ||
             support::crc32(out.data(), out.size()) != entry.crc32))
            return "an entry read is not the entry listed";
    }
    for (int32_t version = 0; version < 2; ++version) {
        const rom_file_table table = rom_file_table_for(version);
        for (size_t i = 0; i < table.count; ++i) {
            const rom_source_entry* found = rom_find_entry(source, table.rows[i]);
            if (!found) continue;
            // The lookup has to return a pointer into the source's own list, which stays good only
            // until the source is closed or its list changes.
            if (found < source.entries.data() || found >= source.entries.data() + source.entries.size())
                return "a row's entry is not one of the listed entries";
            // Either ground is enough: the name, whatever its case, or the size and CRC-32
            // together, so a renamed file can still fill its row.
            const bool same_name = strcasecmp(found->name.c_str(), table.rows[i].name) == 0;
            const bool same_file = found->size == table.rows[i].size && found->crc32 == table.rows[i].crc32;
            if (!same_name && !same_file) return "a row matched an entry of another name and content";
        }
    }
    rom_source_close(source);
    if (source.opened || source.is_zip || !source.entries.empty() || source.zip.is_open())
        return "a closed source still holds the archive";
    return {};
}

verdict check_set(const uint8_t* data, size_t size)
{
    const std::string path = archive_path(data, size);
    if (path.empty()) return "cannot write the archive";
    bool complete[2];
    for (int32_t version = 0; version < 2; ++version) {
        std::string message;
        // Starts at the version under test so that a result the checker forgets to write shows: a
        // complete set would then seem to name another version, and an incomplete one would fail
        // one of the two tests on other below.
        const rom_version_info* other = rom_version_by_index(version);
        complete[version] = rom_validate(version, path.c_str(), message, &other);
        if (complete[version]) {
            if (other) return "a complete set names another version";
            continue;
        }
        if (message.empty()) return "an incomplete set gives no message";
        // rfind from position 0 tests only the start of the message. The words are the checker's
        // own, so a change to them there has to be made here too.
        const bool names_other = message.rfind("This holds ", 0) == 0;
        if (names_other != (other != nullptr)) return "the other version is named in the message but not handed back, or the reverse";
        if (other && other != rom_version_by_index(1 - version)) return "the version handed back is not the other one";
    }
    const rom_version_info* identified = rom_identify(path.c_str());
    // An identified version must be complete, and may be 1 only when 0 is not: if both are
    // complete, the answer must be 0. No answer is right only when neither is complete.
    if (identified ? !complete[identified->index] || (identified->index == 1 && complete[0])
                   : complete[0] || complete[1])
        return "the identified version is not the first complete one";
    if (!identified) return {};

    // What the checker passes, the loader loads whole, or refuses with the image untouched.
    rom_image image;
    // Marks to recognise an untouched image by; 7 is neither of the two version indexes, so a
    // loader that sets the version before refusing is caught.
    image.version = 7;
    image.fingerprint = 0x600D;
    std::string message;
    if (!rom_load_set(identified->index, path.c_str(), image, message)) {
        if (message.empty()) return "a refused set gives no message";
        if (image.version != 7 || image.fingerprint != 0x600D || !image.maincpu.empty() || !image.ics.empty())
            return "a refused set changed the image";
        return {};
    }
    // The regions are vectors of different element types, so some sizes count words and others
    // bytes, as the constants' names say.
    if (image.version != static_cast<uint32_t>(identified->index) || image.maincpu.size() != rom_maincpu_words ||
        image.tiles.size() != rom_tiles_bytes || image.sprcol.size() != rom_sprcol_words ||
        image.sprmask.size() != rom_sprmask_words || image.ics.size() != rom_ics_bytes)
        return "a loaded set's regions are not their sizes";
    return {};
}

// Zip fields are little-endian: 0x1234 goes out as 34 12. put32 builds on this by sending the low
// half first.
void put16(bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(bytes& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive of deflated entries (the project's writer stores only).
bytes deflated_zip(const std::vector<synthetic_romset::set_file>& files)
{
    bytes archive, directory;
    for (const synthetic_romset::set_file& f : files) {
        bytes stream;
        // The zlib wrapper takes 6 bytes, 2 in front and 4 behind; a shorter stream would make the
        // two iterators cross. On failure the whole archive comes back empty.
        if (!support::compress(f.data.data(), f.data.size(), 9, stream) || stream.size() < 6) return {};
        // A zip entry holds the raw deflate data: no zlib header, no Adler-32 trailer.
        const bytes raw(stream.begin() + 2, stream.end() - 4);
        // Taken over the unpacked data, as zip requires, so it equals the forged value that the
        // set's table lists.
        const uint32_t crc = support::crc32(f.data.data(), f.data.size());
        // Read before anything of this entry is appended, so that the directory points at the
        // entry's local header.
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        // These fields stand in the same order in the local header and the directory record, so
        // one lambda writes both; what differs goes before or after it.
        const auto common = [&](bytes& out) {
            put16(out, 20);   // version needed
            put16(out, 0);    // flags
            put16(out, 8);    // deflate
            put32(out, 0);    // time and date
            put32(out, crc);
            put32(out, static_cast<uint32_t>(raw.size()));
            put32(out, static_cast<uint32_t>(f.data.size()));
            put16(out, static_cast<uint32_t>(f.name.size()));
            put16(out, 0);    // extra field
        };
        put32(archive, 0x04034B50);
        common(archive);
        archive.insert(archive.end(), f.name.begin(), f.name.end());
        archive.insert(archive.end(), raw.begin(), raw.end());
        // Directory records gather in a buffer of their own because the directory has to follow
        // the last entry.
        put32(directory, 0x02014B50);
        put16(directory, 20);   // made by
        common(directory);
        put16(directory, 0);    // comment
        put16(directory, 0);    // disk
        put16(directory, 0);    // internal attributes
        put32(directory, 0);    // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), f.name.begin(), f.name.end());
    }
    // Must be read before the directory is appended, since the closing record gives the place
    // where it starts.
    const uint32_t directory_at = static_cast<uint32_t>(archive.size());
    archive.insert(archive.end(), directory.begin(), directory.end());
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // Written twice because the format counts the entries on this disk and in all; the archive has
    // a single disk. The field has 16 bits.
    put16(archive, static_cast<uint32_t>(files.size()));
    put16(archive, static_cast<uint32_t>(files.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directory_at);
    put16(archive, 0);
    return archive;
}

std::vector<synthetic_romset::set_file> zero_set(int32_t version)
{
    std::vector<synthetic_romset::set_file> files;
    const rom_file_table table = rom_file_table_for(version);
    for (size_t i = 0; i < table.count; ++i) {
        // Takes name and size from the row, and the next step changes the data until its CRC-32 is
        // the row's, so the set matches the table without any real contents.
        synthetic_romset::set_file f{table.rows[i].name, bytes(table.rows[i].size, 0)};
        synthetic_romset::forge_crc32(f.data, table.rows[i].crc32);
        files.push_back(std::move(f));
    }
    return files;
}

std::vector<bytes> set_seeds()
{
    std::vector<bytes> seeds = {deflated_zip(zero_set(0)), deflated_zip(zero_set(1))};
    // A few small stored entries, one in a folder, and a folder entry.
    support::zip_writer small;
    // At 64 and 32 bytes these stay far below source_read_limit, so the source check gets past the
    // refusal and compares what it read.
    small.add("sqk9_defaults.nv", bytes(64, 0x11));
    small.add("set/PGM_T01S.ROM", bytes(32, 0x22));
    small.add("set/", {});
    seeds.push_back(small.finish());
    return seeds;
}

}  // namespace

// Both targets start from the same seeds, since each takes a whole archive and differs only in how
// far it follows it: listing and reading, or judging and loading.
void add_romset_targets(std::vector<target>& out)
{
    out.push_back({"romset_source", check_source, set_seeds});
    out.push_back({"romset_check", check_set, set_seeds});
}

}  // namespace fuzz_checks
