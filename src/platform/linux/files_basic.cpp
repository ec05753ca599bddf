// Opening, reading, writing and closing files with the POSIX calls.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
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

// ---- read-only views ----------------------------------------------------------

#if defined(__EMSCRIPTEN__)

// The browser's file system maps nothing: its files are read.
bool MapFile(FileHandle, size_t, FileView*) { return false; }
void UnmapFile(FileView*) {}
bool ViewUnchanged(const FileView&) { return false; }

#else

namespace {

constexpr size_t Page = 4096;

// The range of the view now mapped, for the bus-error handler; both 0
// while there is none.
std::atomic<uintptr_t> viewFrom{0}, viewTo{0};
struct sigaction earlierBusAction;
bool busHandlerSet = false;

// A read of a page that the file under the view no longer holds. The page
// becomes zeros and the read is done again; any other bus error goes to
// the handler set before ours, or ends the program as it would have.
void OnBusError(int signal, siginfo_t* info, void* context) {
    auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at >= viewFrom.load() && at < viewTo.load()) {
        void* page = reinterpret_cast<void*>(at & ~uintptr_t(Page - 1));
        if (mmap(page, Page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) return;
    }
    if ((earlierBusAction.sa_flags & SA_SIGINFO) != 0 && earlierBusAction.sa_sigaction != nullptr) {
        earlierBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
        return;
    }
    sigaction(SIGBUS, &earlierBusAction, nullptr);
}

void StampOf(const struct stat& st, int64_t stamp[3]) {
    stamp[0] = int64_t(st.st_size);
    stamp[1] = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp[2] = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

} // namespace

bool MapFile(FileHandle f, size_t limit, FileView* view) {
    struct stat st;
    if (viewTo.load() != 0 || fstat(int(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (!busHandlerSet) {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &earlierBusAction) != 0) return false;
        busHandlerSet = true;
    }
    size_t length = uint64_t(st.st_size) < limit ? size_t(st.st_size) : limit;
    size_t fileSpan = (length + Page - 1) & ~(Page - 1);
    size_t mapped = fileSpan + Page;
    // Zeros first, then the file over their start: what follows its last
    // byte reads as zeros (the rest of its last page, then a page more).
    void* zeros = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros == MAP_FAILED) return false;
    int own = fcntl(int(f), F_DUPFD_CLOEXEC, 0);
    if (own < 0 || mmap(zeros, fileSpan, PROT_READ, MAP_PRIVATE | MAP_FIXED, int(f), 0) == MAP_FAILED) {
        if (own >= 0) close(own);
        munmap(zeros, mapped);
        return false;
    }
    *view = FileView{static_cast<const uint8_t*>(zeros), length, mapped, FileHandle(own), {}};
    StampOf(st, view->stamp);
    viewFrom.store(reinterpret_cast<uintptr_t>(zeros));
    viewTo.store(reinterpret_cast<uintptr_t>(zeros) + fileSpan);
    return true;
}

void UnmapFile(FileView* view) {
    if (view->bytes == nullptr) return;
    viewTo.store(0);
    viewFrom.store(0);
    munmap(const_cast<uint8_t*>(view->bytes), view->mapped);
    close(int(view->file));
    *view = FileView{};
}

bool ViewUnchanged(const FileView& view) {
    struct stat st;
    int64_t now[3];
    if (view.bytes == nullptr || fstat(int(view.file), &st) != 0) return false;
    StampOf(st, now);
    return now[0] == view.stamp[0] && now[1] == view.stamp[1] && now[2] == view.stamp[2];
}

#endif

} // namespace vk::platform
