// Making an archive's entries on Windows. Paths are wide; each directory on
// the way is looked at before it is entered, and one that is a reparse
// point (a symbolic link, a junction, a mount point) is never walked
// through, so nothing is made outside the destination. A file is written
// under a temporary name and moved into its place once all of its data was
// read and checked.
#include "host.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "archiver.h"

namespace vk::arc {

namespace {
constexpr int PathCapacity = 4096;  // wide characters of a path (no \\?\ prefix)
constexpr size_t DataBlockSize = 16384;
} // namespace

struct Place {
    wchar_t path[PathCapacity];
    int length;
};

namespace {

bool Widen(const char* utf8, wchar_t* out, int size) {
    if (utf8[0] == '\0') {
        out[0] = L'\0';
        return true;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, size);
    return n > 0;
}

// Appends "\name" to place's path into out; false when it does not fit.
bool Join(const Place* place, const char* name, wchar_t* out, int* length) {
    wchar_t wide[1024];
    if (!Widen(name, wide, 1024)) return false;
    int n = int(wcslen(wide));
    if (place->length + 1 + n + 1 > PathCapacity) return false;
    memcpy(out, place->path, sizeof(wchar_t) * size_t(place->length));
    out[place->length] = L'\\';
    memcpy(out + place->length + 1, wide, sizeof(wchar_t) * size_t(n + 1));
    *length = place->length + 1 + n;
    return true;
}

const char* LastErrorText() {
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_PATH_NOT_FOUND: case ERROR_FILE_NOT_FOUND: return "no such directory";
    case ERROR_FILENAME_EXCED_RANGE: return "path too long";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    default: return "cannot be written";
    }
}

Existing Kind(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return Existing::Nothing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Existing::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Existing::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return Existing::Other;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? Existing::ReadOnlyFile : Existing::File;
}

FILETIME ToFileTime(int64_t seconds) {
    uint64_t ticks = uint64_t(seconds + 11644473600LL) * 10000000u;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    return ft;
}

} // namespace

Place* OpenDestination(const char* path, const char** why) {
    Place* place = new (std::nothrow) Place;
    if (place == nullptr) {
        *why = "out of memory";
        return nullptr;
    }
    if (!Widen(path[0] == '\0' ? "." : path, place->path, PathCapacity - 1)) {
        *why = "path not valid";
        delete place;
        return nullptr;
    }
    place->length = int(wcslen(place->path));
    while (place->length > 1 && (place->path[place->length - 1] == L'\\' || place->path[place->length - 1] == L'/') &&
           place->path[place->length - 2] != L':')
        place->path[--place->length] = L'\0';
    DWORD attributes = GetFileAttributesW(place->path);
    if (attributes == INVALID_FILE_ATTRIBUTES && CreateDirectoryW(place->path, nullptr))
        attributes = GetFileAttributesW(place->path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *why = attributes == INVALID_FILE_ATTRIBUTES ? LastErrorText() : "not a directory";
        delete place;
        return nullptr;
    }
    return place;
}

Place* WalkDirectories(const Place* base, const char* const* parts, int count, const char** why,
                       int16_t* result) {
    Place* place = new (std::nothrow) Place;
    if (place == nullptr) {
        *why = "out of memory";
        *result = ResultWriteFailed;
        return nullptr;
    }
    memcpy(place->path, base->path, sizeof(wchar_t) * size_t(base->length + 1));
    place->length = base->length;
    for (int i = 0; i < count; ++i) {
        wchar_t next[PathCapacity];
        int length = 0;
        *result = ResultWriteFailed;
        if (!Join(place, parts[i], next, &length)) {
            *why = "path too long";
            delete place;
            return nullptr;
        }
        DWORD attributes = GetFileAttributesW(next);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(next, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                *why = LastErrorText();
                delete place;
                return nullptr;
            }
            attributes = GetFileAttributesW(next);
        }
        Existing kind = Kind(attributes);
        if (kind != Existing::Directory) {
            *why = kind == Existing::Link ? "path leads through a link" : "a file is in the way";
            *result = kind == Existing::Link ? ResultRefused : ResultWriteFailed;
            delete place;
            return nullptr;
        }
        memcpy(place->path, next, sizeof(wchar_t) * size_t(length + 1));
        place->length = length;
    }
    return place;
}

void ClosePlace(Place* place) { delete place; }

const char* RefusedName(const char* name) { return WindowsNameProblem(name); }

Existing LookAt(const Place* place, const char* name) {
    wchar_t path[PathCapacity];
    int length = 0;
    if (!Join(place, name, path, &length)) return Existing::Other;
    return Kind(GetFileAttributesW(path));
}

