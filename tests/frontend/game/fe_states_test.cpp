// Save-state containers, slots, the slot cache and input movies over the stand-in game.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "argv_list.h"
#include "fake_adapter.h"
#include "held_inputs.h"
#include "frontend/fe_startup.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/game/fe_states.h"
#include "png_reader.h"
#include "shell_fixture.h"
#include "shell_run_fixture.h"
#include "state_files.h"
#include "support/compression.h"
#include "support/host_time.h"

namespace {

using state_files::bytes;

void put_le(bytes& data, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Goes from the highest byte down, shifting the value up each time: the bytes 34 12 give 0x1234.
// The caller must have count bytes at hand, eight at most.
uint64_t get_le(const uint8_t* at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// Stores the CRC-32 of everything before the last four bytes in them.
void seal(bytes& data) { put_le(data, data.size() - 4, support::crc32(data.data(), data.size() - 4), 4); }

bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }
std::string to_text(const bytes& data) { return std::string(data.begin(), data.end()); }

// A small container: an 8 x 6 picture (a 4 x 3 thumbnail) and a 24-byte blob.
constexpr int32_t small_width = 8, small_height = 6;
constexpr uint32_t small_fingerprint = 0x1234ABCD;
const bytes small_blob = to_bytes("a board blob of 24 bytes");

bytes small_container(const char* id = "fake_first") {
    // The fill gives each pixel its own value, so a thumbnail sampled from the wrong place does
    // not match by chance. The finished container is 96 + 24 + 4 + 24 + 4 = 152 bytes.
    std::vector<uint32_t> picture(small_width * small_height);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(0x102030 * (i + 1));
    // Thumbnail pixels (0, 0), (2, 0), (3, 1) and (1, 2) come from picture pixels (0, 0), (4, 0),
    // (6, 2) and (2, 4).
    picture[0] = 0x00FF00;
    // Each channel here has bits set below what RGB565 keeps, so this pixel checks the truncation;
    // the other three are pure green, blue and red and check the channel order.
    picture[4] = 0x8C4A21;
    picture[2 * small_width + 6] = 0x0000FF;
    picture[4 * small_width + 2] = 0xFF0000;
    const fe_state_stamp stamp{id, "0.1.0", small_fingerprint, 1765000000, 77};
    uint64_t size = 0;
    uint8_t* built = fe_state_build(stamp, picture.data(), small_width, small_height, small_blob.data(),
                                    small_blob.size(), &size);
    // The built buffer comes from malloc and belongs to the caller, so it is copied and then
    // freed.
    bytes out(built, built + size);
    std::free(built);
    return out;
}

// The 1 asks for the fingerprint to be compared. The suite lets a refusal name another version by
// its title, "Fake Second" for the id fake_second.
const fe_state_expect small_expect{"fake_first", 1, small_fingerprint, &fake::suite()};

// The same container in the version 1 layout: a 16-byte id and an 80-byte header.
bytes as_version_1(const bytes& v2) {
    // The version 2 id field is 16 bytes longer, so each later field sits 16 bytes further on than
    // in version 1: the runtime version at 44 instead of 28, the fingerprint at 76 instead of 60.
    // The magic in the first eight bytes is the same in both.
    bytes v1(v2.begin(), v2.begin() + 80);
    put_le(v1, 8, 1, 4);
    // Clears bytes 12 to 79, so byte 27 stays zero and ends an id that fills its 15 bytes.
    std::memset(v1.data() + 12, 0, 68);
    std::memcpy(v1.data() + 12, v2.data() + 12, 15);  // the id, cut to 15 bytes and its NUL
    std::memcpy(v1.data() + 28, v2.data() + 44, 32);  // runtime version
    std::memcpy(v1.data() + 60, v2.data() + 76, 20);  // fingerprint, saved_at, frames, sizes
    // The thumbnail, blob size and blob are the same in both versions. The old checksum is copied
    // along with them, and seal then overwrites it.
    v1.insert(v1.end(), v2.begin() + 96, v2.end());
    seal(v1);
    return v1;
}

// Folds success and refusal into one string, so a table row needs only the text it expects.
std::string parse_message(const bytes& data, const fe_state_expect& expect = small_expect) {
    fe_state_view view;
    char message[200] = {};
    if (fe_state_parse(data.data(), data.size(), expect, &view, message, sizeof message)) return "ok";
    return message;
}

// ---- The container's checks ----

TEST(StateContainer, EachCheckRefusesItsCorruptionWithItsMessage) {
    const bytes good = small_container();
    struct corruption {
        const char* what;
        void (*damage)(bytes&);
        const char* message;
    };
    // Rows without seal stop at the length, the magic or the checksum; rows with it reach the
    // checks behind the checksum. The shortest version 1 file is 80 + 4 + 4 = 88 bytes, which is
    // why 87 is truncated and 88 gets as far as the magic. Version 2 needs 104, so 100 bytes pass
    // the first length check and fail the second. The copied ids include their closing NUL, 12 and
    // 10 bytes, which cuts off what is left of the old id.
    static const corruption table[] = {
        {"intact", [](bytes&) {}, "ok"},
        {"87 bytes", [](bytes& d) { d.resize(87); }, "file is truncated"},
        {"88 bytes, another magic", [](bytes& d) { d.resize(88); d[0] = 'X'; }, "not a save state"},
        {"a flipped byte in the blob", [](bytes& d) { d[d.size() - 10] ^= 0x40; }, "file is damaged (checksum mismatch)"},
        {"version 3", [](bytes& d) { put_le(d, 8, 3, 4); seal(d); }, "unsupported container version 3"},
        {"version 2 in 100 bytes", [](bytes& d) { d.resize(100); seal(d); }, "file is truncated"},
        {"the other version's id", [](bytes& d) { std::memcpy(d.data() + 12, "fake_second", 12); seal(d); },
         "state belongs to another game or version (Fake Second)"},
        {"an unknown id with a control byte",
         [](bytes& d) { std::memcpy(d.data() + 12, "some\ngame", 10); seal(d); },
         "state belongs to another game or version (some?game)"},
        {"another ROM revision", [](bytes& d) { put_le(d, 76, 0x99, 4); seal(d); },
         "state was made with a different ROM revision"},
        {"a 0 x 112 thumbnail", [](bytes& d) { put_le(d, 92, 0, 2); put_le(d, 94, 112, 2); seal(d); },
         "file is damaged (thumbnail)"},
        {"a 1025 x 1 thumbnail", [](bytes& d) { put_le(d, 92, 1025, 2); put_le(d, 94, 1, 2); seal(d); },
         "file is damaged (thumbnail)"},
        {"a thumbnail larger than the file", [](bytes& d) { put_le(d, 92, 1024, 2); put_le(d, 94, 1024, 2); seal(d); },
         "file is damaged (thumbnail)"},
        {"one byte appended", [](bytes& d) { d.insert(d.end() - 4, 0); seal(d); }, "file is damaged (size mismatch)"},
        // 32-bit arithmetic would see the blob end at exactly 0.
        {"a blob size that wraps", [](bytes& d) { put_le(d, 96 + 24, 0x100000000ull - (96 + 24 + 8), 4); seal(d); },
         "file is damaged (size mismatch)"},
        {"the largest blob size", [](bytes& d) { put_le(d, 96 + 24, 0xFFFFFFFF, 4); seal(d); },
         "file is damaged (size mismatch)"},
    };
    for (const corruption& c : table) {
        // Each row damages a fresh copy, so no corruption carries over into the next.
        bytes data = good;
        c.damage(data);
        EXPECT_EQ(parse_message(data), c.message) << c.what;
    }
}

TEST(StateContainer, EveryTruncationAndEveryFlippedByteIsRefused) {
    const bytes good = small_container();
    // Covers the empty file up to one byte short of whole; the loop ends before the full length,
    // which would parse.
    for (size_t length = 0; length < good.size(); ++length) {
        const bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(parse_message(cut), "ok") << length;
    }
    // A CRC-32 detects any single flipped bit, and a flip in the stored checksum itself no longer
    // agrees with the bytes before it, so there is no position where the change may pass.
    for (size_t at = 0; at < good.size(); ++at) {
        bytes flipped = good;
        flipped[at] ^= 0x01;
        const std::string message = parse_message(flipped);
        // The magic is checked before the checksum.
        EXPECT_EQ(message, at < 8 ? "not a save state" : "file is damaged (checksum mismatch)") << at;
    }
}

TEST(StateContainer, WrittenFieldsAndBothVersionsReadBack) {
    const bytes v2 = small_container();
    ASSERT_EQ(v2.size(), 96u + 24 + 4 + small_blob.size() + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v2.data()), 8), "FESTATE1");
    EXPECT_EQ(get_le(v2.data() + 8, 4), 2u);
    // Thumbnail rows are four pixels of two bytes, so (3, 1) lies at 96 + 2 * 7 = 110.
    auto thumb = [&](int x, int y) { return get_le(v2.data() + 96 + 2 * (4 * y + x), 2); };
    EXPECT_EQ(thumb(0, 0), 0x07E0u);
    EXPECT_EQ(thumb(2, 0), 0x8A44u);  // 0x8C >> 3, 0x4A >> 2, 0x21 >> 3
    EXPECT_EQ(thumb(3, 1), 0x001Fu);
    EXPECT_EQ(thumb(1, 2), 0xF800u);

