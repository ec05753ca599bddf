// Creation and release of the one WorkArea.
#include "compiler/workarea.h"

#include <cstdlib>

#include "common/sections.h"

namespace vk {

namespace {

// The first WorkArea of a process lies in this zero-filled static block: a
// start then pays neither for an allocation nor for its release, and the
// kernel fills only the pages a run touches (it starts a page, so that the
// first fields share one). One created after a release comes from the heap,
// as the block is no longer all zeros.
alignas(4096) VK_LARGE_BUFFER unsigned char firstBlock[sizeof(WorkArea)];
bool firstBlockTaken = false;

} // namespace

void* AllocateWorkArea(size_t count, size_t size) {
    if (!firstBlockTaken && count * size <= sizeof firstBlock) {
        firstBlockTaken = true;
        return firstBlock;
    }
    return calloc(count, size);
}

WorkArea* workArea = nullptr;
uint16_t workAreaCreated = 0;
void* (*workAreaAllocator)(size_t count, size_t size) = AllocateWorkArea;

int CreateWorkArea() {
    if (workAreaCreated == 1) return 0;
    // Set before anything can fail, so that a failed creation still needs
    // its release, as the window's destruction always calls it.
    workAreaCreated = 1;
    WorkArea* w = static_cast<WorkArea*>(workAreaAllocator(1, sizeof(WorkArea)));
    if (w == nullptr) return 0;
    workArea = w;
    for (w->slotCount = 0; w->slotCount < FirstLiteralSlot; ++w->slotCount) {
        w->slots[w->slotCount] = w->vars[w->slotCount];
    }
    w->scriptPath[0] = '\0';
    return 1;
}

void ReleaseWorkArea() {
    if (workAreaCreated == 0) return;
    if (static_cast<void*>(workArea) != firstBlock) free(workArea);
    workArea = nullptr;
    workAreaCreated = 0;
}

} // namespace vk
