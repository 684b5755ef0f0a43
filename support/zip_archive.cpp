#include "support/zip_archive.h"

#include <zip.h>

#include <algorithm>

#include "support/compression.h"

namespace support {

namespace {
zip_t* as_zip(void* handle) { return static_cast<zip_t*>(handle); }

std::string libzip_message(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}
}  // namespace

namespace {

uint64_t little_endian(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

constexpr size_t end_record_size = 22;
constexpr size_t zip64_locator_size = 20;
constexpr size_t zip64_end_record_size = 56;
constexpr size_t longest_comment = 0xFFFF;

}  // namespace

bool zip_declared_entry_count(const uint8_t* data, size_t size, uint64_t& count) {
    if (data == nullptr || size < end_record_size) return false;
    // The end record is the last one with its signature, followed by at most a comment.
    const size_t lowest = size - end_record_size > longest_comment ? size - end_record_size - longest_comment : 0;
    for (size_t at = size - end_record_size + 1; at-- > lowest;) {
        const uint8_t* end = data + at;
        if (little_endian(end, 4) != 0x06054b50) continue;
        count = little_endian(end + 10, 2);
        // A zip64 archive keeps its counts in the zip64 end record the locator before this one
        // points at.
        if (at >= zip64_locator_size && little_endian(end - zip64_locator_size, 4) == 0x07064b50) {
            const uint64_t record = little_endian(end - zip64_locator_size + 8, 8);
            if (record <= size - zip64_end_record_size && little_endian(data + record, 4) == 0x06064b50)
                count = std::max(count, little_endian(data + record + 32, 8));
        }
        return true;
    }
    return false;
}

zip_archive::~zip_archive() { close(); }

bool zip_archive::open(const uint8_t* data, size_t size, std::string& error) {
    close();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &err);
    if (!source) {
        error = std::string("cannot read archive: ") + zip_error_strerror(&err);
        zip_error_fini(&err);
        return false;
    }
    // No consistency check: it refuses archives that the common zip tools open, such as one
    // with bytes after its end record. Each entry is proved by its CRC when it is extracted.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
    if (!archive) {
        error = std::string("not a valid zip archive: ") + zip_error_strerror(&err);
        zip_error_fini(&err);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&err);
    handle_ = archive;
    return true;
}

void zip_archive::close() {
    if (handle_) {
        zip_discard(as_zip(handle_));
        handle_ = nullptr;
    }
}

size_t zip_archive::entry_count() const {
    if (!handle_) return 0;
    const zip_int64_t n = zip_get_num_entries(as_zip(handle_), 0);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

bool zip_archive::entry_info(size_t index, zip_entry_info& info) const {
    if (!handle_) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(as_zip(handle_), index, 0, &st) != 0) return false;
    const zip_uint64_t need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    if ((st.valid & need) != need) return false;
    info.name = st.name;
    info.size = st.size;
    info.compressed_size = st.comp_size;
    info.crc32 = st.crc;
    return true;
}

bool zip_archive::extract(size_t index, std::vector<uint8_t>& out, std::string& error) const {
    out.clear();
    zip_entry_info info;
    if (!entry_info(index, info)) {
        error = "no such entry in archive";
        return false;
    }
    // Filled in place, so a caller extracting entry after entry into one vector reuses its
    // memory rather than faulting in fresh pages for each.
    try {
        out.resize(static_cast<size_t>(info.size));
    } catch (...) {
        error = "entry too large: " + info.name;
        out.clear();
        return false;
    }
    zip_file_t* file = zip_fopen_index(as_zip(handle_), index, 0);
    if (!file) {
        error = "cannot open entry " + info.name + ": " + zip_strerror(as_zip(handle_));
        out.clear();
        return false;
    }
    zip_uint64_t done = 0;
    while (done < info.size) {
        const zip_int64_t n = zip_fread(file, out.data() + done, info.size - done);
        if (n <= 0) break;
        done += static_cast<zip_uint64_t>(n);
    }
    const int close_rc = zip_fclose(file);
    if (done != info.size || close_rc != 0) {
        error = "damaged entry " + info.name + (close_rc != 0 ? ": " + libzip_message(close_rc) : std::string());
        out.clear();
        return false;
    }
    if (crc32(out.data(), out.size()) != info.crc32) {
        error = "damaged entry " + info.name + ": CRC mismatch";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace support