    // Both layouts must give the same view, though the version 1 fields sit at other offsets.
    for (const bytes& data : {v2, as_version_1(v2)}) {
        fe_state_view view;
        char message[200] = {};
        ASSERT_TRUE(fe_state_parse(data.data(), data.size(), small_expect, &view, message, sizeof message)) << message;
        EXPECT_STREQ(view.header.game_id, "fake_first");
        EXPECT_STREQ(view.header.runtime_version, "0.1.0");
        EXPECT_EQ(view.header.fingerprint, small_fingerprint);
        EXPECT_EQ(view.header.saved_at, 1765000000);
        EXPECT_EQ(view.header.frames, 77u);
        EXPECT_EQ(view.header.thumb_width, 4u);
        EXPECT_EQ(view.header.thumb_height, 3u);
        ASSERT_EQ(view.blob_size, small_blob.size());
        EXPECT_EQ(bytes(view.blob, view.blob + view.blob_size), small_blob);
        // The reference is the version 2 file in both rounds, so the version 1 thumbnail must be
        // found at its own place, byte 80, with the same 24 bytes.
        EXPECT_EQ(bytes(view.thumbnail, view.thumbnail + 24), bytes(v2.begin() + 96, v2.begin() + 120));
    }
}

TEST(StateContainer, IdsCutByTheirFieldStillMatchAndNoFingerprintIsNeededWithoutTheOperation) {
    const char* long_id = "a_version_id_of_forty_characters_exactly";
    // The 0 switches the fingerprint check off: the container holds small_fingerprint, the
    // expectation holds 0, and it still parses.
    const fe_state_expect long_expect{long_id, 0, 0, nullptr};
    EXPECT_EQ(parse_message(small_container(long_id), long_expect), "ok");  // 31 bytes kept
    EXPECT_EQ(parse_message(as_version_1(small_container(long_id)), long_expect), "ok");  // 15 bytes kept
    // An id that is only the beginning of the stored one is another version. The expected id is
    // cut to the field's length and then compared whole, not as a prefix.
    const fe_state_expect shorter{"a_version", 0, 0, nullptr};
    EXPECT_EQ(parse_message(small_container(long_id), shorter),
              "state belongs to another game or version (a_version_id_of_forty_character)");
}

// ---- Slots through the stand-in game ----

