// Times two commands run in strict turns, one run of each after the other,
// as whole processes: from the spawn to the end of the wait, their output
// thrown away. A change of the machine's speed during the run moves both
// alike, and neither program runs twice in a row with its pages warm from
// itself.
//
//   alternate PAIRS WARMUP -- COMMAND A... -- COMMAND B...
//
// prints "A B RATIO": the median seconds of a run of each, and the median
// of the pairs' ratios A / B. The order within a pair changes every pair.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One run of the command; its seconds, or a negative figure when it could
// not be started or did not exit with 0.
double RunOnce(char** command, const posix_spawn_file_actions_t* quiet) {
    double start = Now();
    pid_t pid;
    if (posix_spawn(&pid, command[0], quiet, nullptr, command, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    double took = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: alternate PAIRS WARMUP -- COMMAND A... -- COMMAND B...\n");
        return 2;
    }
    int pairs = atoi(argv[1]);
    int warmup = atoi(argv[2]);
    char** a = argv + 4;
    char** b = nullptr;
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = nullptr;
            b = argv + i + 1;
            break;
        }
    }
    if (pairs < 1 || b == nullptr || b[0] == nullptr) {
        fprintf(stderr, "alternate: two commands and at least one pair are needed\n");
        return 2;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> timesA, timesB, ratios;
    for (int i = -warmup; i < pairs; ++i) {
        double ta, tb;
        if (i % 2 == 0) {
            ta = RunOnce(a, &quiet);
            tb = RunOnce(b, &quiet);
        } else {
            tb = RunOnce(b, &quiet);
            ta = RunOnce(a, &quiet);
        }
        if (ta < 0 || tb < 0) {
            fprintf(stderr, "alternate: %s failed\n", ta < 0 ? a[0] : b[0]);
            return 1;
        }
        if (i < 0) continue;
        timesA.push_back(ta);
        timesB.push_back(tb);
        ratios.push_back(ta / tb);
    }
    printf("%.9f %.9f %.6f\n", Median(timesA), Median(timesB), Median(ratios));
    return 0;
}
