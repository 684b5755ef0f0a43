// While alive, the process works in the given folder; the folder before comes back after.
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

class working_folder {
public:
    explicit working_folder(const std::string& folder) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) saved_ = here;
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~working_folder() {
        if (!saved_.empty()) {
            EXPECT_EQ(chdir(saved_.c_str()), 0);
        }
    }
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;

private:
    std::string saved_;
};
