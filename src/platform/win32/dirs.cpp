// Where profiles, the archiver libraries and the program live on Windows.
#include "platform/dirs.h"

#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

// The directory part of the running program's path.
bool ProgramDirectoryWide(wchar_t* out, DWORD size) {
    DWORD n = GetModuleFileNameW(nullptr, out, size);
    if (n == 0 || n >= size) return false;
    wchar_t* slash = nullptr;
    for (wchar_t* p = out; *p; ++p)
        if (*p == L'\\' || *p == L'/') slash = p;
    if (!slash) return false;
    *slash = 0;
    return true;
}

int NarrowInto(const wchar_t* wide, char* buffer, size_t size) {
    return win32::NarrowPath(wide, buffer, size) ? 1 : 0;
}

} // namespace

// A file name without a directory is looked for by the profile functions in
// the Windows directory.
int ProfileDirectory(char* buffer, size_t size) {
    wchar_t w[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryW(w, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return 0;
    return NarrowInto(w, buffer, size);
}

int SystemDirectory(char* buffer, size_t size) {
    wchar_t w[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(w, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return 0;
    return NarrowInto(w, buffer, size);
}

// lha.dll and unzip.dll lie beside the program.
int LibraryDirectory(char* buffer, size_t size) { return ProgramDirectory(buffer, size); }

int ProgramDirectory(char* buffer, size_t size) {
    wchar_t w[win32::WideSize];
    if (!ProgramDirectoryWide(w, win32::WideSize)) return 0;
    return NarrowInto(w, buffer, size);
}

char PathSeparator() { return '\\'; }
bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace vk::platform
