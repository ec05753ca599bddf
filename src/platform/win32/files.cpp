// Files and directories through the wide-character file API. Handles are
// the system's file handles; INVALID_HANDLE_VALUE is NoFile.
#include "platform/files.h"

#include "platform/win32/devices.h"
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

constexpr DWORD MaxChunk = 0x40000000;

// A wait for a pipe sleeps 1 ms, then twice as long each time up to
// WaitSliceMs, and looks at the stop check between the sleeps: a pipe that
// its other end keeps busy goes at its pace, an idle one costs next to
// nothing, and a stop is seen within a slice.
constexpr DWORD WaitSliceMs = 20;

void WaitForPipe(DWORD* sleepMs) {
    Sleep(*sleepMs);
    *sleepMs = *sleepMs * 2 > WaitSliceMs ? WaitSliceMs : *sleepMs * 2;
}

// Writes all n bytes to a pipe in its non-blocking mode, which takes what
// fits into the pipe now and returns at once, so that the wait for the
// reader looks at the stop check. Some systems take a non-blocking write
// to a pipe only whole: in a byte pipe one that took nothing is tried
// again with half as many bytes before the wait (a message pipe's
// messages are never split). The handle's own mode is put back
// afterwards, as the handle may be shared with other programs (an
// inherited standard output). 1 when all was written; 0 on an error or a
// stop; -1 when the pipe's mode cannot be changed (the caller then writes
// as usual).
int WriteToPipe(HANDLE h, const char* p, size_t n) {
    DWORD mode = 0;
    if (!GetNamedPipeHandleState(h, &mode, nullptr, nullptr, nullptr, nullptr, 0)) return -1;
    DWORD noWait = (mode & PIPE_READMODE_MESSAGE) | PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(h, &noWait, nullptr, nullptr)) return -1;
    DWORD flags = 0;
    bool bytes = GetNamedPipeInfo(h, &flags, nullptr, nullptr, nullptr) && (flags & PIPE_TYPE_MESSAGE) == 0;
    constexpr DWORD PipeChunk = 65536;
    int ok = 1;
    DWORD want = PipeChunk;
    DWORD sleepMs = 1;
    while (n > 0) {
        DWORD chunk = n > want ? want : DWORD(n);
        DWORD put = 0;
        if (!::WriteFile(h, p, chunk, &put, nullptr)) {
            ok = 0;
            break;
        }
        if (put > 0) {
            p += put;
            n -= put;
            want = PipeChunk;
            sleepMs = 1;
        } else if (bytes && chunk > 1) {
            want = chunk / 2;
        } else if (StopRequested()) {
            ok = 0;
            break;
        } else {
            WaitForPipe(&sleepMs);
            want = PipeChunk;
        }
    }
    SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    return ok;
}

// A path of the named-pipe file system (\\.\pipe\NAME or \\?\pipe\NAME,
// either slash).
bool IsPipePath(const wchar_t* w) {
    auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return slash(w[0]) && slash(w[1]) && (w[2] == L'.' || w[2] == L'?') && slash(w[3]) &&
           _wcsnicmp(w + 4, L"pipe", 4) == 0 && slash(w[8]);
}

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
        for (DWORD waiting = 0, sleepMs = 1;; WaitForPipe(&sleepMs)) {
            if (!PeekNamedPipe(AsHandle(f), nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) break;
            if (StopRequested()) return -1;
        }
    }
    DWORD got = 0;
    DWORD want = n > MaxChunk ? MaxChunk : DWORD(n);
    // A serial device is read while the stop check allows.
    if (win32::IsCommDevice(AsHandle(f))) return win32::ReadCommDevice(AsHandle(f), buffer, want);
    if (!::ReadFile(AsHandle(f), buffer, want, &got, nullptr)) {
        // A pipe whose writer has gone is at its end.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return intptr_t(got);
}

