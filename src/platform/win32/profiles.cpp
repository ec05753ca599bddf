// Profile files on Windows: LockFileEx, whole reads, and ReplaceFileW.
// The profile's bytes are the script's bytes, whatever the ANSI code page
// (the system's own profile functions would decode them by it). A name
// without a directory lives in the Windows directory, as with the system's
// functions.
#include "platform/profiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace vk::platform {

time_t cacheTrustMargin = 3;

namespace {

// A profile larger than this is refused rather than read into memory.
constexpr size_t MaxProfileBytes = size_t(16) << 20;

// The byte that is locked: at 1 TiB, past the end of any profile, so a
// lock never bars a plain read of the profile's bytes.
constexpr DWORD LockOffsetHigh = 0x100;

// Every handle on a profile lets others read, write, rename and delete
// it, so that the put of another writer can take the name while we hold
// the old file.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(ProfileHandle h) { return reinterpret_cast<HANDLE>(h); }

int64_t Ticks(const FILETIME& t) { return int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime); }

bool Stamp(HANDLE h, ProfileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    FILE_BASIC_INFO basic{};
    int64_t changed = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ? basic.ChangeTime.QuadPart : 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int64_t margin = int64_t(cacheTrustMargin) * 10000000;  // FILETIME counts 100 ns
    stamp->volume = info.dwVolumeSerialNumber;
    stamp->file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp->modified = Ticks(info.ftLastWriteTime);
    stamp->changed = changed;
    stamp->links = info.nNumberOfLinks;
    stamp->rested = stamp->modified + margin < Ticks(now) && changed + margin < Ticks(now);
    return true;
}

