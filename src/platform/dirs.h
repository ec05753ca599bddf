// Where the program and its companions live.
#pragma once

#include <cstddef>

namespace vk::platform {

// The directory where profiles named without a directory live (UTF-8, no
// trailing separator); 1 on success.
int ProfileDirectory(char* buffer, size_t size);
// The directory of the archiver libraries; 1 on success.
int LibraryDirectory(char* buffer, size_t size);
// The system directory (@sysdir): on Windows the system's own directory,
// elsewhere the library directory; 1 on success.
int SystemDirectory(char* buffer, size_t size);
// The directory holding the running program itself; 1 on success.
int ProgramDirectory(char* buffer, size_t size);
// The separator of path components: '/' or '\\'.
char PathSeparator();
// True for every byte that separates path components: '/' on POSIX
// systems; '\\' and '/' on Windows.
bool IsPathSeparator(char c);

} // namespace vk::platform
