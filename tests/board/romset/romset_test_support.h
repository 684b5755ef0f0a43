// Shared fixtures of the ROM-set tests: temporary folders, synthetic sets written as folders
// or zips, a zip writer that can damage what it writes, and a watch on allocation sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/romset_builder/synthetic_romset.h"

namespace romset_test {

using synthetic_romset::set_file;

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The complete synthetic set of a version with generated contents, built once per run.
const std::vector<set_file>& synthetic_set(int32_t version);

// The file of that name in `files`; fails the test when there is none.
set_file& file_named(std::vector<set_file>& files, const std::string& name);

void write_file(const std::string& path, const std::vector<uint8_t>& data);
void write_folder(const std::string& folder, const std::vector<set_file>& files);
void write_zip(const std::string& path, const std::vector<set_file>& files);

// One entry of a hand-made archive. Both headers carry the CRC-32 of `data` unless told.
struct zip_entry_spec {
    std::string name;
    std::vector<uint8_t> data;
    bool deflate = false;
    bool damage_stream = false;              // flip bits inside the compressed bytes
    std::optional<uint64_t> declared_size;   // uncompressed size both headers claim
    std::optional<uint64_t> local_size;      // uncompressed size the local header alone claims
    std::optional<uint32_t> declared_crc;    // CRC-32 both headers claim
    bool zip64 = false;                      // sizes in a zip64 extra field
    std::optional<uint16_t> method;          // compression method both headers name
};
std::vector<uint8_t> make_zip(const std::vector<zip_entry_spec>& entries);
std::vector<zip_entry_spec> zip_specs(const std::vector<set_file>& files);

// The largest single allocation made while a watch is running: through operator new, from
// page storage, or either.
class allocation_watch {
public:
    allocation_watch();
    ~allocation_watch();
    size_t largest() const;
    size_t largest_from_heap() const;
    size_t largest_from_pages() const;
};

}  // namespace romset_test
