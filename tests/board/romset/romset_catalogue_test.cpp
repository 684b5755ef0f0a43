/*
 * Pins down the two version records, the lookup that leads to them and the ten-row file table of
 * each version, then checks the builder of synthetic files against those same tables. The
 * catalogue tests compare with literal values, so an edit to a name, size or row order shows up
 * here. The builder tests take names, sizes and CRC-32s from the tables instead, and so hold
 * whatever those tables say.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "board/romset/romset_catalogue.h"
#include "support/compression.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace {

TEST(RomCatalogue, VersionRecordsAreTheTwoVersions) {
    const rom_version_info* first = rom_version_by_index(0);
    EXPECT_EQ(first->index, 0);
    EXPECT_STREQ(first->id, "sqk9_kelumrin");
    EXPECT_STREQ(first->set_name, "sqk9");
    EXPECT_STREQ(first->label, "Kel-Um-Rin");
    EXPECT_STREQ(first->description, "Stormquill XI (World, 2002.05.15 Master Ver)");
    EXPECT_STREQ(first->zip_name, "sqk9.zip");
    const rom_version_info* second = rom_version_by_index(1);
    EXPECT_EQ(second->index, 1);
    EXPECT_STREQ(second->id, "sqk9_ember_crest");
    EXPECT_STREQ(second->set_name, "sqkkelemc");
    EXPECT_STREQ(second->label, "Kel-Um-Rin Ember Crest");
    EXPECT_STREQ(second->description,
                 "Stormquill Kel-Um-Rin Ember Crest (Japan, 2002.10.07.Ember Ver, newer)");
    EXPECT_STREQ(second->zip_name, "sqkkelemc.zip");
}

// A version answers to its id and to its set name, and to nothing looser: a change of case, the
// zip name, an empty text and null all give null.
TEST(RomCatalogue, LookupByNameIsExact) {
    const struct {
        const char* text;
        int expected;  // -1: no record
    } cases[] = {
        {"sqk9_kelumrin", 0}, {"sqk9", 0},     {"sqk9_ember_crest", 1}, {"sqkkelemc", 1},
        {"SQK9", -1},         {"sqk9.zip", -1}, {"", -1},               {nullptr, -1},
    };
    for (const auto& c : cases) {
        const rom_version_info* found = rom_version_by_name(c.text);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr) << (c.text ? c.text : "(null)");
        } else {
            // Compares addresses: a lookup must return the catalogue's own record, not a copy,
            // because callers tell versions apart by pointer.
            EXPECT_EQ(found, rom_version_by_index(c.expected)) << c.text;
        }
    }
}

// Row order is part of the contract. Missing files are reported in this order, and tests pick
// files by position, such as row 1 for the program and row 9 for the defaults.
TEST(RomCatalogue, FileTablesHoldTheRowsInOrder) {
    const struct {
        const char* first;
        const char* second;
        uint32_t size;
        const char* region;
    } rows[] = {
        {"sqk9_bios.u37", "sqk9_bios.u37", 0x80000, "maincpu"},
        {"sqk9_v101_16m.u36", "sqe10_10_8_434f.u45", 0x200000, "maincpu"},
        {"pgm_t01s.rom", "pgm_t01s.rom", 0x200000, "tiles"},
        {"mirk_t04401w064.u19", "mirk_t04401w064.u19", 0x800000, "tiles"},
        {"mirk_a04401w064.u7", "mirk_a04401w064.u7", 0x800000, "sprcol"},
        {"mirk_a04402w064.u8", "mirk_a04402w064.u8", 0x800000, "sprcol"},
        {"mirk_b04401w064.u1", "mirk_b04401w064.u1", 0x800000, "sprmask"},
        {"pgm_m01s.rom", "pgm_m01s.rom", 0x200000, "ics"},
        {"mirk_m04401b032.u17", "mirk_m04401b032.u17", 0x400000, "ics"},
        {"sqk9_defaults.nv", "sqk9emc_defaults.nv", 0x20000, "sram"},
    };
    const rom_file_table first = rom_file_table_for(0);
    const rom_file_table second = rom_file_table_for(1);
    ASSERT_EQ(first.count, 10u);
    ASSERT_EQ(second.count, 10u);
    EXPECT_EQ(rom_file_table_for(7).rows, second.rows);  // any index but 0 is the second
    std::set<uint32_t> crcs;
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(first.rows[i].name, rows[i].first);
        EXPECT_STREQ(second.rows[i].name, rows[i].second);
        EXPECT_EQ(first.rows[i].size, rows[i].size);
        EXPECT_EQ(second.rows[i].size, rows[i].size);
        EXPECT_EQ(first.rows[i].size % 2, 0u);  // word regions are filled word by word
        EXPECT_STREQ(first.rows[i].region, rows[i].region);
        EXPECT_STREQ(second.rows[i].region, rows[i].region);
        // A file that both versions list under one name must be the same file, so its CRC-32 has
        // to agree too.
        if (std::strcmp(rows[i].first, rows[i].second) == 0) {
            EXPECT_EQ(first.rows[i].crc32, second.rows[i].crc32);
        }
        crcs.insert(first.rows[i].crc32);
        crcs.insert(second.rows[i].crc32);
    }
    // Eight of the ten rows are shared and two differ, the program and the defaults, which gives 8
    // + 2 * 2 = 12.
    EXPECT_EQ(crcs.size(), 12u);  // one distinct value per distinct file
}

// Size 4 is the tightest case: a CRC-32 has 32 bits, so fewer than four free bytes could not reach
// every target.
TEST(SyntheticSet, ForgedTailReachesAnyCrc) {
    for (uint32_t target : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        for (size_t size : {4u, 5u, 1000u}) {
            std::vector<uint8_t> data = synthetic_romset::generated_bytes("x", size);
            synthetic_romset::forge_crc32(data, target);
            EXPECT_EQ(support::crc32(data.data(), data.size()), target) << size;
        }
    }
}

TEST(SyntheticSet, FilesHaveTableNamesSizesAndCrcsAndShareCommonFiles) {
    std::vector<synthetic_romset::set_file> sets[2];
    std::string error;
    const std::vector<uint8_t> lead = {0x12, 0x34, 0x56};
    // The given bytes open the program file; the rest is generated, and the CRC-32 must still come
    // out as the table's.
    ASSERT_TRUE(synthetic_romset::build_set(0, {{"sqk9_v101_16m.u36", lead}}, sets[0], error));
    ASSERT_TRUE(synthetic_romset::build_set(1, {}, sets[1], error));
    for (int v = 0; v < 2; ++v) {
        const rom_file_table table = rom_file_table_for(v);
        ASSERT_EQ(sets[v].size(), table.count);
        for (size_t i = 0; i < table.count; ++i) {
            const auto& file = sets[v][i];
            EXPECT_EQ(file.name, table.rows[i].name);
            EXPECT_EQ(file.data.size(), table.rows[i].size);
            EXPECT_EQ(support::crc32(file.data.data(), file.data.size()), table.rows[i].crc32);
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(sets[0][1].data.begin(), sets[0][1].data.begin() + 3), lead);
    for (size_t i : {0u, 2u, 8u}) EXPECT_EQ(sets[0][i].data, sets[1][i].data) << i;
    // Rows 2 and 7 are both 0x200000 bytes long, so content that depended on size alone would make
    // them equal.
    EXPECT_NE(sets[0][2].data, sets[0][7].data);  // same size, different files

    // This name belongs to the second version's table, so the first version's set has no row to
    // put the bytes in.
    EXPECT_FALSE(synthetic_romset::build_set(0, {{"sqe10_10_8_434f.u45", lead}}, sets[0], error));
    // A lead of 0x20000 - 3 bytes leaves three free at the end, one too few to force the CRC-32.
    EXPECT_FALSE(synthetic_romset::build_set(
        0, {{"sqk9_defaults.nv", std::vector<uint8_t>(0x20000 - 3)}}, sets[0], error));
}

}  // namespace
