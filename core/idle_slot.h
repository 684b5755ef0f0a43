// The back-off both CPUs' exact idle keeps for loop heads whose proof failed lately, so that a
// loop that never proves is not observed again at every pass.
#pragma once

#include <cstdint>

// A head that failed its proof recently: its next `skip` arrivals go unchecked.
struct idle_slot {
    uint32_t head = 0xFFFFFFFF;
    uint16_t fails = 0;
    uint16_t skip = 0;

    // One more failure in a row. A pass that changed something may be a wait's first (its
    // register still held an older value), so the first failure is tried again at once; then
    // ever fewer tries, each failure doubling the wait up to 1024 arrivals, and four times as
    // long for a `spoiled` pass (one that touched what a wait leaves alone, such as a store or
    // an access no proof can answer, or one that never came back to its head).
    void failed(bool spoiled)
    {
        if (fails < 0xFFFF) ++fails;
        if (fails < 2 && !spoiled) {
            skip = 0;
            return;
        }
        const unsigned shift = fails < 10 ? fails : 10;
        skip = static_cast<uint16_t>(spoiled ? 4u << shift : 1u << shift);
    }
};
