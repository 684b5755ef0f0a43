// A small JSON reader for the public CPU test files: enough of the grammar for their
// objects, arrays, integers, strings and nulls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    int64_t number = 0;
    std::string text;
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members;

    // Member by key, or nullptr when absent or not an object.
    const json_value* find(std::string_view key) const;
    // Member as an integer; `fallback` when absent.
    int64_t int_at(std::string_view key, int64_t fallback = 0) const;
};

// Parses the whole text; on a syntax error returns false with a message.
bool json_parse(std::string_view text, json_value& out, std::string& error);