class states : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        // Movies go into the test's own temporary folder, so "the newest movie" can only be one
        // the test made.
        std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("movies").c_str());
        fe_make_dirs(app().dirs[dir_movies]);
        app().feature_on[fe_feature_save_states] = 1;
        app().feature_on[fe_feature_input_movies] = 1;
        // Movie names carry the time, so a clock that stands still makes them predictable and
        // makes two recordings fall in the same second.
        support::set_host_time_source(fixed_time);
    }
    void TearDown() override {
        // The movie and the slot cache hang on the app, so they are let go before the base fixture
        // takes it down. The time source is set for the whole process and would otherwise reach
        // later tests.
        fe_stop_movie(app());
        fe_slot_cache_free(app());
        support::set_host_time_source(nullptr);
        shell_fixture::TearDown();
    }
    static std::tm fixed_time() {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so this is 2026-12-16 03:04:05, seen
        // in file names as 20261216-030405.
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 16;
        t.tm_hour = 3;
        t.tm_min = 4;
        t.tm_sec = 5;
        return t;
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) fe_run_frame(app());
        // One fetch after the last frame is enough, as tests look at the picture only where the
        // run ends.
        fe_app_fetch_picture(app());
    }
    bytes game_blob() { return state_files::game_blob(*app().adapter); }
    std::string slot_path(int32_t slot) { return state_files::slot_path(app(), slot); }
    bytes read(const std::string& path) { return state_files::read(path); }
    void write(const std::string& path, const bytes& data) {
        // A failed ASSERT returns from this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_EQ(fe_write_file_atomic(path.c_str(), data.data(), data.size()), 1) << path;
    }
    std::string toast() { return app().toast.text; }
};

TEST_F(states, SlotsSaveLoadAndTheAutosaveGoesWithoutAToast) {
    load_and_start();
    run(3);
    ASSERT_EQ(fe_state_save_slot(app(), 3), 1);
    EXPECT_EQ(toast(), "Saved to slot 3");
    // A save makes the cached slot list stale; fe_slot_cache_refresh clears the mark again.
    EXPECT_EQ(app().slot_cache_dirty, 1);
    char folder[64];
    // The folder name holds the version id and the ROM fingerprint in eight hex digits, which
    // keeps the slots of different ROM revisions apart.
    std::snprintf(folder, sizeof folder, "states/fake_first-%08X/slot03.fest", app().adapter->rom_fingerprint());
    EXPECT_EQ(slot_path(3), data_.at(folder));
    const bytes saved = game_blob();
    EXPECT_EQ(read(slot_path(3)).size(), 96u + 224 * 112 * 2 + 4 + fake::state_size + 4);

    run(4);
    // Cleared first, so that the 1 found after the load was set by the load.
    app().release_wait = 0;
    ASSERT_EQ(fe_state_load_slot(app(), 3), 1);
    EXPECT_EQ(toast(), "Loaded slot 3");
    EXPECT_EQ(game_blob(), saved);
    EXPECT_EQ(app().release_wait, 1);  // the inputs wait for every binding to be let go
    // The picture shown is the loaded moment's.
    EXPECT_EQ(app().picture_xrgb[0], fake::picture_pixel(0, 0, 3));

    // An empty slot is told by a toast and a 0, and the running game goes on: the picture checked
    // at the end still counts from frame 3.
    EXPECT_EQ(fe_state_load_slot(app(), 4), 0);
    EXPECT_EQ(toast(), "Slot 4 is empty");
    EXPECT_EQ(fe_state_load_slot(app(), 0), 0);
    EXPECT_EQ(toast(), "No autosave yet");

    // The game's end writes the autosave; only the log says so.
    run(2);
    // A marker: if it is still there after the end, the autosave raised no toast of its own.
    fe_toast(app(), "before");
    fe_end_game(app(), 1);
    EXPECT_EQ(toast(), "before");
    EXPECT_NE(log_text().find("autosaved to " + slot_path(0)), std::string::npos) << log_text();
    EXPECT_EQ(fe_state_load_slot(app(), 0), 1);
    EXPECT_EQ(toast(), "Continued from autosave");
    // The load came after the game had ended, so it also has to set the game running again.
    EXPECT_EQ(app().running, 1);
    // Loaded at frame 3 and run for 2 more, the game ended at frame 5.
    EXPECT_EQ(app().picture_xrgb[0], fake::picture_pixel(0, 0, 5));
}

TEST_F(states, AVersion1SlotFileLoads) {
    load_and_start();
    run(6);
    uint64_t size = 0;
    // Gives the container in memory without touching a slot, so it can be rewritten as version 1
    // and put in place by hand. The buffer is the caller's to free.
    uint8_t* built = fe_state_write(app(), &size);
    ASSERT_NE(built, nullptr);
    const bytes v1 = as_version_1(bytes(built, built + size));
    std::free(built);
    const bytes saved = game_blob();
    write(slot_path(2), v1);
    // Moves the game away from the saved moment, so equal blobs afterwards prove the load.
    run(3);
    ASSERT_EQ(fe_state_load_slot(app(), 2), 1) << app().dialog.text;
    EXPECT_EQ(game_blob(), saved);
}

