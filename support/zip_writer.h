// Writes a zip archive of stored (uncompressed) entries into memory. Used by the
// developer tool that builds synthetic ROM sets and by tests that need an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

class zip_writer {
public:
    void add(const std::string& name, const std::vector<uint8_t>& data);
    // The finished archive: local entries, central directory, end record.
    std::vector<uint8_t> finish() const;

private:
    struct entry {
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<entry> entries_;
};

}  // namespace support
