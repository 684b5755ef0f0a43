#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "board/romset/romset_check.h"
#include "board/romset/romset_source.h"
#include "tests/board/romset/romset_test_support.h"

namespace {

using namespace romset_test;
using files_t = std::vector<set_file>;

files_t without(files_t files, std::initializer_list<const char*> names) {
    for (const char* name : names)
        std::erase_if(files, [&](const set_file& f) { return f.name == name; });
    return files;
}

files_t with_file(files_t files, const set_file& extra) {
    files.push_back(extra);
    return files;
}

set_file program_of(int32_t version) { return synthetic_set(version)[1]; }

// The set of a version with one byte of one file changed.
files_t damaged(files_t files, const char* name) {
    file_named(files, name).data[0x100] ^= 0x01;
    return files;
}

std::string in_folder(const temp_folder& temp, const files_t& files) {
    const std::string path = temp / "set";
    write_folder(path, files);
    return path;
}

std::string in_zip(const temp_folder& temp, const files_t& files) {
    const std::string path = temp / "set.zip";
    write_zip(path, files);
    return path;
}

const char* const first_incomplete =
    "Not the complete 'sqk9' set (Stormquill XI (World, 2002.05.15 Master Ver)).";

TEST(RomValidate, MessagesForEveryKindOfSet) {
    const struct {
        const char* what;
        int32_t version;
        std::function<std::string(const temp_folder&)> make;  // gives the path to check
        bool complete;
        std::string message;  // "{path}" stands for the path
    } cases[] = {
        {"complete first version as a folder", 0,
         [](const temp_folder& t) { return in_folder(t, synthetic_set(0)); }, true, ""},
        {"complete second version as a zip", 1,
         [](const temp_folder& t) { return in_zip(t, synthetic_set(1)); }, true, ""},
        {"zip with upper-case names", 0,
         [](const temp_folder& t) {
             files_t files = synthetic_set(0);
             for (set_file& f : files)
                 for (char& c : f.name) c = static_cast<char>(std::toupper(c));
             return in_zip(t, files);
         },
         true, ""},
        {"zip entries in folders of either separator", 0,
         [](const temp_folder& t) {
             files_t files = synthetic_set(0);
             files[0].name = "roms\\sqk9\\" + files[0].name;
             files[2].name = "roms/sqk9/" + files[2].name;
             return in_zip(t, files);
         },
         true, ""},
        {"folder with extra files", 0,
         [](const temp_folder& t) {
             return in_folder(t, with_file(synthetic_set(0), {"readme.txt", {'h', 'i'}}));
         },
         true, ""},
        {"empty folder", 0,
         [](const temp_folder& t) { return in_folder(t, {}); }, false,
         std::string(first_incomplete) +
             " Missing: sqk9_bios.u37 sqk9_v101_16m.u36 pgm_t01s.rom mirk_t04401w064.u19 "
             "mirk_a04401w064.u7 mirk_a04402w064.u8 mirk_b04401w064.u1 pgm_m01s.rom "
             "mirk_m04401b032.u17 sqk9_defaults.nv. No file of this version was found."},
        {"second version's set checked as the first", 0,
         [](const temp_folder& t) { return in_zip(t, synthetic_set(1)); }, false,
         "This holds Stormquill Kel-Um-Rin Ember Crest (Japan, 2002.10.07.Ember Ver, newer) "
         "(set 'sqkkelemc'), not Kel-Um-Rin. Choose it under Kel-Um-Rin Ember Crest, or pick "
         "the 'sqk9' set here."},
        {"only the first version's program files, checked as the second", 1,
         [](const temp_folder& t) {
             const files_t& all = synthetic_set(0);
             return in_folder(t, {all[0], all[1]});
         },
         false,
         "This holds Stormquill XI (World, 2002.05.15 Master Ver) (set 'sqk9'), not Kel-Um-Rin "
         "Ember Crest. Choose it under Kel-Um-Rin, or pick the 'sqkkelemc' set here."},
        {"own program damaged, other version's program beside it", 0,
         [](const temp_folder& t) {
             return in_folder(t, with_file(damaged(synthetic_set(0), "sqk9_v101_16m.u36"),
                                           program_of(1)));
         },
         false,
         "This holds Stormquill Kel-Um-Rin Ember Crest (Japan, 2002.10.07.Ember Ver, newer) "
         "(set 'sqkkelemc'), not Kel-Um-Rin. Choose it under Kel-Um-Rin Ember Crest, or pick "
         "the 'sqk9' set here."},
        // Both programs are there, so the user must hear what is missing, not "This holds".
        {"both programs, own defaults missing", 0,
         [](const temp_folder& t) {
             return in_zip(t, with_file(without(synthetic_set(0), {"sqk9_defaults.nv"}),
                                        program_of(1)));
         },
         false, std::string(first_incomplete) + " Missing: sqk9_defaults.nv."},
        {"default NVRAM file of the wrong size", 0,
         [](const temp_folder& t) {
             files_t files = synthetic_set(0);
             file_named(files, "sqk9_defaults.nv").data.resize(0x20002);
             return in_folder(t, files);
         },
         false, std::string(first_incomplete) + " Wrong size/CRC: sqk9_defaults.nv."},
        {"missing and damaged files, in table order", 0,
         [](const temp_folder& t) {
             return in_zip(t, damaged(without(synthetic_set(0),
                                              {"pgm_m01s.rom", "mirk_b04401w064.u1"}),
                                      "pgm_t01s.rom"));
         },
         false,
         std::string(first_incomplete) +
             " Missing: mirk_b04401w064.u1 pgm_m01s.rom. Wrong size/CRC: pgm_t01s.rom."},
        {"right name with a changed byte, right bytes under another name", 0,
         [](const temp_folder& t) {
             set_file spare = synthetic_set(0)[2];
             spare.name = "spare.bin";
             return in_folder(t, with_file(damaged(synthetic_set(0), "pgm_t01s.rom"), spare));
         },
         false, std::string(first_incomplete) + " Wrong size/CRC: pgm_t01s.rom."},
        {"second version missing its defaults", 1,
         [](const temp_folder& t) {
             return in_folder(t, without(synthetic_set(1), {"sqk9emc_defaults.nv"}));
         },
         false,
         "Not the complete 'sqkkelemc' set (Stormquill Kel-Um-Rin Ember Crest (Japan, "
         "2002.10.07.Ember Ver, newer)). Missing: sqk9emc_defaults.nv."},
        // The low 32 bits of its size are the table's; the whole size is not.
        {"zip64 entry far larger than its row", 0,
         [](const temp_folder& t) {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             specs[9].deflate = true;
             specs[9].zip64 = true;
             specs[9].declared_size = 0x100020000ull;
             const std::string path = t / "set.zip";
             write_file(path, make_zip(specs));
             return path;
         },
         false, std::string(first_incomplete) + " Wrong size/CRC: sqk9_defaults.nv."},
        {"folder holding a subfolder, a dangling link and a pipe under table names", 0,
         [](const temp_folder& t) {
             const std::string path =
                 in_folder(t, without(synthetic_set(0),
                                      {"sqk9_bios.u37", "pgm_m01s.rom", "mirk_m04401b032.u17"}));
             EXPECT_EQ(mkdir((path + "/sqk9_bios.u37").c_str(), 0700), 0);
             EXPECT_EQ(symlink("nowhere", (path + "/pgm_m01s.rom").c_str()), 0);
             EXPECT_EQ(mkfifo((path + "/mirk_m04401b032.u17").c_str(), 0600), 0);
             return path;
         },
         false,
         std::string(first_incomplete) +
             " Missing: pgm_m01s.rom. Not a regular file: sqk9_bios.u37 mirk_m04401b032.u17."},
        {"path that does not exist", 0, [](const temp_folder& t) { return t / "none.zip"; },
         false, "Cannot open \"{path}\" as a zip archive or a folder."},
        {"pipe where the archive should be", 0,
         [](const temp_folder& t) {
             EXPECT_EQ(mkfifo((t / "set.zip").c_str(), 0600), 0);
             return t / "set.zip";
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder."},
        {"file that is not a zip archive", 0,
         [](const temp_folder& t) {
             const std::string path = t / "set.zip";
             write_file(path, std::vector<uint8_t>(5000, 'x'));
             return path;
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder."},
        {"truncated zip", 0,
         [](const temp_folder& t) {
             std::vector<uint8_t> zip = synthetic_romset::build_zip(synthetic_set(0));
             zip.resize(zip.size() - 30);
             const std::string path = t / "set.zip";
             write_file(path, zip);
             return path;
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder temp;
        const std::string path = c.make(temp);
        std::string message = "untouched";
        EXPECT_EQ(rom_validate(c.version, path.c_str(), message), c.complete);
        std::string expected = c.complete ? "untouched" : c.message;
        if (const size_t at = expected.find("{path}"); at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(message, expected);
    }
}

// Permissions are checked as an unprivileged user while alive, so that a file without them
// cannot be read even in a privileged run.
class as_unprivileged_user {
public:
    as_unprivileged_user() {
        if (geteuid() == 0) setfsuid(65534);
    }
    ~as_unprivileged_user() {
        if (geteuid() == 0) setfsuid(0);
    }
};

TEST(RomValidate, AFolderFileThatIsThereButCannotBeUsedIsNamedWithWhatIsWrong) {
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> spoil;  // on a complete first-version folder
        std::string message;  // after the incomplete-set sentence; empty: the set is complete
    } cases[] = {
        {"a pipe in a file's place",
         [](const std::string& f) {
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(mkfifo((f + "/pgm_t01s.rom").c_str(), 0600), 0);
         },
         " Not a regular file: pgm_t01s.rom."},
        {"a folder in a file's place",
         [](const std::string& f) {
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(mkdir((f + "/pgm_t01s.rom").c_str(), 0700), 0);
         },
         " Not a regular file: pgm_t01s.rom."},
        {"a file one byte over 16 MB",
         [](const std::string& f) { ASSERT_EQ(truncate((f + "/pgm_t01s.rom").c_str(), 0x1000001), 0); },
         " Larger than 16 MB: pgm_t01s.rom."},
        {"a file without read permission",
         [](const std::string& f) { ASSERT_EQ(chmod((f + "/pgm_t01s.rom").c_str(), 0), 0); },
         " Cannot be read: pgm_t01s.rom."},
        {"a link to nothing: nothing is there",
         [](const std::string& f) {
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(symlink("nowhere", (f + "/pgm_t01s.rom").c_str()), 0);
         },
         " Missing: pgm_t01s.rom."},
        {"faults of each kind, in table order",
         [](const std::string& f) {
             ASSERT_EQ(chmod((f + "/sqk9_bios.u37").c_str(), 0), 0);
             ASSERT_EQ(unlink((f + "/pgm_m01s.rom").c_str()), 0);
             ASSERT_EQ(mkfifo((f + "/pgm_m01s.rom").c_str(), 0600), 0);
             ASSERT_EQ(truncate((f + "/mirk_t04401w064.u19").c_str(), 0x2000000), 0);
             ASSERT_EQ(unlink((f + "/sqk9_defaults.nv").c_str()), 0);
         },
         " Missing: sqk9_defaults.nv. Not a regular file: pgm_m01s.rom. Larger than 16 MB: mirk_t04401w064.u19."
         " Cannot be read: sqk9_bios.u37."},
        {"a pipe in a file's place with a good copy under another name",
         [](const std::string& f) {
             ASSERT_EQ(link((f + "/pgm_t01s.rom").c_str(), (f + "/board_tiles.bin").c_str()), 0);
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(mkfifo((f + "/pgm_t01s.rom").c_str(), 0600), 0);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder temp;
        ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
        const std::string folder = in_folder(temp, synthetic_set(0));
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        c.spoil(folder);
        std::string message = "untouched";
        bool complete;
        {
            as_unprivileged_user user;
            complete = rom_validate(0, folder.c_str(), message);
        }
        EXPECT_EQ(complete, c.message.empty());
        EXPECT_EQ(message, c.message.empty() ? "untouched" : first_incomplete + c.message);
    }
}

TEST(RomSource, AnArchiveOfFarMoreEntriesThanASetIsRefusedUnindexed) {
    for (const uint64_t count : {rom_zip_entry_limit, rom_zip_entry_limit + 1}) {
        SCOPED_TRACE(count);
        temp_folder temp;
        std::vector<zip_entry_spec> specs(count);
        for (uint64_t i = 0; i < count; ++i) specs[i].name = "e" + std::to_string(i);
        const std::string path = temp / "many.zip";
        write_file(path, make_zip(specs));
        rom_source source;
        rom_source_open(source, path.c_str());
        std::string message;
        EXPECT_FALSE(rom_validate_source(source, 0, path.c_str(), message));
        if (count <= rom_zip_entry_limit) {
            EXPECT_TRUE(source.opened);
            EXPECT_EQ(source.entries.size(), count);
            EXPECT_EQ(message.rfind(first_incomplete, 0), 0u) << message;
        } else {
            EXPECT_FALSE(source.opened);
            EXPECT_TRUE(source.entries.empty());
            EXPECT_TRUE(source.zip_data.empty()) << "the archive's bytes are let go at once";
            EXPECT_EQ(message, "Cannot open \"" + path + "\" as a zip archive or a folder: it is an archive of 1001 "
                               "entries, far more than a set has (at most 1000 are read).");
        }
    }
}

TEST(RomValidate, NullPathCannotBeOpened) {
    std::string message;
    EXPECT_FALSE(rom_validate(0, nullptr, message));
    EXPECT_EQ(message, "Cannot open \"\" as a zip archive or a folder.");
    EXPECT_FALSE(rom_validate(1, "", message));
    EXPECT_EQ(message, "Cannot open \"\" as a zip archive or a folder.");
}

TEST(RomValidate, OtherVersionIsReportedOnlyForTheOtherVersionsProgram) {
    temp_folder temp;
    const rom_version_info* other = rom_version_by_index(0);
    std::string message;
    const std::string second = in_zip(temp, synthetic_set(1));
    EXPECT_FALSE(rom_validate(0, second.c_str(), message, &other));
    EXPECT_EQ(other, rom_version_by_index(1));
    EXPECT_TRUE(rom_validate(1, second.c_str(), message, &other));
    EXPECT_EQ(other, nullptr);
    other = rom_version_by_index(0);
    const std::string partial = in_folder(temp, without(synthetic_set(0), {"pgm_t01s.rom"}));
    EXPECT_FALSE(rom_validate(0, partial.c_str(), message, &other));
    EXPECT_EQ(other, nullptr);
}

TEST(RomIdentify, NamesTheVersionHeldCompletely) {
    temp_folder temp;
    EXPECT_EQ(rom_identify(in_zip(temp, synthetic_set(1)).c_str()), rom_version_by_index(1));
    EXPECT_EQ(rom_identify(in_folder(temp, synthetic_set(0)).c_str()), rom_version_by_index(0));
    EXPECT_EQ(rom_identify((temp / "missing").c_str()), nullptr);
    const std::string partial = temp / "partial";
    write_folder(partial, without(synthetic_set(0), {"pgm_t01s.rom"}));
    EXPECT_EQ(rom_identify(partial.c_str()), nullptr);
}

std::vector<std::string> entry_names(const rom_source& source) {
    std::vector<std::string> names;
    for (const rom_source_entry& e : source.entries) names.push_back(e.name);
    return names;
}

TEST(RomSource, ZipEntriesAreListedUnderTheirBareNames) {
    temp_folder temp;
    std::vector<zip_entry_spec> specs(5);
    specs[0].name = "a/b\\c.rom";  // the slash wins over a later backslash
    specs[1].name = "dir\\sub\\pgm_t01s.rom";
    specs[2].name = "folder/";
    specs[3].name = "x/y/z.bin";
    specs[4].name = "plain.bin";
    for (zip_entry_spec& s : specs) s.data = {1, 2, 3, 4};
    specs[2].data.clear();
    const std::string path = temp / "names.zip";
    write_file(path, make_zip(specs));
    rom_source source;
    rom_source_open(source, path.c_str());
    ASSERT_TRUE(source.opened);
    EXPECT_TRUE(source.is_zip);
    EXPECT_EQ(entry_names(source),
              (std::vector<std::string>{"b\\c.rom", "pgm_t01s.rom", "z.bin", "plain.bin"}));
    EXPECT_EQ(source.entries[2].zip_index, 3);
    EXPECT_EQ(source.entries[0].size, 4u);
    EXPECT_TRUE(source.entries[0].crc_known);
    rom_source_close(source);
    EXPECT_FALSE(source.opened);
    EXPECT_TRUE(source.entries.empty());
    EXPECT_TRUE(source.zip_data.empty());
}

TEST(RomSource, FolderListsFilesUpToSixteenMegabytes) {
    temp_folder temp;
    for (const auto& [name, size] : {std::pair{"exact.bin", 0x1000000}, {"over.bin", 0x1000001},
                                     {"empty.bin", 0}}) {
        write_file(temp / name, {});
        ASSERT_EQ(truncate((temp / name).c_str(), size), 0);
    }
    ASSERT_EQ(mkdir((temp / "sub").c_str(), 0700), 0);
    rom_source source;
    rom_source_open(source, temp.path().c_str());
    ASSERT_TRUE(source.opened);
    EXPECT_FALSE(source.is_zip);
    EXPECT_EQ(source.folder, temp.path());
    EXPECT_EQ(entry_names(source), (std::vector<std::string>{"empty.bin", "exact.bin"}));
    EXPECT_EQ(source.entries[1].size, 0x1000000u);
    EXPECT_EQ(source.entries[1].zip_index, -1);
    EXPECT_FALSE(source.entries[1].crc_known);
}

TEST(RomSource, FilesOverTheReadLimitAreRefusedUnread) {
    temp_folder temp;
    const std::string path = temp / "huge.zip";
    write_file(path, {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(rom_read_limit + 1)), 0);
    support::page_vector<uint8_t> out;
    allocation_watch watch;
    EXPECT_FALSE(rom_read_file(path.c_str(), out));
    std::string message;
    EXPECT_FALSE(rom_validate(0, path.c_str(), message));
    EXPECT_LT(watch.largest(), 0x10000u);
    EXPECT_EQ(message, "Cannot open \"" + path + "\" as a zip archive or a folder.");
}

#ifdef ROMSET_LONG_TESTS
TEST(RomSource, FileOfExactlyTheReadLimitIsRead) {
    temp_folder temp;
    const std::string path = temp / "limit.bin";
    write_file(path, {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(rom_read_limit)), 0);
    support::page_vector<uint8_t> out;
    EXPECT_TRUE(rom_read_file(path.c_str(), out));
    EXPECT_EQ(out.size(), rom_read_limit);
}
#endif

TEST(RomSource, FirstListedOfTwoNamesWins) {
    // "PGM_T01S.ROM" lists before "pgm_t01s.rom" (case-blind tie, then byte order), so the
    // good copy under the upper-case name stands for the row and the damaged one is ignored.
    temp_folder temp;
    files_t files = damaged(synthetic_set(0), "pgm_t01s.rom");
    set_file good = synthetic_set(0)[2];
    good.name = "PGM_T01S.ROM";
    const std::string path = in_folder(temp, with_file(files, good));
    std::string message;
    EXPECT_TRUE(rom_validate(0, path.c_str(), message)) << message;
}

TEST(RomSource, FolderCrcsAreComputedOnDemandAndKept) {
    temp_folder temp;
    files_t files = synthetic_set(0);
    file_named(files, "pgm_t01s.rom").name = "renamed.bin";
    const std::string path = in_folder(temp, files);
    rom_source source;
    rom_source_open(source, path.c_str());
    const rom_check_result first = rom_check_source(source, 0);
    EXPECT_EQ(first.good, 10u);
    EXPECT_EQ(first.found, 10u);
    EXPECT_TRUE(first.program_ok);
    // Once known, a CRC-32 is not read again: the set still checks with the file gone.
    ASSERT_EQ(unlink((path + "/renamed.bin").c_str()), 0);
    const rom_check_result again = rom_check_source(source, 0);
    EXPECT_TRUE(again.missing.empty());
    EXPECT_TRUE(again.wrong.empty());
}

}  // namespace
