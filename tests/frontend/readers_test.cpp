// The program's readers take every valid file and lose nothing on a bad one: what the user
// owns is never replaced by what the program could not read, two programs saving one file
// leave one whole content, a recording cut short hides no good movie, and a failed save on
// the way out is told before anything is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "argv_list.h"
#include "file_size_limit.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/base/fe_settings.h"
#include "frontend/base/fe_state_file.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_ui.h"
#include "held_inputs.h"
#include "settings_rig.h"
#include "shell_fixture.h"
#include "shell_run_fixture.h"
#include "soft_canvas.h"
#include "support/host_time.h"
#include "support/zip_archive.h"
#include "support/zip_writer.h"
#include "temp_folder.h"

namespace {

using bytes = std::vector<uint8_t>;

// Runs `body` in a child process and waits at most `seconds` for it: its exit status, or -1
// when it had to be killed (a reader that blocked).
int run_in_child(const std::function<int()>& body, int seconds) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    for (int waited = 0; waited < seconds * 20; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(50000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// While alive, file permissions are checked as an unprivileged user even for root, so a file
// without read permission really cannot be read. The folder must let that user write.
class unprivileged_files {
public:
    unprivileged_files() {
        if (geteuid() == 0) setfsuid(nobody);
    }
    ~unprivileged_files() {
        if (geteuid() == 0) setfsuid(0);
    }
    static constexpr uid_t nobody = 65534;
};

bool readable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::vector<std::string> names_in(const std::string& folder) {
    fe_dir_entry* entries = nullptr;
    const int32_t count = fe_list_dir(folder.c_str(), &entries);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.emplace_back(entries[i].name);
    std::free(entries);
    return names;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What stands at the name itself (S_IFREG, S_IFIFO, S_IFLNK ...), 0 when nothing does.
mode_t node_kind_at(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// ---- Zip archives ----

TEST(ZipReader, BytesAfterTheEndRecordStillOpenAndADamagedEntryStillFails) {
    support::zip_writer writer;
    writer.add("readme.txt", bytes{'h', 'e', 'l', 'l', 'o'});
    writer.add("data.bin", bytes(3000, 0x5A));
    const bytes archive = writer.finish();
    for (const bytes& tail : {bytes(16, 0), bytes{'\n'}, bytes(100, 0xEE)}) {
        bytes image = archive;
        image.insert(image.end(), tail.begin(), tail.end());
        support::zip_archive zip;
        std::string error;
        ASSERT_TRUE(zip.open(image.data(), image.size(), error)) << tail.size() << ": " << error;
        ASSERT_EQ(zip.entry_count(), 2u);
        bytes out;
        ASSERT_TRUE(zip.extract(1, out, error)) << error;
        EXPECT_EQ(out, bytes(3000, 0x5A));

        // The first entry's data lies right after its local header and name.
        const std::string name = "readme.txt";
        const auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
        ASSERT_NE(at, image.end());
        bytes damaged = image;
        damaged[static_cast<size_t>(at - image.begin()) + name.size()] ^= 0x40;
        support::zip_archive broken;
        ASSERT_TRUE(broken.open(damaged.data(), damaged.size(), error)) << error;
        EXPECT_FALSE(broken.extract(0, out, error));
        EXPECT_TRUE(has(error, "damaged entry readme.txt")) << error;
    }
}

// ---- settings.ini ----

// Every kind of setting, with the defect placed after the [ui] header.
std::string settings_text(const std::string& defect) {
    return "[display]\nrotation = 2\n[ui]\n" + defect + "rewind = 1\nslot = 7\n[gadgets]\nfps = 1,2,1,0,0\n" +
           "[gameplay.fake_second]\ndsw1 = 0x00AA\n";
}

TEST(SettingsReader, EveryLineIsTakenAndAFileThatCannotBeWrittenBackIsKeptAsBad) {
    const std::string long_comment = "# " + std::string(3020, 'c');
    const std::string long_key(63, 'k');
    const struct {
        const char* what;
        std::string defect;
        bool kept_as_bad;      // it cannot be written back as it was
        std::string written;   // the rewrite holds this line whole
    } cases[] = {
        {"a NUL byte", std::string(1, '\0'), true, "rewind = 1"},
        {"a comment of 3,022 bytes", long_comment + "\n", false, long_comment},
        {"text after a section header", "[ui] # note\n", true, "rewind = 1"},
        {"two keys that differ after byte 63", long_key + "A = 1\n" + long_key + "B = 2\n", true, "slot = 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings_rig rig;
        fe_log_open(rig.temp.at("frontend.log").c_str());
        const std::string text = settings_text(c.defect);
        ASSERT_EQ(rig.load_text(text), 1);
        EXPECT_EQ(rig.settings.rotation, 2);
        EXPECT_EQ(rig.settings.rewind, 1);
        EXPECT_EQ(rig.slot, 7);
        EXPECT_EQ(rig.settings.gadgets[0].position, 2);
        ASSERT_EQ(fe_settings_save(rig.context()), 1);
        fe_log_close();

        const std::string rewritten = rig.temp.read("settings.ini");
        for (const char* line : {"rotation = 2", "rewind = 1", "slot = 7", "[gameplay.fake_second]", "dsw1 = 0x00AA"}) {
            EXPECT_TRUE(has(rewritten, line)) << line << "\n" << rewritten.substr(0, 400);
        }
        EXPECT_TRUE(has(rewritten, c.written + "\n"));
        const std::string log = rig.temp.read("frontend.log");
        if (c.kept_as_bad) {
            EXPECT_EQ(rig.temp.read("settings.ini.bad"), text);
            EXPECT_TRUE(has(log, rig.path + " line 4 cannot be written back")) << log;
            EXPECT_TRUE(has(log, "kept as " + rig.path + ".bad")) << log;
        } else {
            EXPECT_FALSE(fe_is_file(rig.temp.at("settings.ini.bad").c_str()));
        }
    }
}

TEST(SettingsReader, AFileThatCannotBeReadIsKeptAsBadAndAPipeNeverBlocks) {
    const struct {
        const char* what;
        std::function<bool(const temp_folder&)> place;  // false: the case cannot be made here
        const char* log;
    } cases[] = {
        {"a pipe",
         [](const temp_folder& temp) { return mkfifo(temp.at("settings.ini").c_str(), 0666) == 0; },
         "it is not a regular file"},
        {"no read permission",
         [](const temp_folder& temp) {
             temp.write("settings.ini", settings_text(""));
             chmod(temp.at("settings.ini").c_str(), 0);
             unprivileged_files as_user;
             return !readable(temp.at("settings.ini"));
         },
         "it cannot be read: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings_rig rig;
        chmod(rig.temp.path().c_str(), 0777);
        if (!c.place(rig.temp)) {
            ADD_FAILURE() << "could not set up the case";
            continue;
        }
        const int status = run_in_child(
            [&] {
                unprivileged_files as_user;
                fe_log_open(rig.temp.at("frontend.log").c_str());
                const int32_t loaded = fe_settings_load(rig.context());
                const int32_t saved = fe_settings_save(rig.context());
                fe_log_close();
                return loaded == 0 && saved == 1 ? 0 : 1;
            },
            10);
        ASSERT_EQ(status, 0) << "-1: the reader blocked";
        struct stat kept;
        ASSERT_EQ(stat(rig.temp.at("settings.ini.bad").c_str(), &kept), 0);
        if (S_ISREG(kept.st_mode)) {
            EXPECT_EQ(rig.temp.read("settings.ini.bad"), settings_text(""));
        }
        EXPECT_TRUE(has(rig.temp.read("settings.ini"), "volume = 80"));
        const std::string log = rig.temp.read("frontend.log");
        EXPECT_TRUE(has(log, "settings: " + rig.path + " not read (" + c.log)) << log;
    }
}

TEST(SettingsReader, EveryBadCopyIsKeptWithItsOwnNumber) {
    temp_folder temp;
    const std::string path = temp.at("settings.ini");
    const char* contents[] = {"first", "second", "third"};
    const char* expected_names[] = {"settings.ini.bad", "settings.ini.bad-2", "settings.ini.bad-3"};
    temp.write("settings.ini", contents[0]);
    for (int i = 0; i < 3; ++i) {
        char kept[fe_path_max] = "";
        const std::string fresh = i + 1 < 3 ? contents[i + 1] : "fresh";
        ASSERT_EQ(fe_replace_keeping_bad(path.c_str(), fresh.data(), fresh.size(), kept), 1);
        EXPECT_EQ(std::string(kept), temp.at(expected_names[i]));
        EXPECT_EQ(temp.read("settings.ini"), fresh);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(temp.read(expected_names[i]), contents[i]);
    // Nothing at the name: nothing to keep, and the file is made.
    ASSERT_EQ(unlink(path.c_str()), 0);
    char kept[fe_path_max] = "x";
    ASSERT_EQ(fe_replace_keeping_bad(path.c_str(), "new", 3, kept), 1);
    EXPECT_STREQ(kept, "");
    EXPECT_EQ(temp.read("settings.ini"), "new");
}

TEST(SettingsReader, TheOtherVersionsSettingsSurviveTheFitToTheCap) {
    // Whichever version runs, the other's DIP switches stand last in a file the save must fit.
    for (int32_t running = 0; running < 2; ++running) {
        SCOPED_TRACE(running);
        const std::string other = fake::version(1 - running).id;
        std::string text = "[audio]\nvolume = 7\n";
        const std::string tail = "[gameplay." + other + "]\ndsw1 = 0x00AA\n";
        while (text.size() + tail.size() + 80 < fe_ini_file_max) text += "# " + std::string(70, 'c') + "\n";
        text += tail;
        settings_rig rig;
        rig.variant = running;
        rig.adapter = &fake::version(running);
        ASSERT_EQ(rig.load_text(text), 1);
        ASSERT_EQ(fe_settings_save(rig.context()), 1);
        const std::string saved = rig.temp.read("settings.ini");
        EXPECT_LE(saved.size(), fe_ini_file_max);
        EXPECT_TRUE(has(saved, tail)) << saved.substr(saved.size() - std::min<size_t>(saved.size(), 400));
        EXPECT_TRUE(rig.temp.read("settings.ini.bad") == text);

        // The other version, started on that file, has its switches.
        settings_rig next;
        next.variant = 1 - running;
        next.adapter = &fake::version(1 - running);
        ASSERT_EQ(next.load_text(saved), 1);
        EXPECT_EQ(next.settings.dips[0], 0x00AA);
        EXPECT_EQ(next.settings.volume, 7);
    }
}

// ---- The atomic writer ----

TEST(AtomicWriter, TwoProgramsSavingOneFileAtOnceLeaveOneWholeContent) {
    temp_folder temp;
    const std::string target = temp.at("settings.ini");
    const std::string contents[2] = {std::string(400000, 'a') + "end of a", std::string(300000, 'b') + "end of b"};
    int mixed = 0;
    for (int round = 0; round < 30; ++round) {
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w] = fork();
            if (writers[w] == 0) {
                char go;
                close(start[1]);
                if (read(start[0], &go, 1) != 1) _exit(2);
                _exit(fe_write_file_atomic(target.c_str(), contents[w].data(), contents[w].size()) ? 0 : 1);
            }
        }
        close(start[0]);
        ASSERT_EQ(write(start[1], "gg", 2), 2);  // both start at the same moment
        close(start[1]);
        for (pid_t writer : writers) {
            int status = 0;
            waitpid(writer, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const std::string on_disk = temp.read("settings.ini");
        mixed += on_disk != contents[0] && on_disk != contents[1];
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"settings.ini"});  // no temporary left
}

// ---- Files larger than their format ----

TEST_F(shell_run, AStartStateLargerThanAnyStateIsRefusedBeforeItIsRead) {
    folder_.write("set.zip", fake::rom_magic(0));
    const std::string state = folder_.at("huge.fest");
    {
        const int fd = open(state.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // a 1 GiB file that costs no space
        close(fd);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    argv_list args({"--rom", folder_.at("set.zip"), "--state", state, "--no-menu", "--frames", "2"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KiB more resident";
    const std::string log = data_file("frontend.log");
    EXPECT_TRUE(has(log, "--state " + state + " rejected: cannot read file: it is larger than such a file can be"))
        << log;
}

// ---- NVRAM, movies and the way out, over the running stand-in game ----

std::tm movie_time = {};
std::tm movie_clock() { return movie_time; }

class game_files : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("movies").c_str());
        fe_make_dirs(app().dirs[dir_movies]);
        fe_make_dirs(app().dirs[dir_states]);
        app().feature_on[fe_feature_save_states] = 1;
        app().feature_on[fe_feature_input_movies] = 1;
        set_time(0);
        support::set_host_time_source(movie_clock);
    }
    void TearDown() override {
        if (app().movie_file != nullptr) std::fclose(app().movie_file);
        app().movie_file = nullptr;
        fe_stop_movie(app());
        fe_slot_cache_free(app());
        support::set_host_time_source(nullptr);
        shell_fixture::TearDown();
    }
    static void set_time(int second) {
        movie_time = std::tm{};
        movie_time.tm_year = 2026 - 1900;
        movie_time.tm_mon = 11;
        movie_time.tm_mday = 16;
        movie_time.tm_hour = 3;
        movie_time.tm_sec = second;
    }
    std::string nvram_file() {
        char path[fe_path_max];
        EXPECT_TRUE(fe_nvram_path(app(), path, sizeof path));
        return path;
    }
    std::string toast() { return app().toast.text; }
};

TEST_F(game_files, AnNvramFileThatCannotBeReadIsKeptAsBadNotWrittenOver) {
    load_and_start();
    const std::string nv = nvram_file();
    fe_end_game(app(), 0);
    app().adapter->unload();  // the next start finds the file as below
    app().rom_loaded = 0;
    const std::string image(fake::nvram_size, 'U');  // the player's battery RAM
    data_.write(nv.substr(data_.path().size() + 1), image);
    chmod(nv.c_str(), 0);
    chmod(data_.path().c_str(), 0777);
    chmod(app().dirs[dir_nvram], 0777);
    {
        unprivileged_files as_user;
        if (readable(nv)) GTEST_SKIP() << "file permissions do not hold for this user";
        ASSERT_EQ(fe_load_rom(app(), data_.at("set.zip").c_str()), 1);
        fe_nvram_save(app(), true);
    }
    chmod((nv + ".bad").c_str(), 0644);
    EXPECT_TRUE(data_.read(nv.substr(data_.path().size() + 1) + ".bad") == image);
    const std::string fresh = data_.read(nv.substr(data_.path().size() + 1));
    EXPECT_EQ(fresh.size(), fake::nvram_size);
    EXPECT_FALSE(fresh == image);
    EXPECT_TRUE(has(log_text(), "NVRAM file " + nv + " was not read (it cannot be read): kept as " + nv + ".bad"))
        << log_text();
}

void kill_at_nvram_kept(fe_replace_step step, const char* path) {
    if (step == fe_replace_step::kept && has(path, ".nv")) raise(SIGKILL);
}

TEST_F(game_files, AnNvramImageSetAsideKeepsItsNameUntilTheFreshOneHasIt) {
    load_and_start();
    const std::string nv = nvram_file();
    const std::string name = nv.substr(data_.path().size() + 1);
    fe_end_game(app(), 0);
    app().adapter->unload();
    app().rom_loaded = 0;
    const std::string image(fake::nvram_size - 1, 'U');  // of the wrong size: set aside at the load
    data_.write(name, image);

    // A full disk: the image stays at its name, nothing is written over it for the run.
    {
        const file_size_limit full(64 * 1024);
        ASSERT_EQ(fe_load_rom(app(), data_.at("set.zip").c_str()), 1);
        fe_nvram_save(app(), true);
    }
    EXPECT_TRUE(data_.read(name) == image);
    EXPECT_EQ(data_.read(name + ".bad"), "<missing>");
    EXPECT_TRUE(has(log_text(), "NVRAM file " + nv + " ignored (has an unexpected size (131071 bytes)); no fresh "
                                "image could be written in its place (File too large), so it is not written over"))
        << log_text();

    // Killed with the image kept as .bad but not yet replaced: both names hold it.
    ASSERT_EQ(run_in_child(
                  [&] {
                      fe_watch_replace_steps(kill_at_nvram_kept);
                      fe_load_rom(app(), data_.at("set.zip").c_str());
                      return 0;
                  },
                  10),
              -2);
    EXPECT_TRUE(data_.read(name) == image);
    EXPECT_TRUE(data_.read(name + ".bad") == image);

    // With room again it is kept under the next number and the board's image takes its place.
    ASSERT_EQ(fe_load_rom(app(), data_.at("set.zip").c_str()), 1);
    EXPECT_TRUE(data_.read(name + ".bad-2") == image);
    EXPECT_EQ(data_.read(name).size(), fake::nvram_size);
}

TEST_F(game_files, AHolderWhoseLockFileAnotherCopyTookStopsSavingAndSaysSo) {
    load_and_start();
    app().data_lock = fe_data_folder_lock(app().dirs[dir_data]);
    ASSERT_EQ(app().data_lock.result, fe_lock_held);
    for (int f = 0; f < 50; ++f) fe_run_frame(app());
    fe_nvram_save(app(), true);
    app().settings.rotation = 1;
    ASSERT_EQ(fe_app_settings_save(app()), 1);
    const std::string settings = data_.read("settings.ini");
    const std::string nvram = data_.read(nvram_file().substr(data_.path().size() + 1));

    // The lock file is removed and another copy locks the fresh one it makes.
    ASSERT_EQ(unlink(data_.at(fe_lock_file_name).c_str()), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
        if (fe_data_folder_lock(data_.path().c_str()).result != fe_lock_held || write(ready[1], "r", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    for (int f = 0; f < 50; ++f) fe_run_frame(app());
    app().settings.rotation = 2;
    EXPECT_EQ(fe_app_settings_save(app()), 1);
    EXPECT_EQ(app().data_guest, 1);
    EXPECT_EQ(toast(), "Another copy now holds the data folder: settings and NVRAM changed here are not saved");
    EXPECT_TRUE(has(log_text(), "another copy of the program (process " + std::to_string(other) + ") holds it now"))
        << log_text();
    fe_nvram_save(app(), true);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    fe_data_folder_unlock();
    EXPECT_TRUE(data_.read("settings.ini") == settings);
    EXPECT_TRUE(data_.read(nvram_file().substr(data_.path().size() + 1)) == nvram);
}

TEST_F(game_files, ARecordingCutShortNeverHidesTheNewestGoodMovie) {
    load_and_start();
    fe_movie_record(app());
    for (int i = 0; i < 3; ++i) fe_run_frame(app());
    fe_stop_movie(app());
    const std::string good = "movie-fake_first-20261216-030000.femv";
    ASSERT_EQ(toast(), "Recording saved");

    // A later recording that never ends: the program is killed while it runs.
    set_time(30);
    fe_movie_record(app());
    ASSERT_NE(app().movie_file, nullptr);
    fe_run_frame(app());
    std::fflush(app().movie_file);
    char newest[fe_dir_name_max] = "";
    ASSERT_TRUE(fe_movie_newest(app().dirs[dir_movies], app().adapter->id, newest, sizeof newest));
    EXPECT_EQ(std::string(newest), good);
    std::fclose(app().movie_file);  // as the crash leaves it
    app().movie_file = nullptr;
    app().movie_label[0] = '\0';

    fe_movie_play(app());
    ASSERT_NE(app().movie_data, nullptr) << app().dialog.text;
    EXPECT_EQ(std::string(app().movie_label), "PLAY " + good);
    fe_stop_movie(app());

    // The next recording in that second passes the leftover by and keeps its own name.
    fe_movie_record(app());
    fe_run_frame(app());
    fe_stop_movie(app());
    ASSERT_TRUE(fe_movie_newest(app().dirs[dir_movies], app().adapter->id, newest, sizeof newest));
    EXPECT_EQ(std::string(newest), "movie-fake_first-20261216-030030-2.femv");
}

TEST_F(game_files, AMovieCutInsideAWordIsReportedWhenItIsPlayed) {
    load_and_start();
    fe_movie_record(app());
    for (int i = 0; i < 3; ++i) fe_run_frame(app());
    fe_stop_movie(app());
    const std::string name = "movies/movie-fake_first-20261216-030000.femv";
    std::string file = data_.read(name);
    data_.write(name, file.substr(0, file.size() - 2));

    fe_movie_play(app());
    ASSERT_NE(app().movie_data, nullptr);
    EXPECT_EQ(toast(), "Movie file is truncated: playing its first 2 frames");
    EXPECT_TRUE(has(log_text(), "is truncated: 2 bytes after its last whole input word"));
}

// The saves at the way out fail: the folders they write to are files now.
class leaving : public game_files {
protected:
    void SetUp() override {
        game_files::SetUp();
        ASSERT_TRUE(canvas_.ok());
        ASSERT_EQ(fe_font_init(canvas_.renderer()), 1);
        app().renderer = canvas_.renderer();
        shell_test::clock_ticks = 10000;
        app().settings.autosave_exit = 1;
        app().settings.autosave_menu = 1;
    }
    void TearDown() override {
        app().renderer = nullptr;
        fe_font_free();
        game_files::TearDown();
    }
    void break_the_folders() {
        for (const char* folder : {"nvram", "states"}) {
            std::system(("rm -rf '" + data_.at(folder) + "'").c_str());
            data_.write(folder, "a file where the folder was");
        }
        std::snprintf(app().dirs[dir_settings], fe_path_max, "%s", data_.at("gone/settings.ini").c_str());
    }
    void frame(fe_menu_input input = {}) {
        app().menu_input = input;
        fe_draw_frame(app());
    }
    static fe_menu_input key(int32_t fe_menu_input::*member) {
        fe_menu_input input{};
        input.*member = 1;
        return input;
    }
    soft_canvas canvas_{1280, 760};
};

TEST_F(leaving, AFailedSaveOnTheWayOutNamesEachFileAndTheExitCanBeCancelled) {
    const struct {
        int32_t action, param;
        std::function<bool(const fe_app_state&)> left;
    } cases[] = {
        {confirm_exit, 0, [](const fe_app_state& a) { return a.quit_requested != 0; }},
        {confirm_main_menu, 0, [](const fe_app_state& a) { return a.running == 0; }},
        {confirm_switch_version, 1, [](const fe_app_state& a) { return a.variant == 1; }},
    };
    load_and_start();
    const std::string nv_name = fe_path_basename(nvram_file().c_str());
    break_the_folders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        fe_open_menu(app(), page_pause);
        fe_confirm_run(app(), c.action, c.param);
        ASSERT_EQ(fe_menu_top(app()), page_confirm);
        EXPECT_EQ(app().dialog.action, confirm_leave_unsaved);
        const std::string question = app().dialog.question;
        EXPECT_TRUE(has(question, nv_name + " (Not a directory)")) << question;
        EXPECT_TRUE(has(question, "settings.ini (No such file or directory)")) << question;
        EXPECT_TRUE(has(question, "What was not saved is lost.")) << question;
        EXPECT_FALSE(c.left(app()));
        EXPECT_EQ(app().running, 1);

        // The dialog is drawn, and No, the default, keeps the game.
        canvas_.clear(0xFF000000);
        frame();
        // Every line of the question lies inside the dialog's box (760 units wide, centred).
        int32_t text_outside = 0;
        for (int32_t y = 150; y < 650; ++y) {
            for (int32_t x = 0; x < canvas_.width(); ++x) {
                if (x >= 260 && x < 1020) continue;
                const uint32_t p = canvas_.rgb(x, y);
                text_outside += (p >> 16 & 0xFF) >= 0xE8 && (p >> 8 & 0xFF) >= 0xE8 && (p & 0xFF) >= 0xE8;
            }
        }
        EXPECT_EQ(text_outside, 0);
        frame(key(&fe_menu_input::accept));
        EXPECT_NE(fe_menu_top(app()), page_confirm);
        EXPECT_FALSE(c.left(app()));
        EXPECT_EQ(app().running, 1);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        if (!app().running) fe_start_game(app());
        fe_open_menu(app(), page_pause);
        fe_confirm_run(app(), c.action, c.param);
        ASSERT_EQ(fe_menu_top(app()), page_confirm);
        frame(key(&fe_menu_input::left));
        frame(key(&fe_menu_input::accept));  // Yes: leave without the saves
        EXPECT_TRUE(c.left(app()));
    }
}

TEST_F(leaving, WhenEveryFileIsWrittenTheWayOutAsksNothing) {
    load_and_start();
    fe_open_menu(app(), page_pause);
    fe_confirm_run(app(), confirm_exit, 0);
    EXPECT_EQ(app().quit_requested, 1);
    EXPECT_TRUE(fe_is_file(nvram_file().c_str()));
    char autosave[fe_path_max];
    ASSERT_TRUE(fe_state_slot_path(app(), 0, autosave, sizeof autosave));
    EXPECT_TRUE(fe_is_file(autosave));
}

// ---- Two programs on one data folder, links, and runs cut short ----

// A program of the stand-in game run in a child process, as a second start of the program is;
// `first` runs in the child before it (its failure ends the child with status 77).
pid_t start_copy(std::vector<std::string> args, const std::function<bool()>& first = nullptr) {
    const pid_t child = fork();
    if (child == 0) {
        if (first && !first()) _exit(77);
        argv_list list(std::move(args));
        _exit(fe_run_suite(&fake::suite(), list.argc(), list.argv()));
    }
    return child;
}

// The rest of the process runs as an unprivileged user, so a file without permissions cannot
// be opened even when the tests run as root.
bool drop_root() {
    return geteuid() != 0 || (setgid(unprivileged_files::nobody) == 0 && setuid(unprivileged_files::nobody) == 0);
}

int wait_for(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits at most five seconds until the file holds the text.
bool wait_for_text(const temp_folder& folder, const std::string& name, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (has(folder.read(name), text)) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(shell_run, ASecondCopyOnOneDataFolderLosesNothingTheFirstWrote) {
    const std::string data = "Thornquiver/Fake Game/";
    // The first copy changes a setting, which it writes at its exit while the second still
    // runs on what it read at its own start.
    const pid_t first = start_copy({"--rotate", "1", "--frames", "40"});
    ASSERT_TRUE(wait_for_text(folder_, data + "frontend.log", "starting; data folder"));
    const pid_t second = start_copy({"--frames", "100"});
    EXPECT_EQ(wait_for(first), 1);  // no set: the run ends after its loops
    EXPECT_EQ(wait_for(second), 1);

    EXPECT_TRUE(has(data_file("settings.ini"), "rotation = 1")) << data_file("settings.ini");
    const std::string first_log = data_file("frontend.log");
    // One session's lines, whole: the second start neither emptied it nor wrote into it.
    EXPECT_EQ(first_log.find("starting; data folder"), first_log.rfind("starting; data folder")) << first_log;
    EXPECT_EQ(first_log.find('\0'), std::string::npos);
    EXPECT_TRUE(has(first_log, "exit:")) << first_log;
    EXPECT_EQ(data_file("frontend.1.log"), "<missing>");  // the live log was not moved either
    const std::string second_log = data_file("frontend-2.log");
    EXPECT_TRUE(has(second_log, "another copy of the program (process " + std::to_string(first) + ")")) << second_log;
    EXPECT_TRUE(has(second_log, "] Another copy is running: settings and NVRAM changed here are not saved"))
        << second_log;
}

// The replace step at which a save of settings.ini ends the program (none: it runs on).
fe_replace_step settings_kill_step;

void kill_at_settings_step(fe_replace_step step, const char* path) {
    if (step == settings_kill_step && has(path, "/settings.ini")) raise(SIGKILL);
}

TEST_F(shell_run, ASettingsFileSetAsideKeepsItsNameUntilTheNewOneHasIt) {
    // A file the save sets aside (a key given twice), with every kind of setting and a
    // remembered set; comment lines make it larger than the disk's room below, the rest fits.
    folder_.write("set.zip", fake::rom_magic(0));
    std::string text = "[display]\nrotation = 2\n[audio]\nvolume = 30\nvolume = 40\n[ui]\nslot = 7\n"
                       "[input]\np1_up = 26,-1,11\n[paths]\nrom_fake_first = " +
                       folder_.at("set.zip") + "\n[gameplay.fake_second]\ndsw1 = 0x00AA\n";
    while (text.size() < 600 * 1024) text += "# " + std::string(70, 'n') + "\n";
    const std::vector<std::string> every_setting = {"rotation = 2", "volume = 40",   "slot = 7",
                                                    "p1_up = 26,-1,11", "rom_fake_first = " + folder_.at("set.zip"),
                                                    "[gameplay.fake_second]\ndsw1 = 0x00AA"};
    // A full disk, or the program killed at each step of the save that replaces the file.
    enum class fault { full_disk, killed };
    const struct {
        const char* name;
        fault kind;
        fe_replace_step step;  // killed: where
        bool replaced;         // the new file has the name when the program ends
    } cases[] = {
        {"a full disk", fault::full_disk, {}, false},
        {"killed once the new bytes are written", fault::killed, fe_replace_step::written, false},
        {"killed once the file is kept as .bad", fault::killed, fe_replace_step::kept, false},
        {"killed once the new file has the name", fault::killed, fe_replace_step::replaced, true},
    };
    int folder_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = folder_.at("case" + std::to_string(++folder_number));
        const std::string data = "case" + std::to_string(folder_number) + "/Thornquiver/Fake Game/";
        ASSERT_TRUE(fe_make_dirs(folder_.at(data).c_str()));
        folder_.write(data + "settings.ini", text);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        const int status = wait_for(start_copy({"--no-menu", "--frames", "30"}, [&] {
            if (c.kind == fault::full_disk) {
                new file_size_limit(400 * 1024);  // for the rest of the program's life
            } else {
                settings_kill_step = c.step;
                fe_watch_replace_steps(kill_at_settings_step);
            }
            return true;
        }));
        const std::string after = folder_.read(data + "settings.ini");
        const std::string log = folder_.read(data + "frontend.log");
        if (c.replaced) {
            for (const std::string& line : every_setting) EXPECT_TRUE(has(after, line + "\n")) << line;
            EXPECT_EQ(after.find("volume = 30"), std::string::npos);
        } else {
            EXPECT_TRUE(after == text) << "settings.ini is not as it was: " << after.size() << " bytes";
        }
        if (c.kind == fault::full_disk) {
            EXPECT_EQ(status, 0) << log;
            EXPECT_TRUE(has(log, "could not write settings to " + folder_.at(data + "settings.ini") +
                                     " (File too large); the file there is left as it was"))
                << log;
            EXPECT_EQ(folder_.read(data + "settings.ini.bad"), "<missing>");
        } else {
            EXPECT_EQ(status, -1) << log;
        }
        if (c.kind == fault::killed && c.step != fe_replace_step::written) {
            EXPECT_TRUE(folder_.read(data + "settings.ini.bad") == text);
        }

        // The next start reads every setting and the remembered set, and writes them back.
        ASSERT_EQ(wait_for(start_copy({"--no-menu", "--frames", "30"})), 0);
        const std::string again = folder_.read(data + "settings.ini");
        for (const std::string& line : every_setting) EXPECT_TRUE(has(again, line + "\n")) << line;
        EXPECT_TRUE(has(folder_.read(data + "frontend.log"), "ROM loaded: " + folder_.at("set.zip")));
        for (const std::string& name : names_in(folder_.at(data))) EXPECT_FALSE(has(name, ".tmp")) << name;
    }
}

TEST_F(shell_run, ALockFileRemovedUnderItsHolderLeavesOneOwner) {
    const std::string data = "Thornquiver/Fake Game/";
    const std::string lock = folder_.at(data + fe_lock_file_name);
    std::vector<pid_t> running;
    const auto end = [&](pid_t copy) {
        kill(copy, SIGTERM);  // as a desktop's log-out ends it: through the exit's saves
        running.erase(std::remove(running.begin(), running.end(), copy), running.end());
        return wait_for(copy);
    };
    // A check that fails leaves no copy running.
    struct ender {
        std::vector<pid_t>& copies;
        ~ender() {
            for (pid_t copy : copies) {
                kill(copy, SIGKILL);
                waitpid(copy, nullptr, 0);
            }
        }
    } ends{running};

    // Nobody else came: the holder locks the name again at its save and keeps the folder.
    pid_t first = start_copy({"--rotate", "1", "--frames", "100000"});
    running.push_back(first);
    ASSERT_TRUE(wait_for_text(folder_, data + "frontend.log", "starting; data folder"));
    ASSERT_EQ(unlink(lock.c_str()), 0);
    EXPECT_EQ(end(first), 0);
    EXPECT_TRUE(has(data_file("settings.ini"), "rotation = 1\n"));
    EXPECT_TRUE(has(data_file("frontend.log"), std::string(fe_lock_file_name) + " in the data folder " +
                                                   folder_.at(data) +
                                                   " was removed or replaced while this copy held the folder; "
                                                   "it is locked again"))
        << data_file("frontend.log");
    EXPECT_EQ(node_kind_at(lock), S_IFREG);
    ASSERT_EQ(unlink(folder_.at(data + "frontend.log").c_str()), 0);  // the next start is told by its own log

    // A second copy started after the removal holds the folder; the first learns it at its
    // save and writes nothing from then on, so the second's settings are the ones left.
    first = start_copy({"--rotate", "1", "--frames", "100000"});
    running.push_back(first);
    ASSERT_TRUE(wait_for_text(folder_, data + "frontend.log", "starting; data folder"));
    ASSERT_EQ(unlink(lock.c_str()), 0);
    const pid_t second = start_copy({"--rotate", "3", "--frames", "100000"});
    running.push_back(second);
    ASSERT_TRUE(wait_for_text(folder_, data + "frontend.log", "another copy of the program still runs"))
        << data_file("frontend.log");
    EXPECT_EQ(end(first), 0);
    EXPECT_EQ(end(second), 0);
    const std::string settings = data_file("settings.ini");
    EXPECT_TRUE(has(settings, "rotation = 3\n")) << settings;
    EXPECT_FALSE(has(settings, "rotation = 1\n")) << settings;
    const std::string first_log = data_file("frontend.1.log");
    EXPECT_TRUE(has(first_log, std::string(fe_lock_file_name) + " in the data folder " + folder_.at(data) +
                                   " was removed while this copy held the folder, and another copy of the program "
                                   "(process " + std::to_string(second) +
                                   ") holds it now: from now on this one saves no settings and no NVRAM"))
        << first_log;
    const std::string second_log = data_file("frontend.log");
    EXPECT_TRUE(has(second_log, "another copy of the program still runs on the data folder " + folder_.at(data) +
                                    ", though " + fe_lock_file_name + " was free"))
        << second_log;
    EXPECT_FALSE(has(second_log, "locked again")) << second_log;
}

TEST(DataFolderLock, WhatStandsAtTheLockNameIsLeftByteForByte) {
    temp_folder temp;
    temp.write("notes.txt", "the player's notes\n");
    ASSERT_EQ(mkfifo(temp.at("pipe").c_str(), 0600), 0);
    const std::string lock = temp.at(fe_lock_file_name);
    const struct {
        const char* name;
        std::function<void()> place;
        fe_lock_result result;
        const char* problem;
    } cases[] = {
        {"nothing", [] {}, fe_lock_held, ""},
        {"a file of the player's", [&] { temp.write(fe_lock_file_name, "the player's own lock file\n"); },
         fe_lock_held, ""},
        {"a link to a file", [&] { ASSERT_EQ(symlink("notes.txt", lock.c_str()), 0); }, fe_lock_unusable,
         "it is a symbolic link"},
        {"a dangling link", [&] { ASSERT_EQ(symlink("made-by-the-lock", lock.c_str()), 0); }, fe_lock_unusable,
         "it is a symbolic link"},
        {"a folder", [&] { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); }, fe_lock_unusable, "it is a folder"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, fe_lock_unusable, "it is not a regular file"},
        {"a link to a pipe", [&] { ASSERT_EQ(symlink("pipe", lock.c_str()), 0); }, fe_lock_unusable,
         "it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        const mode_t kind = node_kind_at(lock);
        const fe_lock_outcome outcome = fe_data_folder_lock(temp.path().c_str());
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_STREQ(outcome.problem, c.problem);
        fe_data_folder_unlock();
        // Only where nothing was does a file appear, and nothing is written into any.
        EXPECT_EQ(node_kind_at(lock), kind != 0 ? kind : S_IFREG);
        if (kind == S_IFREG || kind == 0) {
            EXPECT_EQ(temp.read(fe_lock_file_name), kind != 0 ? "the player's own lock file\n" : "");
        }
        EXPECT_EQ(temp.read("notes.txt"), "the player's notes\n");
        EXPECT_EQ(temp.read("made-by-the-lock"), "<missing>");
        EXPECT_EQ(node_kind_at(temp.at("pipe")), S_IFIFO);
        std::system(("rm -rf '" + lock + "'").c_str());
    }

    // A file this user may not open: with the folder open to that user, only the file's mode
    // stands in the way.
    temp.write(fe_lock_file_name, "");
    ASSERT_EQ(chmod(lock.c_str(), 0), 0);
    ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);
    fe_lock_outcome outcome{};
    {
        unprivileged_files as_user;
        outcome = fe_data_folder_lock(temp.path().c_str());
    }
    fe_data_folder_unlock();
    EXPECT_EQ(outcome.result, fe_lock_unusable);
    EXPECT_STREQ(outcome.problem, "it cannot be opened: Permission denied");

    // Nothing there, and no file can be made: no lock can be had, and nothing stands in its way.
    ASSERT_EQ(unlink(lock.c_str()), 0);
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    {
        unprivileged_files as_user;
        outcome = fe_data_folder_lock(temp.path().c_str());
    }
    fe_data_folder_unlock();
    EXPECT_EQ(outcome.result, fe_lock_unsupported);
    EXPECT_STREQ(outcome.problem, "it cannot be made: Permission denied");
    EXPECT_EQ(node_kind_at(lock), 0u);
}

TEST(DataFolderLock, ASecondProgramAlwaysLearnsTheLiveHolder) {
    temp_folder temp;
    // The second program asks at once, often while the holder is still taking the lock.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const pid_t holder = fork();
        if (holder == 0) {
            // The asker holds it now and then, for a moment.
            while (fe_data_folder_lock(temp.path().c_str()).result != fe_lock_held) {
            }
            pause();
            _exit(0);
        }
        fe_lock_outcome outcome{};
        // Until the holder has it, leaving it room to take it.
        for (int tries = 0; tries < 500000; ++tries) {
            outcome = fe_data_folder_lock(temp.path().c_str());
            fe_data_folder_unlock();
            if (outcome.result != fe_lock_held) break;
            if (tries % 64 == 63) usleep(10);
        }
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        ASSERT_EQ(outcome.result, fe_lock_elsewhere);
        ASSERT_EQ(outcome.holder, holder);
    }
}

TEST_F(shell_run, ALockThatCannotBeTakenMakesAGuestThatSaysWhy) {
    // Each kind replaces the lock file while the first copy holds it, in a data folder of its own.
    const struct {
        const char* name;
        std::function<int(const std::string& lock)> place;
        const char* problem;
        bool as_user;  // the second copy runs as an unprivileged user
    } cases[] = {
        {"folder", [](const std::string& lock) { return mkdir(lock.c_str(), 0700); }, "it is a folder", false},
        {"pipe", [](const std::string& lock) { return mkfifo(lock.c_str(), 0600); }, "it is not a regular file",
         false},
        {"link", [](const std::string& lock) { return symlink("/dev/null", lock.c_str()); }, "it is a symbolic link",
         false},
        {"closed", [](const std::string& lock) { return close(open(lock.c_str(), O_CREAT | O_WRONLY, 0)); },
         "it cannot be opened: Permission denied", true},
    };
    ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
    const auto home = [&](const std::string& kind) { return folder_.at(kind); };
    const auto data = [&](const std::string& kind, const std::string& name) {
        return kind + "/Thornquiver/Fake Game/" + name;
    };
    // All kinds at once: a first copy each, then, with the lock file replaced, a second.
    std::vector<pid_t> first, second;
    for (const auto& c : cases) {
        ASSERT_TRUE(fe_make_dirs(home(c.name).c_str()));
        setenv("XDG_DATA_HOME", home(c.name).c_str(), 1);
        setenv("HOME", home(c.name).c_str(), 1);
        first.push_back(start_copy({"--rotate", "1", "--frames", "40"}));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(wait_for_text(folder_, data(c.name, "frontend.log"), "starting; data folder"));
        const std::string lock = folder_.at(data(c.name, fe_lock_file_name));
        ASSERT_EQ(unlink(lock.c_str()), 0);
        ASSERT_EQ(c.place(lock), 0);
        // Open to the unprivileged user, who writes its own log there.
        const std::string own = c.name;
        for (const std::string& folder : {own, own + "/Thornquiver", data(own, "")}) {
            ASSERT_EQ(chmod(folder_.at(folder).c_str(), 0777), 0);
        }
        setenv("XDG_DATA_HOME", home(c.name).c_str(), 1);
        setenv("HOME", home(c.name).c_str(), 1);
        second.push_back(start_copy({"--frames", "100"}, c.as_user ? drop_root : std::function<bool()>()));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(wait_for(first[i]), 1);  // no set: the run ends after its loops
        ASSERT_EQ(wait_for(second[i]), 1);
        const std::string kind = cases[i].name;
        EXPECT_TRUE(has(folder_.read(data(kind, "settings.ini")), "rotation = 1"));
        const std::string first_log = folder_.read(data(kind, "frontend.log"));
        EXPECT_EQ(first_log.find("starting; data folder"), first_log.rfind("starting; data folder")) << first_log;
        EXPECT_TRUE(has(first_log, "exit:")) << first_log;
        EXPECT_EQ(folder_.read(data(kind, "frontend.1.log")), "<missing>");
        const std::string second_log = folder_.read(data(kind, "frontend-2.log"));
        const std::string problem = cases[i].problem;
        EXPECT_TRUE(has(second_log, "frontend.lock in the data folder " + folder_.at(data(kind, "")))) << second_log;
        EXPECT_TRUE(has(second_log, " cannot be used (" + problem + "): as another copy may hold the folder, this "
                                    "one saves no settings and no NVRAM"))
            << second_log;
        EXPECT_TRUE(has(second_log, "] frontend.lock cannot be used (" + problem +
                                        "): settings and NVRAM changed here are not saved"))
            << second_log;
    }
}

TEST_F(shell_run, TheLogOfTheSessionBeforeIsKept) {
    argv_list first({"--frames", "1"}), second({"--frames", "2"});
    ASSERT_EQ(fe_run_suite(&fake::suite(), first.argc(), first.argv()), 1);
    const std::string before = data_file("frontend.log");
    ASSERT_TRUE(has(before, "--frames 1: no game ran"));
    ASSERT_EQ(fe_run_suite(&fake::suite(), second.argc(), second.argv()), 1);
    EXPECT_EQ(data_file("frontend.1.log"), before);
    const std::string now = data_file("frontend.log");
    EXPECT_TRUE(has(now, "--frames 2: no game ran") && !has(now, "--frames 1")) << now;
}

TEST_F(shell_run, AStartRemovesTheTemporariesOfKilledSavesOnly) {
    const std::string data = "Thornquiver/Fake Game/";
    const std::string slots = data + "states/fake_first-00000000/";
    for (const std::string& folder : {slots, data + "nvram", data + "screenshots"}) {
        ASSERT_TRUE(fe_make_dirs(folder_.at(folder).c_str()));
    }
    // Each file the program replaces in the folders a start tidies, for one version or another.
    const std::vector<std::string> saved = {
        data + "settings.ini",
        slots + "slot01.fest",
        slots + "autosave.fest",
        data + "nvram/fake_second-0000BEEF.nv",
        data + "screenshots/fake_first-shot-20261216-030000-007.png",
        data + "screenshots/fake_first-shot-20261216-030000-007-12.png",
    };
    // A writer killed between its write and its rename, as the atomic writer names its file.
    const pid_t killed = fork();
    if (killed == 0) {
        for (const std::string& name : saved) {
            const std::string temporary = folder_.at(name) + "." + std::to_string(getpid()) + "-0.tmp";
            const int fd = open(temporary.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0 || write(fd, "half", 4) != 4) _exit(1);
        }
        raise(SIGKILL);
    }
    ASSERT_EQ(wait_for(killed), -1);
    const std::string dead = std::to_string(killed);
    const pid_t alive = fork();
    if (alive == 0) {
        pause();
        _exit(0);
    }
    const std::string live = std::to_string(alive);
    std::vector<std::string> kept = {
        data + "settings.ini." + live + "-3.tmp",  // another program's save in progress
        data + "settings.ini." + dead + "-0.tmp.txt", data + "settings.ini.tmp", data + "." + dead + "-0.tmp",
        data + "settings.ini.x" + dead + "-0.tmp",    data + "settings.ini." + dead + "-.tmp",
        // Shaped like a temporary, but not of a file the program writes there.
        data + "backup.2024-06.tmp", data + "notes.4194999-7.tmp", data + "screenshots/IMG_20240617.4194998-1.tmp",
        data + "frontend.log." + dead + "-0.tmp", data + "slot01.fest." + dead + "-0.tmp",
        data + "nvram/other-0000BEEF.nv." + dead + "-0.tmp", data + "nvram/fake_first-BEEF.nv." + dead + "-0.tmp",
        data + "screenshots/fake_first-shot-2026-007.png." + dead + "-0.tmp",
        slots + "slot1.fest." + dead + "-0.tmp",
    };
    for (const std::string& name : kept) folder_.write(name, "not the program's to remove");
    // Another user's temporary of the program's own file is that user's (only root can make one).
    if (geteuid() == 0) {
        const std::string others = data + "settings.ini." + dead + "-1.tmp";
        folder_.write(others, "not the program's to remove");
        ASSERT_EQ(chown(folder_.at(others).c_str(), unprivileged_files::nobody, unprivileged_files::nobody), 0);
        kept.push_back(others);
    } else {
        std::printf("another user's temporary is not checked: only root can make one\n");
    }

    argv_list args({"--frames", "1"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 1);
    kill(alive, SIGKILL);
    wait_for(alive);
    for (const std::string& name : saved) EXPECT_EQ(folder_.read(name + "." + dead + "-0.tmp"), "<missing>") << name;
    for (const std::string& name : kept) EXPECT_EQ(folder_.read(name), "not the program's to remove") << name;
    EXPECT_TRUE(has(data_file("frontend.log"), "removed " + std::to_string(saved.size()) +
                                                   " temporary file(s) left by saves that were cut short"));
}

TEST_F(game_files, ARecordingKilledIsAMovieAtTheNextStartAndALiveOneIsLeft) {
    // The next start's data folder is this one, reached through SDL's per-user folder.
    const std::string home = data_.at("home");
    ASSERT_TRUE(fe_make_dirs((home + "/Thornquiver").c_str()));
    ASSERT_EQ(symlink(data_.path().c_str(), (home + "/Thornquiver/Fake Game").c_str()), 0);
    load_and_start();
    // Two recording programs: one is killed after 30 frames, the other still records.
    pid_t recorders[2];
    for (int r = 0; r < 2; ++r) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        recorders[r] = fork();
        if (recorders[r] == 0) {
            set_time(r * 10);
            fe_movie_record(app());
            for (int i = 0; i < 30 && app().movie_file != nullptr; ++i) fe_run_frame(app());
            if (write(ready[1], "r", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char go;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        close(ready[1]);
    }
    kill(recorders[0], SIGKILL);
    ASSERT_EQ(wait_for(recorders[0]), -1);
    const std::string killed = "movies/movie-fake_first-20261216-030000.femv";
    const std::string live = "movies/movie-fake_first-20261216-030010.femv.part";
    ASSERT_NE(data_.read(killed + ".part"), "<missing>");
    data_.write(killed, "a movie made meanwhile under that name");

    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    argv_list args({"--frames", "1"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 1);
    kill(recorders[1], SIGKILL);
    wait_for(recorders[1]);

    EXPECT_EQ(data_.read(killed + ".part"), "<missing>");
    EXPECT_EQ(data_.read(killed), "a movie made meanwhile under that name");
    const std::string made = "movie-fake_first-20261216-030000-2.femv";
    const std::string movie = data_.read("movies/" + made);
    fe_movie_view view{};
    ASSERT_EQ(fe_movie_parse(reinterpret_cast<const uint8_t*>(movie.data()), movie.size(), &view), movie_ok);
    EXPECT_EQ(view.word_count, 30u);
    EXPECT_NE(data_.read(live), "<missing>");  // its program still records
    const std::string log = data_.read("frontend.log");
    EXPECT_TRUE(has(log, "movie recording cut short: kept as " + made + " (30 frames)")) << log;
    EXPECT_TRUE(has(log, "] Recording cut short kept: " + made + " (30 frames)")) << log;
}

TEST_F(game_files, ALinkedFileIsWrittenWhereItPointsAndKeepsItsMode) {
    load_and_start();
    char slot[fe_path_max];
    ASSERT_TRUE(fe_state_slot_path(app(), 1, slot, sizeof slot));
    ASSERT_TRUE(fe_make_dirs(data_.at("shared").c_str()));
    const struct {
        std::string link, target;  // the target as the link names it
        mode_t mode;
        std::function<int32_t()> save;
    } cases[] = {
        {app().dirs[dir_settings], "shared/settings.ini", 0600, [&] { return fe_app_settings_save(app()); }},
        {nvram_file(), data_.at("shared/fake.nv"), 0400, [&] { return fe_nvram_save(app(), true); }},
        {slot, data_.at("shared/slot01.fest"), 0640, [&] { return fe_state_save_slot(app(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string target = c.target[0] == '/' ? c.target : data_.at(c.target);
        data_.write(target.substr(data_.path().size() + 1), "the linked file before the save");
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        // A relative link is read from its own folder.
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
        EXPECT_EQ(c.save(), 1);
        struct stat info;
        ASSERT_EQ(lstat(c.link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        chmod(target.c_str(), 0600);
        const std::string written = data_.read(target.substr(data_.path().size() + 1));
        EXPECT_NE(written, "the linked file before the save");
        EXPECT_GT(written.size(), 100u);
    }
    // No temporary is left beside a link or a target.
    for (const std::string& folder : {data_.path(), data_.at("shared"), std::string(app().dirs[dir_nvram])}) {
        for (const std::string& name : names_in(folder)) EXPECT_FALSE(has(name, ".tmp")) << folder << "/" << name;
    }
}

// What a save may find at its file's name in place of a file: none of it is replaced.
struct foreign_node {
    const char* name;
    mode_t kind;                                            // what stays at the final name
    std::function<bool(const std::string& path)> make;      // false: this user cannot make one
};

const foreign_node foreign_nodes[] = {
    {"pipe", S_IFIFO, [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    // A device of its own, in the test's folder: what it writes to is the null device.
    {"device", S_IFCHR,
     [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
};

// Whether this user can make such a node (a device needs root); says so when not.
bool can_make(const foreign_node& node) {
    temp_folder probe;
    if (node.make(probe.at("node"))) return true;
    std::printf("no %s can be made here (%s): not checked\n", node.name, std::strerror(errno));
    return false;
}

TEST_F(game_files, ASaveNeverReplacesAPipeOrADevice) {
    load_and_start();
    char slot[fe_path_max];
    ASSERT_TRUE(fe_state_slot_path(app(), 1, slot, sizeof slot));
    const struct {
        std::string file;
        std::function<int32_t()> save;
        std::function<std::string(const std::string& path)> said;
    } saves[] = {
        {app().dirs[dir_settings], [&] { return fe_app_settings_save(app()); },
         [](const std::string& path) { return "could not write settings to " + path + " (not a regular file)"; }},
        {nvram_file(), [&] { return fe_nvram_save(app(), true); },
         [](const std::string& path) { return "NVRAM save failed: " + path + " (not a regular file)"; }},
        {slot, [&] { return fe_state_save_slot(app(), 1); },
         [](const std::string& path) { return "] Save failed (not a regular file): cannot write " + path; }},
    };
    for (const foreign_node& node : foreign_nodes) {
        if (!can_make(node)) continue;
        for (const bool linked : {false, true}) {
            for (const auto& s : saves) {
                SCOPED_TRACE(std::string(node.name) + (linked ? " through a link: " : ": ") + s.file);
                // A link names the node from another folder, as a slot linked elsewhere does.
                const std::string at = linked ? data_.at(std::string("elsewhere-") + node.name) : s.file;
                ASSERT_TRUE(node.make(at));
                if (linked) {
                    ASSERT_EQ(symlink(at.c_str(), s.file.c_str()), 0);
                }
                EXPECT_EQ(s.save(), 0);
                EXPECT_EQ(node_kind_at(at), node.kind);
                EXPECT_EQ(node_kind_at(s.file), linked ? S_IFLNK : node.kind);
                EXPECT_TRUE(has(log_text(), s.said(s.file))) << log_text();
                for (const std::string& path : {at, s.file}) {
                    char parent[fe_path_max];
                    fe_path_dirname(path.c_str(), parent, sizeof parent);
                    for (const std::string& name : names_in(parent)) EXPECT_FALSE(has(name, ".tmp")) << name;
                }
                unlink(s.file.c_str());
                unlink(at.c_str());
            }
        }
    }
}

TEST_F(shell_run, AScreenshotAskedForAtANodeLeavesItAndSaysSo) {
    folder_.write("set.zip", fake::rom_magic(0));
    for (const foreign_node& node : foreign_nodes) {
        SCOPED_TRACE(node.name);
        const std::string shot = folder_.at(std::string("shot-") + node.name);
        if (!can_make(node)) continue;
        ASSERT_TRUE(node.make(shot));
        argv_list args({"--rom", folder_.at("set.zip"), "--no-menu", "--frames", "2", "--screenshot", shot});
        EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
        EXPECT_EQ(node_kind_at(shot), node.kind);
        EXPECT_TRUE(has(data_file("frontend.log"), "screenshot " + shot + " could not be written (not a regular file)"))
            << data_file("frontend.log");
        for (const std::string& name : names_in(folder_.path())) EXPECT_FALSE(has(name, ".tmp")) << name;
    }
}

// What may stand at a log's name in place of a log, beside a pipe and a device: the log goes to
// the next name and leaves each as it is.
struct log_stand_in {
    const char* name;
    mode_t kind;
    std::function<bool(const temp_folder& folder, const std::string& at)> make;
};

const std::vector<log_stand_in>& log_stand_ins() {
    static const std::vector<log_stand_in> all = [] {
        std::vector<log_stand_in> made = {
            {"link to the player's file", S_IFLNK,
             [](const temp_folder& folder, const std::string& at) {
                 return symlink(folder.at("notes.txt").c_str(), at.c_str()) == 0;
             }},
            {"dangling link", S_IFLNK,
             [](const temp_folder& folder, const std::string& at) {
                 return symlink(folder.at("elsewhere/made.log").c_str(), at.c_str()) == 0;
             }},
        };
        for (const foreign_node& node : foreign_nodes) {
            if (!can_make(node)) continue;
            made.push_back({node.name, node.kind, [make = node.make](const temp_folder&, const std::string& at) {
                                return make(at);
                            }});
        }
        return made;
    }();
    return all;
}

TEST_F(shell_run, ALogIsNeverWrittenThroughALinkOrIntoANode) {
    const std::string data = "Thornquiver/Fake Game/";
    const std::string notes = "the player's notes\n";
    folder_.write("notes.txt", notes);
    ASSERT_TRUE(fe_make_dirs(folder_.at("elsewhere").c_str()));
    ASSERT_TRUE(fe_make_dirs(folder_.at(data).c_str()));
    const auto clear_logs = [&] {
        for (const std::string& name : names_in(folder_.at(data))) {
            if (has(name, ".log")) unlink(folder_.at(data + name).c_str());
        }
    };
    // The run's standard error stream and what stands at `name` afterwards, with the player's
    // file and the link's folder as they were.
    const auto run = [&](const log_stand_in& stand_in, const std::string& name) {
        ::testing::internal::CaptureStderr();
        argv_list args({"--frames", "1"});
        EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(node_kind_at(folder_.at(data + name)), stand_in.kind);
        EXPECT_EQ(folder_.read("notes.txt"), notes);
        EXPECT_TRUE(names_in(folder_.at("elsewhere")).empty());
        return said;
    };
    const auto not_used = [&](const log_stand_in& stand_in, const std::string& name) {
        return folder_.at(data + name) + " is not used as the log: it is " +
               (stand_in.kind == S_IFLNK ? "a symbolic link" : "not a regular file");
    };
    const auto logs_to = [&](const log_stand_in& stand_in, const std::string& name, const std::string& next) {
        return name + " in the data folder is not used as the log (it is " +
               (stand_in.kind == S_IFLNK ? "a symbolic link" : "not a regular file") + "): this run logs to " +
               folder_.at(data + next);
    };

    for (const log_stand_in& stand_in : log_stand_ins()) {
        SCOPED_TRACE(stand_in.name);
        {
            SCOPED_TRACE("the holder's log");
            clear_logs();
            ASSERT_TRUE(stand_in.make(folder_, folder_.at(data + "frontend.log")));
            const std::string said = run(stand_in, "frontend.log");
            EXPECT_TRUE(has(said, not_used(stand_in, "frontend.log"))) << said;
            const std::string log = data_file("frontend-2.log");
            EXPECT_TRUE(has(log, logs_to(stand_in, "frontend.log", "frontend-2.log"))) << log;
            EXPECT_TRUE(has(log, "--frames 1: no game ran")) << log;
            EXPECT_EQ(node_kind_at(folder_.at(data + "frontend.1.log")), 0u);
        }
        {
            SCOPED_TRACE("the log of the session before");
            clear_logs();
            folder_.write(data + "frontend.log", "the session before\n");
            ASSERT_TRUE(stand_in.make(folder_, folder_.at(data + "frontend.1.log")));
            run(stand_in, "frontend.1.log");
            const std::string log = data_file("frontend.log");
            EXPECT_TRUE(has(log, "frontend.1.log in the data folder is not a regular file: the log of the session "
                                 "before was not moved there and is replaced by this one"))
                << log;
            EXPECT_TRUE(has(log, "--frames 1: no game ran")) << log;
        }
    }

    // A guest's: a holder runs meanwhile, and the guests log beside it.
    clear_logs();
    const pid_t holder = start_copy({"--frames", "100000"});
    ASSERT_TRUE(wait_for_text(folder_, data + "frontend.log", "starting; data folder"));
    for (const log_stand_in& stand_in : log_stand_ins()) {
        SCOPED_TRACE(std::string(stand_in.name) + ": a guest's log");
        ASSERT_TRUE(stand_in.make(folder_, folder_.at(data + "frontend-2.log")));
        const std::string said = run(stand_in, "frontend-2.log");
        EXPECT_TRUE(has(said, not_used(stand_in, "frontend-2.log"))) << said;
        const std::string log = data_file("frontend-3.log");
        EXPECT_TRUE(has(log, logs_to(stand_in, "frontend-2.log", "frontend-3.log"))) << log;
        EXPECT_TRUE(has(log, "another copy of the program (process " + std::to_string(holder) + ")")) << log;
        unlink(folder_.at(data + "frontend-2.log").c_str());
        unlink(folder_.at(data + "frontend-3.log").c_str());
    }
    kill(holder, SIGKILL);
    wait_for(holder);
}

TEST_F(shell_run, ANodeAtARecordingsNameIsToldAsWhatItIs) {
    const std::string movies = "Thornquiver/Fake Game/movies/";
    ASSERT_TRUE(fe_make_dirs(folder_.at(movies).c_str()));
    const std::string recording = movies + "movie-fake_first-20261216-030000.femv.part";
    for (const log_stand_in& stand_in : log_stand_ins()) {
        SCOPED_TRACE(stand_in.name);
        folder_.write("notes.txt", "the player's notes\n");
        ASSERT_TRUE(stand_in.make(folder_, folder_.at(recording)));
        argv_list args({"--frames", "1"});
        EXPECT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 1);
        EXPECT_EQ(node_kind_at(folder_.at(recording)), stand_in.kind);
        EXPECT_EQ(folder_.read("notes.txt"), "the player's notes\n");
        const std::string log = data_file("frontend.log");
        const std::string what = stand_in.kind == S_IFLNK ? "a symbolic link" : "not a regular file";
        EXPECT_TRUE(has(log, "movie recording movie-fake_first-20261216-030000.femv.part cannot be made a movie (it is " +
                                 what + "); left as it is"))
            << log;
        EXPECT_FALSE(has(log, "starting state")) << log;
        unlink(folder_.at(recording).c_str());
    }
}

}  // namespace