// A file on a disk: no device (COM1, a console), no pipe, no folder.
bool IsDiskFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Waits for the lock (a holder holds it for one read, edit and replace).
bool TakeLock(HANDLE h, ProfileLock lock) {
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    return LockFileEx(h, lock == ProfileLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

// The folder part of a path, with its separator, and the name after it.
void SplitPath(const std::wstring& path, std::wstring& dir, std::wstring& base) {
    size_t cut = path.find_last_of(L"\\/:");
    dir = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    base = cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The temporary files of a put are ".NAME.velkor-XXXXXX" beside the
// profile NAME, made only where no file is (so no file of the user's is
// ever taken). One that is left was left by a writer that died: the next
// put of the same profile, under its lock, deletes it.
const wchar_t TemporaryMark[] = L".velkor-";

void RemoveStaleTemporaries(const std::wstring& dir, const std::wstring& base) {
    const std::wstring prefix = L"." + base + TemporaryMark;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcslen(found.cFileName) == prefix.size() + 6)
            DeleteFileW((dir + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

HANDLE CreateTemporary(const std::wstring& dir, const std::wstring& base, std::wstring& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned long long seed = (unsigned long long)GetTickCount64() * 2654435761u ^
                                  (unsigned long long)GetCurrentProcessId() << 20 ^ ++counter * 40503u;
        wchar_t suffix[7];
        for (int i = 0; i < 6; ++i, seed /= 36) suffix[i] = L"0123456789abcdefghijklmnopqrstuvwxyz"[seed % 36];
        suffix[6] = L'\0';
        temporary = dir + L"." + base + TemporaryMark + suffix;
        // Hidden until it takes the profile's attributes, so that one left
        // by a writer that died stays out of the user's way.
        HANDLE h = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// Bytes [from, to) of text at the same offsets of the file.
bool WriteRange(HANDLE h, const std::string& text, size_t from, size_t to) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(from);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
    for (size_t done = from; done < to;) {
        DWORD chunk = to - done > 1u << 20 ? 1u << 20 : DWORD(to - done);
        DWORD wrote = 0;
        if (!::WriteFile(h, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

bool SetSize(HANDLE h, size_t size) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(size);
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// The file's own bytes are replaced, under the caller's exclusive lock; it
// grows first, so a full disk fails while the old bytes are whole.
bool RewriteInPlace(const std::wstring& target, const std::string& text) {
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) != 0;
    const size_t oldSize = ok ? size_t(size.QuadPart) : 0, newSize = text.size();
    if (ok && newSize > oldSize && !WriteRange(h, text, oldSize, newSize)) {
        SetSize(h, oldSize);
        ok = false;
    }
    ok = ok && WriteRange(h, text, 0, newSize < oldSize ? newSize : oldSize) &&
         (newSize >= oldSize || SetSize(h, newSize)) && FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

} // namespace

bool ProfilePath(const char* name, char* path, size_t size) {
    if (name[0] == '\0' || IsDeviceName(name)) return false;  // COM1, com1.ini: no file
    if (strpbrk(name, "\\/:") != nullptr) {
        if (strlen(name) >= size) return false;
        strcpy(path, name);
        return true;
    }
    char dir[win32::WideSize];
    if (!ProfileDirectory(dir, sizeof dir)) return false;
    int n = snprintf(path, size, "%s\\%s", dir, name);
    return n > 0 && size_t(n) < size;
}

ProfileHandle OpenProfile(const char* path, ProfileLock lock, bool* missing) {
    *missing = false;
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize)) return NoProfile;
    HANDLE h = CreateFileW(w, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return NoProfile;
    }
    LARGE_INTEGER size;
    if (!IsDiskFile(h) || !GetFileSizeEx(h, &size) || uint64_t(size.QuadPart) > MaxProfileBytes || !TakeLock(h, lock)) {
        CloseHandle(h);
        return NoProfile;
    }
    return reinterpret_cast<ProfileHandle>(h);
}

void CloseProfile(ProfileHandle h) {
    if (h == NoProfile) return;
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    UnlockFileEx(HandleOf(h), 0, 1, 0, &at);  // fails harmlessly when it holds no lock
    CloseHandle(HandleOf(h));
}

bool StampProfile(ProfileHandle h, ProfileStamp* stamp) { return Stamp(HandleOf(h), stamp); }

bool StampProfilePath(const char* path, ProfileStamp* stamp) {
    wchar_t w[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize)) return false;
    HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = IsDiskFile(h) && Stamp(h, stamp);
    CloseHandle(h);
    return ok;
}

bool ReadProfile(ProfileHandle h, std::string& text) {
    text.clear();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(HandleOf(h), start, nullptr, FILE_BEGIN)) return false;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(HandleOf(h), buffer, sizeof buffer, &got, nullptr) || text.size() + got > MaxProfileBytes) break;
        if (got == 0) return true;
        text.append(buffer, got);
    }
    text.clear();
    return false;
}

ProfilePut PutProfile(ProfileHandle h, const char* path, const std::string& text, ProfileWritten* written) {
    written->newFile = false;
    written->keep = NoProfile;
    // ReplaceFileW takes full paths only.
    wchar_t w[win32::WideSize], full[win32::WideSize];
    if (!win32::Widen(path, w, win32::WideSize)) return ProfilePut::Failed;
    DWORD n = GetFullPathNameW(w, win32::WideSize, full, nullptr);
    if (n == 0 || n >= DWORD(win32::WideSize)) return ProfilePut::Failed;
    const std::wstring target = full;
    std::wstring dir, base;
    SplitPath(target, dir, base);
    // The attributes the new file takes over; a read-only profile is left alone.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (h != NoProfile) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(HandleOf(h), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
            return ProfilePut::Failed;
        attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
        RemoveStaleTemporaries(dir, base);
        // A file with other names keeps them: it is written where it is.
        if (info.nNumberOfLinks > 1) {
            if (!RewriteInPlace(target, text)) return ProfilePut::Failed;
            HANDLE now = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (now != INVALID_HANDLE_VALUE) {
                Stamp(now, &written->stamp);
                CloseHandle(now);
            }
            return ProfilePut::Done;
        }
    }
    std::wstring temporary;
    HANDLE t = CreateTemporary(dir, base, temporary);
    if (t == INVALID_HANDLE_VALUE) return ProfilePut::Failed;
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = attributes;
    ProfileStamp mine{};
    bool ok = WriteRange(t, text, 0, text.size()) && FlushFileBuffers(t) &&
              SetFileInformationByHandle(t, FileBasicInfo, &basic, sizeof basic) && Stamp(t, &mine);
    // The new file must be closed for ReplaceFileW, which moves the old
    // file out of the name first, so it works while we and others hold the
    // old file open.
    CloseHandle(t);
    ProfilePut put = ProfilePut::Failed;
    if (ok && h != NoProfile) {
        if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr))
            put = ProfilePut::Done;
    } else if (ok) {
        // Another writer made the profile first (and may have swept our
        // file away under its lock): start again.
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) put = ProfilePut::Done;
        else if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) put = ProfilePut::Raced;
    }
    if (put != ProfilePut::Done) {
        DeleteFileW(temporary.c_str());
        return put;
    }
    // The name moved the file's times; the state the name gives now is ours
    // while it is still our file (a writer that takes the lock gives the
    // name to another file, never rewrites ours).
    HANDLE now = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now != INVALID_HANDLE_VALUE) {
        written->newFile = Stamp(now, &written->stamp) && SameFile(written->stamp, mine);
        CloseHandle(now);
    }
    return put;
}

} // namespace vk::platform
