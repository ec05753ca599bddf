// The archiver libraries in the browser: built into the program, found by
// the name they have on disk elsewhere ("lha.so" in the library
// directory), so that the archive bridge works unchanged.
#include "platform/library.h"

#include <cstring>

#include <cstdint>

// The entries of plugins/lha and plugins/unzip, linked in.
extern "C" int16_t Lha(const char* commandLine, char* report, uint16_t size);
extern "C" int16_t Unzip(const char* commandLine, char* report, uint16_t size);

namespace vk::platform {

namespace {

struct BuiltIn {
    const char* file;  // the file name ending the path
    const char* entry; // the one exported entry
    void* address;
};

const BuiltIn builtIns[] = {
    {"/lha.so", "Lha", reinterpret_cast<void*>(&Lha)},
    {"/unzip.so", "Unzip", reinterpret_cast<void*>(&Unzip)},
};

bool EndsWith(const char* text, const char* end) {
    size_t n = strlen(text), m = strlen(end);
    return n >= m && strcmp(text + n - m, end) == 0;
}

} // namespace

LibraryHandle LoadLibraryAt(const char* path) {
    if (path == nullptr || path[0] != '/') return nullptr;
    for (const BuiltIn& b : builtIns)
        if (EndsWith(path, b.file)) return const_cast<BuiltIn*>(&b);
    return nullptr;
}

void* LibraryEntry(LibraryHandle library, const char* name) {
    const BuiltIn* b = static_cast<const BuiltIn*>(library);
    if (b == nullptr || strcmp(b->entry, name) != 0) return nullptr;
    return b->address;
}

void FreeLibraryHandle(LibraryHandle /*library*/) {}

} // namespace vk::platform
