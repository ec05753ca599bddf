// Makes the WorkArea's allocation fail in the program it is linked into,
// before its entry point runs.
#include <cstddef>

#include "compiler/workarea.h"

namespace {

void* NoMemory(size_t, size_t) { return nullptr; }

[[maybe_unused]] const bool replaced = (vk::workAreaAllocator = NoMemory, true);

} // namespace
