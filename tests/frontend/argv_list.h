// A command line for the program's entry: "stormquill" followed by the given arguments, with
// the argv array and its closing null pointer.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct argv_list {
    explicit argv_list(std::vector<std::string> args) : text(std::move(args)) {
        text.insert(text.begin(), "stormquill");
        for (std::string& arg : text) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> text;
    std::vector<char*> pointers;
};
