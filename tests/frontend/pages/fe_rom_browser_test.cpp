// The ROM browser over folders the test makes: where it opens, what it lists and in which
// order, the parent row up to the drives, a folder that cannot be listed, choosing a set,
// and the folder it remembers.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pages_fixture.h"

namespace {

using pages_test::pages;

// Makes the temporary folder the home folder, so that the browser's fallback to HOME leads to a
// path the tests know. HOME belongs to the whole process, which is why each test has to put it
// back for the ones after it.
class browser : public pages {
protected:
    void SetUp() override {
        pages::SetUp();
        const char* home = std::getenv("HOME");
        had_home_ = home != nullptr;
        // Copied into a string before setenv runs, since the pointer from getenv may not outlive a
        // change of the variable.
        if (had_home_) old_home_ = home;
        setenv("HOME", tree_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_home_) {
            setenv("HOME", old_home_.c_str(), 1);
        } else {
            // An unset HOME differs from an empty one, so a variable that was missing is removed
            // again instead of being set to "".
            unsetenv("HOME");
        }
        pages::TearDown();
    }
    // mkdir makes one level at a time and its result is not looked at, so a parent such as "list"
    // has to be made before "list/beta".
    std::string folder(const std::string& name) {
        const std::string path = tree_.at(name);
        mkdir(path.c_str(), 0755);
        return path;
    }
    void file(const std::string& name, const std::string& text = "x") { tree_.write(name, text); }
    // Opens the browser afresh, as a menu row does.
    void open_browser() {
        // Drops the old listing so that the page reads the disk again. The folder text outlives
        // this call, which lets a test set browser.folder first and then open there.
        fe_rom_browser_free(app());
        fe_open_menu(app(), page_main);
        fe_menu_push(app(), page_rom_browser);
        // The tests read the entries and rows after this first frame, not straight after the push.
        frame();
    }
    std::string shown() const { return app_->browser.folder; }
    temp_folder tree_;
    bool had_home_ = false;
    std::string old_home_;
};

// Rows before the listing in a folder: the parent, "Use this folder" and "Show"; one more
// when the folder holds the target version's set.
constexpr int32_t rows_before_listing = 3;

// The shortest name that counts is ".zip" itself, at exactly four characters. "azip" is as long
// but has no dot, and "a.zipx" has the ending in the wrong place.
TEST(ZipNames, AZipIsLongerThanThreeBytesAndEndsInDotZipInAnyCase) {
    const struct {
        const char* name;
        bool zip;
    } cases[] = {{"set.zip", true}, {"SET.ZIP", true}, {"a.ZiP", true}, {".zip", true},    {"zip", false},
                 {"a.zi", false},   {"azip", false},   {"a.zipx", false}, {"a.7z", false}, {"a_zip", false}};
    for (const auto& c : cases) EXPECT_EQ(fe_is_zip_name(c.name), c.zip) << c.name;
}

// Takes the sources away one after another: first the remembered folder exists, then it is gone,
// then the set's folder is missing too, and last HOME is unset.
TEST_F(browser, OpensAtTheRememberedFolderElseTheSetsFolderElseHome) {
    const std::string remembered = folder("remembered");
    const std::string sets = folder("sets");
    std::snprintf(app().browser.folder, fe_path_max, "%s", remembered.c_str());
    // A leftover cursor position, so that the check for 0 below shows that opening resets it.
    app().menu.cursor[page_rom_browser] = 5;
    open_browser();
    EXPECT_EQ(shown(), remembered);
    EXPECT_EQ(app().menu.cursor[page_rom_browser], 0);

    std::snprintf(app().browser.folder, fe_path_max, "%s", tree_.at("gone").c_str());
    // Only the folder part of rom_path has to exist: no set.zip was made in it, and the browser
    // still opens there.
    std::snprintf(app().rom_path, fe_path_max, "%s/set.zip", sets.c_str());
    open_browser();
    EXPECT_EQ(shown(), sets);

    app().browser.folder[0] = '\0';
    std::snprintf(app().rom_path, fe_path_max, "%s/missing/set.zip", sets.c_str());
    open_browser();
    EXPECT_EQ(shown(), tree_.path());
    EXPECT_EQ(app().browser.locations, 0);

    // Without a home folder the drives are where to start.
    app().browser.folder[0] = '\0';
    app().rom_path[0] = '\0';
    unsetenv("HOME");
    open_browser();
    EXPECT_EQ(app().browser.locations, 1);
    ASSERT_GE(app().browser.count, 1);
    EXPECT_STREQ(app().browser.entries[0].name, "/");
}

// The listing holds all six entries, and "Show" changes only which of them get a row: count stays
// 6 while the rows go from 3 + 4 = 7 to 3 + 6 = 9 and back.
TEST_F(browser, ListsFoldersFirstThenZipArchivesAndEveryFileOnRequest) {
    const std::string list = folder("list");
    folder("list/beta");
    folder("list/Alpha");
    for (const char* name : {"game.zip", "OTHER.ZIP", "readme.txt", "notes.zi"}) file(std::string("list/") + name);
    std::snprintf(app().browser.folder, fe_path_max, "%s", list.c_str());
    open_browser();
    ASSERT_EQ(app().browser.count, 6);
    EXPECT_STREQ(app().browser.entries[0].name, "Alpha");
    EXPECT_STREQ(app().browser.entries[1].name, "beta");
    EXPECT_EQ(rows(), rows_before_listing + 4);  // two folders, two archives
    on_row(2, key(&fe_menu_input::accept));     // "Show"
    EXPECT_EQ(app().browser.show_all, 1);
    frame();
    EXPECT_EQ(rows(), rows_before_listing + 6);
    on_row(2, key(&fe_menu_input::accept));
    EXPECT_EQ(app().browser.show_all, 0);

    // A file row hands the folder's path of the file to the ROM check.
    on_row(rows_before_listing + 2, key(&fe_menu_input::accept));  // "game.zip"
    // The file holds just "x", so the name passes as an archive but the ROM check turns the
    // content down.
    ASSERT_EQ(top(), page_message);
    EXPECT_STREQ(app().dialog.title, "ROM not usable");
    EXPECT_NE(std::strstr(app().dialog.text, "game.zip"), nullptr) << app().dialog.text;
    // Closes the message, so that the next press reaches the browser page again.
    frame(key(&fe_menu_input::accept));

    on_row(rows_before_listing + 1, key(&fe_menu_input::accept));  // "beta/"
    EXPECT_EQ(shown(), list + "/beta");
    EXPECT_EQ(app().browser.count, 0);
    // The cursor was on row 4 for "beta/"; entering a folder puts it back on the parent row.
    EXPECT_EQ(app().menu.cursor[page_rom_browser], 0);
    on_row(0, key(&fe_menu_input::accept));  // ".. (parent folder)"
    EXPECT_EQ(shown(), list);
    EXPECT_EQ(app().browser.count, 6);
}

// The extra row depends on rom_target as well as on the folder. With the same two archives there
// are 3 + 2 = 5 rows for version 1, and 3 + 1 + 2 = 6 for version 0, whose set is there.
TEST_F(browser, TheTargetVersionsSetIsOfferedAndChoosingItLoadsAndCloses) {
    const std::string list = folder("with_set");
    file("with_set/fake_first.zip", fake::rom_magic(0));
    file("with_set/other.zip");
    std::snprintf(app().browser.folder, fe_path_max, "%s", list.c_str());

    // Picking for the second version: its set is not here, so no row offers one.
    app().rom_target = 1;
    open_browser();
    EXPECT_EQ(rows(), rows_before_listing + 2);

    app().rom_target = 0;
    open_browser();
    EXPECT_EQ(rows(), rows_before_listing + 1 + 2);
    on_row(1, key(&fe_menu_input::accept));  // "Use this folder's ROM"
    EXPECT_EQ(app().rom_loaded, 1);
    EXPECT_EQ(std::string(app().rom_path), list + "/fake_first.zip");
    EXPECT_EQ(top(), page_main);
    // Leaving by a successful choice frees the listing and clears the listed mark, so nothing
    // stale is left for a later visit.
    EXPECT_EQ(app().browser.entries, nullptr);
    EXPECT_EQ(app().browser.listed, 0);
}

TEST_F(browser, ASetChosenDuringAGameIsConfirmedFirstAndTheNextVisitListsAfresh) {
    load_and_start();
    const std::string list = folder("during_game");
    file("during_game/fake_first.zip", fake::rom_magic(0));
    std::snprintf(app().browser.folder, fe_path_max, "%s", list.c_str());
    open_browser();
    on_row(1, key(&fe_menu_input::accept));  // "Use this folder's ROM"
    ASSERT_EQ(top(), page_confirm);
    EXPECT_EQ(app().dialog.action, confirm_switch_rom);
    // The dialog opens on "No", so left has to move to the other button before accept confirms.
    frame(key(&fe_menu_input::left));
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(std::string(app().rom_path), list + "/fake_first.zip");
    EXPECT_EQ(top(), page_main);
    EXPECT_EQ(app().browser.listed, 0);
    EXPECT_EQ(app().browser.entries, nullptr);
}

TEST_F(browser, AFolderOfUnzippedFilesListsOnlyItsSubFoldersAndOffersItself) {
    const std::string unzipped = folder("unzipped");
    folder("unzipped/extra");
    file("unzipped/program.u1");
    file("unzipped/samples.u5");
    std::snprintf(app().browser.folder, fe_path_max, "%s", unzipped.c_str());
    open_browser();
    // Neither file ends in .zip, so "extra" is the one listed entry that gets a row: 3 + 1 = 4.
    EXPECT_EQ(rows(), rows_before_listing + 1);
    on_row(1, key(&fe_menu_input::accept));  // "Use this folder"
    ASSERT_EQ(top(), page_message);          // the stand-in game takes no folders
    EXPECT_NE(std::strstr(app().dialog.text, "unzipped"), nullptr) << app().dialog.text;
}

// Each press on row 0 climbs one level, and one more press at the root switches to the list of
// drives. How deep the temporary folder lies is unknown, hence the loops; the limit of 64 ends
// them if the drives never appear.
TEST_F(browser, TheParentOfARootShowsTheDrivesAndADriveListsIt) {
    std::snprintf(app().browser.folder, fe_path_max, "%s", folder("deep").c_str());
    open_browser();
    int32_t steps = 0;
    while (app().browser.locations == 0 && steps < 64) {
        on_row(0, key(&fe_menu_input::accept));
        ++steps;
    }
    ASSERT_EQ(app().browser.locations, 1);
    EXPECT_EQ(shown(), "/");  // the last folder shown was the root
    ASSERT_GE(app().browser.count, 2);
    EXPECT_STREQ(app().browser.entries[0].name, "/");
    EXPECT_EQ(std::string(app().browser.entries[1].name), tree_.path());  // home

    // "(locations)" stays where it is.
    on_row(0, key(&fe_menu_input::accept));
    EXPECT_EQ(app().browser.locations, 1);
    // Rows: "(locations)", "Show", then the drives.
    frame();
    EXPECT_EQ(rows(), 2 + app().browser.count);
    // The drives page has two rows before its entries, not three, as there is no folder to use:
    // entry 0 is on row 2 and entry 1, home, on row 3.
    on_row(3, key(&fe_menu_input::accept));  // home
    EXPECT_EQ(app().browser.locations, 0);
    EXPECT_EQ(shown(), tree_.path());
    for (steps = 0; app().browser.locations == 0 && steps < 64; ++steps) on_row(0, key(&fe_menu_input::accept));
    ASSERT_EQ(app().browser.locations, 1);
    on_row(2, key(&fe_menu_input::accept));  // "/"
    EXPECT_EQ(shown(), "/");
    EXPECT_GT(app().browser.count, 0);
}

TEST_F(browser, AFolderThatCannotBeListedShowsEmptyOnceWithAToast) {
    const std::string list = folder("vanishing");
    const std::string doomed = folder("vanishing/doomed");
    std::snprintf(app().browser.folder, fe_path_max, "%s", list.c_str());
    open_browser();
    // Removed after the listing was made, so the row is still there to be pressed.
    rmdir(doomed.c_str());
    on_row(rows_before_listing, key(&fe_menu_input::accept));  // "doomed/", gone meanwhile
    EXPECT_EQ(shown(), doomed);
    EXPECT_EQ(app().browser.count, 0);
    EXPECT_STREQ(app().toast.text, ("Cannot open " + doomed).c_str());
    const uint64_t expires = app().toast.expires_at;
    // Moves the clock on, so that a second failed listing would raise a toast with a later expiry.
    // With the clock standing still the comparison below could not tell the two apart.
    shell_test::clock_ticks += 500;
    frame();
    frame();
    EXPECT_EQ(app().toast.expires_at, expires);  // not listed again every iteration
    EXPECT_EQ(rows(), rows_before_listing);
    on_row(0, key(&fe_menu_input::accept));
    EXPECT_EQ(shown(), list);
}

TEST_F(browser, ANameThatWouldNotFitAPathIsRefusedNotCut) {
    // A listing as if made in a folder whose path leaves no room for the name.
    fe_browser_state& b = app().browser;
    // The folder is fe_path_max - 4 characters long, and "/inner" adds six. The joined path would
    // need fe_path_max + 2 characters before its terminator.
    std::string deep(fe_path_max - 4, 'd');
    deep[0] = '/';
    std::snprintf(b.folder, fe_path_max, "%s", deep.c_str());
    b.entries = static_cast<fe_dir_entry*>(std::calloc(1, sizeof(fe_dir_entry)));
    std::snprintf(b.entries[0].name, fe_dir_name_max, "inner");
    b.entries[0].is_dir = 1;
    b.count = 1;
    // Marks the hand-made entry as a finished listing, so the page shows it instead of reading a
    // folder that does not exist. For the same reason the page is pushed by hand below:
    // open_browser would free the entry first.
    b.listed = 1;
    fe_open_menu(app(), page_main);
    fe_menu_push(app(), page_rom_browser);
    frame();
    on_row(rows_before_listing, key(&fe_menu_input::accept));
    EXPECT_EQ(shown(), deep);
    EXPECT_EQ(b.count, 1);
    // rfind from position 0 can match only at the start, so this compares the beginning of the
    // toast and leaves open where the long path ends.
    EXPECT_EQ(std::string(app().toast.text).rfind("Cannot open /ddd", 0), 0u) << app().toast.text;
}

TEST_F(browser, BackRemembersTheFolderForSettingsAndTheNextVisit) {
    const std::string list = folder("kept");
    const std::string inner = folder("kept/inner");
    std::snprintf(app().browser.folder, fe_path_max, "%s", list.c_str());
    open_browser();
    on_row(rows_before_listing, key(&fe_menu_input::accept));
    ASSERT_EQ(shown(), inner);
    frame(key(&fe_menu_input::back));
    EXPECT_EQ(top(), page_main);
    EXPECT_EQ(app().browser.entries, nullptr);
    // The closing newline makes the whole value count: a longer path that merely starts with this
    // one would not match.
    EXPECT_NE(data_.read("settings.ini").find("browse_dir = " + inner + "\n"), std::string::npos);
    // Pushed without open_browser, because Back has already freed the listing and the folder must
    // come from the previous visit.
    fe_menu_push(app(), page_rom_browser);
    frame();
    EXPECT_EQ(shown(), inner);
}

}  // namespace
