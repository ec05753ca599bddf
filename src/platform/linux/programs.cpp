// Launching programs and documents on POSIX systems.
//
// A program is started directly with posix_spawn, never through a shell.
// Each launch goes through a short-lived middle process that spawns the
// program and exits, so the program is never our child: it can leave no
// zombie behind, it is not killed when we end (it runs in a session of its
// own), and we wait for it through a pidfd, which the event loop can block
// on. The middle process stays until we hold the pidfd, so the program's
// pid cannot be reused before we have it.
#include "platform/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

ProcessHandle Spawn(const std::string& program, std::vector<std::string>& args,
                    const char* directory) {
    // What this program has buffered for a descriptor the child shares goes
    // before whatever the child writes.
    fflush(stdout);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory[0] != '\0') posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);

    struct Report {
        int error;
        pid_t pid;
    } report{ENOSYS, 0};
    int up[2], hold[2];
    ProcessHandle handle = 0;
    if (pipe2(up, O_CLOEXEC) == 0) {
        if (pipe2(hold, O_CLOEXEC) == 0) {
            pid_t middle = fork();
            if (middle == 0) {
                close(up[0]);
                close(hold[1]);
                report.error = posix_spawn(&report.pid, program.c_str(), &actions, &attr,
                                           argv.data(), environ);
                if (write(up[1], &report, sizeof report) != ssize_t(sizeof report)) _exit(1);
                char c;
                while (read(hold[0], &c, 1) < 0 && errno == EINTR) {}
                _exit(0);
            }
            close(up[1]);
            close(hold[0]);
            if (middle > 0) {
                ssize_t n;
                do n = read(up[0], &report, sizeof report);
                while (n < 0 && errno == EINTR);
                if (n == ssize_t(sizeof report) && report.error == 0 && report.pid > 0) {
                    int fd = int(syscall(SYS_pidfd_open, report.pid, 0));
                    handle = fd >= 0 ? FromPidfd(fd) : -ProcessHandle(report.pid);
                }
            }
            close(hold[1]);
            while (middle > 0 && waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
            close(up[0]);
        } else {
            close(up[0]);
            close(up[1]);
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return handle;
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
