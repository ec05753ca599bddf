// Opening, reading, writing and closing files with the POSIX calls.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace vk::platform {

FileHandle OpenFile(const char* path, OpenFor how) {
    if (path == nullptr || path[0] == '\0') return NoFile;
    // Opened without waiting: a pipe with no one at its other end would
    // block the open for good, past every stop request. Reading it then
    // finds its end at once; writing to it fails. Reads and writes block
    // again as usual once it is open.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (how) {
    case OpenFor::Read: flags |= O_RDONLY; break;
    case OpenFor::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenFor::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int fd;
    do {
        fd = open(path, flags, 0666); // the umask takes its part
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return NoFile;
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return NoFile;
    }
    // A directory opens for reading here but not as a file elsewhere: refuse it.
    struct stat st;
    if (how == OpenFor::Read && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return NoFile;
    }
    return FileHandle(fd);
}

intptr_t ReadFile(FileHandle f, void* buffer, size_t n) {
    ssize_t got;
    do {
        got = read(int(f), buffer, n);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : intptr_t(got);
}

int WriteFile(FileHandle f, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(int(f), p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        p += put;
        n -= size_t(put);
    }
    return 1;
}

int CloseFile(FileHandle f) {
    // close is not retried on EINTR: the descriptor is released either way.
    return close(int(f)) == 0 || errno == EINTR ? 1 : 0;
}

} // namespace vk::platform
