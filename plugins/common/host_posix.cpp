// Making an archive's entries on POSIX: every directory on the way is
// opened with openat and O_NOFOLLOW from the one before it, so a path that
// leads through a symbolic link cannot be walked.
#include "host.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "archiver.h"

namespace vk::arc {

struct Place {
    int fd;
    mutable bool swept;         // its stale temporary files were looked for
};

namespace {
constexpr size_t DataBlockSize = 16384;

// Opens the directory name inside dir without following a link; -1 and
// errno when it cannot (ELOOP: a link, ENOTDIR: something else).
int OpenChildDirectory(int dir, const char* name, bool create) {
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    if (mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return -1;
    return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The temporary file of an entry being written is TemporaryPrefix, the
// process id, '-' and a counter.

// The directory swept last in this extraction, so that the entries that
// follow one another into one directory sweep it once.
dev_t lastDevice;
ino_t lastInode;
// The process id in the temporary names, taken when the destination opens,
// and whether /proc can name an unnamed file to linkat there and then.
long processId;
bool procNames;

// Removes the temporary files that writers which no longer run left in
// the directory (a writer killed while it wrote an entry).
void RemoveStaleTemporaries(int dir) {
    struct stat st;
    if (fstat(dir, &st) != 0 || (st.st_dev == lastDevice && st.st_ino == lastInode)) return;
    lastDevice = st.st_dev;
    lastInode = st.st_ino;
    int fd = dup(dir);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) close(fd);
        return;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, TemporaryPrefix, sizeof TemporaryPrefix - 1) != 0) continue;
        long pid = strtol(e->d_name + sizeof TemporaryPrefix - 1, nullptr, 10);
        if (pid > 0 && pid != processId && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
}

Place* NewPlace(int fd) {
    if (fd < 0) return nullptr;
    Place* place = new (std::nothrow) Place{fd, false};
    if (place == nullptr) close(fd);
    return place;
}
} // namespace

Place* OpenDestination(const char* path, const char** why) {
    lastDevice = 0;
    lastInode = 0;
    processId = long(getpid());
    procNames = access("/proc/self/fd", X_OK) == 0;
    const char* dir = path[0] == '\0' ? "." : path;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mkdir(dir, 0755) == 0) fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) *why = strerror(errno);
    return NewPlace(fd);
}

