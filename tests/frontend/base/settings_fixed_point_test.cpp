// What the settings writer writes is a fixed point: a save of what was read back from the
// program's own save writes the same bytes, whatever file the first read met; and the reader
// takes it, whatever file of a size it reads the first save met.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frontend/base/fe_settings.h"
#include "settings_rig.h"
#include "temp_folder.h"

namespace {

// The file the store's writer makes of `text`; empty when it is not read.
std::string written_from(const temp_folder& temp, const std::string& text) {
    temp.write("in.ini", text);
    fe_ini ini{};
    std::string out;
    if (fe_ini_load(&ini, temp.at("in.ini").c_str()) != 1 || !fe_ini_format(&ini, out)) out.clear();
    fe_ini_clear(&ini);
    return out;
}

// The program's own settings file, read into a fresh program and saved: the same bytes.
void expect_saved_again_as_it_was(const std::string& saved) {
    settings_rig second;
    ASSERT_EQ(second.load_text(saved), 1);
    ASSERT_EQ(fe_settings_save(second.context()), 1);
    EXPECT_EQ(second.temp.read("settings.ini"), saved);
}

// Settings files of the shapes the fuzzer meets: sections, keys and values about their
// fields' lengths with blanks where a cut can fall, comments, lines without '=', NUL bytes,
// tabs and CRs, UTF-8 sequences, keys given twice, the writer's own header, no last newline.
class settings_shapes {
public:
    explicit settings_shapes(uint32_t seed) : random_(seed) {}