// A write to a pipe waits for its reader in WriteToPipe, which a stop ends.
int WriteFile(FileHandle f, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    if (GetFileType(AsHandle(f)) == FILE_TYPE_PIPE) {
        int written = WriteToPipe(AsHandle(f), p, n);
        if (written >= 0) return written;
    }
    while (n > 0) {
        DWORD chunk = n > MaxChunk ? MaxChunk : DWORD(n);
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
        // Opening a pipe, even for its attributes, connects to it and takes
        // an instance of its server, which may then accept no other client
        // (the copy's own). A pipe is no file that a copy could destroy.
        if (IsPipePath(w)) return false;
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

// A directory does not open as a file here (no backup semantics).
bool IsReadableFile(const char* path) {
    FileHandle f = OpenFile(path, OpenFor::Read);
    if (f == NoFile) return false;
    CloseFile(f);
    return true;
}

// A plain file goes through one open, which makes every test: a file that
// does not open for reading, or that may not be deleted (its read-only
// attribute, another program's handle without delete sharing), does not
// open; the file goes when the handle closes. A device or a pipe is
// refused before anything opens it (closing it would remove nothing), and
// a read-only file or a directory on its attributes alone. A link is
// removed itself, once what it names opens for reading.
int RemoveReadableFile(const char* path) {
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w || win32::IsDevicePath(w) || IsPipePath(w)) return 0;
    DWORD a = GetFileAttributesW(w);
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return 0;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return IsReadableFile(path) && DeleteFileW(w) ? 1 : 0;
    HANDLE h = CreateFileW(w, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h != INVALID_HANDLE_VALUE && CloseHandle(h) ? 1 : 0;
}

int RenameFile(const char* from, const char* to) {
    wchar_t wf[win32::WideSize], wt[win32::WideSize];
    if (!win32::Widen(from, wf, win32::WideSize) || !win32::Widen(to, wt, win32::WideSize)) return 0;
    if (!*wf || !*wt) return 0;
    return MoveFileExW(wf, wt, 0) ? 1 : 0;
}

int AbsolutePath(const char* path, char* buffer, size_t size) {
    wchar_t w[win32::WideSize], full[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return 0;
    DWORD n = GetFullPathNameW(w, win32::WideSize, full, nullptr);
    if (n == 0 || n >= DWORD(win32::WideSize)) return 0;
    return win32::NarrowPath(full, buffer, size) ? 1 : 0;
}

namespace {

// True when the existing file at w is a disk file of one name, whose place
// a new file may take; a pipe, a device or a file of several names is
// written in place instead.
bool ReplaceableByRename(const wchar_t* w) {
    if (IsPipePath(w)) return false;
    HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool one = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1;
    CloseHandle(h);
    return one;
}

// A new, empty temporary file in the directory of the full path (the
// system picks a name no file has), opened for writing; NoFile when the
// directory takes none.
FileHandle CreateTemporaryBeside(const wchar_t* full, char* temporary, size_t size) {
    wchar_t dir[win32::WideSize], name[win32::WideSize];
    wcscpy(dir, full);
    wchar_t* base = dir;
    for (wchar_t* p = dir; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    if (base == dir) return NoFile;
    *base = 0; // the directory, its separator kept
    if (GetTempFileNameW(dir, L"vkc", 0, name) == 0) return NoFile;
    HANDLE h = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && win32::NarrowPath(name, temporary, size))
        return reinterpret_cast<FileHandle>(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(name);
    return NoFile;
}

} // namespace

bool BeginReplacement(const char* path, Replacement* r) {
    r->file = NoFile;
    r->temporary[0] = '\0';
    r->target[0] = '\0';
    wchar_t w[win32::WideSize], full[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize) || !*w) return false;
    DWORD a = GetFileAttributesW(w);
    bool exists = a != INVALID_FILE_ATTRIBUTES;
    if (exists && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return false;
    // The full path: ReplaceFileW takes no relative one everywhere.
    DWORD n = GetFullPathNameW(w, win32::WideSize, full, nullptr);
    bool named = n > 0 && n < DWORD(win32::WideSize) && win32::NarrowPath(full, r->target, sizeof r->target);
    if (named && (!exists || ReplaceableByRename(w))) {
        r->file = CreateTemporaryBeside(full, r->temporary, sizeof r->temporary);
        if (r->file != NoFile) return true;
        r->temporary[0] = '\0';
    }
    r->file = OpenFile(path, OpenFor::Write);
    return r->file != NoFile;
}

int EndReplacement(Replacement* r, bool keep) {
    if (r->file == NoFile) return 0;
    bool ok = CloseHandle(AsHandle(r->file)) && keep;
    r->file = NoFile;
    if (r->temporary[0] != '\0') {
        wchar_t temporary[win32::WideSize], target[win32::WideSize];
        bool wide = win32::Widen(r->temporary, temporary, win32::WideSize) &&
                    win32::Widen(r->target, target, win32::WideSize);
        // ReplaceFileW keeps the old file's attributes, rights and short name.
        if (ok) {
            ok = wide && (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES
                              ? ReplaceFileW(target, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                             nullptr) != 0
                              : MoveFileExW(temporary, target, 0) != 0);
        }
        if (!ok && wide) DeleteFileW(temporary);
        r->temporary[0] = '\0';
    }
    return ok ? 1 : 0;
}

int CopyFileContents(const char* source, const char* target, bool append) {
    if (IsReadOnly(target)) return 0;
    FileHandle in = OpenFile(source, OpenFor::Read);
    if (in == NoFile) return 0;
    Replacement replacement;
    FileHandle out = NoFile;
    LARGE_INTEGER oldLength{}; // an appended disk file's length before the copy
    bool cutBack = false;
    if (append) {
        out = OpenFile(target, OpenFor::Append);
        cutBack = out != NoFile && GetFileType(AsHandle(out)) == FILE_TYPE_DISK && GetFileSizeEx(AsHandle(out), &oldLength);
    } else if (BeginReplacement(target, &replacement)) {
        out = replacement.file;
    }
    if (out == NoFile) {
        CloseFile(in);
        return 0;
    }
    static char chunk[65536];  // one copy runs at a time, on the one thread
    int ok = 1;
    // The stop check is looked at every 4 MiB (the waits for a pipe look at
    // it themselves), several times a second even on a slow disk.
    constexpr unsigned ChunksBetweenLooks = 64;
    for (unsigned count = 1;; ++count) {
        if (count % ChunksBetweenLooks == 0 && StopRequested()) {
            ok = 0;
            break;
        }
        intptr_t n = ReadFile(in, chunk, sizeof chunk);
        if (n < 0) ok = 0;
        if (n <= 0) break;
        if (!WriteFile(out, chunk, size_t(n))) {
            ok = 0;
            break;
        }
    }
    CloseFile(in);
    if (!append) return EndReplacement(&replacement, ok == 1);
    // A failed append is cut back to the old length: the old bytes stay.
    if (!ok && cutBack && SetFilePointerEx(AsHandle(out), oldLength, nullptr, FILE_BEGIN)) SetEndOfFile(AsHandle(out));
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

// Scripts are read here: a mapped file could not be cut short or removed
// while the view lasts, which would change what a running script may do
// to its own file.
bool MapFile(FileHandle, size_t, FileView*) { return false; }
void UnmapFile(FileView*) {}
bool ViewUnchanged(const FileView&) { return false; }

} // namespace vk::platform
