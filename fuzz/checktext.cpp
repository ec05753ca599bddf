// The one check every fuzz target makes of a text it is handed.
#include "fuzz/harness.h"

#include <cstring>

namespace vk::fuzz {

void CheckText(const char* text, size_t max) {
    if (text == nullptr || memchr(text, '\0', max) == nullptr) __builtin_trap();
}

} // namespace vk::fuzz