Place* WalkDirectories(const Place* base, const char* const* parts, int count, const char** why,
                       int16_t* result) {
    int current = dup(base->fd);
    for (int i = 0; i < count && current >= 0; ++i) {
        int next = OpenChildDirectory(current, parts[i], true);
        if (next < 0) {
            int error = errno;
            struct stat st;
            bool link = fstatat(current, parts[i], &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            *why = link ? "path leads through a link" : error == ENOTDIR ? "a file is in the way" : strerror(error);
            *result = link ? ResultRefused : ResultWriteFailed;
        }
        close(current);
        current = next;
    }
    if (current < 0 && count == 0) {
        *why = strerror(errno);
        *result = ResultWriteFailed;
    }
    return NewPlace(current);
}

void ClosePlace(Place* place) {
    if (place == nullptr) return;
    close(place->fd);
    delete place;
}

const char* RefusedName(const char*) { return nullptr; }

Existing LookAt(const Place* place, const char* name) {
    struct stat st;
    if (fstatat(place->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Existing::Nothing;
    if (S_ISREG(st.st_mode)) return (st.st_mode & 0222) == 0 ? Existing::ReadOnlyFile : Existing::File;
    if (S_ISDIR(st.st_mode)) return Existing::Directory;
    if (S_ISLNK(st.st_mode)) return Existing::Link;
    return Existing::Other;
}

namespace {

// Opens a new temporary file in place: unnamed (O_TMPFILE) where the file
// system has them and /proc can name them to linkat, so that nothing
// shows in the directory before the file is whole; otherwise under a
// temporary name, written into temp. -1 with errno when it cannot.
int OpenTemporary(const Place* place, char* temp, size_t size) {
    static unsigned counter;
    temp[0] = '\0';
    // What writers that were killed left behind goes first, whichever kind
    // this one writes.
    if (!place->swept) RemoveStaleTemporaries(place->fd);
    place->swept = true;
    if (procNames) {
        int fd = openat(place->fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        snprintf(temp, size, "%s%ld-%u", TemporaryPrefix, processId, counter++);
        fd = openat(place->fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// Gives the whole file its name: an unnamed one is linked in, or, when a
// file lies there already, linked under a temporary name first; then the
// temporary name is renamed over name. False with errno when it cannot.
bool NameFile(const Place* place, int fd, char* temp, size_t size, const char* name) {
    if (temp[0] == '\0') {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, self, place->fd, name, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) {
            // The system lets no unnamed file be named here: the entries
            // after this one take temporary names.
            procNames = false;
            return false;
        }
        static unsigned counter;
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            snprintf(temp, size, "%s%ld-l%u", TemporaryPrefix, processId, counter++);
            linked = linkat(AT_FDCWD, self, place->fd, temp, AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST) break;
        }
        if (!linked) {
            temp[0] = '\0';
            return false;
        }
    }
    return renameat(place->fd, temp, place->fd, name) == 0;
}

} // namespace

int16_t WriteEntryFile(ArchiveReader* reader, const EntryInfo& info, const Place* place, const char* name,
                       const char** why) {
    char temp[64];
    int fd = OpenTemporary(place, temp, sizeof temp);
    if (fd < 0) {
        *why = strerror(errno);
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
        for (long off = 0; off < n && result == ResultOk;) {
            ssize_t w = write(fd, block + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *why = strerror(errno);
                result = ResultWriteFailed;
            } else {
                off += w;
            }
        }
        if (result != ResultOk) break;
    }
    if (result == ResultOk) {
        fchmod(fd, mode_t((info.mode & 0755) | 0600));
        if (info.mtimeKnown) {
            struct timespec times[2] = {};
            times[0].tv_sec = times[1].tv_sec = time_t(info.mtime);
            futimens(fd, times);
        }
    }
    // An unnamed file is named while it is still open; a named one once
    // it is closed, so that a failed close leaves no file behind either way.
    bool unnamed = temp[0] == '\0';
    if (result == ResultOk && unnamed && !NameFile(place, fd, temp, sizeof temp, name)) {
        *why = strerror(errno);
        result = ResultWriteFailed;
    }
    if (close(fd) != 0 && result == ResultOk) {
        *why = strerror(errno);
        result = ResultWriteFailed;
        if (unnamed) unlinkat(place->fd, name, 0);
    }
    if (result == ResultOk && !unnamed && !NameFile(place, fd, temp, sizeof temp, name)) {
        *why = strerror(errno);
        result = ResultWriteFailed;
    }
    if (result != ResultOk && temp[0] != '\0') unlinkat(place->fd, temp, 0);
    return result;
}

// An archive is a regular file: a pipe or a device could keep the read
// waiting for good. Opened without waiting, so a pipe without a writer
// cannot hold the open either.
FILE* OpenFileForReading(const char* path, bool* missing) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *missing = fd < 0 && errno == ENOENT;
    struct stat st;
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

bool StopRequested() { return &VelkorStopRequested != nullptr && VelkorStopRequested() != 0; }

bool ReadFileAt(FILE* file, int64_t offset, void* out, size_t n) {
    auto* to = static_cast<char*>(out);
    for (size_t done = 0; done < n;) {
        ssize_t r = pread(fileno(file), to + done, n - done, off_t(offset + int64_t(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

int64_t FileLength(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

bool LocalTime(int64_t seconds, struct tm* out) {
    time_t t = time_t(seconds);
    return localtime_r(&t, out) != nullptr;
}

bool Cp932ToUtf8(const char* text, size_t length, char* out, size_t size) {
    if (size == 0) return false;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) return false;
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* o = out;
    size_t outLeft = size - 1;
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    *o = '\0';
    return r != size_t(-1) && inLeft == 0;
}

} // namespace vk::arc
