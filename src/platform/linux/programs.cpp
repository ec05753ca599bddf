// Launching programs and documents on POSIX systems.
//
// A program is started directly with execve, never through a shell. Each
// launch goes through a short-lived middle process that makes the
// program's process and exits, so the program is never our child: it can
// leave no zombie behind, it is not killed when we end (it runs in a
// session of its own), and we wait for it through a pidfd, which the event
// loop can block on. The program's process opens its own pidfd into our
// descriptor table before it starts the program, so the pid cannot be
// reused before we have it. Both processes share our memory until the
// program starts, as vfork's child does (no copy of our pages), and we
// wait only for the start itself: a launch costs about a dozen system
// calls besides the program's start.
#include "platform/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace vk::platform {

namespace {

// The two processes of a launch run on stacks of their own inside our
// memory, which the address checker's bookkeeping cannot follow.
#if defined(__SANITIZE_ADDRESS__)
#define VK_NO_ASAN __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_NO_ASAN __attribute__((no_sanitize_address))
#endif
#endif
#ifndef VK_NO_ASAN
#define VK_NO_ASAN
#endif

// Handles: pidfd + 1 where the system gives pidfds, else -pid.
ProcessHandle FromPidfd(int fd) { return ProcessHandle(fd) + 1; }
int PidfdOf(ProcessHandle p) { return p > 0 ? int(p - 1) : -1; }

bool IsExecutableFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The executable called name in a directory of PATH, or the empty text.
// An empty entry of PATH, which a shell takes as the current directory,
// is passed over.
std::string FindOnPath(const char* name) {
    const char* path = getenv("PATH");
    if (path == nullptr || path[0] == '\0') path = "/usr/local/bin:/usr/bin:/bin";
    for (const char* p = path;;) {
        const char* colon = strchr(p, ':');
        size_t n = colon ? size_t(colon - p) : strlen(p);
        std::string candidate = std::string(p, n).append("/").append(name);
        if (n > 0 && IsExecutableFile(candidate.c_str())) {
            char absolute[PATH_MAX];
            return AbsolutePath(candidate.c_str(), absolute, sizeof absolute) ? absolute : candidate;
        }
        if (colon == nullptr) return {};
        p = colon + 1;
    }
}

// Splits the parameter text at blanks outside double quotes; the quotes
// are removed, and "" stands for an empty argument.
void SplitParameters(const char* text, std::vector<std::string>& args) {
    std::string current;
    bool inQuotes = false, pending = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            pending = true;
        } else if (!inQuotes && (*p == ' ' || *p == '\t')) {
            if (pending) args.push_back(current);
            current.clear();
            pending = false;
        } else {
            current.push_back(*p);
            pending = true;
        }
    }
    if (pending) args.push_back(current);
}

// What the middle process and the program's process are given, and what
// they leave for us (the three share our memory until the program starts).
struct SpawnJob {
    const char* program;
    char* const* argv;
    const char* directory;
    char* programStack; // the top of the program's process's stack
    int error;          // why the program did not start, or 0
    pid_t pid;          // the program's, where the system gives no pidfd
    int pidfd;
    // Nonzero until the program's process leaves our memory: the system
    // clears it and wakes us when it starts the program or ends.
    uint32_t sharing;
};

// The program's process until it starts the program: a session of its
// own, the working directory, its pidfd taken into our descriptor table
// (a process of our own id is ours), the default action for the signals
// that this program ignores (output into a closed pipe), and no signal
// blocked. Handlers are reset by the start itself, and a signal that our
// own starter ignored stays ignored, as a shell leaves it. Every signal is
// blocked from before the process is made until just before the start,
// and in its new session no terminal signal reaches it.
VK_NO_ASAN int StartProgram(void* data) {
    SpawnJob* job = static_cast<SpawnJob*>(data);
    if (setsid() < 0 || (job->directory[0] != '\0' && chdir(job->directory) != 0)) {
        job->error = errno;
        _exit(127);
    }
    pid_t self = pid_t(syscall(SYS_getpid));
    job->pidfd = int(syscall(SYS_pidfd_open, self, 0)); // closed on exec
    if (job->pidfd < 0) job->pid = self;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(job->program, job->argv, environ);
    job->error = errno;
    _exit(127);
}