    std::string file() {
        std::string text;
        const int lines = pick(0, 24);
        for (int i = 0; i < lines; ++i) {
            text += line();
            text += pick(0, 5) == 0 ? "\r\n" : "\n";
        }
        if (pick(0, 2) == 0) text += line();  // no newline at the end
        return text;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string words(size_t length) {
        static const char* const pieces[] = {"a", "k", "Z", "0", "9", " ", " ", "  ", "\t", "=", "#", ";",
                                             "[", "]", "\r", ".", "\xC3\xA9", "\xE4\xB8\xAD", ","};
        std::string out;
        while (out.size() < length) out += pieces[pick(0, static_cast<int>(std::size(pieces)) - 1)];
        return out;
    }

    // Lengths clustered about a field's cut, so that cuts land on every kind of character.
    size_t about(size_t field) { return pick(0, 3) == 0 ? static_cast<size_t>(pick(0, 12)) : field - 8 + pick(0, 16); }

    std::string line() {
        static const char* const known_keys[] = {"fullscreen", "window_scale", "volume", "device", "slot",
                                                 "rom_fake_first", "browse_dir", "fps", "dsw1", "p1_up"};
        static const char* const known_sections[] = {"display", "audio", "ui", "paths", "input",
                                                     "hotkeys", "gadgets", "gameplay.fake_first", ""};
        switch (pick(0, 11)) {
        case 0: return "[" + std::string(known_sections[pick(0, 8)]) + "]";
        case 1: return std::string(pick(0, 2), ' ') + "[" + words(about(fe_ini_section_max)) + "]" + words(pick(0, 3));
        case 2: return (pick(0, 1) ? "#" : ";") + words(pick(0, 40));
        case 3: return words(pick(0, 20));  // mostly without '='
        case 4: return "# Settings written by the frontend. Safe to edit while the game is closed.";
        case 5: return std::string(1, '\0') + words(pick(0, 8)) + "=" + words(4);
        case 6: return words(about(fe_ini_key_max)) + "=" + words(pick(0, 20));
        case 7: return words(pick(1, 10)) + " = " + words(about(fe_ini_value_max));
        default:
            return std::string(known_keys[pick(0, 9)]) + (pick(0, 1) ? " = " : "=") + words(pick(0, 12));
        }
    }

    std::mt19937 random_;
};

}  // namespace

TEST(SettingsWriter, AKeyCutToEndInABlankIsWrittenAsTheNextReadGivesItBack) {
    // The fuzzer's finding: one line, no newline, a key longer than its field.
    const std::string found = "paus# Settings written by the frontend. Safe to edit  hile tis c =";
    settings_rig first;
    ASSERT_EQ(first.load_text(found), 1);
    ASSERT_EQ(fe_settings_save(first.context()), 1);
    const std::string saved = first.temp.read("settings.ini");
    expect_saved_again_as_it_was(saved);
    // The key is kept as far as it fits, without the blank the cut left at its end.
    EXPECT_NE(saved.find("\npaus# Settings written by the frontend. Safe to edit  hile tis = \n"), std::string::npos)
        << saved;
}

TEST(SettingsWriter, ASaveOfWhatTheWritersOwnFileReadsBackWritesTheSameBytes) {
    temp_folder temp;
    settings_shapes shapes(20261216);
    for (int i = 0; i < 600; ++i) {
        const std::string text = shapes.file();
        const std::string first = written_from(temp, text);
        ASSERT_FALSE(first.empty()) << "shape " << i;
        const std::string second = written_from(temp, first);
        ASSERT_EQ(second, first) << "shape " << i << ", read from:\n" << text;
    }
}

TEST(SettingsWriter, ValuesTheProgramSetsAreWrittenAsTheNextReadGivesThemBack) {
    // An audio device or a folder whose name ends in a blank: the read trims the line.
    settings_rig first;
    ASSERT_EQ(first.load_text(""), 1);
    std::snprintf(first.settings.device, sizeof first.settings.device, "%s", " USB Audio ");
    std::snprintf(first.browse_dir, fe_path_max, "%s", "/home/player/roms ");
    ASSERT_EQ(fe_settings_save(first.context()), 1);
    const std::string saved = first.temp.read("settings.ini");
    expect_saved_again_as_it_was(saved);
}

namespace {

// What the program writes over no file at all.
std::string own_file() {
    settings_rig own;
    if (own.load_text("") != 1 || fe_settings_save(own.context()) != 1) return "";
    return own.temp.read("settings.ini");
}

// The program's own file with 100,000 keys it does not use after it, each written back with
// two blanks more than it was read.
std::string unknown_keys_file() {
    std::string text = own_file() + "[extra]\n";
    for (int k = 0; k < 100000; ++k) {
        char line[16];
        std::snprintf(line, sizeof line, "k%06d=1\n", k);
        text += line;
    }
    return text;
}

// Files at the reader's cap: each line the writer grows ("k=1" becomes "k = 1"), lines it
// adds (its header, the program's own keys), shapes of the fuzzer's corpus repeated.
std::vector<std::pair<std::string, std::string>> files_at_the_cap() {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("100,000 unknown keys after the program's own file", unknown_keys_file());
    std::string short_keys = "[audio]\nvolume=7\n[s]\n";
    for (int k = 0; short_keys.size() + 12 <= fe_ini_file_max; ++k) short_keys += std::to_string(k) + "=\n";
    files.emplace_back("short keys without values", short_keys);
    std::string comments = "[audio]\nvolume = 7\n";
    while (comments.size() + 64 <= fe_ini_file_max) comments += "# " + std::string(61, 'c') + "\n";
    comments.resize(fe_ini_file_max, '#');
    files.emplace_back("comments to the last byte", comments);
    settings_shapes shapes(1);
    std::string repeated;
    while (repeated.size() < fe_ini_file_max) repeated += shapes.file() + "\n";
    repeated.resize(fe_ini_file_max);
    files.emplace_back("the fuzzer's shapes", repeated);
    return files;
}

}  // namespace

TEST(SettingsWriter, TheProgramsSaveOfAFileTheReaderTakesIsTakenByTheReaderWithEverySetting) {
    for (const auto& [what, text] : files_at_the_cap()) {
        ASSERT_LE(text.size(), fe_ini_file_max) << what;
        settings_rig first;
        ASSERT_EQ(first.load_text(text), 1) << what;
        first.settings.volume = 35;
        std::snprintf(first.browse_dir, fe_path_max, "%s", "/home/player/roms");
        ASSERT_EQ(fe_settings_save(first.context()), 1) << what;
        const std::string saved = first.temp.read("settings.ini");
        EXPECT_LE(saved.size(), fe_ini_file_max) << what;

        settings_rig second;
        if (second.load_text(saved) != 1) {
            ADD_FAILURE() << what << ": the program's own file is not read";
            continue;
        }
        EXPECT_EQ(second.ini.set_aside, 0) << what << ": the program's own file would be set aside";
        EXPECT_EQ(second.settings.volume, 35) << what;
        EXPECT_STREQ(second.browse_dir, "/home/player/roms") << what;
        ASSERT_EQ(fe_settings_save(second.context()), 1) << what;
        EXPECT_EQ(second.temp.read("settings.ini"), saved) << what;
        // Whatever did not go into the new file is in the one set aside, as it was.
        const std::string kept = first.temp.read("settings.ini.bad");
        if (kept != "<missing>") {
            EXPECT_EQ(kept, text) << what;
        }
    }
}

TEST(SettingsWriter, LinesLeftOutToStayWithinTheCapAreTheLastOnesAndTheOriginalIsKept) {
    const std::string text = unknown_keys_file();
    settings_rig first;
    ASSERT_EQ(first.load_text(text), 1);
    ASSERT_EQ(fe_settings_save(first.context()), 1);
    const std::string saved = first.temp.read("settings.ini");
    EXPECT_NE(saved.find("\nk000000 = 1\n"), std::string::npos);
    EXPECT_EQ(saved.find("\nk099999 = 1\n"), std::string::npos);
    EXPECT_EQ(first.temp.read("settings.ini.bad"), text);
    // The store holds what the file holds: the next save leaves nothing more out.
    ASSERT_EQ(fe_settings_save(first.context()), 1);
    EXPECT_EQ(first.temp.read("settings.ini"), saved);
    EXPECT_EQ(first.temp.read("settings.ini.bad-2"), "<missing>");
}

