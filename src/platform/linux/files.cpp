// Files and directories on POSIX systems: tests, directory services, the
// fast byte copy and directory listings.
#include "common/sections.h"
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vk::platform {

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsReadOnly(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

int ChangeDirectory(const char* path) { return chdir(path) == 0 ? 1 : 0; }
int MakeDirectory(const char* path) { return mkdir(path, 0777) == 0 ? 1 : 0; }
// A link is removed itself, whatever it points to.
int RemoveFile(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) return 0;
    return unlink(path) == 0 ? 1 : 0;
}
// A symbolic link is not renamed: a move copies what it points to, and a
// relative link renamed elsewhere would point somewhere else. An existing
// target is never replaced here either: a copy writes into it (its other
// links see the new bytes, its mode and owner stay, a file that may not be
// written is refused), and the caller falls back to that copy.
int RenameFile(const char* from, const char* to) {
    struct stat st;
    if (lstat(from, &st) != 0 || S_ISLNK(st.st_mode)) return 0;
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 1 : 0;
}

int CurrentDirectory(char* buffer, size_t size) {
    if (size == 0) return 0;
    if (getcwd(buffer, size) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

int AbsolutePath(const char* path, char* buffer, size_t size) {
    if (size == 0) return 0;
    if (path[0] == '/') {
        size_t n = strlen(path);
        if (n >= size) return 0;
        memcpy(buffer, path, n + 1);
        return 1;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
    int n = snprintf(buffer, size, "%s%s%s", cwd, cwd[strlen(cwd) - 1] == '/' ? "" : "/", path);
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

namespace {

// Errors that only mean "this way of copying does not apply to these files"
// (EAGAIN: a pipe that would wait, which the read and write below wait for).
bool Unsupported(int e) {
    return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF ||
           e == ETXTBSY || e == EAGAIN;
}

// The kernel's copy paths. Each moves bytes through the file positions, so a
// method that gives up part way leaves the next one to go on where it
// stopped. Returns -1 on a real error or a stop, 0 when the rest is left
// to read/write. The chunks are small enough that the stop check is looked
// at several times a second even on a slow disk.
int FastCopy(int in, int out, bool append) {
    constexpr size_t Chunk = size_t(4) << 20;
    if (!append) { // copy_file_range refuses targets opened for appending
        for (;;) {
            if (StopRequested()) return -1;
            ssize_t n = copy_file_range(in, nullptr, out, nullptr, Chunk, 0);
            if (n > 0) continue;
            if (n == 0) return 0; // the end, or a file whose size the system does not know
            if (errno == EINTR) continue;
            if (Unsupported(errno)) break;
            return -1;
        }
    }
    for (;;) {
        if (StopRequested()) return -1;
        ssize_t n = sendfile(out, in, nullptr, Chunk);
        if (n > 0) continue;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (Unsupported(errno)) return 0;
        return -1;
    }
}

} // namespace

int CopyFileContents(const char* source, const char* target, bool append) {
    // Opened without blocking, so a pipe without a writer cannot hang us.
    int in = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return 0;
    struct stat st, existing;
    // Both stay non-blocking: a pipe that would wait is waited for in
    // ReadFile and WriteFile, which a stop request ends.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode) ||
        (stat(target, &existing) == 0 &&
         ((existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) || // never onto itself
          (S_ISREG(existing.st_mode) && (existing.st_mode & 0222) == 0)))) { // nor a read-only file
        close(in);
        return 0;
    }
    // The target too: a pipe that nobody reads is refused instead of
    // waited on for good.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    int out = open(target, flags, 0666);
    if (out < 0) {
        close(in);
        return 0;
    }
    bool ok = FastCopy(in, out, append) == 0;
    // Whatever the kernel paths left (all of a pipe, a /proc file) goes by read and write.
    VK_LARGE_BUFFER static char buffer[65536];
    while (ok) {
        intptr_t n = ReadFile(FileHandle(in), buffer, sizeof buffer);
        if (n == 0) break;
        ok = n > 0 && !StopRequested() && WriteFile(FileHandle(out), buffer, size_t(n)) == 1;
    }
    close(in);
    if (close(out) != 0) ok = false;
    return ok ? 1 : 0;
}

DirHandle OpenDirectory(const char* path) {
    DIR* d = opendir(path);
    return d ? reinterpret_cast<DirHandle>(d) : NoFile;
}

int ReadDirectory(DirHandle d, DirEntry* entry) {
    if (d == NoFile) return 0;
    DIR* dir = reinterpret_cast<DIR*>(d);
    struct dirent* e = readdir(dir);
    if (e == nullptr) return 0;
    size_t n = strnlen(e->d_name, sizeof entry->name - 1);
    memcpy(entry->name, e->d_name, n);
    entry->name[n] = '\0';
    if (e->d_type == DT_DIR) {
        entry->isDirectory = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        // A link counts as what it points to, as a directory search reports it.
        struct stat st;
        entry->isDirectory = fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else {
        entry->isDirectory = false;
    }
    return 1;
}

void CloseDirectory(DirHandle d) {
    if (d != NoFile) closedir(reinterpret_cast<DIR*>(d));
}

} // namespace vk::platform