TEST_F(states, AFailedLoadSaysWhyAndLeavesTheGameAsItWas) {
    load_and_start();
    run(2);
    ASSERT_EQ(fe_state_save_slot(app(), 5), 1);
    const bytes good = read(slot_path(5));
    // The blob ends just before the 4-byte checksum, so its start is found by counting back from
    // the end of the file.
    const size_t blob_at = good.size() - 4 - fake::state_size;
    struct damage {
        void (*apply)(bytes&, size_t blob_at);
        const char* message;
    };
    // Byte 200 lies in the thumbnail and is not resealed, so the checksum catches it. The other
    // two are resealed and fail later, at the fingerprint and in the game itself.
    static const damage table[] = {
        {[](bytes& d, size_t) { d[200] ^= 1; }, "file is damaged (checksum mismatch)"},
        {[](bytes& d, size_t) { put_le(d, 76, 0x5A5A5A5A, 4); seal(d); }, "state was made with a different ROM revision"},
        // A sound container around a blob the game refuses: the game's own message.
        {[](bytes& d, size_t at) { d[at] = 'X'; seal(d); },
         "This state belongs to another version, ROM revision or build of the runtime."},
    };
    // The game is now past the saved moment, so a load that went through in part would change its
    // blob.
    run(5);
    for (const damage& d : table) {
        bytes data = good;
        d.apply(data, blob_at);
        write(slot_path(5), data);
        const bytes before = game_blob();
        // Emptied for each row, so the message page found on top was opened by this load and not
        // by the one before.
        app().menu = fe_menu_state{};
        app().menu_open = 0;
        EXPECT_EQ(fe_state_load_slot(app(), 5), 0);
        EXPECT_EQ(game_blob(), before) << d.message;
        EXPECT_STREQ(app().dialog.title, "Cannot load state");
        EXPECT_EQ(std::string(app().dialog.text),
                  std::string("Slot 5 could not be loaded:\n") + d.message + "\n\nThe running game was not changed.");
        EXPECT_EQ(fe_menu_top(app()), page_message);
    }
    bytes damaged = good;
    damaged[300] ^= 1;
    write(slot_path(0), damaged);
    EXPECT_EQ(fe_state_load_slot(app(), 0), 0);
    // Slot 0 is named as the autosave rather than by number. rfind with position 0 tests only
    // whether the text starts this way.
    EXPECT_EQ(std::string(app().dialog.text).rfind("The autosave could not be loaded:\n", 0), 0u) << app().dialog.text;
}

TEST_F(states, SaveFailuresAreToldAndNothingIsClaimed) {
    load_and_start();
    // The states folder is a file: no slot folder can be made under it.
    data_.write("not_a_folder", "x");
    // A path below a plain file fails with ENOTDIR, the reason the toast must show.
    std::snprintf(app().dirs[dir_states], fe_path_max, "%s", data_.at("not_a_folder").c_str());
    EXPECT_EQ(fe_state_save_slot(app(), 1), 0);
    EXPECT_EQ(toast(), "Save failed (Not a directory): cannot write " + slot_path(1));
    EXPECT_EQ(log_text().find("Saved to slot"), std::string::npos);

    // The states folder is still the plain file, yet the message is about serializing: the state
    // is made before any file is tried.
    app().adapter_copy = fake::without_states(0);
    EXPECT_EQ(fe_state_save_slot(app(), 1), 0);
    EXPECT_EQ(toast(), "Save failed: could not serialize the game state");
}

TEST_F(states, TheSlotCacheListsEachSlotWithItsThumbnail) {
    load_and_start();
    run(4);
    ASSERT_EQ(fe_state_save_slot(app(), 1), 1);
    run(3);
    ASSERT_EQ(fe_state_save_slot(app(), 2), 1);
    // Only 25 bytes, below the 88 a container needs at least, so it is refused as truncated
    // although its magic is right.
    write(slot_path(3), to_bytes("FESTATE1 but nothing more"));

    // A software renderer over a surface: no window, but real textures.
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 224, 112, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    app().renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(app().renderer, nullptr) << SDL_GetError();
    // The renderer has to be set by now, as the refresh makes the thumbnail textures with it.
    fe_slot_cache_refresh(app());
    EXPECT_EQ(app().slot_cache_dirty, 0);
    const fe_slot_cache_entry* cache = app().slot_cache;
    EXPECT_EQ(cache[0].exists, 0);
    EXPECT_EQ(cache[0].thumbnail, nullptr);
    for (int32_t slot : {1, 2}) {
        EXPECT_EQ(cache[slot].exists, 1);
        EXPECT_EQ(cache[slot].valid, 1) << cache[slot].message;
        EXPECT_EQ(cache[slot].thumb_width, 224u);
        EXPECT_EQ(cache[slot].thumb_height, 112u);
        EXPECT_NE(cache[slot].thumbnail, nullptr);
    }
    // Frames count from the game's start: 4 at the first save, 4 + 3 = 7 at the second.
    EXPECT_EQ(cache[1].frames, 4u);
    EXPECT_EQ(cache[2].frames, 7u);
    // A file that cannot be read still counts as existing, and carries its reason, so it is not
    // taken for an empty slot.
    EXPECT_EQ(cache[3].exists, 1);
    EXPECT_EQ(cache[3].valid, 0);
    EXPECT_STREQ(cache[3].message, "file is truncated");
    EXPECT_EQ(cache[3].thumbnail, nullptr);

    // Slot 2's thumbnail shows the picture at half size, each channel within RGB565's steps.
    SDL_RenderCopy(app().renderer, cache[2].thumbnail, nullptr, nullptr);
    SDL_RenderPresent(app().renderer);
    int32_t off = 0;
    // Samples 11 rows of 18 pixels; the steps 11 and 13 spread them over the whole thumbnail.
    for (int32_t y = 0; y < 112; y += 11) {
        for (int32_t x = 0; x < 224; x += 13) {
            // The pitch is in bytes and may be wider than the row, so it is divided by the four
            // bytes of a pixel.
            const uint32_t shown = static_cast<const uint32_t*>(target->pixels)[y * (target->pitch / 4) + x];
            const uint32_t source = fake::picture_pixel(2 * x, 2 * y, 7);
            for (int shift = 0; shift < 24; shift += 8) {
                // Dropping three low bits takes at most 7 from a channel, so a difference of up to
                // 8 either way is allowed. The signed casts keep a darker pixel from wrapping
                // around.
                const int32_t d = static_cast<int32_t>(shown >> shift & 255) - static_cast<int32_t>(source >> shift & 255);
                off += d > 8 || d < -8;
            }
        }
    }
    EXPECT_EQ(off, 0);

    // Another ROM revision has its own slots.
    fe_slot_cache_free(app());
    // The extra text keeps the set recognisable as the same version but changes its fingerprint,
    // and with that its slot folder.
    data_.write("revised.zip", std::string(fake::rom_magic(0)) + " revised");
    ASSERT_EQ(fe_load_rom(app(), data_.at("revised.zip").c_str()), 1);
    fe_slot_cache_refresh(app());
    for (const fe_slot_cache_entry& entry : app().slot_cache) EXPECT_EQ(entry.exists, 0);
    // Destroying a renderer frees its textures too, so the cache must give up its thumbnails
    // first. The surface goes last because the software renderer draws into it.
    fe_slot_cache_free(app());
    SDL_DestroyRenderer(app().renderer);
    app().renderer = nullptr;
    SDL_FreeSurface(target);
}

