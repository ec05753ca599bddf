// Signals, terminals and waiting, for POSIX and for Windows.
#include "frontend/cli/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/window.h"
#include "platform/files.h"

namespace vk::console {

std::atomic<uint32_t> pendingEvents{0};

namespace {

// A pending event ends the run or the program: a read or write that waits
// for a pipe gives up for it.
bool EventPending() { return (pendingEvents.load() & WakingEvents) != 0; }

} // namespace

} // namespace vk::console

// The archive libraries ask the program through this function whether to
// stop an extraction (velkor-cli exports it to them: on Linux as a dynamic
// symbol, on Windows from the program's export table).
#ifdef _WIN32
extern "C" __declspec(dllexport) int VelkorStopRequested() {
#else
extern "C" __attribute__((visibility("default"), used)) int VelkorStopRequested() {
#endif
    return vk::console::EventPending() ? 1 : 0;
}

namespace vk::console {

#ifdef _WIN32

namespace {

BOOL WINAPI OnConsoleEvent(DWORD type) {
    pendingEvents.fetch_or(type == CTRL_C_EVENT ? EventInterrupt : EventClose);
    frontend::messageHint.store(1);
    return TRUE;
}

VOID CALLBACK OnTimeout(PVOID, BOOLEAN) {
    pendingEvents.fetch_or(EventTimeout);
    frontend::messageHint.store(1);
}

} // namespace

void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY); // errors end their lines as the transcript does
    SetConsoleOutputCP(CP_UTF8);
}

void Install(int timeoutSeconds) {
    platform::SetStopCheck(EventPending);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (timeoutSeconds > 0) {
        HANDLE timer = nullptr;
        CreateTimerQueueTimer(&timer, nullptr, OnTimeout, nullptr, DWORD(timeoutSeconds) * 1000u,
                              0, WT_EXECUTEONLYONCE);
    }
}

uint32_t TakeEvents() { return pendingEvents.exchange(0); }

void ArmFlush() { fflush(stdout); }
void FlushDone() {}

// _isatty is true for any character device, the NUL device included; only
// a console answers GetConsoleMode.
bool IsTerminal(int fd) {
    DWORD mode;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

int OpenTerminal() {
    if (IsTerminal(0)) return 0;
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return -1;
    return _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_RDONLY | _O_BINARY);
}

int OpenForReading(const char* utf8Path) {
    wchar_t wide[1024];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8Path, -1, wide, 1024) == 0) return -1;
    return _wopen(wide, _O_RDONLY | _O_BINARY);
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? size_t(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        a.resize(strlen(a.c_str()));
        args.push_back(a);
    }
    return args;
}

// Through the platform's read, which waits for a pipe or a device only
// while the stop check allows, so that an answers pipe nobody writes to
// gives way to an interrupt or the time limit.
intptr_t ReadWaiting(int fd, void* buffer, size_t n) {
    if ((pendingEvents.load(std::memory_order_relaxed) & WakingEvents) != 0) return -1;
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) return -1;
    intptr_t got = platform::ReadFile(handle, buffer, n > 65536 ? 65536 : n);
    if (got < 0) return -1;
    if (got == 0 && (pendingEvents.load() & WakingEvents) != 0) return -1;
    return got;
}

void WaitForDescriptor(intptr_t /*descriptor*/, int timeoutMs) {
    // The process handle is not ours to wait on here; short sleeps keep
    // the loop idle while the caller polls whether the program still runs.
    int slice = timeoutMs < 10 ? timeoutMs : 10;
    if (slice > 0 && (pendingEvents.load() & WakingEvents) == 0) Sleep(DWORD(slice));
}

#else

namespace {

// The self-pipe: a handler writes one byte so that a poll wakes up. It is
// made by the first wait, so that a run that never waits does without it;
// a signal before then only sets its bit, which every wait looks at once
// the pipe exists.
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};

