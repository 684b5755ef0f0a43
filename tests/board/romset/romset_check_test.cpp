/*
 * Builds sets of synthetic files in temporary folders and zip archives, spoils them in one way at
 * a time, and checks the verdict and the exact message the user would read. Most tests go through
 * rom_validate, which takes a path; the source tests open a rom_source themselves to look at its
 * entry list, its limits and its state after a refusal or a close. The helpers take a list of
 * files, change it and write it out, so a case reads as a complete set plus its fault. Several
 * cases rely on Linux or POSIX behaviour: pipes, links, sparse files and permissions.
 */
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "board/romset/romset_check.h"
#include "board/romset/romset_source.h"
#include "tests/board/romset/romset_test_support.h"

namespace {

using namespace romset_test;
using files_t = std::vector<set_file>;

// The list is taken by value, so the caller's set stays whole. A name that is not in the list is
// passed over silently, so a misspelt one would leave the set complete.
files_t without(files_t files, std::initializer_list<const char*> names) {
    for (const char* name : names)
        std::erase_if(files, [&](const set_file& f) { return f.name == name; });
    return files;
}

files_t with_file(files_t files, const set_file& extra) {
    files.push_back(extra);
    return files;
}

// Row 1 of either table is the program, the file that tells the two versions apart in these tests.
set_file program_of(int32_t version) { return synthetic_set(version)[1]; }

// The set of a version with one byte of one file changed.
files_t damaged(files_t files, const char* name) {
    // Flipping one bit keeps name and size right, so the CRC-32 is all that can give the damage
    // away.
    file_named(files, name).data[0x100] ^= 0x01;
    return files;
}

// The folder name is fixed, so a second call with the same temp_folder writes into the first set.
// A test that needs two folders must name the other itself.
std::string in_folder(const temp_folder& temp, const files_t& files) {
    const std::string path = temp / "set";
    write_folder(path, files);
    return path;
}

// Uses a different fixed name from in_folder, so one temp_folder can hold an archive and a folder
// side by side.
std::string in_zip(const temp_folder& temp, const files_t& files) {
    const std::string path = temp / "set.zip";
    write_zip(path, files);
    return path;
}

// The opening sentence of every incomplete first-version report; the cases append the lists of
// faults to it.
const char* const first_incomplete =
    "Not the complete 'sqk9' set (Stormquill XI (World, 2002.05.15 Master Ver)).";

// Each row makes one path, and the whole message is compared, so wording, file order and the
// choice between "This holds" and "Not the complete" are all fixed here.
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
             // File names are matched without regard to case, so an archive in capitals is still
             // complete.
             files_t files = synthetic_set(0);
             for (set_file& f : files)
                 for (char& c : f.name) c = static_cast<char>(std::toupper(c));
             return in_zip(t, files);
         },
         true, ""},
        {"zip entries in folders of either separator", 0,
         [](const temp_folder& t) {
             // One entry gets backslashes and another forward slashes, and both must be found by
             // what follows the last separator.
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
             // Two files of ten are enough for the "This holds" message: the other version's
             // program is good and the wanted one is absent, so a list of missing files would
             // mislead.
             const files_t& all = synthetic_set(0);
             return in_folder(t, {all[0], all[1]});
         },
         false,
         "This holds Stormquill XI (World, 2002.05.15 Master Ver) (set 'sqk9'), not Kel-Um-Rin "
         "Ember Crest. Choose it under Kel-Um-Rin, or pick the 'sqkkelemc' set here."},
        {"own program damaged, other version's program beside it", 0,
         [](const temp_folder& t) {
             // The wanted program is present by name but fails its CRC-32, so it does not count as
             // held, and the good program of the other version decides the message.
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
             // Two bytes more than the table's 0x20000. The file is found by name, so it is
             // reported as wrong and not as missing.
             file_named(files, "sqk9_defaults.nv").data.resize(0x20002);
             return in_folder(t, files);
         },
         false, std::string(first_incomplete) + " Wrong size/CRC: sqk9_defaults.nv."},
        {"missing and damaged files, in table order", 0,
         [](const temp_folder& t) {
             // The names are removed in the opposite order to the table's, yet the message gives
             // row 6 before row 7, which shows that the report follows the table.
             return in_zip(t, damaged(without(synthetic_set(0),
                                              {"pgm_m01s.rom", "mirk_b04401w064.u1"}),
                                      "pgm_t01s.rom"));
         },
         false,
         std::string(first_incomplete) +
             " Missing: mirk_b04401w064.u1 pgm_m01s.rom. Wrong size/CRC: pgm_t01s.rom."},
        {"right name with a changed byte, right bytes under another name", 0,
         [](const temp_folder& t) {
             // A listed file with the row's own name settles that row, even when it is damaged;
             // the good copy under another name does not rescue it. Compare the case further down
             // where a pipe holds the name: a pipe cannot stand for the row, so there the copy
             // serves.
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
             // Deflate lets the size before compression differ from the number of bytes stored,
             // and zip64 gives that size 64 bits, which 0x100020000 needs.
             specs[9].deflate = true;
             specs[9].zip64 = true;
             // 0x100020000 is 4 GiB plus 0x20000. Cut to 32 bits it becomes 0x20000, exactly the
             // size in row 9, so a comparison in 32 bits would let it pass.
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
             // The three names get three kinds of thing. The folder and the pipe exist and are
             // named as not regular files; the link is followed to nothing, so its row counts as
             // missing.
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
             // Opening a pipe for reading normally waits until someone writes to it, so a check
             // that simply opened the path could hang here.
             EXPECT_EQ(mkfifo((t / "set.zip").c_str(), 0600), 0);
             return t / "set.zip";
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder: it is not a regular file."},
        {"link to a pipe", 0,
         [](const temp_folder& t) {
             EXPECT_EQ(mkfifo((t / "pipe").c_str(), 0600), 0);
             // The link is judged by what it leads to, so hiding a pipe behind one changes
             // nothing. Its target is relative to the link's own folder.
             EXPECT_EQ(symlink("pipe", (t / "set.zip").c_str()), 0);
             return t / "set.zip";
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder: it is not a regular file."},
        // Looked at, never opened: a device's own open may do something.
        {"device", 0, [](const temp_folder&) { return std::string("/dev/null"); }, false,
         "Cannot open \"{path}\" as a zip archive or a folder: it is not a regular file."},
        {"sparse file of 100 GiB", 0,
         [](const temp_folder& t) {
             write_file(t / "set.zip", {});
             // The length is 100 * 2^30 bytes, but truncate only sets it and writes no data, so
             // the file takes almost no disk space. The off_t type keeps the shift from
             // overflowing an int.
             EXPECT_EQ(truncate((t / "set.zip").c_str(), off_t{100} << 30), 0);
             return t / "set.zip";
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder: it is over 256 MB, more than any set's archive."},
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
             // The end record of an archive without a comment is 22 bytes, so losing 30 takes all
             // of it and some of the directory before it.
             zip.resize(zip.size() - 30);
             const std::string path = t / "set.zip";
             write_file(path, zip);
             return path;
         },
         false, "Cannot open \"{path}\" as a zip archive or a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, since the cases reuse the names "set" and "set.zip".
        temp_folder temp;
        const std::string path = c.make(temp);
        // A complete set must leave the caller's message alone, and this marker shows whether it
        // did.
        std::string message = "untouched";
        EXPECT_EQ(rom_validate(c.version, path.c_str(), message), c.complete);
        std::string expected = c.complete ? "untouched" : c.message;
        // The path is known only once the case has run, so it is put in here; 6 is the length of
        // "{path}".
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
        // Only the file-system user changes. When it goes from 0 to another user, Linux also drops
        // the capabilities that let root pass permission checks. Run as an ordinary user, nothing
        // is needed, since a file of mode 0 already refuses its owner.
        if (geteuid() == 0) setfsuid(65534);
    }
    ~as_unprivileged_user() {
        // The effective user was left at 0, so the same test still recognises a privileged run and
        // the file-system user can be put back.
        if (geteuid() == 0) setfsuid(0);
    }
};

// Each case spoils a complete folder in place. An empty expected text means that the set must
// still be accepted.
TEST(RomValidate, AFolderFileThatIsThereButCannotBeUsedIsNamedWithWhatIsWrong) {
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> spoil;  // on a complete first-version folder
        std::string message;  // after the incomplete-set sentence; empty: the set is complete
    } cases[] = {
        {"a pipe in a file's place",
         [](const std::string& f) {
             // The name has to be freed first, because mkfifo fails on one that exists.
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
             // A link to nothing gives the same report as an absent file, although the name does
             // appear in the folder.
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(symlink("nowhere", (f + "/pgm_t01s.rom").c_str()), 0);
         },
         " Missing: pgm_t01s.rom."},
        {"faults of each kind, in table order",
         [](const std::string& f) {
             // The message groups files by fault: missing, not regular, too large, unreadable. The
             // BIOS is the table's first row and still comes last, because its fault is the last
             // kind.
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
             // The second hard link must exist before the old name goes, or the bytes would be
             // lost with it. The row is then met by content under the name board_tiles.bin.
             ASSERT_EQ(link((f + "/pgm_t01s.rom").c_str(), (f + "/board_tiles.bin").c_str()), 0);
             ASSERT_EQ(unlink((f + "/pgm_t01s.rom").c_str()), 0);
             ASSERT_EQ(mkfifo((f + "/pgm_t01s.rom").c_str(), 0600), 0);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder temp;
        // The temporary folder may be closed to other users. Without search permission on it and
        // on the set folder, the unprivileged check could reach no file, and each case would fail
        // for the wrong reason.
        ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
        const std::string folder = in_folder(temp, synthetic_set(0));
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        // A failed ASSERT inside the function leaves that function only; the checks below still
        // run and fail as well.
        c.spoil(folder);
        std::string message = "untouched";
        bool complete;
        {
            // The block ends the change of user straight after the check, so the folder is later
            // removed with the rights it was made with.
            as_unprivileged_user user;
            complete = rom_validate(0, folder.c_str(), message);
        }
        EXPECT_EQ(complete, c.message.empty());
        EXPECT_EQ(message, c.message.empty() ? "untouched" : first_incomplete + c.message);
    }
}

// Tries the limit itself and one more: 1000 entries are indexed, 1001 are refused. No entry bears
// a table name, so the archive that opens still fails as an incomplete set.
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
        // Validates the source opened above, with the path passed for the message; a refused
        // source must still be able to say why.
        EXPECT_FALSE(rom_validate_source(source, 0, path.c_str(), message));
        if (count <= rom_zip_entry_limit) {
            EXPECT_TRUE(source.opened);
            EXPECT_EQ(source.entries.size(), count);
            // Searching backwards from position 0 can match only at the start, so this tests the
            // beginning of the message without its long list of files.
            EXPECT_EQ(message.rfind(first_incomplete, 0), 0u) << message;
        } else {
            EXPECT_FALSE(source.opened);
            EXPECT_TRUE(source.entries.empty());
            EXPECT_FALSE(source.zip.is_open()) << "the archive is let go at once";
            EXPECT_EQ(message, "Cannot open \"" + path + "\" as a zip archive or a folder: it is an archive of 1001 "
                               "entries, far more than a set has (at most 1000 are read).");
        }
    }
}

// Little-endian fields written over an archive's bytes.
void put_le(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
    // Writes the lowest byte first: 60000 is 0xEA60, so two bytes become 60 EA. The bytes must
    // already exist, as nothing is grown here.
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The message must name the large count, not the decoy's five, so finding the last end record and
// stopping there is not enough.
TEST(RomSource, TheEntryCountRefusalSeesPastADecoyEndRecord) {
    // Three small entries under an end record that declares `declared`: the declared count
    // alone must refuse the archive, before the zip library reads its directory (which would
    // fail here, and over a real directory of that many entries costs seconds and hundreds of
    // megabytes).
    const auto three_entries = [] {
        std::vector<zip_entry_spec> specs(3);
        for (size_t i = 0; i < specs.size(); ++i) {
            specs[i].name = "e" + std::to_string(i);
            specs[i].data = {1, 2, 3};
        }
        return make_zip(specs);
    };
    const auto declaring = [&](uint16_t declared) {
        std::vector<uint8_t> zip = three_entries();
        // The end record is the last 22 bytes. Its entry count stands twice, for this disk at
        // offset 8 and in total at offset 10, which is 14 and 12 bytes from the end.
        put_le(zip, zip.size() - 14, declared, 2);
        put_le(zip, zip.size() - 12, declared, 2);
        return zip;
    };
    // The last 22 bytes again, declaring five entries over the same directory.
    const auto with_decoy = [](std::vector<uint8_t> zip) {
        // A copy keeps the signature and the directory's size and position, so the decoy looks
        // like a real end record except for its count.
        std::vector<uint8_t> decoy(zip.end() - 22, zip.end());
        put_le(decoy, 8, 5, 2);
        put_le(decoy, 10, 5, 2);
        zip.insert(zip.end(), decoy.begin(), decoy.end());
        return zip;
    };
    // The real end record deferring to a zip64 one of `declared` entries.
    const auto zip64_declaring = [&](uint64_t declared) {
        std::vector<uint8_t> zip = three_entries();
        // Copied before the archive is cut, because the directory's size and offset are needed for
        // the zip64 record and the record itself goes back on at the end.
        const std::vector<uint8_t> end(zip.end() - 22, zip.end());
        zip.resize(zip.size() - 22);
        const uint64_t record_at = zip.size();
        // One buffer holds two structures: the 56-byte zip64 end record, then the 20-byte locator
        // that leads to it.
        std::vector<uint8_t> record(56 + 20, 0);
        put_le(record, 0, 0x06064b50, 4);
        // The size leaves out the 4-byte signature and this 8-byte field: 56 - 12 = 44.
        put_le(record, 4, 44, 8);  // the record's size after this field
        put_le(record, 24, declared, 8);
        put_le(record, 32, declared, 8);
        // Rebuilds the directory's size, and below it the offset, from four bytes each. The top
        // byte is made unsigned before the shift, or a value of 0x80 and up would run into the
        // sign bit of an int.
        put_le(record, 40, end[12] | end[13] << 8 | end[14] << 16 | static_cast<uint32_t>(end[15]) << 24, 8);
        put_le(record, 48, end[16] | end[17] << 8 | end[18] << 16 | static_cast<uint32_t>(end[19]) << 24, 8);
        put_le(record, 56, 0x07064b50, 4);
        // The locator gives the record's position from the start of the file, which is where the
        // old end record stood.
        put_le(record, 64, record_at, 8);
        put_le(record, 72, 1, 4);  // disks
        zip.insert(zip.end(), record.begin(), record.end());
        zip.insert(zip.end(), end.begin(), end.end());
        // 0xFFFF in both 16-bit counts tells a reader to take the real number from the zip64
        // record. This also allows 1000010, which 16 bits could not hold.
        put_le(zip, zip.size() - 14, 0xFFFF, 2);
        put_le(zip, zip.size() - 12, 0xFFFF, 2);
        return zip;
    };
    const struct {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
        uint64_t named;  // the count the message names
    } cases[] = {
        {"the end record alone", [&] { return declaring(60000); }, 60000},
        {"a decoy end record after the real one", [&] { return with_decoy(declaring(60000)); }, 60000},
        {"a decoy end record in the real one's comment",
         [&] {
             std::vector<uint8_t> zip = declaring(60000);
             // The last two bytes give the comment length. Set to 22, they make the decoy a proper
             // comment of the real record, so both readings of the tail are well formed.
             put_le(zip, zip.size() - 2, 22, 2);
             return with_decoy(zip);
         },
         60000},
        {"a decoy after a zip64 end record", [&] { return with_decoy(zip64_declaring(1000010)); }, 1000010},
        {"two decoys after a record of 1001", [&] { return with_decoy(with_decoy(declaring(1001))); }, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder temp;
        const std::string path = temp / "many.zip";
        write_file(path, c.make());
        rom_source source;
        rom_source_open(source, path.c_str());
        // The refusal happens while opening, so the source holds no archive by the time it is
        // validated.
        EXPECT_FALSE(source.opened);
        EXPECT_FALSE(source.zip.is_open());
        std::string message;
        EXPECT_FALSE(rom_validate_source(source, 0, path.c_str(), message));
        EXPECT_EQ(message, "Cannot open \"" + path + "\" as a zip archive or a folder: it is an archive of " +
                               std::to_string(c.named) + " entries, far more than a set has (at most 1000 are read).");
    }
}

// A null path is treated as an empty one, both in the verdict and in the message.
TEST(RomValidate, NullPathCannotBeOpened) {
    std::string message;
    EXPECT_FALSE(rom_validate(0, nullptr, message));
    EXPECT_EQ(message, "Cannot open \"\" as a zip archive or a folder.");
    EXPECT_FALSE(rom_validate(1, "", message));
    EXPECT_EQ(message, "Cannot open \"\" as a zip archive or a folder.");
}

// The last argument is optional and is written on each call shown here: the other version's record
// when its program is what was found, otherwise null.
TEST(RomValidate, OtherVersionIsReportedOnlyForTheOtherVersionsProgram) {
    temp_folder temp;
    // Starts at the wrong record, so the first check cannot pass unless the call sets it.
    const rom_version_info* other = rom_version_by_index(0);
    std::string message;
    const std::string second = in_zip(temp, synthetic_set(1));
    EXPECT_FALSE(rom_validate(0, second.c_str(), message, &other));
    EXPECT_EQ(other, rom_version_by_index(1));
    EXPECT_TRUE(rom_validate(1, second.c_str(), message, &other));
    EXPECT_EQ(other, nullptr);
    // Set again because the call before left null, which would hide a failure to clear it.
    other = rom_version_by_index(0);
    const std::string partial = in_folder(temp, without(synthetic_set(0), {"pgm_t01s.rom"}));
    EXPECT_FALSE(rom_validate(0, partial.c_str(), message, &other));
    EXPECT_EQ(other, nullptr);
}

// Identification needs a complete set. One missing file gives null, just as a path that does not
// exist does.
TEST(RomIdentify, NamesTheVersionHeldCompletely) {
    temp_folder temp;
    EXPECT_EQ(rom_identify(in_zip(temp, synthetic_set(1)).c_str()), rom_version_by_index(1));
    EXPECT_EQ(rom_identify(in_folder(temp, synthetic_set(0)).c_str()), rom_version_by_index(0));
    EXPECT_EQ(rom_identify((temp / "missing").c_str()), nullptr);
    // Not made by in_folder, whose "set" folder already holds the complete first version and would
    // fill the gap.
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
    const struct {
        const char* stored;
        const char* bare;  // null: a folder, not listed
    } names[] = {
        // Whichever separator comes last ends the folders.
        {"a/b\\c.rom", "c.rom"},
        {"set/sub\\a.bin", "a.bin"},
        {"a\\b/c.rom", "c.rom"},
        {"dir\\sub\\pgm_t01s.rom", "pgm_t01s.rom"},
        {"folder/", nullptr},
        {"x/y/z.bin", "z.bin"},
        {"plain.bin", "plain.bin"},
    };
    temp_folder temp;
    std::vector<zip_entry_spec> specs;
    std::vector<std::string> expected;
    std::vector<int32_t> indices;
    for (const auto& n : names) {
        zip_entry_spec spec;
        spec.name = n.stored;
        // A folder entry is still stored in the archive but is not expected in the list, so from
        // there on list positions and archive positions part.
        if (n.bare != nullptr) {
            spec.data = {1, 2, 3, 4};
            expected.push_back(n.bare);
            // Taken before the push, so it is the entry's place in the archive. "x/y/z.bin" is
            // fifth in the list, at position 4, but has zip index 5, because "folder/" took 4. A
            // reader that used the list position would read the wrong entry.
            indices.push_back(static_cast<int32_t>(specs.size()));
        }
        specs.push_back(std::move(spec));
    }
    const std::string path = temp / "names.zip";
    write_file(path, make_zip(specs));
    rom_source source;
    rom_source_open(source, path.c_str());
    ASSERT_TRUE(source.opened);
    EXPECT_TRUE(source.is_zip);
    EXPECT_EQ(entry_names(source), expected);
    // Both bounds are checked because the comparison above does not stop the test when the lengths
    // differ.
    for (size_t i = 0; i < source.entries.size() && i < indices.size(); ++i) {
        EXPECT_EQ(source.entries[i].zip_index, indices[i]) << expected[i];
        EXPECT_EQ(source.entries[i].size, 4u);
        // An archive's directory states each CRC-32, so it is known without reading the data,
        // unlike in a folder.
        EXPECT_TRUE(source.entries[i].crc_known);
    }
    rom_source_close(source);
    EXPECT_FALSE(source.opened);
    EXPECT_TRUE(source.entries.empty());
    EXPECT_FALSE(source.zip.is_open());
}

// The zip library proves an entry's CRC-32 only as a read meets the end of its bytes, which
// an empty entry has none of.
TEST(RomSource, AnEmptyZipEntryIsProvedByItsCrcToo) {
    temp_folder temp;
    std::vector<zip_entry_spec> specs(2);
    specs[0].name = "empty.bin";
    // The CRC-32 of no bytes is 0, so this declared value is false and the read must fail. The
    // second entry declares none, reads as 0 and passes.
    specs[0].declared_crc = 0x12345678;
    specs[1].name = "set/nothing.bin";
    const std::string path = temp / "empty.zip";
    write_file(path, make_zip(specs));
    rom_source source;
    rom_source_open(source, path.c_str());
    ASSERT_TRUE(source.opened);
    ASSERT_EQ(source.entries.size(), 2u);
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_FALSE(rom_read_entry(source, source.entries[0], 0x10000, out, &why));
    EXPECT_EQ(why, "damaged entry empty.bin: CRC error");
    // Cleared so that a failure of the second read does not print the reason left by the first.
    why.clear();
    EXPECT_TRUE(rom_read_entry(source, source.entries[1], 0x10000, out, &why)) << why;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(source.entries[1].crc32, 0u);
}

TEST(RomSource, FolderListsFilesUpToSixteenMegabytes) {
    temp_folder temp;
    for (const auto& [name, size] : {std::pair{"exact.bin", 0x1000000}, {"over.bin", 0x1000001},
                                     {"empty.bin", 0}}) {
        write_file(temp / name, {});
        // Sets the size without writing data, so the 16 MB files cost little to make.
        ASSERT_EQ(truncate((temp / name).c_str(), size), 0);
    }
    ASSERT_EQ(mkdir((temp / "sub").c_str(), 0700), 0);
    rom_source source;
    rom_source_open(source, temp.path().c_str());
    ASSERT_TRUE(source.opened);
    EXPECT_FALSE(source.is_zip);
    EXPECT_EQ(source.folder, temp.path());
    // The file of exactly 0x1000000 bytes is listed, the one a byte longer and the subfolder are
    // not. The list is in name order, not in the order of creation.
    EXPECT_EQ(entry_names(source), (std::vector<std::string>{"empty.bin", "exact.bin"}));
    EXPECT_EQ(source.entries[1].size, 0x1000000u);
    // -1 marks an entry that does not come from an archive. Its CRC-32 is not known yet, because
    // listing a folder does not read the files.
    EXPECT_EQ(source.entries[1].zip_index, -1);
    EXPECT_FALSE(source.entries[1].crc_known);
}

TEST(RomSource, ArchivesOverTheReadLimitAreRefusedUnopened) {
    // Sparse files ending in the end record of an empty archive: only an archive's tail is read
    // as it opens, so either size costs nothing to try.
    for (const uint64_t size : {rom_read_limit, rom_read_limit + 1}) {
        SCOPED_TRACE(size);
        temp_folder temp;
        const std::string path = temp / "huge.zip";
        const std::vector<uint8_t> empty_archive = make_zip({});
        write_file(path, {});
        // Leaves room for the end record, so that appending it brings the file to exactly the size
        // under test.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size - empty_archive.size())), 0);
        {
            std::vector<uint8_t> end = empty_archive;
            // The empty directory lies just before the end record, so its offset, kept at byte 16,
            // must be moved from the small archive's to the record's new place.
            const uint32_t directory_at = static_cast<uint32_t>(size - end.size());
            for (int i = 0; i < 4; ++i) end[16 + i] = static_cast<uint8_t>(directory_at >> (8 * i));
            // The stream is a temporary, closed at the end of the statement, so the bytes are in
            // the file before it is opened below.
            std::ofstream(path, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
        }
        rom_source source;
        allocation_watch watch;
        rom_source_open(source, path.c_str());
        EXPECT_EQ(source.opened, size <= rom_read_limit);
        // No single allocation may reach 128 KiB, which shows that the file is not loaded whole at
        // either size.
        EXPECT_LT(watch.largest(), 0x20000u);
        std::string message;
        EXPECT_FALSE(rom_validate(0, path.c_str(), message));
        if (size > rom_read_limit) {
            EXPECT_EQ(message, "Cannot open \"" + path +
                                   "\" as a zip archive or a folder: it is over 256 MB, more than any set's archive.");
        } else {
            EXPECT_EQ(message.rfind(first_incomplete, 0), 0u) << message;
        }
    }
}

TEST(RomSource, FirstListedOfTwoNamesWins) {
    // "PGM_T01S.ROM" lists before "pgm_t01s.rom" (case-blind tie, then byte order), so the
    // good copy under the upper-case name stands for the row and the damaged one is ignored.
    temp_folder temp;
    files_t files = damaged(synthetic_set(0), "pgm_t01s.rom");
    set_file good = synthetic_set(0)[2];
    good.name = "PGM_T01S.ROM";
    // The good copy wins here, unlike "spare.bin" above, because its name matches the row once
    // case is ignored.
    const std::string path = in_folder(temp, with_file(files, good));
    std::string message;
    EXPECT_TRUE(rom_validate(0, path.c_str(), message)) << message;
}

TEST(RomSource, FolderCrcsAreComputedOnDemandAndKept) {
    temp_folder temp;
    files_t files = synthetic_set(0);
    // Under this name the row can be met only by content, so the check has to work out the file's
    // CRC-32.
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
    // Uses the same open source, with its entry list and the CRC-32s worked out by the first
    // check. Reading the file again would fail now, and its row would turn up as missing or wrong.
    const rom_check_result again = rom_check_source(source, 0);
    EXPECT_TRUE(again.missing.empty());
    EXPECT_TRUE(again.wrong.empty());
}

}  // namespace