// ---- Input movies through the stand-in game ----

TEST_F(states, ARecordingHoldsItsStartAndEveryWordAndPlaysBackTheSame) {
    load_and_start();
    run(2);
    // Without this the held inputs could be ignored until every binding is let go, and the
    // recorded words would be 0.
    app().release_wait = 0;
    const bytes start = game_blob();
    fe_movie_record(app());
    const std::string name = "movie-fake_first-20261216-030405.femv";
    EXPECT_EQ(toast(), "Recording inputs to " + name);
    EXPECT_EQ(std::string(app().movie_label), "REC " + name);
    const fe_input_desc* inputs = app().adapter->inputs;
    const uint32_t held[] = {inputs[0].mask, 0, inputs[1].mask | inputs[2].mask, inputs[3].mask};
    std::vector<uint32_t> recorded;
    for (uint32_t word : held) {
        hold_inputs(app(), word);
        fe_run_frame(app());
        // Takes the word the frame really ran with, not the mask held, since that is what the file
        // has to contain.
        recorded.push_back(app().last_input);
    }
    hold_inputs(app(), 0);
    // Guards the comparisons below: a recording of nothing but zeros would match without proving
    // anything.
    EXPECT_NE(recorded[2], 0u);
    const bytes end = game_blob();
    fe_stop_movie(app());
    EXPECT_EQ(toast(), "Recording saved");
    EXPECT_EQ(app().movie_label[0], '\0');

    const bytes file = read(data_.at("movies/" + name));
    fe_movie_view view;
    ASSERT_EQ(fe_movie_parse(file.data(), file.size(), &view), movie_ok);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "FEMOVIE1");
    EXPECT_EQ(view.word_count, 4u);
    // words_at is an offset in the file, and each frame has one little endian word of four bytes.
    for (size_t i = 0; i < recorded.size(); ++i) EXPECT_EQ(get_le(file.data() + view.words_at + 4 * i, 4), recorded[i]);

    fe_movie_play(app());
    ASSERT_NE(app().movie_data, nullptr) << app().dialog.text;
    EXPECT_EQ(std::string(app().movie_label), "PLAY " + name);
    // Playing first puts the game back to the state stored at the start of the recording.
    EXPECT_EQ(game_blob(), start);
    for (uint32_t word : recorded) {
        fe_run_frame(app());
        EXPECT_EQ(fake::last_inputs(), word);
    }
    EXPECT_EQ(game_blob(), end);
    // The end is noticed on the frame after the last word: that fifth frame runs with no inputs
    // and closes the movie.
    fe_run_frame(app());
    EXPECT_EQ(fake::last_inputs(), 0u);
    EXPECT_EQ(app().movie_data, nullptr);
    EXPECT_EQ(toast(), "Playback finished");
}

TEST_F(states, MovieNamesNeverCollideAndTheNewestIsPlayed) {
    load_and_start();
    fe_movie_record(app());
    // Two frames here and one below give the files different lengths, so the word counts show
    // which recording went where.
    run(2);
    fe_movie_record(app());  // the same second: the first is closed and kept
    EXPECT_NE(log_text().find("Recording saved"), std::string::npos);
    EXPECT_EQ(toast(), "Recording inputs to movie-fake_first-20261216-030405-2.femv");
    run(1);
    fe_stop_movie(app());
    fe_movie_view first, second;
    const bytes a = read(data_.at("movies/movie-fake_first-20261216-030405.femv"));
    const bytes b = read(data_.at("movies/movie-fake_first-20261216-030405-2.femv"));
    ASSERT_EQ(fe_movie_parse(a.data(), a.size(), &first), movie_ok);
    ASSERT_EQ(fe_movie_parse(b.data(), b.size(), &second), movie_ok);
    EXPECT_EQ(first.word_count, 2u);
    EXPECT_EQ(second.word_count, 1u);
    fe_movie_play(app());
    // The name without a number is the first of its second, so "-2" counts as newer.
    EXPECT_EQ(std::string(app().movie_label), "PLAY movie-fake_first-20261216-030405-2.femv");
}

