// Creation and release of the one WorkArea.
#include "compiler/workarea.h"

#include <cstdlib>

#include "archive/bridge.h"

namespace vk {

WorkArea* workArea = nullptr;
uint16_t workAreaCreated = 0;
void* (*workAreaAllocator)(size_t count, size_t size) = calloc;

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
    free(workArea);
    workArea = nullptr;
    FreeArchiveLibraries();
    workAreaCreated = 0;
}

} // namespace vk
