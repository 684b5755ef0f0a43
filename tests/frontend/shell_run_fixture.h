// Whole runs of the frontend's main over the stand-in game, headless on SDL's dummy drivers,
// with the per-user data folder in a temporary folder.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fake_adapter.h"
#include "temp_folder.h"

class shell_run : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_state();
        // SDL's per-user folder follows XDG_DATA_HOME; it must never be empty here.
        ASSERT_FALSE(folder_.path().empty());
        setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
        setenv("HOME", folder_.path().c_str(), 1);
        unsetenv("APPIMAGE");
        unsetenv("SteamDeck");
        unsetenv("STEAM_DECK");
        setenv("SDL_AUDIODRIVER", "dummy", 1);  // the expectations below are the dummy driver's
    }
    std::string data_file(const std::string& name) { return folder_.read("Thornquiver/Fake Game/" + name); }
    temp_folder folder_;
};
