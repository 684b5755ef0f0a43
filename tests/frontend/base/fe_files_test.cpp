/*
 * Checks the path, file and log helpers, partly through tables of input and expected result. The
 * path tests work on text alone, while the tests that need a disk build their own temp_folder and
 * compare return codes, file contents and the absence of leftover temporaries. The log tests pin
 * the host clock, write lines and read the file back, then close the log and restore the clock so
 * that later tests are not affected. Buffers handed out by a helper are released here with
 * std::free.
 */
#include "frontend/base/fe_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "support/host_time.h"
#include "temp_folder.h"

namespace {

TEST(FePaths, JoinAddsOneSeparatorAndReportsCuts) {
    struct row { const char* folder; const char* name; const char* joined; };
    const row table[] = {
        {"", "a.bin", "a.bin"},  // never the file-system root
        {"C:/data", "x", "C:/data/x"},
        {"data/", "x", "data/x"},
        {"/", "x", "/x"},
    };
    for (const row& r : table) {
        char out[fe_path_max];
        EXPECT_EQ(fe_path_join(out, sizeof out, r.folder, r.name), 1);
        EXPECT_STREQ(out, r.joined);
    }
    // Six bytes hold five characters and the NUL, so "abc/defgh" is cut to "abc/d". The cut text
    // is still terminated and looks like a path, so a caller must check for the result 0 before
    // using it.
    char small[6];
    EXPECT_EQ(fe_path_join(small, sizeof small, "abc", "defgh"), 0);
    EXPECT_STREQ(small, "abc/d");
}

TEST(FePaths, BaseAndFolderNames) {
    struct row { const char* path; const char* base; const char* folder; };
    const row table[] = {
        {"/x", "x", "/"},
        {"x", "x", ""},
        {"a/b/", "", "a/b"},
        {"a/b/c", "c", "a/b"},
        {"/", "", "/"},
    };
    // The last separator divides the path: "a/b/" has an empty base name and the folder "a/b".
    // Root keeps its slash as the folder, while a bare name has an empty folder.
    for (const row& r : table) {
        EXPECT_STREQ(fe_path_basename(r.path), r.base) << r.path;
        char out[fe_path_max];
        fe_path_dirname(r.path, out, sizeof out);
        EXPECT_STREQ(out, r.folder) << r.path;
    }
}

TEST(FePaths, TrimRemovesBlanksAtBothEnds) {
    struct row { const char* text; const char* trimmed; };
    const row table[] = {
        {"  key = value \r", "key = value"},
        {" \t \r\n", ""},
        {"\tx\x01", "x\x01"},
        {"", ""},
    };
    for (const row& r : table) {
        // The trim changes its argument in place, so the literal is copied to an array first.
        // Space, tab, CR and LF are removed, but the control byte \x01 at the end of one row
        // stays.
        char text[64];
        std::strcpy(text, r.text);
        fe_trim(text);
        EXPECT_STREQ(text, r.trimmed);
    }
}

TEST(FeFiles, MakeDirsCreatesTheWholeChain) {
    temp_folder temp;
    const std::string chain = temp.at("a/b/");
    EXPECT_EQ(fe_make_dirs(chain.c_str()), 1);
    EXPECT_EQ(fe_is_dir(temp.at("a").c_str()), 1);
    EXPECT_EQ(fe_is_dir(temp.at("a/b").c_str()), 1);
    EXPECT_EQ(fe_make_dirs(chain.c_str()), 1);

    temp.write("file", "x");
    EXPECT_EQ(fe_make_dirs(temp.at("file/sub").c_str()), 0);
    EXPECT_EQ(fe_make_dirs(""), 0);
    const std::string too_long = temp.path() + "/" + std::string(fe_path_max, 'd');
    EXPECT_EQ(fe_make_dirs(too_long.c_str()), 0);
}

TEST(FeFiles, ReadFileAppendsANul) {
    temp_folder temp;
    temp.write("empty", "");
    temp.write("text", "abc");
    // Starting from 99 shows that the call itself stores the zero. An empty file is a success with
    // a buffer holding just the NUL, which keeps it apart from the null pointer of a failure.
    uint64_t length = 99;
    char* data = fe_read_file(temp.at("empty").c_str(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data[0], '\0');
    std::free(data);

    data = fe_read_file(temp.at("text").c_str(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(data, "abc");
    std::free(data);

    EXPECT_EQ(fe_read_file(temp.at("missing").c_str(), &length), nullptr);
    EXPECT_EQ(fe_read_file(temp.path().c_str(), &length), nullptr);
}

TEST(FeFiles, AtomicWriteReplacesOrLeavesTheOldFile) {
    temp_folder temp;
    temp.write("target", "old");
    ASSERT_EQ(fe_write_file_atomic(temp.at("target").c_str(), "new!", 4), 1);
    EXPECT_EQ(temp.read("target"), "new!");
    EXPECT_EQ(fe_is_file(temp.at("target.tmp").c_str()), 0);

    // Moving over a folder fails after the data was written: the temporary must go.
    ASSERT_EQ(fe_make_dirs(temp.at("folder/inner").c_str()), 1);
    EXPECT_EQ(fe_write_file_atomic(temp.at("folder").c_str(), "x", 1), 0);
    EXPECT_EQ(fe_is_dir(temp.at("folder/inner").c_str()), 1);
    EXPECT_EQ(fe_is_file(temp.at("folder.tmp").c_str()), 0);

    EXPECT_EQ(fe_write_file_atomic(temp.at("no/such/file").c_str(), "x", 1), 0);
    EXPECT_EQ(fe_write_file_atomic("", "x", 1), 0);
}

TEST(FeFiles, AtomicWriteRefusesATargetWhoseTemporaryNameDoesNotFit) {
    temp_folder temp;
    // A real file whose path fits the buffer but whose ".tmp" name does not.
    std::string folder = temp.path();
    // Each step adds 201 characters, a slash and a 200-letter name, since common file systems
    // limit one name to 255 bytes. The bound leaves between 36 and 236 characters for the file
    // name below, which keeps it within that limit too.
    while (folder.size() + 201 < fe_path_max - 40) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    }
    const size_t name_length = fe_path_max - 1 - 3 - folder.size() - 1;  // even ".tmp" overflows
    const std::string target = folder + "/" + std::string(name_length, 'f');
    ASSERT_EQ(target.size(), fe_path_max - 4);
    {
        FILE* file = std::fopen(target.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("old", file);
        std::fclose(file);
    }
    // The target has fe_path_max - 4 characters; ".tmp" brings it to fe_path_max, one more than
    // fits beside the NUL. The refusal must come before the old file is touched.
    EXPECT_EQ(fe_write_file_atomic(target.c_str(), "new", 3), 0);
    uint64_t length = 0;
    char* data = fe_read_file(target.c_str(), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "old");
    std::free(data);

    // With room for the writer's own ".<pid>-<n>.tmp" it fits.
    const std::string shorter = target.substr(0, target.size() - 28);
    // Cutting 28 characters leaves a path of fe_path_max - 32, so the suffix may take 31
    // characters before the NUL.
    EXPECT_EQ(fe_write_file_atomic(shorter.c_str(), "new", 3), 1);
}

TEST(FeFiles, NamesFitTheFormatThatMakesThemAndNothingNear) {
    struct row { const char* name; const char* format; bool fits; };
    const row table[] = {
        {"sqk9-0012ABEF.nv", "%s-%08X.nv", true},
        {"sqk9-0012abef.nv", "%s-%08X.nv", false},   // the writer's hex is upper-case
        {"sqk9-012ABEF.nv", "%s-%08X.nv", false},    // a width is exact
        {"sqk9-0012ABEF0.nv", "%s-%08X.nv", false},
        {"sqk99-0012ABEF.nv", "%s-%08X.nv", false},  // the word, not any text
        {"slot07.fest", "slot%02d.fest", true},
        {"slot7.fest", "slot%02d.fest", false},
        {"sqk9-shot-20261216-030000-007-12.png", "%s-shot-%04d%02d%02d-%02d%02d%02d-%03u-%d.png", true},
        {"sqk9-shot-2026121-0300000-007-12.png", "%s-shot-%04d%02d%02d-%02d%02d%02d-%03u-%d.png", false},
        {"sqk9-shot-20261216-030000-007-.png", "%s-shot-%04d%02d%02d-%02d%02d%02d-%03u-%d.png", false},
        {"settings.ini", "settings.ini", true},
        {"settings.ini.bak", "settings.ini", false},
        {"100%.txt", "100%%.txt", true},
        {"", "%s", false},
    };
    // The last argument is the one word that %s accepts, which is why "sqk99" fails: after "sqk9"
    // the format wants a dash. A padded number such as %08X needs exactly its eight digits, and a
    // plain %d needs at least one.
    for (const row& r : table) EXPECT_EQ(fe_name_fits_format(r.name, r.format, "sqk9"), r.fits) << r.name;
}

TEST(FeFiles, ListingIsSortedWithoutHiddenEntries) {
    temp_folder temp;
    for (const char* name : {"beta.zip", "Alpha.zip", ".hidden"}) temp.write(name, "x");
    ASSERT_EQ(fe_make_dirs(temp.at("zeta").c_str()), 1);
    ASSERT_EQ(fe_make_dirs(temp.at("Gamma").c_str()), 1);
    ASSERT_EQ(fe_make_dirs(temp.at(".cache").c_str()), 1);

    fe_dir_entry* entries = nullptr;
    // Six entries were made and the two starting with a dot are left out. Folders come before
    // files, and names are ordered within each group.
    ASSERT_EQ(fe_list_dir(temp.path().c_str(), &entries), 4);
    const char* names[] = {"Gamma", "zeta", "Alpha.zip", "beta.zip"};
    const int32_t dirs[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].is_dir, dirs[i]);
        if (i > 0) {
            EXPECT_LT(fe_dir_entry_compare(&entries[i - 1], &entries[i]), 0);
        }
    }
    std::free(entries);
    EXPECT_EQ(fe_list_dir(temp.at("missing").c_str(), &entries), -1);

    ASSERT_GE(fe_list_drives(&entries), 1);
    EXPECT_STREQ(entries[0].name, "/");
    EXPECT_EQ(entries[0].is_dir, 1);
    std::free(entries);
}

std::tm pinned_time() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

TEST(FeLog, LinesAreStampedCutAndFlushed) {
    temp_folder temp;
    support::set_host_time_source(pinned_time);
    fe_log_open(temp.at("frontend.log").c_str());

    fe_log("hello %d", 42);
    EXPECT_EQ(temp.read("frontend.log"), "[09:05:07] hello 42\n");  // before any close

    // A line too long keeps its first 1362 bytes and its last 682 (a third of the buffer).
    const std::string path = "/" + std::string(fe_path_max - 2, 'p');
    fe_log("cannot open %s: it is not a regular file", path.c_str());
    // 1362 leading bytes, three dots and 682 trailing bytes make 2047, which with the NUL fills
    // 2048 bytes.
    fe_log("%s", (std::string(1500, 'a') + std::string(1500, 'z')).c_str());
    // A two-byte character straddling either cut is dropped whole.
    const std::string e_acute = "\xC3\xA9";
    // Byte 1362 is the first half of the first accented letter, so the head shrinks to 1361 bytes.
    // The last 682 bytes begin with the second half of the other one, so the tail shrinks to 681.
    fe_log("%s", (std::string(1361, 'c') + e_acute + std::string(1000, 'm') + e_acute + std::string(681, 'd')).c_str());
    fe_log_close();
    support::set_host_time_source(nullptr);

    const std::string expected =
        "[09:05:07] hello 42\n"
        "[09:05:07] cannot open /" + std::string(1362 - 13, 'p') + "..." + std::string(682 - 26, 'p') +
        ": it is not a regular file\n"
        "[09:05:07] " + std::string(1362, 'a') + "..." + std::string(682, 'z') + "\n"
        "[09:05:07] " + std::string(1361, 'c') + "..." + std::string(681, 'd') + "\n";
    EXPECT_EQ(temp.read("frontend.log"), expected);
}

TEST(FeLog, Utf8CutNeverSplitsASequence) {
    struct row { const char* text; size_t limit; size_t cut; };
    const row table[] = {
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"a\xC3\xA9", 2, 1},
        {"a\xC3\xA9z", 3, 3},
        {"\xE2\x82\xAC", 2, 0},
    };
    // The result can be 0: a three-byte character does not fit in 2 bytes, so nothing of it is
    // kept. Text shorter than the limit gives its own length.
    for (const row& r : table) EXPECT_EQ(fe_utf8_cut(r.text, r.limit), r.cut) << r.text;
}

}  // namespace
