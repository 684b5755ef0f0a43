#include "support/zip_archive.h"

#include <libdeflate.h>
#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "support/compression.h"
#include "support/file_system.h"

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
constexpr size_t search_window = zip64_locator_size + end_record_size + longest_comment;

// Reads all `length` bytes at `offset` of the open file, or fails.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t length) {
    while (length > 0) {
        const ssize_t got = pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// The last stretch of the archive that can hold an end record, its comment and a zip64
// locator before it: at least the window libzip searches. False when the archive is too
// short for an end record or the stretch cannot be read.
bool read_end_window(uint64_t archive_size, const zip_byte_reader& read, std::vector<uint8_t>& window) {
    if (archive_size < end_record_size) return false;
    const uint64_t window_start = archive_size - std::min<uint64_t>(archive_size, search_window);
    window.assign(static_cast<size_t>(archive_size - window_start), 0);
    return read(window_start, window.data(), window.size());
}

// Reads of `size` bytes held in memory, refused past their end.
zip_byte_reader memory_reader(const uint8_t* data, size_t size) {
    return [data, size](uint64_t offset, uint8_t* out, size_t length) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(out, data + offset, length);
        return true;
    };
}

// How a message names a compression method: its number, and what it is where the zip format
// gives it a name.
std::string method_text(uint32_t method) {
    static constexpr struct {
        uint32_t method;
        const char* name;
    } names[] = {{0, "stored"},  {8, "deflate"}, {9, "deflate64"}, {12, "bzip2"}, {14, "LZMA"},
                 {93, "zstd"},   {95, "xz"},     {98, "PPMd"},      {99, "AES encryption"}};
    std::string text = "compression method " + std::to_string(method);
    for (const auto& n : names)
        if (n.method == method) text += std::string(" (") + n.name + ")";
    return text;
}

// Whether libzip can give back the bytes of an entry of this method. The AES method stands
// for an encrypted entry, which needs a password the program never has.
bool method_readable(uint32_t method) {
    return method != 99 && zip_compression_method_supported(static_cast<zip_int32_t>(method), 0) != 0;
}

// The first entry of the central directory whose method no reader here can decompress, as
// "entry NAME is of compression method N (...)", or "" when there is none or the directory
// cannot be walked. Read only once libzip has refused the archive, so that the message can
// name the entry that made it refuse; every count and offset is held to the archive's size.
std::string unreadable_entry_note(uint64_t archive_size, const zip_byte_reader& read) {
    std::vector<uint8_t> window;
    if (!read_end_window(archive_size, read, window)) return "";
    const uint8_t* end = nullptr;
    for (size_t at = 0; at + end_record_size <= window.size(); ++at)
        if (little_endian(window.data() + at, 4) == 0x06054b50) end = window.data() + at;
    if (end == nullptr) return "";
    const uint64_t count = little_endian(end + 10, 2);
    uint64_t at = little_endian(end + 16, 4);
    constexpr size_t header_size = 46;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t header[header_size];
        if (at > archive_size || archive_size - at < header_size || !read(at, header, header_size) ||
            little_endian(header, 4) != 0x02014b50)
            return "";
        const auto method = static_cast<uint32_t>(little_endian(header + 10, 2));
        const uint64_t name_length = little_endian(header + 28, 2);
        const uint64_t rest = name_length + little_endian(header + 30, 2) + little_endian(header + 32, 2);
        if (archive_size - at - header_size < rest) return "";
        if (!method_readable(method)) {
            std::string name(static_cast<size_t>(name_length), '\0');
            if (!read(at + header_size, reinterpret_cast<uint8_t*>(name.data()), name.size())) return "";
            return "entry " + name + " is of " + method_text(method) + ", which this reader cannot decompress";
        }
        at += header_size + rest;
    }
    return "";
}

}  // namespace

bool zip_declared_entry_count(uint64_t archive_size, const zip_byte_reader& read, uint64_t& count) {
    std::vector<uint8_t> window;
    if (!read_end_window(archive_size, read, window)) return false;
    bool found = false;
    count = 0;
    for (size_t at = 0; at + end_record_size <= window.size(); ++at) {
        const uint8_t* end = window.data() + at;
        if (little_endian(end, 4) != 0x06054b50) continue;
        found = true;
        // The entries on this disk and in all: libzip trusts either.
        count = std::max({count, little_endian(end + 8, 2), little_endian(end + 10, 2)});
        // A zip64 archive keeps its counts in the zip64 end record the locator before this one
        // points at.
        if (at < zip64_locator_size) continue;
        const uint8_t* locator = end - zip64_locator_size;
        if (little_endian(locator, 4) != 0x07064b50) continue;
        const uint64_t record_at = little_endian(locator + 8, 8);
        uint8_t record[zip64_end_record_size];
        if (archive_size < zip64_end_record_size || record_at > archive_size - zip64_end_record_size ||
            !read(record_at, record, sizeof record) || little_endian(record, 4) != 0x06064b50)
            continue;
        count = std::max({count, little_endian(record + 24, 8), little_endian(record + 32, 8)});
    }
    return found;
}