int16_t WriteEntryFile(ArchiveReader* reader, const EntryInfo& info, const Place* place, const char* name,
                       const char** why) {
    wchar_t target[PathCapacity];
    wchar_t temp[PathCapacity];
    int length = 0;
    if (!Join(place, name, target, &length)) {
        *why = "path too long";
        return ResultWriteFailed;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    static unsigned counter;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char tempName[64];
        snprintf(tempName, sizeof tempName, "%s%lu-%u", TemporaryPrefix, GetCurrentProcessId(), counter++);
        if (!Join(place, tempName, temp, &length)) {
            *why = "path too long";
            return ResultWriteFailed;
        }
        file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *why = LastErrorText();
        return ResultWriteFailed;
    }
    int16_t result = ResultOk;
    static thread_local char block[DataBlockSize];
    for (;;) {
        if (StopRequested()) {
            *why = "stopped";
            result = ResultWriteFailed;
            break;
        }
        long n = ReadEntryData(reader, block, sizeof block, why);
        if (n == ReadEnd) break;
        if (n < 0) {
            result = ResultDamaged;
            break;
        }
        DWORD written = 0;
        if (!WriteFile(file, block, DWORD(n), &written, nullptr) || written != DWORD(n)) {
            *why = LastErrorText();
            result = ResultWriteFailed;
            break;
        }
    }
    if (result == ResultOk && info.mtimeKnown) {
        FILETIME when = ToFileTime(info.mtime);
        SetFileTime(file, nullptr, nullptr, &when);
    }
    if (!CloseHandle(file) && result == ResultOk) {
        *why = LastErrorText();
        result = ResultWriteFailed;
    }
    // The place of the file is looked at once more: a link or directory
    // that appeared there meanwhile is not replaced.
    if (result == ResultOk) {
        Existing there = Kind(GetFileAttributesW(target));
        if (there == Existing::Link || there == Existing::Directory) {
            *why = there == Existing::Link ? "a link is in the way" : "a directory is in the way";
            result = there == Existing::Link ? ResultRefused : ResultWriteFailed;
        }
    }
    if (result == ResultOk && !MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
        *why = LastErrorText();
        result = ResultWriteFailed;
    }
    if (result != ResultOk) DeleteFileW(temp);
    return result;
}

namespace {

// The program's VelkorStopRequested, looked up once in the program that
// loaded the library (velkor.exe and velkor-cli.exe export it); null when
// the program has none.
using StopQuestion = int (*)();
StopQuestion StopFunction() {
    static bool looked = false;
    static StopQuestion found = nullptr;
    if (!looked) {
        looked = true;
        HMODULE program = GetModuleHandleW(nullptr);
        if (program != nullptr)
            found = reinterpret_cast<StopQuestion>(
                reinterpret_cast<void*>(GetProcAddress(program, "VelkorStopRequested")));
    }
    return found;
}

} // namespace

bool StopRequested() {
    StopQuestion ask = StopFunction();
    return ask != nullptr && ask() != 0;
}

// An archive is a file on a disk: a pipe or a device could keep the read
// waiting for good. The handle is looked at before it becomes a stream.
FILE* OpenFileForReading(const char* path, bool* missing) {
    wchar_t wide[PathCapacity];
    *missing = false;
    if (!Widen(path, wide, PathCapacity)) return nullptr;
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) _close(fd);  // closes the handle too
    return file;
}

bool ReadFileAt(FILE* file, int64_t offset, void* out, size_t n) {
    return _fseeki64(file, offset, SEEK_SET) == 0 && fread(out, 1, n, file) == n;
}

int64_t FileLength(FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t length = _ftelli64(file);
    return _fseeki64(file, 0, SEEK_SET) == 0 ? length : -1;
}

bool LocalTime(int64_t seconds, struct tm* out) {
    time_t t = time_t(seconds);
    return localtime_s(out, &t) == 0;
}

bool Cp932ToUtf8(const char* text, size_t length, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (length == 0) return true;
    if (length > 4096) return false;
    // The system takes the single bytes 0x80, 0xA0 and 0xFD to 0xFF for
    // characters of its own; they are no CP932 text (nor are they to the
    // POSIX host's iconv), and a name holding them is not read as CP932.
    for (size_t i = 0; i < length; ++i) {
        auto c = uint8_t(text[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ++i;  // a lead byte and its trail
        else if (c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
    }
    wchar_t wide[4096];
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, int(length), wide, 4096);
    if (n <= 0) return false;
    int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, out, int(size - 1), nullptr, nullptr);
    if (m <= 0) return false;
    out[m] = '\0';
    return true;
}

} // namespace vk::arc
