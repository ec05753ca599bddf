// Reading profiles and replacing their files atomically, on POSIX systems.
#include "platform/linux/inifile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vk::platform::ini {

// A profile is a regular file of modest size. A device, a pipe or a
// directory is none: reading one could wait for a writer or never end, and
// replacing one would put a file in its place. A file past MaxProfileBytes
// is refused rather than read into memory.
constexpr size_t MaxProfileBytes = size_t(16) << 20;

bool ReadWholeFile(const char* path, std::string& text, struct stat* opened) {
    text.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat own;
    struct stat& st = opened != nullptr ? *opened : own;
    int why = 0;
    if (fstat(fd, &st) != 0) why = errno;
    else if (S_ISDIR(st.st_mode)) why = EISDIR;
    else if (!S_ISREG(st.st_mode)) why = EINVAL;
    else if (size_t(st.st_size) > MaxProfileBytes) why = EFBIG;
    if (why != 0) {
        close(fd);
        errno = why;
        return false;
    }
    text.reserve(size_t(st.st_size));
    char buffer[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (text.size() + size_t(n) > MaxProfileBytes) {
            errno = EFBIG;
            ok = false;
            break;
        }
        text.append(buffer, size_t(n));
    }
    int readError = errno;
    close(fd);
    if (!ok) {
        text.clear();
        errno = readError;
    }
    return ok;
}

namespace {

// The temporary files of a replacement are ".NAME.velkor-XXXXXX" beside
// the profile NAME. The writer holds an exclusive lock on its temporary
// file while it exists, so one that nobody holds was left by a writer that
// died, and the next replacement of the same profile removes it.
constexpr char TemporaryMark[] = ".velkor-";

std::string TemporaryPrefix(const std::string& base) { return "." + base + TemporaryMark; }

void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* d = fdopendir(dfd);
    if (d == nullptr) {
        close(dfd);
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 || strlen(e->d_name) != prefix.size() + 6)
            continue;
        int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dfd, e->d_name, 0);
        close(fd);
    }
    closedir(d);
}

// A new temporary file beside the profile, locked; -1 when the directory
// takes none. A directory without any write bit takes none, whoever asks.
int CreateTemporary(const std::string& dir, const std::string& base, std::string& temporary) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || (st.st_mode & 0222) == 0) return -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        temporary = (dir == "/" ? "" : dir) + "/" + TemporaryPrefix(base) + "XXXXXX";
        int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another writer's sweep may have taken it before the lock: then
        // it is no longer at its name, and another one is made.
        struct stat mine, named;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &mine) == 0 && stat(temporary.c_str(), &named) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
            return fd;
        close(fd);
    }
    return -1;
}

// What a path names once every symbolic link on its last component is
// followed, a link to nothing included (its target is made). False for a
// loop of links.
bool FollowLinks(const char* path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        size_t slash = target.rfind('/');
        if (link[0] == '/' || slash == std::string::npos) target = link;
        else target = target.substr(0, slash + 1) + link;
    }
    return false;
}

bool WriteAllAt(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The file's own bytes are replaced: its other names, mode and owner stay.
// Not atomic; used where a rename would break what the file is.
bool RewriteInPlace(const std::string& target, const std::string& text) {
    int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAllAt(fd, text) && ftruncate(fd, off_t(text.size())) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    return ok;
}

} // namespace

bool ReplaceWholeFile(const char* path, const std::string& text) {
    std::string target;
    if (!FollowLinks(path, target)) return false;
    struct stat old;
    bool existed = stat(target.c_str(), &old) == 0;
    if (existed && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0)) return false; // read-only
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    RemoveStaleTemporaries(dir, base);

    // A file with other names keeps them: it is written where it is.
    if (existed && old.st_nlink > 1) return RewriteInPlace(target, text);
    std::string temporary;
    int fd = CreateTemporary(dir, base, temporary);
    if (fd < 0) return existed && RewriteInPlace(target, text);

    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
        if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* another owner's file: ours then */ }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteAllAt(fd, text) && fsync(fd) == 0;
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(temporary.c_str());
    if (close(fd) != 0) ok = false;
    // The directory is not synced: a crash may lose the rename, never the
    // content of either file.
    return ok;
}

} // namespace vk::platform::ini