bool zip_declared_entry_count(const uint8_t* data, size_t size, uint64_t& count) {
    if (data == nullptr) return false;
    return zip_declared_entry_count(size, memory_reader(data, size), count);
}

zip_archive::~zip_archive() { close(); }

bool zip_archive::open_file(const char* path, uint64_t byte_limit, uint64_t entry_limit, uint64_t& declared,
                            std::string& error, read_failure& failure) {
    close();
    declared = 0;
    const std::string name = path != nullptr ? path : "";
    uint64_t size = 0;
    const int fd = open_regular_file(path, byte_limit, size, failure);
    if (fd < 0) {
        const int reason = errno;
        error = name + ": " + read_failure_text(failure);
        if (failure == read_failure::unreadable) error += std::string(" (") + std::strerror(reason) + ")";
        errno = reason;
        return false;
    }
    const zip_byte_reader read = [fd](uint64_t offset, uint8_t* out, size_t length) {
        return read_at(fd, offset, out, length);
    };
    if (!zip_declared_entry_count(size, read, declared)) {
        ::close(fd);
        error = name + ": not a zip archive (no end of central directory)";
        return false;
    }
    if (declared > entry_limit) {
        ::close(fd);
        error = name + ": declares " + std::to_string(declared) + " entries";
        return false;
    }
    // From here on the descriptor is libzip's, closed with the archive.
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        error = name + ": " + std::strerror(errno);
        return false;
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &err);
    if (source == nullptr) {
        error = std::string("cannot read archive: ") + zip_error_strerror(&err);
        zip_error_fini(&err);
        std::fclose(file);
        return false;
    }
    zip_error_fini(&err);
    return open_source(source, error, size, read);
}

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
    zip_error_fini(&err);
    return open_source(source, error, size, memory_reader(data, size));
}

bool zip_archive::open_source(void* opaque_source, std::string& error, uint64_t archive_size,
                              const zip_byte_reader& read) {
    zip_source_t* source = static_cast<zip_source_t*>(opaque_source);
    zip_error_t err;
    zip_error_init(&err);
    // No consistency check: it refuses archives that the common zip tools open, such as one
    // with bytes after its end record. Each entry is proved by its CRC when it is extracted.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
    if (!archive) {
        const std::string note = unreadable_entry_note(archive_size, read);
        error = std::string(zip_archive::not_valid) + " (" + zip_error_strerror(&err) + (note.empty() ? "" : "; ") +
                note + ")";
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

namespace {

// `length` bytes from `start` of a stored entry's data, read through a source over that range
// alone. libzip proves a read that spans the whole entry by its CRC-32, with zlib's table
// walk; a range that leaves out even one byte it cannot prove and does not try, so the whole
// entry read as two ranges costs no CRC there, and the caller proves it once, faster.
bool read_stored_range(zip_t* zip, size_t index, uint64_t start, uint64_t length, uint8_t* out, std::string& why) {
    zip_source_t* part = zip_source_zip(zip, zip, index, 0, start, static_cast<zip_int64_t>(length));
    if (part == nullptr) {
        why = zip_strerror(zip);
        return false;
    }
    if (zip_source_open(part) < 0) {
        why = zip_error_strerror(zip_source_error(part));
        zip_source_free(part);
        return false;
    }
    uint64_t done = 0;
    zip_int64_t got = 0;
    while (done < length && (got = zip_source_read(part, out + done, length - done)) > 0) done += static_cast<uint64_t>(got);
    if (got < 0) {
        why = zip_error_strerror(zip_source_error(part));
    } else if (done != length) {
        why = "shorter than its size";
    }
    zip_source_close(part);
    zip_source_free(part);
    return done == length && got >= 0;
}

bool read_stored(zip_t* zip, size_t index, uint64_t stored_size, uint8_t* out, size_t size, std::string& why) {
    if (stored_size != size) {
        why = stored_size > size ? "longer than its size" : "shorter than its size";
        return false;
    }
    if (size == 0) return true;
    // A one-byte entry is one whole range: libzip proves it as well, which costs nothing.
    if (size == 1) return read_stored_range(zip, index, 0, 1, out, why);
    return read_stored_range(zip, index, 0, 1, out, why) && read_stored_range(zip, index, 1, size - 1, out + 1, why);
}

// The most a deflate stream of `size` bytes takes: stored blocks add 5 bytes in 65,535, and
// no compressor writes more than that and a little. A directory claiming more is not believed
// before the stream is given room.
uint64_t largest_stream(uint64_t size) { return size + size / 64 + 1024; }

// A deflated entry: its stream as it is stored (libzip proves nothing of that), inflated by
// libdeflate into exactly the entry's size, so a stream that ends early or goes on past the
// size is refused without being inflated beyond it.
bool read_deflated(zip_t* zip, size_t index, uint64_t stream_size, uint8_t* out, size_t size, std::string& why) {
    if (stream_size > largest_stream(size)) {
        why = "a stream longer than its size allows";
        return false;
    }
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[stream_size == 0 ? 1 : stream_size]);
    if (stream == nullptr) {
        why = "no memory for its stream";
        return false;
    }
    zip_file_t* file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        why = zip_strerror(zip);
        return false;
    }
    uint64_t done = 0;
    zip_int64_t got = 0;
    while (done < stream_size && (got = zip_fread(file, stream.get() + done, stream_size - done)) > 0)
        done += static_cast<uint64_t>(got);
    if (got < 0) why = zip_file_strerror(file);
    zip_fclose(file);
    if (got < 0) return false;
    if (done != stream_size) {
        why = "its stream is cut short";
        return false;
    }
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) {
        why = "no memory to inflate it";
        return false;
    }
    const libdeflate_result result =
        libdeflate_deflate_decompress(inflater, stream.get(), static_cast<size_t>(stream_size), out, size, nullptr);
    libdeflate_free_decompressor(inflater);
    switch (result) {
    case LIBDEFLATE_SUCCESS: return true;
    case LIBDEFLATE_SHORT_OUTPUT: why = "shorter than its size"; return false;
    case LIBDEFLATE_INSUFFICIENT_SPACE: why = "longer than its size"; return false;
    default: why = "its stream is damaged"; return false;
    }
}

