// Opening, reading, writing and closing files with the POSIX calls.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux/wait.h"

namespace vk::platform {

namespace {

bool (*stopCheck)() = nullptr;

// How long one wait for a pipe or device blocks before the stop check is
// looked at again.
constexpr int WaitSliceMs = 50;

} // namespace

void SetStopCheck(bool (*check)()) { stopCheck = check; }
bool StopRequested() { return stopCheck != nullptr && stopCheck(); }

bool WaitUntilReady(int fd, short events) {
    for (;;) {
        if (StopRequested()) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, WaitSliceMs);
        if (n > 0 || (n < 0 && errno != EINTR)) return true; // the call itself tells what came
    }
}

FileHandle OpenFile(const char* path, OpenFor how) {
    if (path == nullptr || path[0] == '\0') return NoFile;
    // Opened without waiting: a pipe with no one at its other end would
    // block the open for good, past every stop request. Reading it then
    // finds its end at once; writing to it fails. The descriptor stays
    // non-blocking (which changes nothing for a regular file): a read or
    // write that would wait does so in WaitUntilReady, which a stop ends.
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
    // A directory opens for reading here but not as a file elsewhere: refuse it.
    struct stat st;
    if (how == OpenFor::Read && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return NoFile;
    }
    return FileHandle(fd);
}

intptr_t ReadFile(FileHandle f, void* buffer, size_t n) {
    for (;;) {
        ssize_t got = read(int(f), buffer, n);
        if (got >= 0) return intptr_t(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !WaitUntilReady(int(f), POLLIN)) return -1;
    }
}

int WriteFile(FileHandle f, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(int(f), p, n);
        if (put > 0) {
            p += put;
            n -= size_t(put);
        } else if (put == 0 || (errno != EINTR && (errno != EAGAIN || !WaitUntilReady(int(f), POLLOUT)))) {
            return 0;
        }
    }
    return 1;
}

int CloseFile(FileHandle f) {
    // close is not retried on EINTR: the descriptor is released either way.
    return close(int(f)) == 0 || errno == EINTR ? 1 : 0;
}

} // namespace vk::platform
