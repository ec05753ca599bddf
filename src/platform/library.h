// Loading the archiver libraries.
#pragma once

namespace vk::platform {

using LibraryHandle = void*;

// Loads the library at its full path (never through a search path); null on failure.
LibraryHandle LoadLibraryAt(const char* path);
// The address of an exported entry, or null.
void* LibraryEntry(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

} // namespace vk::platform
