/*
 * Checks the support file functions against a real directory: each test builds files and folders,
 * calls the functions and compares their answers with what was put there. The fixture makes a
 * fresh temporary folder before a test and removes it with its contents afterwards, so tests share
 * no files. Some output arguments hold marker values before a call, which shows whether a failure
 * clears them or leaves them alone. Two tests also change process state, the file system user id
 * and the environment, so the order of their steps matters.
 */
#include "support/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's in place, so the template has to be a
        // writable array rather than a pointer to a literal.
        char pattern[] = "/tmp/pgm_fs_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string at(const std::string& name) const { return root_ + "/" + name; }
    // The ASSERT macros return from the enclosing function, so this helper has to return void, and
    // a failed open ends only the helper, not the test that called it.
    void write(const std::string& name, const std::string& text) const {
        std::FILE* file = std::fopen(at(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    std::string root_;
};

TEST_F(FileSystem, AttributesTellFilesFromFoldersAndMissingPaths) {
    write("five", "12345");
    ASSERT_TRUE(support::create_folder(at("sub").c_str()));

    support::path_attributes attributes;
    ASSERT_TRUE(support::read_path_attributes(at("five").c_str(), attributes));
    EXPECT_TRUE(attributes.exists);
    EXPECT_FALSE(attributes.is_folder);
    EXPECT_EQ(attributes.size, 5u);

    struct row { std::string path; bool file; bool folder; };
    // A trailing slash must still give a folder, and a missing or empty path counts as neither
    // kind.
    const row table[] = {
        {at("five"), true, false},
        {at("sub"), false, true},
        {at("sub/"), false, true},
        {at("missing"), false, false},
        {"", false, false},
    };
    for (const row& r : table) {
        EXPECT_EQ(support::is_file(r.path.c_str()), r.file) << r.path;
        EXPECT_EQ(support::is_folder(r.path.c_str()), r.folder) << r.path;
    }
    // The structure still holds the values read for the file above, so the check after this one
    // shows that a failed read resets exists.
    EXPECT_FALSE(support::read_path_attributes(at("missing").c_str(), attributes));
    EXPECT_FALSE(attributes.exists);
}

TEST_F(FileSystem, CreateFolderAcceptsAnExistingFolderButNotAFile) {
    EXPECT_TRUE(support::create_folder(at("a").c_str()));
    EXPECT_TRUE(support::create_folder(at("a").c_str()));
    write("plain", "x");
    EXPECT_FALSE(support::create_folder(at("plain").c_str()));
    // Missing parents are not created along the way, so this fails because no/such is not there.
    EXPECT_FALSE(support::create_folder(at("no/such/parent").c_str()));
}

TEST_F(FileSystem, MoveReplacesTheTargetAndDeleteRemovesIt) {
    write("new", "fresh");
    write("target", "old contents");
    ASSERT_TRUE(support::move_replacing(at("new").c_str(), at("target").c_str()));
    EXPECT_FALSE(support::is_file(at("new").c_str()));

    // The old text is longer than the new, 12 bytes against 5, so a target overwritten without
    // being cut short would read back with a leftover tail.
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(support::read_whole_file(at("target").c_str(), data, error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), "fresh");

    EXPECT_FALSE(support::move_replacing(at("absent").c_str(), at("target").c_str()));
    EXPECT_TRUE(support::is_file(at("target").c_str()));

    EXPECT_TRUE(support::delete_file(at("target").c_str()));
    EXPECT_FALSE(support::is_file(at("target").c_str()));
}

TEST_F(FileSystem, ListingPutsFoldersFirstInCaseInsensitiveOrder) {
    for (const char* name : {"beta.bin", "Alpha.bin", "alpha.zip", ".hidden"}) write(name, "x");
    for (const char* name : {"zeta", "Gamma"}) ASSERT_TRUE(support::create_folder(at(name).c_str()));

    std::vector<support::folder_entry> entries;
    ASSERT_TRUE(support::list_folder(root_.c_str(), entries));
    struct row { const char* name; bool folder; bool hidden; };
    // Folders lead even though .hidden would sort ahead of Gamma by name alone. With case ignored,
    // Alpha.bin and alpha.zip first differ after the dot, where b comes before z.
    const row expected[] = {
        {"Gamma", true, false},   {"zeta", true, false},       {".hidden", false, true},
        {"Alpha.bin", false, false}, {"alpha.zip", false, false}, {"beta.bin", false, false},
    };
    // This has to be fatal, because the loop indexes the expected rows by the number of entries
    // returned. The exact count also shows that the . and .. entries are left out.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].is_folder, expected[i].folder) << expected[i].name;
        EXPECT_EQ(entries[i].hidden, expected[i].hidden) << expected[i].name;
    }

    // The list is not empty going in, so finding it empty afterwards shows that a failed listing
    // clears it.
    entries.push_back({});
    EXPECT_FALSE(support::list_folder(at("missing").c_str(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileSystem, ReadWholeFileHandlesEmptyMissingAndFolderPaths) {
    write("empty", "");
    std::vector<uint8_t> data{1, 2, 3};
    std::string error;
    ASSERT_TRUE(support::read_whole_file(at("empty").c_str(), data, error)) << error;
    EXPECT_TRUE(data.empty());

    // Unlike a successful read of an empty file, which empties the vector, both failures below
    // must leave this single byte in place.
    data = {7};
    EXPECT_FALSE(support::read_whole_file(at("missing").c_str(), data, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(support::read_whole_file(root_.c_str(), data, error));
    EXPECT_EQ(data, std::vector<uint8_t>{7});
}

TEST_F(FileSystem, TheWholeFileReaderTakesOnlyARegularFileWithinItsLimitAndNeverBlocks) {
    // The limit passed below is 4 bytes, so "four" just fits and "fives" is one too many. The pipe
    // has no writer, so a plain blocking open for reading would hang the test there.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        support::read_failure expected;
        std::string bytes;  // read when nothing failed
    } cases[] = {
        {"a file of the limit's size", [&](const std::string&) { write("file", "four"); }, support::read_failure::none,
         "four"},
        {"an empty file", [&](const std::string&) { write("file", ""); }, support::read_failure::none, ""},
        {"a file one byte over the limit", [&](const std::string&) { write("file", "fives"); },
         support::read_failure::too_large, ""},
        {"nothing there", [](const std::string&) {}, support::read_failure::missing, ""},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         support::read_failure::not_regular, ""},
        {"a folder", [](const std::string& path) { ASSERT_TRUE(support::create_folder(path.c_str())); },
         support::read_failure::not_regular, ""},
        {"a file without read permission",
         [&](const std::string& path) {
             write("file", "four");
             ASSERT_EQ(chmod(path.c_str(), 0), 0);
         },
         support::read_failure::unreadable, ""},
    };
    // Permissions are checked as an unprivileged user, so a file without them cannot be read
    // even in a privileged run.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // 65534 is the customary uid of the nobody account on Linux. The chmod above is needed for it,
    // since mkdtemp creates the folder with mode 0700 and another user could not reach the files
    // inside.
    const uid_t nobody = 65534;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever kind of object the previous case left at the shared path; rm -rf also
        // succeeds when nothing is there.
        std::system(("rm -rf '" + at("file") + "'").c_str());
        const std::string path = at("file");
        c.make(path);
        // On Linux, moving the file system uid away from 0 also drops root's right to bypass file
        // permissions. It happens only after the case is set up, so that creation still runs with
        // full rights.
        if (geteuid() == 0) setfsuid(nobody);
        std::vector<uint8_t> data{9, 9};
        const support::read_failure got = support::read_regular_file(path.c_str(), 4, data);
        // No successful case has 99 bytes, so a size that was never filled in would be noticed.
        uint64_t size = 99;
        const support::read_failure examined = support::examine_regular_file(path.c_str(), 4, size);
        support::page_vector<uint8_t> pages;
        const support::read_failure paged = support::read_regular_file(path.c_str(), 4, pages);
        // Rights come back before the checks and before the next case removes its predecessor's
        // file, which belongs to root in a privileged run.
        if (geteuid() == 0) setfsuid(0);
        EXPECT_EQ(got, c.expected) << support::read_failure_text(got);
        EXPECT_EQ(examined, c.expected) << support::read_failure_text(examined);
        EXPECT_EQ(paged, c.expected);
        if (c.expected == support::read_failure::none) {
            EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes);
            EXPECT_EQ(std::string(pages.begin(), pages.end()), c.bytes);
            EXPECT_EQ(size, c.bytes.size());
        } else {
            EXPECT_EQ(data, (std::vector<uint8_t>{9, 9})) << "a failed read leaves the bytes as they were";
        }
    }
}

TEST_F(FileSystem, HomeAndDrivesFollowTheEnvironment) {
    // The values are copied into strings because the pointers from getenv may no longer be valid
    // once setenv changes the variables.
    const char* saved_home = std::getenv("HOME");
    const std::string home_text = saved_home ? saved_home : "";
    const char* saved_user = std::getenv("USER");
    const std::string user_text = saved_user ? saved_user : "";

    setenv("HOME", root_.c_str(), 1);
    setenv("USER", "nobody-such-user-here", 1);
    std::string home = "untouched";
    ASSERT_TRUE(support::home_folder(home));
    EXPECT_EQ(home, root_);
    std::vector<std::string> drives = support::logical_drives();
    // Only the first two drives are fixed; the host may add others, which merely have to be
    // existing folders.
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0], "/");
    EXPECT_EQ(drives[1], root_);
    for (const std::string& drive : drives) EXPECT_TRUE(support::is_folder(drive.c_str())) << drive;

    unsetenv("HOME");
    home = "untouched";
    EXPECT_FALSE(support::home_folder(home));
    EXPECT_EQ(home, "untouched");

    // If HOME was not set at the start, the unsetenv above has already put that state back, so it
    // needs no else branch as USER does.
    if (saved_home) setenv("HOME", home_text.c_str(), 1);
    if (saved_user) setenv("USER", user_text.c_str(), 1); else unsetenv("USER");
}

}  // namespace