TEST(MovieNames, TheNewestCandidateOfTheVersionIsChosen) {
    struct listing {
        std::vector<const char*> files;
        std::vector<const char*> folders;
        const char* newest;  // null: none
    };
    // The number after the time is compared as a number: 10 beats 9, though it sorts before it as
    // text. The time comes first, so "-3" of the day before loses to the next day. Other versions,
    // other endings and folders are passed over, while a renamed file of the right version still
    // counts if there is nothing better.
    const listing table[] = {
        {{"movie-v1-20261216-030405.femv", "movie-v1-20261216-030405-2.femv", "movie-v1-20261216-030405-10.femv",
          "movie-v1-20261216-030405-9.femv"},
         {},
         "movie-v1-20261216-030405-10.femv"},
        {{"movie-v1-20261215-235959-3.femv", "movie-v1-20261216-000000.femv"}, {}, "movie-v1-20261216-000000.femv"},
        {{"movie-v2-20271231-000000.femv", "movie-v1-20200101-000000.femv"}, {}, "movie-v1-20200101-000000.femv"},
        {{"movie-v1-20991231-000000.femv.bak", "movie-v1-20200101-000000.femv", "movie-v1-20991231-000000.fem"},
         {"movie-v1-20991231-000001.femv"},
         "movie-v1-20200101-000000.femv"},
        {{"movie-v1-renamed.femv"}, {}, "movie-v1-renamed.femv"},
        {{"shot-v1-20261216-030405.png", "movie-v2-20261216-030405.femv"}, {}, nullptr},
    };
    for (const listing& l : table) {
        temp_folder folder;
        for (const char* file : l.files) folder.write(file, "x");
        for (const char* sub : l.folders) ASSERT_EQ(fe_make_dirs(folder.at(sub).c_str()), 1);
        char name[fe_dir_name_max] = {};
        const bool found = fe_movie_newest(folder.path().c_str(), "v1", name, sizeof name);
        EXPECT_EQ(found, l.newest != nullptr) << l.files[0];
        if (l.newest != nullptr) {
            EXPECT_STREQ(name, l.newest);
        }
    }
    char name[fe_dir_name_max];
    // A folder that does not exist is the same as one without movies.
    EXPECT_FALSE(fe_movie_newest("/nonexistent/folder", "v1", name, sizeof name));
}

TEST_F(states, MoviesWithFewOrNoWordsEndAtTheirLastWholeWord) {
    load_and_start();
    uint64_t size = 0;
    uint8_t* built = fe_state_write(app(), &size);
    ASSERT_NE(built, nullptr);
    const bytes container(built, built + size);
    std::free(built);
    struct movie {
        std::vector<uint32_t> words;
        size_t stray_bytes;
    };
    // The first movie has no words at all; the second ends in half a word, as a recording cut off
    // while writing would.
    const movie table[] = {{{}, 0}, {{0x11, 0x220}, 2}};
    for (const movie& m : table) {
        // The movie header is 12 bytes, the magic and the container's size; the container follows,
        // then the words up to the end of the file.
        bytes file(12);
        fe_movie_header(static_cast<uint32_t>(container.size()), file.data());
        file.insert(file.end(), container.begin(), container.end());
        for (uint32_t word : m.words) {
            file.resize(file.size() + 4);
            put_le(file, file.size() - 4, word, 4);
        }
        // The stray bytes are not zero, so taking them for a word would show in the frame that
        // must run with 0.
        file.resize(file.size() + m.stray_bytes, 0xEE);
        write(data_.at("movies/movie-fake_first-20261216-030405.femv"), file);

        fe_movie_play(app());
        ASSERT_NE(app().movie_data, nullptr);
        for (uint32_t word : m.words) {
            fe_run_frame(app());
            EXPECT_EQ(fake::last_inputs(), word);
        }
        fe_run_frame(app());  // the frame after the last word runs with the word 0
        EXPECT_EQ(fake::last_inputs(), 0u);
        EXPECT_EQ(app().movie_data, nullptr);
        EXPECT_EQ(toast(), "Playback finished");
    }
}

TEST_F(states, ARefusedMovieLeavesTheGameAsItWas) {
    load_and_start();
    // Nothing has been recorded yet: an empty folder is told by a toast and is not an error
    // dialog.
    fe_movie_play(app());
    EXPECT_EQ(toast(), "No recorded movies yet");
    uint64_t size = 0;
    uint8_t* built = fe_state_write(app(), &size);
    ASSERT_NE(built, nullptr);
    bytes movie(12);
    fe_movie_header(static_cast<uint32_t>(size), movie.data());
    movie.insert(movie.end(), built, built + size);
    std::free(built);
    const size_t container_size = movie.size() - 12;
    struct refusal {
        const char* what;
        void (*damage)(bytes&, size_t container_size);
        const char* toast;   // or null for the dialog
        const char* dialog;  // its text
    };
    // Faults of the movie file itself are told by a toast, faults of the container inside it by a
    // dialog with the parser's message.
    static const refusal table[] = {
        {"11 bytes", [](bytes& m, size_t) { m.resize(11); }, "Movie file is not valid", nullptr},
        {"another magic", [](bytes& m, size_t) { m[7] = '2'; }, "Movie file is not valid", nullptr},
        {"a count past the file", [](bytes& m, size_t n) { put_le(m, 8, n + 1, 4); }, "Movie file is truncated", nullptr},
        // 32-bit arithmetic would put the end of the container at 0.
        {"a count that wraps", [](bytes& m, size_t) { put_le(m, 8, 0xFFFFFFF4u, 4); }, "Movie file is truncated", nullptr},
        {"a damaged container", [](bytes& m, size_t) { m[40] ^= 1; }, nullptr, "file is damaged (checksum mismatch)"},
        {"another ROM revision",
         [](bytes& m, size_t n) {
             // The checksum closes the container, not the movie, so the container is taken out,
             // changed and sealed on its own, then put back at byte 12.
             bytes c(m.begin() + 12, m.begin() + 12 + static_cast<std::ptrdiff_t>(n));
             put_le(c, 76, 0x0BADF00D, 4);
             seal(c);
             std::copy(c.begin(), c.end(), m.begin() + 12);
         },
         nullptr, "state was made with a different ROM revision"},
    };
    // Moves the game past the moment in the container, so a movie start that was applied by
    // mistake would change the blob.
    run(9);
    for (const refusal& r : table) {
        bytes damaged = movie;
        r.damage(damaged, container_size);
        write(data_.at("movies/movie-fake_first-20261216-030405.femv"), damaged);
        const bytes before = game_blob();
        // Clears what the row before left, so the message checked below is this row's.
        app().toast.text[0] = '\0';
        app().dialog = fe_dialog_state{};
        fe_movie_play(app());
        EXPECT_EQ(app().movie_data, nullptr) << r.what;
        EXPECT_EQ(game_blob(), before) << r.what;
        if (r.toast != nullptr) {
            EXPECT_EQ(toast(), r.toast) << r.what;
        } else {
            EXPECT_STREQ(app().dialog.title, "Cannot play movie") << r.what;
            EXPECT_STREQ(app().dialog.text, r.dialog) << r.what;
        }
    }
}

