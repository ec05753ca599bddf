// The WorkArea's invariants, for the builds that check them.
#include "common/assert.h"

#if VK_ASSERTIONS
#include <cstring>

#include "compiler/compiler.h"

namespace vk {

namespace {

// Asserts that the WorkArea's counts, stacks, variable slots and pooled texts keep within their
// limits, and changes none of them. The step check looks at the tables, pc and one fast step; the
// full check, which ends a load, also searches the texts for their NUL and the records for a code
// out of range.
bool Ended(const char* text, size_t room) { return memchr(text, '\0', room) != nullptr; }

// Both checks but for pc.
void AssertTables(const WorkArea& w) {
    VK_ASSERT(w.recordCount >= 0 && w.recordCount <= MaxRecords);
    VK_ASSERT(w.slotCount >= FirstLiteralSlot && w.slotCount <= MaxSlots);
    VK_ASSERT(w.poolUsed <= PoolSize && w.poolBytes <= uint32_t(PoolRoom));
    VK_ASSERT(w.ifDepth <= IfStackSize && w.gosubDepth <= GosubStackSize);
    VK_ASSERT(w.gosubDepth == 0 || w.gosubIfDepth[w.gosubDepth - 1] <= w.ifDepth);
    VK_ASSERT(w.menuCount <= MaxMenuItems);
    VK_ASSERT(w.nums[0] == 0);
    // This compares addresses, not texts: each variable's slot must point at its own buffer.
    for (int i = 0; i < VarCount; ++i) VK_ASSERT(w.slots[i] == w.vars[i]);
}

} // namespace

void AssertStepInvariants() {
    const WorkArea& w = *workArea;
    AssertTables(w);
    VK_ASSERT(w.pc >= 0);
    VK_ASSERT(w.fastSteps[w.recordCount].kind == FastSlow);
}

void AssertWorkAreaInvariants() {
    const WorkArea& w = *workArea;
    AssertTables(w);
    for (int i = 0; i < VarCount; ++i) {
        VK_ASSERT(Ended(w.vars[i], TextSize));
        VK_ASSERT(Ended(w.savedVars[i], TextSize));
    }
    VK_ASSERT(Ended(w.scriptPath, TextSize));
    VK_ASSERT(Ended(w.waitCaption, TextSize));
    const char* poolEnd = w.pool + w.poolBytes;
    for (int s = FirstLiteralSlot; s < w.slotCount; ++s) {
        VK_ASSERT(w.slots[s] >= w.pool && w.slots[s] < poolEnd);
        // The slot's range is asserted first, since for a slot past poolEnd this difference would
        // wrap to a huge room.
        VK_ASSERT(Ended(w.slots[s], size_t(poolEnd - w.slots[s])));
    }
    for (int i = 0; i < w.recordCount; ++i) VK_ASSERT(w.records[i].code >= 0 && w.records[i].code < CommandCount);
}

} // namespace vk
#endif
