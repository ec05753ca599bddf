// Loading the archiver libraries on POSIX systems: dlopen by full path.
#include "platform/library.h"

#include <dlfcn.h>

namespace vk::platform {

LibraryHandle LoadLibraryAt(const char* path) {
    // A relative path would be looked up against the current directory.
    if (path == nullptr || path[0] != '/') return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* LibraryEntry(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

} // namespace vk::platform
