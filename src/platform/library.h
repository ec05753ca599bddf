// Loading the archiver libraries.
//
// A library is only ever loaded by its full path, from the program's own
// library directory (dirs.h LibraryDirectory): never by a bare name, so
// neither the current directory nor a search path that a script's
// surroundings can change is consulted. A path that is not absolute is
// refused. On Windows the load keeps a missing file from raising a system
// message box and limits the search for the library's own dependencies to
// the program's directory and System32.
#pragma once

namespace vk::platform {

using LibraryHandle = void*;

// Loads the library at its full path (never through a search path); null on failure.
LibraryHandle LoadLibraryAt(const char* path);
// The address of an exported entry, or null.
void* LibraryEntry(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

// The file name ending of a loadable library on this system: the archiver
// libraries are "lha" and "unzip" with it.
inline const char* LibraryFileSuffix() {
#if defined(_WIN32)
    return ".dll";
#else
    return ".so";
#endif
}

} // namespace vk::platform
