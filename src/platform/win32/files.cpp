// Files and directories through the wide-character file API. Handles are
// the system's file handles; INVALID_HANDLE_VALUE is NoFile.
#include "platform/files.h"

#include "platform/win32/wide.h"

#include <cstring>

namespace vk::platform {
namespace {

HANDLE AsHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// A directory search: the system's find handle and the entry it has found
// but not handed out yet (FindFirstFile finds the first one at once).
struct DirectorySearch {
    HANDLE find;
    bool pending;
    WIN32_FIND_DATAW data;
};
// The searches open at one time; @getdir needs one. A fixed table, so no
// step allocates.
constexpr int MaxSearches = 4;
DirectorySearch searches[MaxSearches];
bool searchInUse[MaxSearches];

} // namespace

namespace {
bool (*stopCheck)() = nullptr;
} // namespace

void SetStopCheck(bool (*check)()) { stopCheck = check; }
bool StopRequested() { return stopCheck != nullptr && stopCheck(); }

FileHandle OpenFile(const char* path, OpenFor how) {
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return NoFile;
    DWORD access = how == OpenFor::Read ? GENERIC_READ : GENERIC_WRITE;
    DWORD disposition = how == OpenFor::Read    ? OPEN_EXISTING
                        : how == OpenFor::Write ? CREATE_ALWAYS
                                                : OPEN_ALWAYS;
    HANDLE h = CreateFileW(w, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return NoFile;
    if (how == OpenFor::Append) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(h, zero, nullptr, FILE_END)) {
            CloseHandle(h);
            return NoFile;
        }
    }
    return reinterpret_cast<FileHandle>(h);
}

intptr_t ReadFile(FileHandle f, void* buffer, size_t n) {
    // A pipe is read only once it holds something (or its writer is
    // gone), so that the wait for it looks at the stop check.
    if (GetFileType(AsHandle(f)) == FILE_TYPE_PIPE) {
        for (DWORD waiting = 0;; Sleep(20)) {
            if (!PeekNamedPipe(AsHandle(f), nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) break;
            if (StopRequested()) return -1;
        }
    }
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : DWORD(n);
    if (!::ReadFile(AsHandle(f), buffer, want, &got, nullptr)) return -1;
    return intptr_t(got);
}

int WriteFile(FileHandle f, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
        DWORD put = 0;
        if (!::WriteFile(AsHandle(f), p, chunk, &put, nullptr) || put == 0) return 0;
        p += put;
        n -= put;
    }
    return 1;
}

int CloseFile(FileHandle f) { return CloseHandle(AsHandle(f)) ? 1 : 0; }

bool IsDirectory(const char* path) {
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return false;
    DWORD a = GetFileAttributesW(w);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        wchar_t w[win32::WideSize];
        if (!win32::Widen(paths[i], w, win32::WideSize) || !*w) return false;
        HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool IsReadOnly(const char* path) {
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return false;
    DWORD a = GetFileAttributesW(w);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int ChangeDirectory(const char* path) {
    wchar_t w[win32::WideSize];
    return win32::Widen(path, w, win32::WideSize) && *w && SetCurrentDirectoryW(w) ? 1 : 0;
}

int MakeDirectory(const char* path) {
    wchar_t w[win32::WideSize];
    return win32::Widen(path, w, win32::WideSize) && *w && CreateDirectoryW(w, nullptr) ? 1 : 0;
}

int RemoveFile(const char* path) {
    wchar_t w[win32::WideSize];
    return win32::Widen(path, w, win32::WideSize) && *w && DeleteFileW(w) ? 1 : 0;
}

int RenameFile(const char* from, const char* to) {
    wchar_t wf[win32::WideSize], wt[win32::WideSize];
    if (!win32::Widen(from, wf, win32::WideSize) || !win32::Widen(to, wt, win32::WideSize)) return 0;
    if (!*wf || !*wt) return 0;
    return MoveFileExW(wf, wt, 0) ? 1 : 0;
}

int CurrentDirectory(char* buffer, size_t size) {
    wchar_t w[win32::WideSize];
    DWORD n = GetCurrentDirectoryW(win32::WideSize, w);
    if (n == 0 || n >= DWORD(win32::WideSize)) return 0;
    return win32::NarrowPath(w, buffer, size) ? 1 : 0;
}

int AbsolutePath(const char* path, char* buffer, size_t size) {
    wchar_t w[win32::WideSize], full[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return 0;
    DWORD n = GetFullPathNameW(w, win32::WideSize, full, nullptr);
    if (n == 0 || n >= DWORD(win32::WideSize)) return 0;
    return win32::NarrowPath(full, buffer, size) ? 1 : 0;
}

int CopyFileContents(const char* source, const char* target, bool append) {
    if (IsReadOnly(target)) return 0;
    FileHandle in = OpenFile(source, OpenFor::Read);
    if (in == NoFile) return 0;
    FileHandle out = OpenFile(target, append ? OpenFor::Append : OpenFor::Write);
    if (out == NoFile) {
        CloseFile(in);
        return 0;
    }
    static char chunk[65536];  // one copy runs at a time, on the one thread
    int ok = 1;
    for (;;) {
        intptr_t n = ReadFile(in, chunk, sizeof chunk);
        if (n < 0) ok = 0;
        if (n <= 0) break;
        if (!WriteFile(out, chunk, size_t(n))) {
            ok = 0;
            break;
        }
    }
    CloseFile(in);
    if (!CloseFile(out)) ok = 0;
    return ok;
}

DirHandle OpenDirectory(const char* path) {
    int slot = 0;
    while (slot < MaxSearches && searchInUse[slot]) ++slot;
    if (slot == MaxSearches) return NoFile;
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize - 3)) return NoFile;
    size_t n = wcslen(w);
    if (n > 0 && w[n - 1] != L'\\' && w[n - 1] != L'/' && w[n - 1] != L':') w[n++] = L'\\';
    w[n++] = L'*';
    w[n] = 0;
    DirectorySearch& s = searches[slot];
    s.find = FindFirstFileW(w, &s.data);
    if (s.find == INVALID_HANDLE_VALUE) return NoFile;
    s.pending = true;
    searchInUse[slot] = true;
    return slot;
}

int ReadDirectory(DirHandle d, DirEntry* entry) {
    if (d < 0 || d >= MaxSearches || !searchInUse[d]) return 0;
    DirectorySearch& s = searches[d];
    if (!s.pending && !FindNextFileW(s.find, &s.data)) return 0;
    s.pending = false;
    win32::Narrow(s.data.cFileName, entry->name, sizeof entry->name);
    entry->isDirectory = (s.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 1;
}

void CloseDirectory(DirHandle d) {
    if (d < 0 || d >= MaxSearches || !searchInUse[d]) return;
    FindClose(searches[d].find);
    searchInUse[d] = false;
}

} // namespace vk::platform