// Any other method, through libzip's own decompression, which proves the bytes by their CRC-32
// on the read that meets the entry's end; one read more must meet it, as a stream that goes on
// past the entry's size is damaged as well.
bool read_through_library(zip_t* zip, size_t index, uint8_t* out, size_t size, std::string& why, bool& opened) {
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    opened = file != nullptr;
    if (file == nullptr) {
        why = zip_strerror(zip);
        return false;
    }
    size_t done = 0;
    zip_int64_t got = 0;
    while (done < size && (got = zip_fread(file, out + done, size - done)) > 0) done += static_cast<size_t>(got);
    uint8_t beyond = 0;
    if (done == size) got = zip_fread(file, &beyond, 1);
    if (got < 0) why = zip_file_strerror(file);
    const int close_rc = zip_fclose(file);
    if (done == size && got == 0 && close_rc == 0) return true;
    if (why.empty() && close_rc != 0) why = libzip_message(close_rc);
    if (why.empty()) why = done != size ? "shorter than its size" : "longer than its size";
    return false;
}

}  // namespace

bool zip_archive::extract(size_t index, uint8_t* out, size_t size, std::string& error) const {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                              ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (!handle_ || zip_stat_index(as_zip(handle_), index, 0, &st) != 0 || (st.valid & need) != need) {
        error = "no such entry in archive";
        return false;
    }
    const std::string name = st.name;
    if (st.size != size) {
        error = "entry " + name + " is not of the size asked for";
        return false;
    }
    // libzip's comparison of the CRC-32 never fires for an entry of no bytes, whatever its
    // method, so an empty one is proved here: the CRC-32 of nothing is 0.
    if (size == 0 && st.crc != 0) {
        error = "damaged entry " + name + ": " + libzip_message(ZIP_ER_CRC);
        return false;
    }
    zip_t* zip = as_zip(handle_);
    std::string why;
    bool read = false;
    bool proved = false;  // libzip has compared the bytes' CRC-32 with the directory's
    bool opened = true;   // false: libzip cannot read the entry at all (an unknown method, say)
    if (st.encryption_method == ZIP_EM_NONE && st.comp_method == ZIP_CM_STORE) {
        read = read_stored(zip, index, st.comp_size, out, size, why);
    } else if (st.encryption_method == ZIP_EM_NONE && st.comp_method == ZIP_CM_DEFLATE) {
        read = read_deflated(zip, index, st.comp_size, out, size, why);
    } else {
        read = read_through_library(zip, index, out, size, why, opened);
        proved = read;
    }
    if (read && !proved && crc32(out, size) != st.crc) {
        read = false;
        why = "CRC error";
    }
    if (!opened && st.encryption_method == ZIP_EM_NONE && !method_readable(st.comp_method))
        why = "its " + method_text(st.comp_method) + " cannot be decompressed here";
    if (!read) error = (opened ? "damaged entry " : "cannot open entry ") + name + ": " + why;
    return read;
}

bool zip_archive::extract(size_t index, std::vector<uint8_t>& out, std::string& error) const {
    out.clear();
    zip_entry_info info;
    if (!entry_info(index, info)) {
        error = "no such entry in archive";
        return false;
    }
    try {
        out.resize(static_cast<size_t>(info.size));
    } catch (...) {
        error = "entry too large: " + info.name;
        out.clear();
        return false;
    }
    if (extract(index, out.data(), out.size(), error)) return true;
    out.clear();
    return false;
}

}  // namespace support
