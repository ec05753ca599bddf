// Profile files on POSIX systems: flock, whole reads, and replacement by a
// temporary file renamed over the profile.
#include "platform/profiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dirs.h"

namespace vk::platform {

time_t cacheTrustMargin = 3;

namespace {

// A profile larger than this is refused rather than read into memory.
constexpr size_t MaxProfileBytes = size_t(16) << 20;

int FdOf(ProfileHandle h) { return int(h); }

void FillStamp(const struct stat& st, ProfileStamp* stamp) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    stamp->volume = uint64_t(st.st_dev);
    stamp->file = uint64_t(st.st_ino);
    stamp->size = uint64_t(st.st_size);
    stamp->modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp->links = uint32_t(st.st_nlink);
    stamp->rested = st.st_mtim.tv_sec + cacheTrustMargin < now.tv_sec &&
                    st.st_ctim.tv_sec + cacheTrustMargin < now.tv_sec;
}

// Waits for the lock. A holder holds it for one read, edit and replace, so
// the wait is short; a blocked call is woken when the lock is free, where
// polling could lose every turn to a writer that writes again and again.
bool TakeLock(int fd, ProfileLock lock) {
    const int how = lock == ProfileLock::Exclusive ? LOCK_EX : LOCK_SH;
    while (flock(fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

// The temporary files of a put are ".NAME.velkor-XXXXXX" beside the
// profile NAME. The writer holds an exclusive lock on its temporary file
// while it exists, so one that nobody holds was left by a writer that died,
// and the next put of the same profile removes it.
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

// Bytes [from, to) of text at the same offsets of the file.
bool WriteRange(int fd, const std::string& text, size_t from, size_t to) {
    for (size_t done = from; done < to;) {
        ssize_t n = pwrite(fd, text.data() + done, to - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The file's own bytes are replaced: its other names, mode and owner stay.
// The file grows first, so a full disk fails while the old bytes are whole.
// The caller holds the exclusive lock, so no reader that locks sees the
// bytes between.
bool RewriteInPlace(const std::string& target, const struct stat& old, const std::string& text,
                    struct stat* after) {
    int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && st.st_ino == old.st_ino && st.st_dev == old.st_dev;
    const size_t oldSize = ok ? size_t(st.st_size) : 0, size = text.size();
    if (ok && size > oldSize && !WriteRange(fd, text, oldSize, size)) {
        if (ftruncate(fd, off_t(oldSize)) != 0) { /* the old bytes are whole all the same */ }
        ok = false;
    }
    ok = ok && WriteRange(fd, text, 0, size < oldSize ? size : oldSize) &&
         (size >= oldSize || ftruncate(fd, off_t(size)) == 0) && fsync(fd) == 0 && fstat(fd, after) == 0;
    if (close(fd) != 0) ok = false;
    return ok;
}

// Makes each missing directory of path (an absolute path).
bool MakeDirectories(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Gives the temporary file the name, never over a file that is there.
// 1 done, 0 another file is there, -1 failed.
int NameWithoutReplacing(const std::string& temporary, const std::string& target) {
#ifdef __EMSCRIPTEN__
    // The browser's in-memory files have neither the flag nor second
    // links; nothing else runs between the look and the rename there.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) return 0;
    return rename(temporary.c_str(), target.c_str()) == 0 ? 1 : -1;
#else
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a second link, then the first goes.
    if (link(temporary.c_str(), target.c_str()) != 0) return errno == EEXIST ? 0 : -1;
    unlink(temporary.c_str());
    return 1;
#endif
}

} // namespace

bool ProfilePath(const char* name, char* path, size_t size) {
    if (name[0] == '\0') return false;
    if (strchr(name, '/') != nullptr) {
        if (strlen(name) >= size) return false;
        strcpy(path, name);
        return true;
    }
    char dir[4096];
    if (!ProfileDirectory(dir, sizeof dir)) return false;
    int n = snprintf(path, size, "%s/%s", dir, name);
    return n > 0 && size_t(n) < size;
}

ProfileHandle OpenProfile(const char* path, ProfileLock lock, bool* missing) {
    *missing = false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return NoProfile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > MaxProfileBytes || !TakeLock(fd, lock)) {
        close(fd);
        return NoProfile;
    }
    return ProfileHandle(fd);
}

void CloseProfile(ProfileHandle h) {
    if (h != NoProfile) close(FdOf(h));
}

bool StampProfile(ProfileHandle h, ProfileStamp* stamp) {
    struct stat st;
    if (fstat(FdOf(h), &st) != 0) return false;
    FillStamp(st, stamp);
    return true;
}

bool StampProfilePath(const char* path, ProfileStamp* stamp) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FillStamp(st, stamp);
    return true;
}

bool ReadProfile(ProfileHandle h, std::string& text) {
    text.clear();
    char buffer[16384];
    for (off_t at = 0;;) {
        ssize_t n = pread(FdOf(h), buffer, sizeof buffer, at);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() + size_t(n) > MaxProfileBytes) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    text.clear();
    return false;
}

ProfilePut PutProfile(ProfileHandle h, const char* path, const std::string& text, ProfileWritten* written) {
    written->newFile = false;
    written->keep = NoProfile;
    std::string target;
    if (!FollowLinks(path, target)) return ProfilePut::Failed;
    struct stat old{};
    const bool existed = h != NoProfile;
    // A read-only profile: no write bit, whoever asks, or none for us.
    if (existed && (fstat(FdOf(h), &old) != 0 || (old.st_mode & 0222) == 0 ||
                    faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return ProfilePut::Failed;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!existed) {
        // The profile directory is made on the first write into it.
        char profiles[4096];
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 && ProfileDirectory(profiles, sizeof profiles) && dir == profiles &&
            !MakeDirectories(dir))
            return ProfilePut::Failed;
    }
    RemoveStaleTemporaries(dir, base);

    struct stat after;
    // A file with other names keeps them: it is written where it is.
    if (existed && old.st_nlink > 1) {
        if (!RewriteInPlace(target, old, text, &after)) return ProfilePut::Failed;
        FillStamp(after, &written->stamp);
        return ProfilePut::Done;
    }
    std::string temporary;
    int fd = CreateTemporary(dir, base, temporary);
    if (fd < 0) {
        if (!existed || !RewriteInPlace(target, old, text, &after)) return ProfilePut::Failed;
        FillStamp(after, &written->stamp);
        return ProfilePut::Done;
    }
    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
        if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* another owner's file: ours then */ }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteRange(fd, text, 0, text.size()) && fsync(fd) == 0;
    int named = -1;
    if (ok) named = existed ? (rename(temporary.c_str(), target.c_str()) == 0 ? 1 : -1)
                            : NameWithoutReplacing(temporary, target);
    // The directory is not synced: a crash may lose the rename, never the
    // content of either file.
    if (named != 1) {
        unlink(temporary.c_str());
        close(fd);
        return named == 0 ? ProfilePut::Raced : ProfilePut::Failed;
    }
    // The file is the profile now: others may lock it. It stays open so
    // that its inode number is not given to another file while we keep
    // its text.
    flock(fd, LOCK_UN);
    if (fstat(fd, &after) != 0) {
        close(fd);
        written->stamp = ProfileStamp{};
        return ProfilePut::Done;
    }
    FillStamp(after, &written->stamp);
    written->newFile = true;
    written->keep = ProfileHandle(fd);
    return ProfilePut::Done;
}

} // namespace vk::platform
