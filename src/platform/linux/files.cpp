// Files and directories on POSIX systems: tests, directory services, the
// fast byte copy and directory listings.
#include "common/sections.h"
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#ifndef __EMSCRIPTEN__
#include <sys/sendfile.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace vk::platform {

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The test of IsReadableFile on what stat found there. A regular file of
// ours that its owner may read is readable (the owner's bits are what the
// system checks for its owner, access lists or not); another regular file's
// access is asked without opening it (the same check an open makes). Only a
// pipe, a device or a socket is opened to tell.
bool Readable(const char* path, const struct stat& st) {
    static const uid_t us = geteuid();
    if (S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode)) {
        return (st.st_uid == us && (st.st_mode & S_IRUSR) != 0) || faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
    }
    FileHandle f = OpenFile(path, OpenFor::Read);
    if (f == NoFile) return false;
    CloseFile(f);
    return true;
}

} // namespace

bool IsReadableFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && Readable(path, st);
}

bool IsDevice(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

// One stat serves every test: a link is removed itself, and what it names
// must be readable, not read-only and no device (a device node is not
// opened to tell, and stays, as a device on Windows cannot be removed).
int RemoveReadableFile(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || !Readable(path, st) ||
        (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0))
        return 0;
    return unlink(path) == 0 ? 1 : 0;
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

bool IsDeviceName(const char* /*path*/) { return false; }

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
#ifdef __EMSCRIPTEN__
    // The browser's in-memory files have no such flag; nothing else runs
    // between the look and the rename there.
    if (lstat(to, &st) == 0) return 0;
    return rename(from, to) == 0 ? 1 : 0;
#else
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 1 : 0;
#endif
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

#ifndef __EMSCRIPTEN__
// Errors that only mean "this way of copying does not apply to these files"
// (EAGAIN: a pipe that would wait, which the read and write below wait for).
bool Unsupported(int e) {
    return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF ||
           e == ETXTBSY || e == EAGAIN;
}

#endif

// The kernel's copy paths. Each moves bytes through the file positions, so a
// method that gives up part way leaves the next one to go on where it
// stopped. Returns -1 on a real error or a stop, 0 when the rest is left
// to read/write. The chunks are small enough that the stop check is looked
// at several times a second even on a slow disk.
int FastCopy(int in, int out, bool append) {
#ifdef __EMSCRIPTEN__
    // The browser's in-memory files have no kernel copy: read and write do.
    (void)in, (void)out, (void)append;
    return 0;
#else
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
#endif
}

} // namespace

namespace {

// The temporary file of a replacement: ".NAME.velkor-copy-XXXXXX" beside NAME.
constexpr char TemporaryMark[] = ".velkor-copy-";

bool Copy(char* to, size_t size, const char* from) {
    size_t n = strlen(from);
    if (n >= size) return false;
    memcpy(to, from, n + 1);
    return true;
}

// A new temporary file beside target, with the mode (and, for root, the
// owner) of old when it exists; -1 when the directory takes none.
int CreateTemporary(const char* target, const struct stat* old, char* temporary, size_t size) {
    const char* slash = strrchr(target, '/');
    std::string dir = slash == nullptr ? "." : slash == target ? "/" : std::string(target, size_t(slash - target));
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || (st.st_mode & 0222) == 0) return -1;
    std::string name = (slash == nullptr ? std::string() : std::string(target, size_t(slash - target) + 1)) + "." +
                       (slash == nullptr ? target : slash + 1) + TemporaryMark + "XXXXXX";
    if (name.size() >= size) return -1;
    memcpy(temporary, name.c_str(), name.size() + 1);
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return -1;
    mode_t mode;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
        if (fchown(fd, old->st_uid, old->st_gid) != 0) { /* another owner's file: ours then */ }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temporary);
        return -1;
    }
    return fd;
}

} // namespace

bool BeginReplacement(const char* path, Replacement* r) {
    r->file = NoFile;
    r->temporary[0] = '\0';
    if (!Copy(r->target, sizeof r->target, path) || path[0] == '\0') return false;
    struct stat st, link;
    bool exists = stat(path, &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0))) return false;
    char resolved[PATH_MAX];
    if (exists && realpath(path, resolved) != nullptr && !Copy(r->target, sizeof r->target, resolved)) return false;
    bool inPlace = exists ? !S_ISREG(st.st_mode) || st.st_nlink > 1 : lstat(path, &link) == 0;
    if (!inPlace) {
        int fd = CreateTemporary(r->target, exists ? &st : nullptr, r->temporary, sizeof r->temporary);
        if (fd >= 0) {
            r->file = FileHandle(fd);
            return true;
        }
        r->temporary[0] = '\0';
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    r->file = FileHandle(fd);
    return true;
}

int EndReplacement(Replacement* r, bool keep) {
    if (r->file == NoFile) return 0;
    bool ok = close(int(r->file)) == 0 && keep;
    r->file = NoFile;
    if (r->temporary[0] != '\0') {
        if (ok && rename(r->temporary, r->target) != 0) ok = false;
        if (!ok) unlink(r->temporary);
        r->temporary[0] = '\0';
    }
    return ok ? 1 : 0;
}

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
    Replacement replacement;
    int out = -1;
    off_t oldLength = -1; // an appended regular file's length before the copy
    if (append) {
        out = open(target, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_APPEND, 0666);
        struct stat opened;
        if (out >= 0 && fstat(out, &opened) == 0 && S_ISREG(opened.st_mode)) oldLength = opened.st_size;
    } else if (BeginReplacement(target, &replacement)) {
        out = int(replacement.file);
    }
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
    if (!append) return EndReplacement(&replacement, ok);
    // Cut back, the old bytes stay as they were. Written in place rather
    // than through a whole new copy: the file keeps its identity (other
    // names, other writers' handles) and the copy costs no more than the
    // new bytes.
    if (!ok && oldLength >= 0 && ftruncate(out, oldLength) != 0) { /* nothing more to try */ }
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