void MakeWakePipe() {
    int fds[2];
    if (wakeRead >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = fds[0];
    wakeWrite.store(fds[1]);
}

void Wake(uint32_t bit) {
    pendingEvents.fetch_or(bit);
    frontend::messageHint.store(1); // the run loop's pump turns the bit into a message
    int fd = wakeWrite.load();
    if (fd >= 0) {
        int saved = errno;
        char byte = 1;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
        errno = saved;
    }
}

// The transcript's flush timer: it signals FlushSignal, whose handler
// only marks the event (no wake: a flush ends no wait).
timer_t flushTimer;
bool flushTimerMade = false;
bool flushArmed = false;
int FlushSignal() { return SIGRTMIN; }

void OnFlushSignal(int) {
    pendingEvents.fetch_or(EventFlush);
    frontend::messageHint.store(1);
}

void OnSignal(int sig) {
    if (sig == SIGINT) {
        Wake(EventInterrupt);
    } else if (sig == SIGALRM) {
        Wake(EventTimeout);
    } else {
        Wake(EventClose);
    }
}

// A signal restarts the call it interrupts: a write of the transcript
// into a full pipe goes on rather than failing (stdio would drop the
// block). The waits that a signal must end poll the self-pipe, and a poll
// is never restarted.
void Handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void DrainWake() {
    char bytes[64];
    while (wakeRead >= 0 && read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// Waits for fd to become readable, or for an event; false when an event came.
bool WaitReadable(int fd, int timeoutMs) {
    MakeWakePipe();
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    for (;;) {
        if ((pendingEvents.load() & WakingEvents) != 0) return false;
        int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if ((pendingEvents.load() & WakingEvents) != 0) return false;
        return true;
    }
}

} // namespace

void UseBinaryOutput() {}

void Install(int timeoutSeconds) {
    platform::SetStopCheck(EventPending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) Handle(sig, OnSignal);
    // Output into a closed pipe ends the writes, not the program.
    signal(SIGPIPE, SIG_IGN);
    // The alarm is the time limit's, and the flush timer's signal is
    // handled from its first arming: a start without them spares the calls.
    if (timeoutSeconds > 0) {
        Handle(SIGALRM, OnSignal);
        struct itimerval limit = {};
        limit.it_value.tv_sec = timeoutSeconds;
        setitimer(ITIMER_REAL, &limit, nullptr);
    }
}

uint32_t TakeEvents() {
    DrainWake();
    return pendingEvents.exchange(0);
}

void ArmFlush() {
    if (flushArmed) return;
    if (!flushTimerMade) {
        Handle(FlushSignal(), OnFlushSignal);
        struct sigevent ev = {};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = FlushSignal();
        if (timer_create(CLOCK_MONOTONIC, &ev, &flushTimer) != 0) {
            fflush(stdout); // no timer: every line goes at once
            return;
        }
        flushTimerMade = true;
    }
    struct itimerspec after = {};
    after.it_value.tv_nsec = long(FlushDelayMs) * 1000000L;
    if (timer_settime(flushTimer, 0, &after, nullptr) != 0) {
        fflush(stdout);
        return;
    }
    flushArmed = true;
}

void FlushDone() { flushArmed = false; }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int OpenTerminal() {
    if (isatty(0) == 1) return 0;
    return open("/dev/tty", O_RDONLY | O_CLOEXEC);
}

// Opened without waiting: a FIFO with no writer would block the open for
// good, past every signal. ReadWaiting waits for its lines as for a pipe's,
// which a signal or the time limit ends.
int OpenForReading(const char* utf8Path) { return open(utf8Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

intptr_t ReadWaiting(int fd, void* buffer, size_t n) {
    for (;;) {
        if (!WaitReadable(fd, -1)) return -1;
        ssize_t got = read(fd, buffer, n);
        if (got >= 0) return got;
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

void WaitForDescriptor(intptr_t descriptor, int timeoutMs) {
    if (descriptor < 0) {
        // Nothing to block on: wait in short slices while the caller polls.
        MakeWakePipe();
        WaitReadable(wakeRead, timeoutMs < 10 ? timeoutMs : 10);
        return;
    }
    WaitReadable(int(descriptor), timeoutMs);
}

#endif

} // namespace vk::console
