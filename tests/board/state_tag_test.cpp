// A blob is read as the layout its header's tag names: no two layouts may answer to one tag,
// or a blob of one would load as the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/pgm_board.h"

namespace {

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Empty when the layout's derived tag is no other layout's name, else what clashes.
std::string tag_clash(uint32_t state_order, uint32_t layout_digest)
{
    const board_state_named_layout* named = board_state_tag_taken(state_order, layout_digest);
    if (named == nullptr) return "";
    return "the layout of state order " + hex(state_order) + " and digest " + hex(layout_digest) + " derives the tag " +
           hex(board_state_tag_of(state_order, layout_digest)) + ", the name of the layout of state order " +
           hex(named->state_order) + " and digest " + hex(named->layout_digest) +
           ": it would read that layout's blobs as its own";
}

TEST(StateTag, NoLayoutDerivesATagAnotherLayoutIsNamedBy)
{
    EXPECT_EQ(tag_clash(board_state_m68k_state_order, board_state_layout_digest), "");
    for (const board_state_named_layout& named : board_state_named_layouts)
        EXPECT_EQ(tag_clash(named.state_order, named.layout_digest), "");
}

TEST(StateTag, ALayoutWhoseDerivedTagIsANameIsFoundAndNamedWithBoth)
{
    EXPECT_EQ(tag_clash(0x7637FD4E, 0x435F05A6),
              "the layout of state order 0x7637FD4E and digest 0x435F05A6 derives the tag 0xA88899AE, the name of "
              "the layout of state order 0x7637FD4E and digest 0x43D0BCAA: it would read that layout's blobs as its "
              "own");
    // A named layout's own derived tag is its alias, not a clash.
    EXPECT_EQ(tag_clash(0x7637FD4E, 0x43D0BCAA), "");
}

}  // namespace
