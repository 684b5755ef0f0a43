// The board state blob, each of its sections, and the NVRAM file, fed to a board that runs the
// 68000 test program (interrupts, sprites, the Z80 program and its tone). A section target
// puts its input in place of that section of a real blob, so every section is reached through
// `pgm_board::load_state` as outside input reaches it, and is judged by the board's contract:
// a loaded blob saves back as it was read (under the tag the board writes for its layout, of
// the two that name it) and runs a frame that ends; a refused one leaves the board's own blob
// as it was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "port/pgm_adapter.h"
#include "board/board_state.h"
#include "board/pgm_board.h"
#include "frontend/base/fe_state_file.h"
#include "support/compression.h"
#include "tests/board/board_rig.h"
#include "tests/fuzz/fuzz_checks.h"

namespace fuzz_checks {

namespace {

using bytes = std::vector<uint8_t>;

bytes saved(const pgm_board& b)
{
    bytes out;
    b.save_state(&out);
    return out;
}

[[noreturn]] void rig_fault(const char* what)
{
    std::fprintf(stderr, "fuzz rig: %s\n", what);
    std::abort();
}

// Where each section of a blob lies, in the board writer's order.
struct span {
    size_t begin = 0, end = 0;
};

struct blob_layout {
    bool valid = false;
    span header, sched, exec, timers, active, m68000, z80, ics, rtc, memory, tail, video;
};

// Where each section lies, from the board's own list of sections: the permanent timers are
// the timers section up to the active list, the memories the memory section up to its
// latches, and the board's own fields from there to the end of the timing section.
blob_layout layout_of(const pgm_board& b, const bytes& blob)
{
    blob_layout l;
    const std::vector<board_state_span> spans = board_state_spans(b, blob.data(), blob.size());
    const auto find = [&](const char* name, size_t occurrence = 0) -> const board_state_span* {
        for (const board_state_span& s : spans)
            if (std::strcmp(s.name, name) == 0 && occurrence-- == 0) return &s;
        return nullptr;
    };
    const board_state_span *header = find("header"), *sched = find("scheduler"), *exec0 = find("exec_unit"),
                           *exec1 = find("exec_unit", 1), *timers = find("timers"), *m68000 = find("m68000"),
                           *z80 = find("z80"), *ics = find("ics2115"), *rtc = find("rtc"), *memory = find("memory"),
                           *timing = find("timing"), *video = find("video");
    if (!header || !sched || !exec0 || !exec1 || !timers || !m68000 || !z80 || !ics || !rtc || !memory || !timing ||
        !video)
        return l;
    const size_t active_at = timers->begin + board_state_field(b, "timers", "active_count").offset;
    const size_t latches_at = memory->begin + board_state_field(b, "memory", "latch").offset;
    l.header = {header->begin, header->end};
    l.sched = {sched->begin, sched->end};
    l.exec = {exec0->begin, exec1->end};
    l.timers = {timers->begin, active_at};
    l.active = {active_at, timers->end};
    l.m68000 = {m68000->begin, m68000->end};
    l.z80 = {z80->begin, z80->end};
    l.ics = {ics->begin, ics->end};
    l.rtc = {rtc->begin, rtc->end};
    l.memory = {memory->begin, latches_at};
    l.tail = {latches_at, timing->end};
    l.video = {video->begin, blob.size()};
    l.valid = true;
    return l;
}

// Fields a reader normalises instead of refusing, where a loaded blob may save back otherwise.
// The Z80 keeps only the low half of its 16-bit cells (decision: masked): the upper bytes of
// every masked field come back as zeros. The 68000 recomputes `a7_index` from `sr`, so a
// value the status register contradicts comes back as `sr` says.
bool normalised(const pgm_board& b, const blob_layout& l, size_t at, uint8_t saved)
{
    static const std::vector<size_t> z80_dropped = [&] {
        state_dropped_bytes f;
        z80_state_fields(f, b.soundcpu);
        return f.dropped;
    }();
    static const state_field_place a7_index = board_state_field(b, "m68000", "a7_index");
    if (at >= l.z80.begin && at < l.z80.end)
        return std::find(z80_dropped.begin(), z80_dropped.end(), at - l.z80.begin) != z80_dropped.end() && saved == 0;
    const size_t a7_at = l.m68000.begin + a7_index.offset;
    return at >= a7_at && at < a7_at + a7_index.width;
}

struct state_rig {
    std::unique_ptr<pgm_board> board;
    bytes good;   // the blob every check starts from and returns to
    blob_layout layout;
    std::vector<bytes> blobs;   // the program's state at several points, `good` among them
    uint32_t slice_limit = 0;
};

// The 68000 test program as the BIOS (its words are big-endian in the binary).
rom_image program_image()
{
    rom_image image = board_rig::image(0);
    const bytes program = board_test_set::read_file(PGM_MAIN_TEST_PROGRAM);
    if (program.empty()) rig_fault("no 68000 test program at " PGM_MAIN_TEST_PROGRAM);
    for (size_t i = 0; i < program.size(); i += 2) {
        const uint8_t low = i + 1 < program.size() ? program[i + 1] : 0;
        image.maincpu[i / 2] = static_cast<uint16_t>(program[i] << 8 | low);
    }
    return image;
}

uint32_t run_counting_slices(pgm_board& b)
{
    pgm_board::current = &b;
    b.frame_done = 0;
    b.audio_out.clear();
    uint32_t slices = 0;
    while (!b.frame_done) {
        scheduler_run_slice(&b.sched);
        ++slices;
    }
    return slices;
}

state_rig make_rig()
{
    state_rig r;
    r.board = board_rig::make_board(0);
    pgm_board& b = *r.board;
    b.rom = program_image();
    b.start(nullptr, 0);
    uint32_t most_slices = 0;
    int32_t frames = 0;
    // Whole frames and points inside a frame, early (start-up) and later (sound running).
    for (const int32_t until : {1, 6, 30, 75}) {
        for (; frames < until; ++frames) most_slices = std::max(most_slices, run_counting_slices(b));
        r.blobs.push_back(saved(b));
        for (int32_t k = 0; k < 3 + until % 11; ++k) scheduler_run_slice(&b.sched);
        r.blobs.push_back(saved(b));
    }
    r.good = r.blobs[5];
    r.slice_limit = std::max<uint32_t>(100'000, 100 * most_slices);
    r.layout = layout_of(b, r.good);
    if (!b.load_state(r.good.data(), r.good.size()) || saved(b) != r.good) rig_fault("the base blob does not load");

    // The layout is checked against the section writers, so it cannot drift silently.
    const auto holds = [&](const span& s, const bytes& section) {
        return s.end - s.begin == section.size() &&
               std::equal(section.begin(), section.end(), r.good.begin() + static_cast<ptrdiff_t>(s.begin));
    };
    bytes m68k, z80, ics, rtc, video;
    m68000_save_state(b.maincpu, m68k);
    z80_save_state(b.soundcpu, z80);
    ics2115_save_state(b.ics, ics);
    serial_rtc_save_state(b.rtc, rtc);
    pgm_video_save_state(b.video, video);
    if (!r.layout.valid || !holds(r.layout.m68000, m68k) || !holds(r.layout.z80, z80) || !holds(r.layout.ics, ics) ||
        !holds(r.layout.rtc, rtc) || !holds(r.layout.video, video))
        rig_fault("the blob's layout is not the one the fuzz checks know");
    return r;
}

state_rig& rig()
{
    static state_rig r = make_rig();
    return r;
}

// One frame, as `pgm_board::run_frame` runs it, but given up when it outlasts two frame
// periods or a hundred times the slices of the program's longest frame.
bool frame_ends(state_rig& r)
{
    pgm_board& b = *r.board;
    pgm_board::current = &b;
    b.frame_done = 0;
    b.audio_out.clear();
    const sched_time start = b.sched.base_time;
    const sched_time limit = sched_time_add(start, sched_time{0, 2 * b.frame_period});
    for (uint32_t slices = 0; !b.frame_done; ++slices) {
        if (slices == r.slice_limit || limit < b.sched.base_time) return false;
        scheduler_run_slice(&b.sched);
    }
    return true;
}

// What a loaded state must do next: end its frame, and leave a state that loads and saves
// back as itself.
verdict check_running(state_rig& r)
{
    pgm_board& b = *r.board;
    if (!frame_ends(r)) return "the loaded state's next frame does not end";
    const bytes after = saved(b);
    if (!b.load_state(after.data(), after.size())) return "a state reached by running is refused";
    if (saved(b) != after) return "a state reached by running does not save back as itself";
    return {};
}

verdict back_to_good(state_rig& r, verdict v)
{
    if (!r.board->load_state(r.good.data(), r.good.size()) && v.empty()) return "the base blob no longer loads";
    return v;
}

// Where the header keeps its layout tag, after the magic and the version.
constexpr size_t tag_at = 8;

uint32_t tag_of(const bytes& blob)
{
    uint32_t tag = 0;
    for (size_t i = 0; i < 4; ++i) tag |= uint32_t{blob[tag_at + i]} << (8 * i);
    return tag;
}

// The tags that name today's layout (the one made from its digests and the name it was given
// by hand) mean the same board: a blob under either loads, and saves back under the one the
// board writes.
bool same_layout(const bytes& blob, const bytes& back, size_t at)
{
    return at >= tag_at && at < tag_at + 4 && board_state_tag_accepted(tag_of(blob)) &&
           board_state_tag_accepted(tag_of(back));
}

verdict check_blob(const bytes& blob)
{
    state_rig& r = rig();
    pgm_board& b = *r.board;
    if (!b.load_state(blob.data(), blob.size())) {
        if (saved(b) != r.good) return "a refused blob changed the board's own blob";
        return {};
    }
    verdict v;
    const bytes back = saved(b);
    const blob_layout l = layout_of(b, blob);
    if (back.size() != blob.size()) {
        v = "a loaded blob saves back at another length";
    } else {
        for (size_t i = 0; i < back.size() && v.empty(); ++i)
            if (back[i] != blob[i] && !normalised(b, l, i, back[i]) && !same_layout(blob, back, i))
                v = "a loaded blob saves back differently at byte " + std::to_string(i);
    }
    // One normalising round reaches a blob that saves back exactly.
    if (v.empty() && back != blob) {
        if (!b.load_state(back.data(), back.size()))
            v = "the normalised blob is refused";
        else if (saved(b) != back)
            v = "the normalised blob does not save back as itself";
    }
    if (v.empty()) v = check_running(r);
    return back_to_good(r, v);
}

verdict check_whole_blob(const uint8_t* data, size_t size) { return check_blob(bytes(data, data + size)); }

std::vector<bytes> whole_blob_seeds() { return rig().blobs; }

// A section target owns some parts of the blob; its input is their bytes in order. Every part
// but the last keeps its length, the last takes whatever is left of the input.
using part = span blob_layout::*;

bool splice(const bytes& base, const blob_layout& l, const std::vector<part>& parts, const uint8_t* data,
            size_t size, bytes& out)
{
    out.clear();
    size_t from = 0, used = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        const span& s = l.*parts[p];
        out.insert(out.end(), base.begin() + static_cast<ptrdiff_t>(from), base.begin() + static_cast<ptrdiff_t>(s.begin));
        const size_t n = p + 1 < parts.size() ? s.end - s.begin : size - used;
        if (used + n > size) return false;
        out.insert(out.end(), data + used, data + used + n);
        used += n;
        from = s.end;
    }
    out.insert(out.end(), base.begin() + static_cast<ptrdiff_t>(from), base.end());
    return true;
}

template <const std::vector<part>* Parts>
verdict check_section(const uint8_t* data, size_t size)
{
    state_rig& r = rig();
    bytes blob;
    if (!splice(r.good, r.layout, *Parts, data, size, blob)) return {};
    return check_blob(blob);
}

template <const std::vector<part>* Parts>
std::vector<bytes> section_seeds()
{
    std::vector<bytes> seeds;
    for (const bytes& blob : rig().blobs) {
        const blob_layout l = layout_of(*rig().board, blob);
        bytes seed;
        for (part p : *Parts)
            seed.insert(seed.end(), blob.begin() + static_cast<ptrdiff_t>((l.*p).begin),
                        blob.begin() + static_cast<ptrdiff_t>((l.*p).end));
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

// The scheduler's own fields with its timers and active list; the board's own fields are the
// header and everything after the memories but the video section. The memories are plain data
// that the running program writes at will, so they are left out of the section targets.
const std::vector<part> scheduler_parts = {&blob_layout::sched, &blob_layout::timers, &blob_layout::active};
const std::vector<part> exec_parts = {&blob_layout::exec};
const std::vector<part> m68000_parts = {&blob_layout::m68000};
const std::vector<part> z80_parts = {&blob_layout::z80};
const std::vector<part> ics_parts = {&blob_layout::ics};
const std::vector<part> rtc_parts = {&blob_layout::rtc};
const std::vector<part> video_parts = {&blob_layout::video};
const std::vector<part> board_parts = {&blob_layout::header, &blob_layout::tail};

verdict check_nvram(const uint8_t* data, size_t size)
{
    state_rig& r = rig();
    pgm_board& b = *r.board;
    pgm_adapter::board = &b;
    pgm_adapter::ready = 1;
    verdict v;
    if (!pgm_adapter::set_nvram(data, size)) {
        if (saved(b) != r.good) v = "a refused NVRAM file changed the board's own blob";
    } else {
        bytes image(board_nvram_size + 1);
        const size_t n = pgm_adapter::get_nvram(image.data(), image.size());
        if (n != size || std::memcmp(image.data(), data, size) != 0)
            v = "a loaded NVRAM file does not read back as it was";
        else
            v = check_running(r);
    }
    pgm_adapter::board = nullptr;
    pgm_adapter::ready = 0;
    return back_to_good(r, v);
}

std::vector<bytes> nvram_seeds()
{
    bytes image;
    rig().board->save_nvram(&image);
    return {image, rig().board->rom.nvram_defaults};
}

// ---- Save-state containers and movie files, which carry a blob to the same board ----

fe_state_expect expected_identity()
{
    return {pgm_adapter_records()[0].id, 1, rig().board->rom.fingerprint, nullptr};
}

bool same_header(const fe_state_header& a, const fe_state_header& b)
{
    return std::strcmp(a.game_id, b.game_id) == 0 && std::strcmp(a.runtime_version, b.runtime_version) == 0 &&
           a.fingerprint == b.fingerprint && a.saved_at == b.saved_at && a.frames == b.frames &&
           a.thumb_width == b.thumb_width && a.thumb_height == b.thumb_height;
}

// A container that parses points inside itself, is written again by the writer to one that
// reads the same, and hands the board a blob the board check accepts or refuses soundly.
verdict check_container_bytes(const uint8_t* data, size_t size)
{
    const fe_state_expect expect = expected_identity();
    fe_state_view view;
    char msg[256] = "";
    if (!fe_state_parse(data, size, expect, &view, msg, sizeof msg))
        return msg[0] ? verdict() : "a refused container gives no reason";
    const uint64_t thumb_bytes = uint64_t{view.header.thumb_width} * view.header.thumb_height * 2;
    if (view.blob < data || view.blob_size > size || view.blob + view.blob_size > data + size)
        return "the blob lies outside the container";
    if (view.thumbnail < data || thumb_bytes > static_cast<uint64_t>(view.blob - view.thumbnail))
        return "the thumbnail lies outside the container";
    if (!terminated(view.header.game_id) || !terminated(view.header.runtime_version))
        return "a header text is not terminated";

    const fe_state_stamp stamp{view.header.game_id, view.header.runtime_version, view.header.fingerprint,
                               view.header.saved_at, view.header.frames};
    uint64_t rebuilt_size = 0;
    uint8_t* rebuilt = fe_state_build(stamp, nullptr, 2 * view.header.thumb_width, 2 * view.header.thumb_height,
                                      view.blob, view.blob_size, &rebuilt_size);
    if (!rebuilt) return "a container that was read cannot be written again";
    fe_state_view again;
    const bool same = fe_state_parse(rebuilt, rebuilt_size, expect, &again, msg, sizeof msg) &&
                      same_header(again.header, view.header) && again.blob_size == view.blob_size &&
                      std::memcmp(again.blob, view.blob, view.blob_size) == 0;
    std::free(rebuilt);
    if (!same) return "a container written again from what was read reads differently";
    return check_blob(bytes(view.blob, view.blob + view.blob_size));
}

// The input as given, and again with its trailing CRC-32 made right, so mutations reach past
// the checksum into the fields behind it.
bytes with_right_crc(const uint8_t* data, size_t size)
{
    bytes fixed(data, data + size);
    if (size < 4) return fixed;
    const uint32_t crc = support::crc32(fixed.data(), size - 4);
    for (int i = 0; i < 4; ++i) fixed[size - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return fixed;
}

verdict check_container(const uint8_t* data, size_t size)
{
    verdict v = check_container_bytes(data, size);
    const bytes fixed = with_right_crc(data, size);
    if (v.empty() && !std::equal(fixed.begin(), fixed.end(), data)) v = check_container_bytes(fixed.data(), fixed.size());
    return v;
}

verdict check_movie_bytes(const uint8_t* data, size_t size)
{
    fe_movie_view view;
    if (fe_movie_parse(data, size, &view) != movie_ok) return {};
    if (view.container != data + 12 || view.container_size > size - 12 || view.words_at != 12 + view.container_size ||
        view.word_count > (size - view.words_at) / 4 || size - view.words_at - 4 * view.word_count >= 4)
        return "the movie's parts do not lie where its header says";
    return check_container_bytes(view.container, view.container_size);
}

verdict check_movie(const uint8_t* data, size_t size)
{
    verdict v = check_movie_bytes(data, size);
    if (!v.empty() || size < 12) return v;
    fe_movie_view view;
    if (fe_movie_parse(data, size, &view) != movie_ok) return {};
    bytes fixed(data, data + size);
    const bytes container = with_right_crc(view.container, view.container_size);
    std::copy(container.begin(), container.end(), fixed.begin() + 12);
    if (!std::equal(fixed.begin(), fixed.end(), data)) v = check_movie_bytes(fixed.data(), fixed.size());
    return v;
}

bytes container_of(const bytes& blob)
{
    const fe_state_stamp stamp{pgm_adapter_records()[0].id, pgm_runtime_version, rig().board->rom.fingerprint,
                               1'800'000'000, 1234};
    uint64_t size = 0;
    uint8_t* built = fe_state_build(stamp, nullptr, pgm_video::screen_width, pgm_video::screen_height, blob.data(),
                                    blob.size(), &size);
    if (!built) rig_fault("cannot build a container");
    bytes out(built, built + size);
    std::free(built);
    return out;
}

std::vector<bytes> container_seeds()
{
    std::vector<bytes> seeds;
    for (const bytes& blob : rig().blobs) seeds.push_back(container_of(blob));
    return seeds;
}

std::vector<bytes> movie_seeds()
{
    std::vector<bytes> seeds;
    for (size_t k = 0; k < 2; ++k) {
        const bytes container = container_of(rig().blobs[5 * k]);
        bytes movie(12);
        fe_movie_header(static_cast<uint32_t>(container.size()), movie.data());
        movie.insert(movie.end(), container.begin(), container.end());
        for (uint32_t frame = 0; frame < 60; ++frame) {
            const uint32_t word = frame % 20 < 10 ? 0x11u << (frame % 4) : 0;
            for (int i = 0; i < 4; ++i) movie.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
        seeds.push_back(std::move(movie));
    }
    return seeds;
}

}  // namespace

void add_state_targets(std::vector<target>& out)
{
    out.push_back({"state_blob", check_whole_blob, whole_blob_seeds});
    out.push_back({"state_scheduler", check_section<&scheduler_parts>, section_seeds<&scheduler_parts>});
    out.push_back({"state_exec_units", check_section<&exec_parts>, section_seeds<&exec_parts>});
    out.push_back({"state_m68000", check_section<&m68000_parts>, section_seeds<&m68000_parts>});
    out.push_back({"state_z80", check_section<&z80_parts>, section_seeds<&z80_parts>});
    out.push_back({"state_ics2115", check_section<&ics_parts>, section_seeds<&ics_parts>});
    out.push_back({"state_serial_clock", check_section<&rtc_parts>, section_seeds<&rtc_parts>});
    out.push_back({"state_video", check_section<&video_parts>, section_seeds<&video_parts>});
    out.push_back({"state_board", check_section<&board_parts>, section_seeds<&board_parts>});
    out.push_back({"nvram", check_nvram, nvram_seeds});
    out.push_back({"save_state_file", check_container, container_seeds});
    out.push_back({"movie_file", check_movie, movie_seeds});
}

}  // namespace fuzz_checks
