/*
 * Builds synthetic ROM sets, writes them as a folder or a zip in a temporary directory, and checks
 * what rom_load_set and rom_load_file make of them. Whole-set tests compare the regions with the
 * source files at fixed offsets and expect zeros in the gaps; a refused set must give an exact
 * message and leave the image alone. Single-file tests open a rom_source and read through a
 * rom_loader, some after changing the files beneath it. Where memory is bounded, an
 * allocation_watch starts once the input has been written. Indexes into a set follow the rows of
 * rom_file_table_for.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "board/romset/romset_check.h"
#include "board/romset/romset_load.h"
#include "support/compression.h"
#include "tests/board/romset/romset_test_support.h"

namespace {

using namespace romset_test;
using files_t = std::vector<set_file>;

// Word k of a file is byte 2k plus 256 times byte 2k + 1.
void expect_words(const support::page_vector<uint16_t>& region, size_t first_word,
                  const std::vector<uint8_t>& bytes, const char* what) {
    // Mismatches are counted and checked once, so a misplaced file gives one failure with a count
    // instead of one per word. The region must reach first_word + bytes.size() / 2; an odd last
    // byte is not compared.
    size_t wrong = 0;
    for (size_t k = 0; k < bytes.size() / 2; ++k)
        wrong += region[first_word + k] != (bytes[2 * k] | bytes[2 * k + 1] << 8);
    EXPECT_EQ(wrong, 0u) << what;
}

// count is separate from bytes.size() so that a test can compare just the front of a file whose
// tail another file covers.
void expect_bytes(const support::page_vector<uint8_t>& region, size_t first,
                  const std::vector<uint8_t>& bytes, size_t count, const char* what) {
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + count, region.begin() + first)) << what;
}

// from and to are element indexes, with to left out. In a uint16_t region they count words, so
// 0x40000 in maincpu is byte 0x80000.
template <typename T>
void expect_zero(const support::page_vector<T>& region, size_t from, size_t to, const char* what) {
    EXPECT_TRUE(std::all_of(region.begin() + from, region.begin() + to, [](T v) { return v == 0; }))
        << what;
}

TEST(RomLoadSet, FirstVersionFromZipIsLaidOutAsTheChipsSeeIt) {
    temp_folder temp;
    files_t files;
    std::string error;
    // The seeds put recognisable bytes at the front of the BIOS and the program. The other files
    // get their contents from build_set alone.
    ASSERT_TRUE(synthetic_romset::build_set(
        0, {{"sqk9_bios.u37", {0x34, 0x12}}, {"sqk9_v101_16m.u36", {0xCD, 0xAB}}}, files, error));
    const std::string path = temp / "sqk9.zip";
    write_zip(path, files);
    rom_image image;
    std::string message;
    ASSERT_TRUE(rom_load_set(0, path.c_str(), image, message)) << message;

    EXPECT_EQ(image.version, 0u);
    // The fingerprint is the CRC-32 of file 1, the program. Checking it against both the bytes and
    // the table row also shows that the synthetic program really has the CRC the table asks for.
    EXPECT_EQ(image.fingerprint, support::crc32(files[1].data.data(), files[1].data.size()));
    EXPECT_EQ(image.fingerprint, rom_file_table_for(0).rows[1].crc32);

    // Sizes of 16-bit regions are in words: 0x300000 words are 6 MB. The size is asserted, not
    // just expected, because the checks below index up to the end of the region.
    ASSERT_EQ(image.maincpu.size(), 0x300000u);
    // The seed bytes 0x34, 0x12 are joined low byte first, giving 0x1234. The program's 0xCD, 0xAB
    // likewise become 0xABCD at word 0x80000, which is byte 0x100000.
    EXPECT_EQ(image.maincpu[0], 0x1234);
    EXPECT_EQ(image.maincpu[0x80000], 0xABCD);
    expect_words(image.maincpu, 0, files[0].data, "BIOS");
    expect_zero(image.maincpu, 0x40000, 0x80000, "gap after the BIOS");
    expect_words(image.maincpu, 0x80000, files[1].data, "program");
    expect_zero(image.maincpu, 0x180000, 0x300000, "end of maincpu");

    ASSERT_EQ(image.tiles.size(), 0xA00000u);
    // Just the first 0x180000 bytes of the board tiles survive, because the game tiles start there
    // and must win. They run for 0x800000 bytes, so they end at 0x980000, where the zeros begin.
    expect_bytes(image.tiles, 0, files[2].data, 0x180000, "board tiles up to the overlap");
    expect_bytes(image.tiles, 0x180000, files[3].data, 0x800000, "game tiles over the overlap");
    expect_zero(image.tiles, 0x980000, 0xA00000, "end of tiles");

    ASSERT_EQ(image.sprcol.size(), 0x800000u);
    expect_words(image.sprcol, 0, files[4].data, "first colour ROM");
    // Word 0x400000 is byte 0x800000: the second colour ROM starts halfway through the region.
    expect_words(image.sprcol, 0x400000, files[5].data, "second colour ROM");
    ASSERT_EQ(image.sprmask.size(), 0x800000u);
    expect_words(image.sprmask, 0, files[6].data, "mask ROM");
    expect_zero(image.sprmask, 0x400000, 0x800000, "end of sprmask");

    ASSERT_EQ(image.ics.size(), 0x1000000u);
    // The board samples end at 0x200000 but the game samples start at 0x400000, so a loader that
    // packed the files end to end would fail both the gap check and the one after it.
    expect_bytes(image.ics, 0, files[7].data, 0x200000, "board samples");
    expect_zero(image.ics, 0x200000, 0x400000, "gap between sample ROMs");
    expect_bytes(image.ics, 0x400000, files[8].data, 0x400000, "game samples");
    expect_zero(image.ics, 0x800000, 0x1000000, "end of ics");

    EXPECT_EQ(image.nvram_defaults, files[9].data);
}

TEST(RomLoadSet, SecondVersionFromFolderWithRenamedFiles) {
    temp_folder temp;
    // synthetic_set returns a reference to a cached set. files is a copy, so the new names do not
    // reach the other tests.
    files_t files = synthetic_set(1);
    files[1].name = "program.bin";  // found by its size and CRC-32
    files[7].name = "PGM_M01S.ROM";  // found by its name, whatever the case
    const std::string path = temp / "sqkkelemc";
    write_folder(path, files);
    rom_image image;
    std::string message;
    ASSERT_TRUE(rom_load_set(1, path.c_str(), image, message)) << message;
    EXPECT_EQ(image.version, 1u);
    EXPECT_EQ(image.fingerprint, rom_file_table_for(1).rows[1].crc32);
    // The two versions have different program CRCs, so the fingerprint tells them apart.
    EXPECT_NE(image.fingerprint, rom_file_table_for(0).rows[1].crc32);
    // The two renamed files are compared at their usual offsets: how a file was found must not
    // change where it goes.
    expect_words(image.maincpu, 0x80000, files[1].data, "program");
    expect_bytes(image.ics, 0, files[7].data, 0x200000, "board samples");
    EXPECT_EQ(image.nvram_defaults, files[9].data);
}

TEST(RomLoadSet, DeflatedEntriesLoad) {
    temp_folder temp;
    std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
    // Entries 0 and 9 are deflated and the rest stay stored, so one archive takes both reading
    // paths, and the deflated ones cover a word region and the NVRAM vector.
    for (size_t i : {0u, 9u}) specs[i].deflate = true;
    // The seed is four bytes shorter than the 0x20000-byte file, and build_set supplies the rest.
    // From this second build just file 9 is used.
    std::vector<uint8_t> nvram = std::vector<uint8_t>(0x20000 - 4, 0x5A);
    files_t files;
    std::string error;
    ASSERT_TRUE(synthetic_romset::build_set(0, {{"sqk9_defaults.nv", nvram}}, files, error));
    specs[9].data = files[9].data;  // compresses well, so the stream is a real deflate
    const std::string path = temp / "deflated.zip";
    write_file(path, make_zip(specs));
    rom_image image;
    std::string message;
    ASSERT_TRUE(rom_load_set(0, path.c_str(), image, message)) << message;
    EXPECT_EQ(image.nvram_defaults, files[9].data);
    // specs[0].data still holds the plain bytes, since make_zip compresses into a buffer of its
    // own.
    expect_words(image.maincpu, 0, specs[0].data, "BIOS");
}

TEST(RomLoadSet, EachFileIsReadOnceStraightIntoItsRegion) {
    temp_folder temp;
    // The comma expressions write each source while the array is being built and leave its path as
    // the value. Both are on disk before a watch starts, so the cost of making them is not
    // measured.
    const struct {
        const char* what;
        std::string path;
    } sources[] = {
        {"zip", (write_zip(temp / "set.zip", synthetic_set(0)), temp / "set.zip")},
        {"folder", (write_folder(temp / "set", synthetic_set(0)), temp / "set")},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.what);
        rom_image image;
        std::string message;
        // The constructor clears the earlier figures, so the watch has to come after the set-up
        // and directly before the load.
        allocation_watch watch;
        ASSERT_TRUE(rom_load_set(0, source.path.c_str(), image, message)) << message;
        // Neither the archive nor a file is held anywhere on its way: the largest block is a
        // region, and nothing from the heap comes near the size of a file but the NVRAM defaults.
        EXPECT_LE(watch.largest_from_pages(), rom_ics_bytes);
        // The limit is twice the 0x20000 bytes of the NVRAM defaults, which are kept in an
        // ordinary vector and so do come from the heap.
        EXPECT_LT(watch.largest_from_heap(), 0x40000u);
        // This file lands in the middle of its region, so the check also covers reading in place
        // at an offset other than zero.
        expect_words(image.sprcol, 0x400000, synthetic_set(0)[5].data, "second colour ROM");
    }
}

TEST(RomLoadSet, AFolderSetWithDamagedFilesIsRefusedNamingEveryOne) {
    temp_folder temp;
    files_t files = synthetic_set(0);
    // Flipping one bit keeps the name and the size, so each file is still found by name and fails
    // on its CRC alone. The message lists them in table order.
    for (const char* name : {"pgm_t01s.rom", "mirk_m04401b032.u17"}) file_named(files, name).data[0x100] ^= 1;
    const std::string path = temp / "set";
    write_folder(path, files);
    rom_image image;
    std::string message;
    EXPECT_FALSE(rom_load_set(0, path.c_str(), image, message));
    EXPECT_EQ(message, "Not the complete 'sqk9' set (Stormquill XI (World, 2002.05.15 Master Ver)). "
                       "Wrong size/CRC: pgm_t01s.rom mirk_m04401b032.u17.");
    EXPECT_TRUE(image.maincpu.empty());
}

// The image a failed load must leave alone, with enough of it noted to tell.
struct image_note {
    // The data pointers show whether a region was replaced without copying megabytes. The NVRAM
    // defaults are small enough to copy and compare whole.
    explicit image_note(const rom_image& image)
        : version(image.version),
          fingerprint(image.fingerprint),
          maincpu(image.maincpu.data()),
          ics(image.ics.data()),
          nvram(image.nvram_defaults),
          first_word(image.maincpu.empty() ? 0 : image.maincpu[0]) {}
    // Equal pointers mean the same buffers are still in place, and first_word catches a write into
    // the old maincpu buffer. An empty image has no first word to compare.
    void expect_same(const rom_image& image) const {
        EXPECT_EQ(image.version, version);
        EXPECT_EQ(image.fingerprint, fingerprint);
        EXPECT_EQ(image.maincpu.data(), maincpu);
        EXPECT_EQ(image.ics.data(), ics);
        EXPECT_EQ(image.nvram_defaults, nvram);
        if (!image.maincpu.empty()) {
            EXPECT_EQ(image.maincpu[0], first_word);
        }
    }
    uint32_t version, fingerprint;
    // These pointers are for comparison and are not read through, so it does no harm if the image
    // has dropped its buffers by then.
    const uint16_t* maincpu;
    const uint8_t* ics;
    std::vector<uint8_t> nvram;
    uint16_t first_word;
};

// The image is first filled with version 1 and the failing sets are version 0, so a version,
// fingerprint or buffer that slipped through from a failed load would differ from what was noted.
TEST(RomLoadSet, FailedLoadsLeaveTheImageAsItWas) {
    temp_folder temp;
    const std::string good = temp / "good";
    write_folder(good, synthetic_set(1));
    rom_image loaded;
    std::string message;
    ASSERT_TRUE(rom_load_set(1, good.c_str(), loaded, message)) << message;

    const std::vector<uint8_t> full_zip = synthetic_romset::build_zip(synthetic_set(0));
    // A zip's end record is its last part, so any cut shortens or removes it and the archive can
    // no longer be opened. size must not exceed full_zip.size().
    auto cut = [&](size_t size) {
        return std::vector<uint8_t>(full_zip.begin(), full_zip.begin() + size);
    };
    const std::string cannot_open = "Cannot open \"{path}\" as a zip archive or a folder.";
    const struct {
        const char* what;
        // A function rather than the bytes, so that each archive is built when its case runs
        // instead of all of them being in memory together.
        std::function<std::vector<uint8_t>()> make;
        // True when names, sizes and CRCs in the directory match the table: rom_validate then
        // accepts the set, and the refusal has to come from rom_load_set reading the bytes.
        bool validates;  // the directory alone cannot tell
        std::string message;
    } cases[] = {
        {"damaged deflate stream behind a correct directory",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             specs[7].deflate = true;
             // The damage is done after compression, and the CRC in the headers is that of the
             // plain data, so the headers still look right.
             specs[7].damage_stream = true;
             return make_zip(specs);
         },
         true, "pgm_m01s.rom: read error or CRC mismatch. Damaged entry pgm_m01s.rom: CRC error."},
        {"stored bytes that disagree with the directory's CRC-32",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // A stored entry keeps its length when damaged, so nothing but the CRC of the bytes
             // read can reveal it.
             specs[5].damage_stream = true;
             return make_zip(specs);
         },
         true, "mirk_a04402w064.u8: read error or CRC mismatch. Damaged entry mirk_a04402w064.u8: CRC error."},
        {"stored bytes running past the size both headers claim",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // The entry really holds 0x20002 bytes, and the compressed size in the headers says
             // so. Just the uncompressed size is declared as 0x20000.
             specs[9].data.resize(0x20000 + 2);
             specs[9].declared_size = 0x20000;
             // Without this, make_zip would take the CRC of the lengthened data and the directory
             // would no longer match the table, so rom_validate would refuse the set before any
             // read.
             specs[9].declared_crc = rom_file_table_for(0).rows[9].crc32;
             return make_zip(specs);
         },
         true, "sqk9_defaults.nv: read error or CRC mismatch. Damaged entry sqk9_defaults.nv: longer than its size."},
        {"stored bytes ending before the size both headers claim",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             specs[9].data.resize(0x20000 - 2);
             specs[9].declared_size = 0x20000;
             specs[9].declared_crc = rom_file_table_for(0).rows[9].crc32;
             return make_zip(specs);
         },
         true, "sqk9_defaults.nv: read error or CRC mismatch. Damaged entry sqk9_defaults.nv: shorter than its size."},
        {"entry shorter than both its headers claim",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // In the stored case above, the two sizes in the header already disagree. Once the
             // data is deflated they differ anyway, so the shortage shows when the stream ends 2
             // bytes early.
             specs[9].deflate = true;
             specs[9].data.resize(0x20000 - 2);
             specs[9].declared_size = 0x20000;
             specs[9].declared_crc = rom_file_table_for(0).rows[9].crc32;
             return make_zip(specs);
         },
         true, "sqk9_defaults.nv: read error or CRC mismatch. Damaged entry sqk9_defaults.nv: shorter than its size."},
        // The file's own bytes, and then 16 MB more of the same stream.
        {"deflate stream that goes on far past its size",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             specs[9].deflate = true;
             // resize fills with zeros, which deflate to very little, so a small archive stands
             // for 0x1020000 bytes of output.
             specs[9].data.resize(0x20000 + 0x1000000);
             specs[9].declared_size = 0x20000;
             specs[9].declared_crc = rom_file_table_for(0).rows[9].crc32;
             return make_zip(specs);
         },
         true,
         "sqk9_defaults.nv: read error or CRC mismatch. Damaged entry sqk9_defaults.nv: a stream longer than its size allows."},
        // The directory alone is right; only the read finds that no reader knows the method.
        {"entry of a compression method no reader knows",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // The bytes are still plain stored data; just the method number in both headers
             // changes. Name, size and CRC match, so rom_validate passes.
             specs[9].method = 14;
             return make_zip(specs);
         },
         true,
         "sqk9_defaults.nv: read error or CRC mismatch. Cannot open entry sqk9_defaults.nv: its compression method 14 "
         "(LZMA) cannot be decompressed here."},
        // The method of an encrypted entry, without the record that belongs with it.
        {"entry of the encrypted method without its record",
         [] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // Unlike method 14, this one already fails when the archive is opened, so
             // rom_validate refuses it too and the message is about the path, not the entry.
             specs[9].method = 99;
             return make_zip(specs);
         },
         false,
         "Cannot open \"{path}\" as a zip archive or a folder: it is not a valid zip archive (Zip archive "
         "inconsistent; entry sqk9_defaults.nv is of compression method 99 (AES encryption), which this reader cannot "
         "decompress)."},
        {"zip cut short by one byte", [&] { return cut(full_zip.size() - 1); }, false, cannot_open},
        {"zip cut in half", [&] { return cut(full_zip.size() / 2); }, false, cannot_open},
        {"zip cut to its first header", [&] { return cut(30); }, false, cannot_open},
        {"empty file", [&] { return cut(0); }, false, cannot_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp / "bad.zip";
        write_file(path, c.make());
        std::string expected = c.message;
        // The temporary folder's name is known only at run time, so the table holds a placeholder.
        // The 6 is the length of "{path}".
        if (const size_t at = expected.find("{path}"); at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(rom_validate(0, path.c_str(), message), c.validates) << message;
        // Each bad archive is tried on the loaded image and, for the null pointer, on a fresh
        // empty one: neither may change.
        for (rom_image* image : {&loaded, static_cast<rom_image*>(nullptr)}) {
            rom_image empty;
            rom_image& target = image != nullptr ? *image : empty;
            const image_note before(target);
            EXPECT_FALSE(rom_load_set(0, path.c_str(), target, message));
            EXPECT_EQ(message, expected);
            before.expect_same(target);
        }
        EXPECT_TRUE(rom_image{}.maincpu.empty());
    }
    // An incomplete set is refused with the checker's message, before anything is read.
    std::string checked;
    const std::string partial = temp / "partial";
    std::vector<set_file> files = synthetic_set(0);
    files.pop_back();
    write_folder(partial, files);
    // The result is ignored because just the text matters. Comparing the loader's message with it
    // keeps the two from drifting apart.
    rom_validate(0, partial.c_str(), checked);
    const image_note before(loaded);
    EXPECT_FALSE(rom_load_set(0, partial.c_str(), loaded, message));
    EXPECT_EQ(message, checked);
    before.expect_same(loaded);
}

TEST(RomLoadFile, FetchesByExactTableNameAndProvesTheBytes) {
    temp_folder temp;
    const std::string path = temp / "set";
    write_folder(path, synthetic_set(0));
    rom_source source;
    // The source lists the folder here, once. The changes made further down happen behind that
    // listing.
    rom_source_open(source, path.c_str());
    std::string message;
    // The loader holds pointers to source and message, so both must outlive it.
    rom_loader loader{rom_file_table_for(0), &source, &message};
    std::vector<uint8_t> out;
    EXPECT_TRUE(rom_load_file(loader, "pgm_t01s.rom", out));
    EXPECT_EQ(out, synthetic_set(0)[2].data);
    // The first name differs from a table row in case alone. A file in a folder may be named in
    // any case, but the name passed here must be the table's own.
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"PGM_T01S.ROM", "PGM_T01S.ROM: not part of this set."},
        {"sqe10_10_8_434f.u45", "sqe10_10_8_434f.u45: not part of this set."},
        {"readme.txt", "readme.txt: not part of this set."},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(rom_load_file(loader, r.name, out));
        EXPECT_EQ(message, r.message);
    }

    // The set changes between opening and reading.
    ASSERT_EQ(unlink((path + "/pgm_m01s.rom").c_str()), 0);
    EXPECT_FALSE(rom_load_file(loader, "pgm_m01s.rom", out));
    EXPECT_EQ(message, "pgm_m01s.rom: read error or CRC mismatch.");
    std::vector<uint8_t> grown = synthetic_set(0)[9].data;
    // The first 0x20000 bytes are still correct, so a reader that stopped at the expected size
    // would accept the file. The size has to be checked as well.
    grown.resize(grown.size() + 0x100000);
    write_file(path + "/sqk9_defaults.nv", grown);
    {
        // The limit of 0x20000 is the size of the row itself, so the refusal must come before even
        // the normal output buffer is allocated. The block ends the watch before the next files
        // are built.
        allocation_watch watch;
        EXPECT_FALSE(rom_load_file(loader, "sqk9_defaults.nv", out));
        EXPECT_LT(watch.largest(), 0x20000u) << "the grown file was read";
    }
    EXPECT_EQ(message, "sqk9_defaults.nv: read error or CRC mismatch.");
    std::vector<uint8_t> rewritten = synthetic_set(0)[4].data;
    // The size stays the same, so the CRC is what must catch this one.
    rewritten[0x1000] ^= 0x10;
    write_file(path + "/mirk_a04401w064.u7", rewritten);
    EXPECT_FALSE(rom_load_file(loader, "mirk_a04401w064.u7", out));
    EXPECT_EQ(message, "mirk_a04401w064.u7: read error or CRC mismatch.");
    std::vector<uint8_t> shrunk = synthetic_set(0)[3].data;
    shrunk.resize(shrunk.size() - 2);
    write_file(path + "/mirk_t04401w064.u19", shrunk);
    EXPECT_FALSE(rom_load_file(loader, "mirk_t04401w064.u19", out));
    EXPECT_EQ(message, "mirk_t04401w064.u19: read error or CRC mismatch.");
}

TEST(RomLoadFile, AnArchiveChangedAfterItsCheckIsRefusedEntryByEntry) {
    temp_folder temp;
    const std::vector<uint8_t> archive = make_zip(zip_specs(synthetic_set(0)));
    const std::string path = temp / "set.zip";
    write_file(path, archive);
    rom_source source;
    rom_source_open(source, path.c_str());
    std::string message;
    ASSERT_TRUE(rom_validate_source(source, 0, path.c_str(), message)) << message;
    // Each entry's bytes follow its local header's 30 bytes and its name.
    const auto data_of = [&](const std::string& name) {
        // The directory comes after the entries, so the first match is the name in the local
        // header. These entries have no extra field, so the data follows at once: a name of n
        // bytes at offset 30 puts the data at 30 + n.
        const auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
        return static_cast<size_t>(at - archive.begin()) + name.size();
    };
    {
        // Opening with in and out together changes the file in place; out alone would empty it
        // first.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(data_of("pgm_t01s.rom") + 0x1234));
        file.put(static_cast<char>(archive[data_of("pgm_t01s.rom") + 0x1234] ^ 0x01));
    }
    // This leaves 0x100 bytes of the NVRAM entry and cuts off the whole directory. pgm_m01s.rom
    // lies before the cut and must still load, using the directory read when the source was
    // opened.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(data_of("sqk9_defaults.nv") + 0x100)), 0);
    rom_loader loader{rom_file_table_for(0), &source, &message};
    std::vector<uint8_t> out;
    const struct {
        const char* name;
        const char* why;  // what the zip reader says, null when it loads
    } files[] = {{"pgm_t01s.rom", "CRC error"}, {"pgm_m01s.rom", nullptr}, {"sqk9_defaults.nv", "Premature end of file"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // A successful load is expected to leave the message empty, so the previous entry's error
        // has to go first.
        message.clear();
        const bool loads = f.why == nullptr;
        EXPECT_EQ(rom_load_file(loader, f.name, out), loads);
        EXPECT_EQ(message, loads ? "" : std::string(f.name) + ": read error or CRC mismatch. Damaged entry " + f.name +
                                            ": " + f.why + ".");
        // The last entry fails right after a successful load into the same vector, which shows
        // that a failure empties out.
        EXPECT_EQ(out.empty(), !loads);
    }
}

TEST(RomLoadFile, AStreamGoingOnPastItsEntryIsRefusedWithoutInflatingItWhole) {
    temp_folder temp;
    std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
    specs[9].deflate = true;
    specs[9].data.resize(0x20000 + 0x1000000);  // 16 MB more than the directory says
    specs[9].declared_size = 0x20000;
    specs[9].declared_crc = rom_file_table_for(0).rows[9].crc32;
    const std::string path = temp / "bomb.zip";
    write_file(path, make_zip(specs));
    rom_source source;
    rom_source_open(source, path.c_str());
    std::string message;
    rom_loader loader{rom_file_table_for(0), &source, &message};
    std::vector<uint8_t> out;
    allocation_watch watch;
    EXPECT_FALSE(rom_load_file(loader, "sqk9_defaults.nv", out));
    // The limit leaves room for the 0x20000-byte entry and the decompressor's own state, but not
    // for the 16 MB that follow.
    EXPECT_LT(watch.largest(), 0x40000u) << "the stream was inflated into memory past the entry";
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(message, "sqk9_defaults.nv: read error or CRC mismatch. Damaged entry sqk9_defaults.nv: a stream longer "
                       "than its size allows.");
}

TEST(RomLoadFile, HugeZipEntryIsRefusedBeforeAnythingIsAllocated) {
    temp_folder temp;
    std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
    specs[9].deflate = true;
    specs[9].zip64 = true;
    // 0x100020000 is 4 GB plus 0x20000. Cut to 32 bits it would equal the row's size and pass, so
    // the comparison must use all 64 bits. The CRC is left correct, so the size is the one thing
    // wrong.
    specs[9].declared_size = 0x100020000ull;  // low 32 bits: the row's size
    const std::string path = temp / "huge.zip";
    write_file(path, make_zip(specs));
    rom_source source;
    rom_source_open(source, path.c_str());
    ASSERT_TRUE(source.opened);
    // Shows that the full size came through the zip64 field, so the refusal below is about that
    // size and not about a failed open.
    ASSERT_EQ(source.entries[9].size, 0x100020000ull);
    std::string message;
    rom_loader loader{rom_file_table_for(0), &source, &message};
    std::vector<uint8_t> out;
    allocation_watch watch;
    EXPECT_FALSE(rom_load_file(loader, "sqk9_defaults.nv", out));
    // The bound is half the row's size: not even a buffer for the expected 0x20000 bytes may be
    // requested.
    EXPECT_LT(watch.largest(), 0x10000u);
    EXPECT_EQ(message, "sqk9_defaults.nv: read error or CRC mismatch.");
    EXPECT_TRUE(out.empty());
}

}  // namespace