// The middle process makes the program's process and ends at once, which
// hands that process to the system's reaper.
VK_NO_ASAN int SpawnFromMiddle(void* data) {
    SpawnJob* job = static_cast<SpawnJob*>(data);
    if (clone(StartProgram, job->programStack, CLONE_VM | CLONE_FILES | CLONE_CHILD_CLEARTID | SIGCHLD, job,
              nullptr, nullptr, &job->sharing) < 0) {
        job->error = errno;
        job->sharing = 0;
    }
    return 0;
}

ProcessHandle Spawn(const std::string& program, std::vector<std::string>& args,
                    const char* directory) {
    // What this program has buffered for a descriptor the child shares goes
    // before whatever the child writes.
    fflush(stdout);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The two processes share our memory and descriptor table, as vfork's
    // child does (no copy of our pages, as a fork would make); their stacks
    // lie in this frame, which waits until both have left it.
    constexpr size_t StackBytes = 16384;
    alignas(16) char stacks[2 * StackBytes];
    SpawnJob job{program.c_str(), argv.data(), directory, stacks + StackBytes, 0, 0, -1, 1};
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t middle = clone(SpawnFromMiddle, stacks + sizeof stacks, CLONE_VM | CLONE_FILES | SIGCHLD, &job);
    if (middle < 0) job.error = errno;
    while (middle > 0 && __atomic_load_n(&job.sharing, __ATOMIC_ACQUIRE) != 0) {
        syscall(SYS_futex, &job.sharing, FUTEX_WAIT, 1, nullptr, nullptr, 0);
    }
    while (middle > 0 && waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (job.error != 0) {
        if (job.pidfd >= 0) close(job.pidfd);
        return 0;
    }
    return job.pidfd >= 0 ? FromPidfd(job.pidfd) : -ProcessHandle(job.pid);
}

} // namespace

ProcessHandle LaunchProgram(const char* file, const char* parameters, const char* directory,
                            bool* waitable) {
    *waitable = false;
    if (file[0] == '\0') return 0;
    std::string program;
    std::vector<std::string> args;
    struct stat st;
    // A bare name is a program on PATH and nothing else, as a shell takes
    // it, so a file of that name in the current directory never runs by
    // surprise; a name with a slash is used as given ("./name" for a file
    // here).
    if (strchr(file, '/') == nullptr) {
        program = FindOnPath(file);
        if (program.empty()) return 0;
        args.push_back(file);
        SplitParameters(parameters, args);
    } else if (stat(file, &st) == 0) {
        char absolute[PATH_MAX];
        if (!AbsolutePath(file, absolute, sizeof absolute)) return 0;
        if (S_ISREG(st.st_mode) && access(file, X_OK) == 0) {
            program = absolute;
            args.push_back(file);
            SplitParameters(parameters, args);
        } else {
            // A document: its program is the desktop's choice.
            program = FindOnPath("xdg-open");
            args.push_back("xdg-open");
            args.push_back(absolute);
        }
    }
    if (program.empty()) return 0;
    ProcessHandle handle = Spawn(program, args, directory);
    *waitable = handle != 0;
    return handle;
}

bool ProcessRunning(ProcessHandle p) {
    if (p > 0) {
        pollfd fd{PidfdOf(p), POLLIN, 0};
        int r;
        do r = poll(&fd, 1, 0);
        while (r < 0 && errno == EINTR);
        return r == 0;
    }
    if (p < 0) return kill(pid_t(-p), 0) == 0 || errno == EPERM;
    return false;
}

void ReleaseProcess(ProcessHandle p) {
    if (p > 0) close(PidfdOf(p));
}

intptr_t ProcessWaitDescriptor(ProcessHandle p) { return PidfdOf(p); }

} // namespace vk::platform