TEST_F(states, AFailedMovieWriteIsAnErrorNeverASuccess) {
    load_and_start();
    // The movies folder cannot be made: the recording does not start.
    data_.write("blocked", "x");
    // "blocked" is a plain file, so no folder can be made below it and the recording fails with
    // ENOTDIR.
    std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("blocked/movies").c_str());
    fe_movie_record(app());
    EXPECT_EQ(app().movie_file, nullptr);
    EXPECT_EQ(toast(), std::string("Recording failed (") + std::strerror(ENOTDIR) + "): cannot write " +
                           data_.at("blocked/movies/movie-fake_first-20261216-030405.femv"));
    EXPECT_EQ(log_text().find("Recording inputs"), std::string::npos);

    // Words that never reach the disk: the stop says so instead of "Recording saved".
    std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("movies").c_str());
    fe_movie_record(app());
    ASSERT_NE(app().movie_file, nullptr);
    // On Linux this device opens normally and refuses every write with ENOSPC, like a full disk.
    // Where it is missing the rest of the test is skipped.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // The real file is closed before its handle is replaced; the recording then owns the new one,
    // and fe_stop_movie closes it.
    std::fclose(app().movie_file);
    app().movie_file = full;
    // Three words are 12 bytes, which stdio may keep in its buffer until a flush or the close, so
    // the error may not be known before the stop.
    run(3);
    fe_stop_movie(app());
    EXPECT_EQ(toast(), std::string("Recording failed (") + std::strerror(ENOSPC) + "): cannot write " +
                           data_.at("movies/movie-fake_first-20261216-030405.femv"));
    EXPECT_EQ(log_text().find("Recording saved"), std::string::npos);
    EXPECT_NE(log_text().find("a write failed (" + std::string(std::strerror(ENOSPC)) + "), the recording is incomplete"),
              std::string::npos);
}

// Each says what ended the movie and why, never "finished" for a playback cut short.
TEST_F(states, ASlotLoadARewindStepOrARestartStopsTheMovieSayingWhy) {
    // Set before the game starts, so that there is a rewind history from its first frame.
    app().settings.rewind = 1;
    load_and_start();
    run(3);
    ASSERT_EQ(fe_state_save_slot(app(), 1), 1);
    enum what { load, rewind, restart };
    struct step {
        bool playing;
        what by;
        const char* toast;
    };
    const step table[] = {
        {false, load, "Recording saved up to the state load: loading a state ends a recording"},
        {false, rewind, "Recording saved up to the rewind: rewinding ends a recording"},
        {false, restart, "Recording saved up to the restart: restarting the game ends a recording"},
        {true, load, "Playback stopped by the state load: a movie plays only from its own start"},
        {true, rewind, "Playback stopped by the rewind: a movie plays only forward from its start"},
        {true, restart, "Playback stopped by the restart: a movie plays only from its own start"},
    };
    for (const step& s : table) {
        fe_movie_record(app());
        run(9);  // at least two rewind snapshots
        // For these rows the recording just made is finished and played, so the movie that gets
        // interrupted is a playback and needs the other wording.
        if (s.playing) {
            fe_stop_movie(app());
            fe_movie_play(app());
            ASSERT_NE(app().movie_data, nullptr);
            run(1);
        }
        if (s.by == rewind) {
            ASSERT_GE(app().rewind.count, 2);
            fe_rewind_step(app());
        } else if (s.by == load) {
            ASSERT_EQ(fe_state_load_slot(app(), 1), 1);
        } else {
            // Starting while the game runs is a restart.
            fe_start_game(app());
        }
        EXPECT_EQ(app().movie_file, nullptr);
        EXPECT_EQ(app().movie_data, nullptr);
        // An empty label means the screen no longer shows a movie in progress.
        EXPECT_EQ(app().movie_label[0], '\0');
        EXPECT_EQ(toast(), s.toast) << s.playing << s.by;
    }
}

// Continue (or any load, or a movie played) from the main menu starts the rewind history at
// the loaded moment: every step back lands on a moment after the load, never in the game
// played before it, and with no history left from before there is one all the same.
TEST_F(states, ALoadFromTheMainMenuStartsTheRewindHistoryThere) {
    app().settings.rewind = 1;
    const struct {
        const char* load;
        bool history_before;  // the ended game's history is still there at the load
        bool movie;           // the latest movie is played rather than the autosave loaded
    } cases[] = {{"Continue after a game", true, false},
                 {"Continue with no history yet", false, false},
                 {"a movie after a game", true, true}};
    for (const auto& c : cases) {
        load_and_start();
        run(10);
        if (c.movie) {
            fe_movie_record(app());
        } else {
            // Stands for an autosave made at frame 10; the 30 frames that follow fill the history
            // with moments a wrong rewind could land on.
            ASSERT_EQ(fe_state_save_slot(app(), 0), 1);
        }
        run(30);  // history past the saved moment
        if (c.movie) fe_stop_movie(app());
        fe_end_game(app(), 0);
        // The case with no history: the load itself has to make a new one.
        if (!c.history_before) fe_rewind_free(app().rewind);
        if (c.movie) {
            fe_movie_play(app());
            ASSERT_NE(app().movie_data, nullptr) << c.load;
        } else {
            ASSERT_EQ(fe_state_load_slot(app(), 0), 1) << c.load;
        }
        ASSERT_NE(app().rewind.entries, nullptr) << c.load;
        // The loaded moment belongs to the list too, as a step back may land on it.
        std::vector<bytes> since_load{game_blob()};
        for (int i = 0; i < 13; ++i) {
            run(1);
            since_load.push_back(game_blob());
        }
        int steps = 0;
        // Steps until the history is used up, so its oldest snapshot is checked as well; that is
        // where one from before the load would sit.
        while (fe_rewind_step(app())) {
            ++steps;
            bool after_load = false;
            for (const bytes& blob : since_load) after_load = after_load || blob == game_blob();
            EXPECT_TRUE(after_load) << c.load << ": step " << steps << " left the loaded game";
        }
        // Without a minimum the loop would also pass on an empty history.
        EXPECT_GE(steps, 2) << c.load;
        fe_end_game(app(), 0);
    }
}

