// The stand-in game must behave like an adapter, or the frontend tests built on it prove nothing.
#include "fake_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "temp_folder.h"

namespace {

TEST(FakeAdapter, RunsFramesWithPictureToneStateAndNvram) {
    fake::reset_state();
    temp_folder temp;
    temp.write("first.bin", fake::rom_magic(0));
    const fe_game_adapter& game = fake::version(0);
    char msg[256] = "";
    EXPECT_FALSE(fake::version(1).check_rom(temp.at("first.bin").c_str(), msg, sizeof msg));
    EXPECT_NE(std::strstr(msg, "is not a set of"), nullptr);
    ASSERT_TRUE(game.load_rom(temp.at("first.bin").c_str(), msg, sizeof msg)) << msg;
    EXPECT_NE(game.rom_fingerprint(), 0u);

    // Twice the frame limit, because the sound is interleaved stereo and max_audio_frames counts
    // left and right pairs.
    std::vector<int16_t> audio(2 * game.max_audio_frames);
    uint64_t total = 0;
    for (int i = 0; i < 60; ++i) {
        uint32_t frames = 0;
        ASSERT_EQ(game.run_frame(audio.data(), &frames, msg, sizeof msg), 0);
        EXPECT_GE(frames, 558u);
        EXPECT_LE(frames, 559u);
        total += frames;
    }
    // A frame cannot hold a fraction of a sample, so lengths vary between 558 and 559. The total
    // stays within one sample only if the fraction is carried from frame to frame.
    EXPECT_NEAR(static_cast<double>(total), 60 * 33075.0 / game.refresh_hz, 1.0);

    std::vector<uint32_t> picture(static_cast<size_t>(game.width * game.height));
    game.picture_xrgb(picture.data());
    // x = 300 is 0x12C, of which the low byte 0x2C remains, so this pixel is 0x002C053C.
    EXPECT_EQ(picture[5 * game.width + 300], fake::picture_pixel(300, 5, 60));

    game.set_inputs(0x81);
    uint64_t length = 0;
    void* blob = game.save_state(&length);
    ASSERT_NE(blob, nullptr);
    uint32_t frames = 0;
    game.run_frame(audio.data(), &frames, msg, sizeof msg);
    // The extra frame and the cleared inputs make the live state differ from the blob, so the load
    // has something to restore.
    game.set_inputs(0);
    ASSERT_TRUE(game.load_state(blob, length, msg, sizeof msg)) << msg;
    EXPECT_EQ(fake::frames_run(), 60u);
    EXPECT_EQ(fake::last_inputs(), 0x81u);
    static_cast<uint8_t*>(blob)[0] ^= 1;
    EXPECT_FALSE(game.check_state(blob, length, msg, sizeof msg));
    std::free(blob);

    std::vector<uint8_t> nvram(fake::nvram_size);
    EXPECT_EQ(game.get_nvram(nvram.data(), nvram.size() - 1), 0u);
    EXPECT_EQ(game.get_nvram(nvram.data(), nvram.size()), fake::nvram_size);
    EXPECT_FALSE(game.nvram_save_due());
    EXPECT_FALSE(game.set_nvram(nvram.data(), nvram.size() - 1));

    char text[96];
    fake::set_score(1, 1234);
    // Players count from zero, so score 1 is the one shown as 2P.
    ASSERT_TRUE(game.gadgets[2].text(text, sizeof text));
    EXPECT_STREQ(text, "2P 1234");
    game.unload();
    EXPECT_FALSE(game.gadgets[0].text(text, sizeof text));
}

TEST(FakeAdapter, VariantsLeaveTheirSlotsEmpty) {
    EXPECT_EQ(fake::without_states(0).save_state, nullptr);
    EXPECT_EQ(fake::without_states(0).load_state, nullptr);
    EXPECT_NE(fake::without_states(0).get_nvram, nullptr);
    EXPECT_EQ(fake::without_nvram(1).set_nvram, nullptr);
    const fe_game_adapter bare = fake::without_operations(0);
    EXPECT_EQ(bare.run_frame, nullptr);
    EXPECT_EQ(bare.picture_xrgb, nullptr);
    EXPECT_STREQ(bare.id, "fake_first");
    EXPECT_EQ(fake::suite().count, 2);
    EXPECT_EQ(fake::suite().adapters[1].input_count, fake::suite().adapters[0].input_count);
}

}  // namespace
