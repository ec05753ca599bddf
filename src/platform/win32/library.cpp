// Loading the archiver libraries by full path, searching their own
// dependencies only in the program's directory and the system directory.
#include "platform/library.h"

#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

// A drive letter, a colon and a separator, or a UNC path (two separators).
bool IsAbsolute(const wchar_t* p) {
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (separator(p[0]) && separator(p[1])) return true;
    return ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' && separator(p[2]);
}

} // namespace

LibraryHandle LoadLibraryAt(const char* path) {
    wchar_t w[win32::WideSize];
    // Never a relative name: that would search the current directory.
    if (!win32::Widen(path, w, win32::WideSize) || !IsAbsolute(w)) return nullptr;
    // A missing file must not raise the system's "cannot find" box.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryExW(w, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetErrorMode(previous);
    return m;
}

void* LibraryEntry(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

} // namespace vk::platform
