// Runs velkor-cli as a child process for the hostile-input tests: in a
// directory of the test's own, with a given standard input, optionally
// sending a signal once a given line has appeared on its standard output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files_fixture.h"

namespace vk::test {

struct CliOutcome {
    int status;       // exit status, or 128 + signal when it was killed
    std::string out;  // everything it wrote on standard output
    bool finished;    // false when it had to be killed after the time limit
    std::string err;  // everything it wrote on standard error
};

// A fresh directory under /tmp, removed by RemoveTree.
inline std::string MakeTempDir(const char* tag) {
    std::string pattern = std::string("/tmp/velkor-") + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

inline void RemoveTree(const std::string& dir) {
    if (!dir.empty()) (void)!system(("rm -rf '" + dir + "'").c_str());
}

// Runs velkor-cli with args in dir, standard input from the bytes in
// input. When waitFor is not empty, sig is sent once a line of standard
// output equals it. Gives up (SIGKILL) after limitSeconds. Standard error
// goes to a file beside dir (so the run's directory holds only its own
// files and .stdin) and comes back in err.
inline CliOutcome RunCli(const std::string& dir, const std::vector<std::string>& args,
                         const std::string& input = "", const std::string& waitFor = "",
                         int sig = 0, int limitSeconds = 20) {
    const std::string inputPath = dir + "/.stdin";
    const std::string errorPath = dir + ".stderr";
    WriteBytes(inputPath, input);
    int pipeFds[2];
    CliOutcome outcome{-1, "", false, ""};
    if (pipe(pipeFds) != 0) return outcome;
    pid_t child = fork();
    if (child < 0) return outcome;
    if (child == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        if (in < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors >= 0) dup2(errors, 2);
        std::vector<char*> argv;
        static std::string program = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";
        argv.push_back(program.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool signalled = waitFor.empty();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            outcome.finished = true;
            break;
        }
        outcome.out.append(buffer, size_t(n));
        if (!signalled && ("\n" + outcome.out).find("\n" + waitFor + "\n") != std::string::npos) {
            kill(child, sig);
            signalled = true;
        }
    }
    close(pipeFds[0]);
    if (!outcome.finished) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.err = ReadBytes(errorPath);
    unlink(errorPath.c_str());
    return outcome;
}

// Starts velkor-cli with args in dir, its standard streams on /dev/null.
inline pid_t StartCli(const std::string& dir, std::vector<std::string> args) {
    std::string program = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";
    args.insert(args.begin(), program);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

} // namespace vk::test
