// @sysdir on POSIX: there is no separate system directory, so it is the
// directory of the archiver libraries.
#include "platform/dirs.h"

namespace vk::platform {

int SystemDirectory(char* buffer, size_t size) { return LibraryDirectory(buffer, size); }

} // namespace vk::platform
