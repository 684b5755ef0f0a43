// A set's zip that the common zip tools open loads; only damaged entries are refused.
#include <gtest/gtest.h>

#include <functional>

#include "board/romset/romset_check.h"
#include "board/romset/romset_load.h"
#include "tests/board/romset/romset_test_support.h"

namespace {

using namespace romset_test;
using bytes = std::vector<uint8_t>;

// Each case starts with an empty image and message and overwrites the same set.zip, so no result
// carries over from the case before. A null message in the table expects a load; any other text
// must appear somewhere in the loader's message.
TEST(RomZipReader, ArchivesTheZipToolsOpenLoadAndDamagedEntriesStillFail) {
    temp_folder temp;
    const bytes full_zip = synthetic_romset::build_zip(synthetic_set(0));
    auto with_tail = [&](const bytes& archive, const bytes& tail) {
        bytes out = archive;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const struct {
        const char* what;
        std::function<bytes()> make;
        const char* message;  // null: the set loads
    } cases[] = {
        {"16 zero bytes after the end record", [&] { return with_tail(full_zip, bytes(16, 0)); }, nullptr},
        {"a local header size that disagrees with the directory",
         [] {
             // Only the local header claims 131070 bytes. declared_size stays unset, so the
             // directory keeps the real size, and the load succeeds only if that disagreement is
             // tolerated.
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             specs[9].deflate = true;
             specs[9].local_size = 0x20000 - 2;
             return make_zip(specs);
         },
         nullptr},
        {"a damaged stream with bytes after the end record",
         [&] {
             std::vector<zip_entry_spec> specs = zip_specs(synthetic_set(0));
             // Deflate is needed because the damage flips bits inside compressed bytes. The 16
             // zero bytes then check that accepting a tail does not hide a bad entry.
             specs[9].deflate = true;
             specs[9].damage_stream = true;
             return with_tail(make_zip(specs), bytes(16, 0));
         },
         "sqk9_defaults.nv: read error or CRC mismatch."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp / "set.zip";
        write_file(path, c.make());
        std::string message;
        rom_image image;
        const bool loaded = rom_load_set(0, path.c_str(), image, message);
        if (c.message == nullptr) {
            // The fingerprint check ties success to the file table's CRC-32, not just to the
            // returned flag.
            EXPECT_TRUE(loaded) << message;
            EXPECT_EQ(image.fingerprint, rom_file_table_for(0).rows[1].crc32);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

}  // namespace
