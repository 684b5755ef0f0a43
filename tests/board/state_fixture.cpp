/*
 * Stores a board state blob in packed form beside a text record of its layout, and names what
 * differs between two such records. The record is plain lines of key and value: layout_record
 * writes them, and one parser turns them back into pairs for both the size lookup and the
 * comparison. Values are compared as text, so both records must format them alike. Reading takes
 * the record before unpacking, because the unpacked size comes from it.
 */
#include "tests/board/state_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "board/board_state.h"
#include "cpu/m68000/generated/m68k_states.h"
#include "support/compression.h"

namespace state_fixture {

namespace {

const char* const blob_file = "/busy_board_state.z";
const char* const record_file = "/busy_board_state.layout";

// Always eight digits, so equal numbers give equal text: 0x1f becomes "0000001f". The ninth char
// holds the terminator.
std::string hex(uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The record's lines as key and value, in order; a section's key is "section NAME#k" for the
// k-th section of that name.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& record)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::map<std::string, int> seen;
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line)) {
        // Skips the two heading lines that layout_record puts at the top.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, value;
        words >> key;
        if (key == "section") {
            std::string name;
            words >> name;
            // Numbering starts at 0 for each name, so two sections called "a" become "section a#0"
            // and "section a#1" and are compared separately, by their order in the record.
            key = "section " + name + "#" + std::to_string(seen[name]++);
        }
        words >> value;
        entries.emplace_back(key, value);
    }
    return entries;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // Replaces whatever `out` held. Reaching the end of the file is not an error here, so an empty
    // file succeeds with no bytes.
    out.assign(std::istreambuf_iterator<char>(file), {});
    return !file.bad();
}

bool write_file(const std::string& path, const void* data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing first lets a failure to write buffered bytes show in the result. A file that could
    // not be opened also ends here as false.
    return static_cast<bool>(file.flush());
}

}  // namespace

std::string layout_record(const pgm_board& b, size_t size)
{
    std::ostringstream record;
    record << "# The layout busy_board_state.z was saved under. Remade with it by\n#   " << remake_command << "\n";
    record << "size " << size << "\n";
    record << "tag " << hex(board_state_layout_tag) << "\n";
    record << "m68000_states " << hex(m68k_state_order_digest) << "\n";
    for (const board_state_section_digest& s : board_state_section_digests(b))
        record << "section " << s.name << " " << hex(s.digest) << "\n";
    return record.str();
}

size_t recorded_size(const std::string& record)
{
    // A value that does not start with a number gives 0 as well. The size is not among the things
    // layout_changes compares.
    for (const auto& [key, value] : entries_of(record))
        if (key == "size") return static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
    return 0;
}

std::vector<std::string> layout_changes(const std::string& recorded, const std::string& today)
{
    const auto before = entries_of(recorded);
    const auto now = entries_of(today);
    // Returns a pointer into `entries`, or null when the key is absent; `before` and `now` outlive
    // every use of it.
    const auto value_in = [](const auto& entries, const std::string& key) -> const std::string* {
        for (const auto& [k, v] : entries)
            if (k == key) return &v;
        return nullptr;
    };
    // Skips the 8 characters of "section " and stops at the '#': "section z80#0" has it at 11, so
    // 3 characters remain, "z80".
    const auto section_of = [](const std::string& key) { return key.substr(8, key.find('#') - 8); };
    std::vector<std::string> changes;
    const std::pair<const char*, const char*> whole[] = {{"tag", "the header's tag changed"},
                                                         {"m68000_states", "the 68000's state order changed"}};
    for (const auto& [key, change] : whole) {
        const std::string* was = value_in(before, key);
        const std::string* is = value_in(now, key);
        // A line absent from either record counts as a change, even if both lack it.
        if (!was || !is || *was != *is) changes.push_back(change);
    }
    for (const auto& [key, value] : now) {
        if (key.rfind("section ", 0) != 0) continue;
        const std::string* was = value_in(before, key);
        if (!was)
            changes.push_back("the " + section_of(key) + " section is new");
        else if (*was != value)
            changes.push_back("the " + section_of(key) + " section's layout changed");
    }
    // The loop above walks only today's sections, so those found in the old record alone need this
    // second pass.
    for (const auto& [key, value] : before)
        if (key.rfind("section ", 0) == 0 && !value_in(now, key))
            changes.push_back("the " + section_of(key) + " section is gone");
    return changes;
}

bool read_fixture(const std::string& folder, std::vector<uint8_t>& blob, std::string& record, std::string& error)
{
    std::vector<uint8_t> packed, text;
    if (!read_file(folder + blob_file, packed) || !read_file(folder + record_file, text)) {
        error = "cannot read the fixture in " + folder;
        return false;
    }
    record.assign(text.begin(), text.end());
    // A record without a size line asks for 0 bytes here. By this point `record` is already
    // filled, even if unpacking fails.
    if (!support::decompress(packed.data(), packed.size(), recorded_size(record), blob)) {
        error = "the fixture's blob is not the size its layout record gives";
        return false;
    }
    return true;
}

bool write_fixture(const std::string& folder, const std::vector<uint8_t>& blob, const std::string& record,
                   std::string& error)
{
    std::vector<uint8_t> packed;
    // The conditions run in order and stop at the first failure, so neither file is touched when
    // packing fails.
    if (!support::compress(blob.data(), blob.size(), 9, packed) ||
        !write_file(folder + blob_file, packed.data(), packed.size()) ||
        !write_file(folder + record_file, record.data(), record.size())) {
        error = "cannot write the fixture in " + folder;
        return false;
    }
    return true;
}

}  // namespace state_fixture
