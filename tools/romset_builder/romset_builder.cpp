// Developer tool: writes a synthetic ROM set of either version, as a folder or a zip, so the
// program can be run and tested without the real set. Not part of the program.
//
//   romset_builder --version 0|1|ID (--zip FILE | --folder DIR)
//                  [--program FILE] [--bios FILE] [--nvram FILE] [--data NAME=FILE]...
//
// --program, --bios and --nvram give the leading bytes of the game program ROM, the BIOS
// and the default NVRAM image; --data gives those of any other file of the set by its name
// (tile, sprite and sample ROMs). Everything not given is generated. The last four bytes of
// every file are forged to the catalogue's CRC-32, so each file must leave room for them.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/romset/romset_catalogue.h"
#include "support/file_system.h"
#include "tools/romset_builder/synthetic_romset.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: romset_builder --version 0|1|ID (--zip FILE | --folder DIR)\n"
                 "                      [--program FILE] [--bios FILE] [--nvram FILE]\n"
                 "                      [--data NAME=FILE]...\n");
    return 2;
}

bool read_contents(const std::string& path, std::vector<uint8_t>& out) {
    std::string error;
    if (support::read_whole_file(path.c_str(), out, error)) return true;
    std::fprintf(stderr, "romset_builder: %s\n", error.c_str());
    return false;
}

const rom_version_info* parse_version(const char* text) {
    if (std::strcmp(text, "0") == 0) return rom_version_by_index(0);
    if (std::strcmp(text, "1") == 0) return rom_version_by_index(1);
    return rom_version_by_name(text);
}

}  // namespace

int main(int argc, char** argv) {
    const rom_version_info* version = nullptr;
    std::string zip_path, folder_path;
    // Contents keyed by role until the version is known, then by file name.
    std::string program, bios, nvram;
    std::vector<std::pair<std::string, std::string>> data;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (option == "--version") {
            version = parse_version(value);
            if (version == nullptr) {
                std::fprintf(stderr, "romset_builder: unknown version %s\n", value);
                return 2;
            }
        } else if (option == "--zip") {
            zip_path = value;
        } else if (option == "--folder") {
            folder_path = value;
        } else if (option == "--program") {
            program = value;
        } else if (option == "--bios") {
            bios = value;
        } else if (option == "--nvram") {
            nvram = value;
        } else if (option == "--data") {
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr) return usage();
            data.emplace_back(std::string(value, equals), std::string(equals + 1));
        } else {
            return usage();
        }
    }
    if (version == nullptr || zip_path.empty() == folder_path.empty()) return usage();

    // Rows 0, 1 and the last are the BIOS, the program and the NVRAM defaults in both tables.
    const rom_file_table table = rom_file_table_for(version->index);
    std::vector<std::pair<std::string, std::string>> wanted = data;
    if (!bios.empty()) wanted.emplace_back(table.rows[0].name, bios);
    if (!program.empty()) wanted.emplace_back(table.rows[1].name, program);
    if (!nvram.empty()) wanted.emplace_back(table.rows[table.count - 1].name, nvram);
    synthetic_romset::file_contents contents;
    for (const auto& [name, path] : wanted) {
        if (!read_contents(path, contents[name])) return 1;
    }

    std::vector<synthetic_romset::set_file> files;
    std::string error;
    if (!synthetic_romset::build_set(version->index, contents, files, error)) {
        std::fprintf(stderr, "romset_builder: %s\n", error.c_str());
        return 1;
    }
    if (!folder_path.empty()) {
        if (!synthetic_romset::write_folder(folder_path, files, error)) {
            std::fprintf(stderr, "romset_builder: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    const std::vector<uint8_t> archive = synthetic_romset::build_zip(files);
    std::FILE* out = std::fopen(zip_path.c_str(), "wb");
    const bool written =
        out != nullptr && std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "romset_builder: cannot write %s\n", zip_path.c_str());
        return 1;
    }
    return 0;
}