// ---- "--state FILE" at start ----

// The stand-in game loaded from `set` and run `frames` frames, as a state container with no
// thumbnail; the game is put back to its power-on state, so the run under test starts afresh.
void stand_in_state(const std::string& set, uint32_t frames, bytes* out) {
    const fe_game_adapter& game = fake::version(0);
    char message[200];
    // ASSERT_TRUE works only in a function that returns void, which is why the container goes out
    // through a pointer. Callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop when it fails.
    ASSERT_TRUE(game.load_rom(set.c_str(), message, sizeof message));
    int16_t audio[2 * 4096 + 16];
    uint32_t handed = 0;
    // Drives the adapter directly, with no app around it; the sound goes into a scratch buffer and
    // is dropped.
    for (uint32_t i = 0; i < frames; ++i) game.run_frame(audio, &handed, message, sizeof message);
    uint64_t blob_size = 0;
    void* blob = game.save_state(&blob_size);
    const fe_state_stamp stamp{game.id, game.runtime_version, game.rom_fingerprint(), 0, frames};
    uint64_t size = 0;
    // With no picture there is no thumbnail, so the blob size follows the header at byte 96. The
    // blob and the container are separate buffers, and each is freed.
    uint8_t* container = fe_state_build(stamp, nullptr, game.width, game.height, blob, blob_size, &size);
    std::free(blob);
    out->assign(container, container + size);
    std::free(container);
    fake::reset_state();
}

TEST_F(shell_run, TheStartStateContinuesTheGameOrIsRejectedWithItsReason) {
    // A container of the stand-in game 50 frames in.
    folder_.write("set.zip", fake::rom_magic(0));
    bytes good;
    ASSERT_NO_FATAL_FAILURE(stand_in_state(folder_.at("set.zip"), 50, &good));
    bytes damaged = good;
    // Byte 99 belongs to the blob size, but the checksum is compared first and gives the reason.
    damaged[99] ^= 1;

    struct start {
        const bytes* file;
        uint64_t frame_shown;  // the frame the exit screenshot shows
        const char* rejection;
    };
    // The good state continues from frame 50, so two more frames show 52. The refused one leaves
    // the game at its power-on start, and two frames show 2.
    const start table[] = {{&good, 52, nullptr}, {&damaged, 2, "file is damaged (checksum mismatch)"}};
    for (const start& s : table) {
        folder_.write("start.fest", to_text(*s.file));
        argv_list args({"--rom", folder_.at("set.zip"), "--state", folder_.at("start.fest"), "--no-menu", "--frames",
                        "2", "--screenshot", folder_.at("shot.png")});
        // A refused start state does not end the program: it runs its two frames and returns 0 in
        // both rows.
        ASSERT_EQ(fe_run_suite(&fake::suite(), args.argc(), args.argv()), 0);
        const std::string log = data_file("frontend.log");
        const std::string rejected = "--state " + folder_.at("start.fest") + " rejected: ";
        if (s.rejection != nullptr) {
            EXPECT_NE(log.find(rejected + s.rejection), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find(rejected), std::string::npos) << log;
        }
        EXPECT_NE(log.find("exit: 2 frames"), std::string::npos) << log;
        png_image image;
        std::string error;
        ASSERT_TRUE(read_png(folder_.read("shot.png"), image, error)) << error;
        EXPECT_EQ(image.pixel(0, 0), fake::picture_pixel(0, 0, s.frame_shown));
    }
}

// A game started from "--state" has its rewind history from the state on, as a load from the
// main menu does, with no restart needed for one.
TEST_F(shell_run, TheStartStateBeginsTheRewindHistory) {
    folder_.write("set.zip", fake::rom_magic(0));
    bytes start;
    // No frames are run, so the state is the power-on moment; a history must begin even there.
    ASSERT_NO_FATAL_FAILURE(stand_in_state(folder_.at("set.zip"), 0, &start));
    folder_.write("start.fest", to_text(start));
    ASSERT_TRUE(std::filesystem::create_directories(folder_.at("Thornquiver/Fake Game")));
    // The settings are read during start-up, so the file has to be there before it. The later
    // check that rewind is 1 shows it was found.
    folder_.write("Thornquiver/Fake Game/settings.ini", "[ui]\nrewind=1\n");

    argv_list args({"--rom", folder_.at("set.zip"), "--state", folder_.at("start.fest")});
    fe_options options;
    fe_parse_options(args.argc(), args.argv(), true, &options);
    auto app = std::make_unique<fe_app_state>();
    app->suite = &fake::suite();
    fe_choose_adapter(*app, 0);
    // Calls start-up alone rather than the whole run, so the app can be looked at before it shuts
    // down.
    ASSERT_TRUE(fe_start_up(*app, args.argc(), args.argv(), options));
    EXPECT_EQ(app->running, 1);
    EXPECT_EQ(app->settings.rewind, 1);
    EXPECT_NE(app->rewind.entries, nullptr) << "no rewind history from the start state";
    fe_shut_down(*app);
}

}  // namespace
