// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// Creates a uniquely named directory, resolves file names inside it and deletes the tree on
// destruction. Copying is disabled so that two objects can't both remove the same folder.
class temp_folder {
public:
    temp_folder() {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/pgm_fe_test_XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~temp_folder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::FILE* file = std::fopen(at(name).c_str(), "wb");
        // A failed assertion returns from here, which is why write() returns void.
        ASSERT_NE(file, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    std::string read(const std::string& name) const {
        std::FILE* file = std::fopen(at(name).c_str(), "rb");
        // Lets a test tell an absent file from an empty one.
        if (file == nullptr) return "<missing>";
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        std::fclose(file);
        return text;
    }

private:
    std::string path_;
};
