// @run and @sync with real programs: arguments, working directory, PATH,
// documents, failures, the wait of @sync and the absence of zombies.
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "interp/handlers.h"
#include "platform/programs.h"
#include "shell/shell.h"
#include "support/files_fixture.h"

// posix_spawn takes the environment as an argument; passing this one hands on the test's own
// variables.
extern char** environ;

namespace vk::test {
namespace {

// Launches through ExecRun and waits on the handle left in syncProcess. That handle, the WorkArea
// and PATH outlive a test, so SetUp clears the first two marks of a wait and TearDown releases
// what is left and puts PATH back.
class LaunchTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // Copied, because a later setenv may invalidate the text getenv points to.
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        syncProcess = 0;
        workArea->syncInstance = 0;
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        // A handle is still here when a test does not release it itself, or when an ASSERT ended
        // SyncAndWait early.
        if (syncProcess != 0) platform::ReleaseProcess(syncProcess);
        syncProcess = 0;
        FilesTest::TearDown();
    }
    // An executable shell script in the test's directory.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = Path(name);
        WriteBytes(path, "#!/bin/sh\n" + body);
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }
    // Runs @run or @sync; parameters and directory nullptr when absent.
    int16_t Launch(bool sync, const std::string& file, const char* parameters = nullptr,
                   const char* directory = nullptr) {
        // -1 marks an operand that the script line leaves out.
        ScriptRecord r = Record(Text(file), parameters ? Text(parameters) : int16_t(-1),
                                directory ? Text(directory) : int16_t(-1));
        return ExecRun(r, sync ? vk::Launch::Sync : vk::Launch::Run);
    }
    // Waits as the run loop does, blocked on the program's descriptor; true once it ended.
    static bool WaitForSync(int timeoutMs) {
        // poll skips a negative descriptor and would merely run into the timeout, hence the check.
        // A readable descriptor is not enough for true: ProcessRunning must also say that the
        // program has ended.
        pollfd fd{int(platform::ProcessWaitDescriptor(syncProcess)), POLLIN, 0};
        EXPECT_GE(fd.fd, 0);
        return poll(&fd, 1, timeoutMs) == 1 && !platform::ProcessRunning(syncProcess);
    }
    // @sync of the program, then the wait for its end.
    void SyncAndWait(const std::string& file, const char* parameters, const char* directory) {
        // Starting from 0 each time makes the 1 expected below the work of this launch alone,
        // however often a test calls this.
        workArea->pc = 0;
        // A failing ASSERT leaves only this function; the calling test goes on with its own
        // checks.
        ASSERT_EQ(Launch(true, file, parameters, directory), StepWait);
        EXPECT_EQ(workArea->pc, 1) << "@sync moves past its own line";
        EXPECT_NE(workArea->syncInstance, 0);
        ASSERT_TRUE(WaitForSync(10000));
        platform::ReleaseProcess(syncProcess);
        // Zero keeps TearDown from releasing the same handle a second time.
        syncProcess = 0;
    }
    std::string savedPath;
};

// User plus system time of this process, without its children: 0 s and 150000 microseconds give
// 0.15.
double CpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

size_t OpenDescriptors() {
    size_t count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (fds != nullptr && readdir(fds) != nullptr) ++count;
    if (fds) closedir(fds);
    return count;
}

TEST_F(LaunchTest, SyncWaitsForTheProgramWithTheCpuIdle) {
    auto start = std::chrono::steady_clock::now();
    double cpuBefore = CpuSeconds();
    workArea->pc = 4;
    ASSERT_EQ(Launch(true, "sleep", "1"), StepWait);
    EXPECT_EQ(workArea->pc, 5);
    ASSERT_NE(syncProcess, 0);
    EXPECT_TRUE(platform::ProcessRunning(syncProcess));
    ASSERT_TRUE(WaitForSync(10000));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the wait lasted as long as the program, with 50 ms of slack; the
    // upper one is wide enough for a loaded machine. A busy wait would use about a second of CPU,
    // far over the 0.2 allowed.
    EXPECT_GE(elapsed, 0.95);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.2) << "the wait must not poll busily";
}

// The whole way through the terminal program: its run loop waits for the
// @sync program blocked, not polling.
TEST_F(LaunchTest, SyncThroughTheProgramLeavesTheCpuIdle) {
    const std::string cli = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";
    if (access(cli.c_str(), X_OK) != 0) GTEST_SKIP() << "velkor-cli is not built";
    WriteBytes(Path("wait.vks"), "@sync sleep 1\r\n@stop nomsg\r\n");
    // argv needs writable char pointers, so the path stays in a named string that outlives the
    // spawn.
    std::string script = Path("wait.vks");
    char* argv[] = {const_cast<char*>("velkor-cli"), script.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno.
    ASSERT_EQ(posix_spawn(&pid, cli.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    rusage usage{};
    // Reaps the terminal program and yields its CPU time together with that of descendants it
    // waited for, so the work of the test process is not counted.
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(elapsed, 0.95);
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.3) << "seconds of CPU while waiting one second";
}

TEST_F(LaunchTest, ParametersAreSplitAtBlanksOutsideQuotes) {
    ASSERT_EQ(mkdir(Path("work").c_str(), 0777), 0);
    // Brackets make the borders of arguments visible, and an empty argument shows as <>. The
    // redirection creates the file even when there are no arguments, so absent parameters read as
    // "".
    std::string program = Script("args.sh", "for a in \"$@\"; do printf '<%s>' \"$a\"; done > args.txt\n");
    // Double quotes keep blanks and are dropped, also inside a word: d"e f"g becomes the one
    // argument de fg. An empty pair still makes an argument, while extra blanks make none. Single
    // quotes are ordinary characters.
    struct Case {
        const char* parameters;
        const char* expected;
    } cases[] = {
        {nullptr, ""},
        {"a b", "<a><b>"},
        {"  a   \"b c\"  ", "<a><b c>"},
        {"a\tb", "<a><b>"},
        {"\"\" x", "<><x>"},
        {"d\"e f\"g", "<de fg>"},
        {"'single quotes' stay", "<'single><quotes'><stay>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters ? c.parameters : "(absent)");
        SyncAndWait(program, c.parameters, Path("work").c_str());
        EXPECT_EQ(ReadBytes(Path("work/args.txt")), c.expected);
    }
}

TEST_F(LaunchTest, ProgramRunsInItsOwnSessionAndIsNotOurChild) {
    // Field 6 of the stat line is the session id; cutting at blanks works because the script's
    // name has none. Inside the substitution $$ still means the script's own shell.
    std::string program = Script("who.sh", "echo \"$PPID $(cut -d' ' -f6 /proc/$$/stat) $$\" > who.txt\n");
    SyncAndWait(program, nullptr, dir.c_str());
    int ppid = 0, session = 0, pid = 0;
    ASSERT_EQ(sscanf(ReadBytes(Path("who.txt")).c_str(), "%d %d %d", &ppid, &session, &pid), 3);
    // Only a parent can reap a process, so with another parent the ended program cannot become our
    // zombie.
    EXPECT_NE(ppid, getpid());
    EXPECT_EQ(session, pid) << "a session of its own, so it outlives us";
}

TEST_F(LaunchTest, BareNameIsFoundOnPathOnlyAndAPathWithASlashAsGiven) {
    char real[4096];
    // The launched shell may print its directory with links resolved, so the expected path is
    // resolved too.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    ASSERT_EQ(mkdir(Path("work").c_str(), 0777), 0);
    // The quotes make the whole command one argument after -c.
    SyncAndWait("sh", "-c \"pwd > where.txt\"", Path("work").c_str());
    EXPECT_EQ(ReadBytes(Path("work/where.txt")), std::string(real) + "/work\n");

    // Files in the current directory: only a name with a slash runs one,
    // and a file there never stands in for a program on PATH, also when
    // PATH has an empty entry (which a shell takes as the current directory).
    Script("local.sh", "echo local > local.txt\n");
    // Shares its name with a program on PATH; shadow.txt would betray that this file ran instead.
    Script("true", "echo shadow > shadow.txt\n");
    // The scripts lie here and not in work/, so ./local.sh must be resolved against our current
    // directory, although the program then runs in work/.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct Case {
        const char* file;
        std::string path; // PATH, or empty to keep it
        bool runs;
        const char* made; // what a run of the local file writes into work/
    } cases[] = {
        {"local.sh", "", false, "local.txt"},
        {"local.sh", "::/no/such", false, "local.txt"},
        {"./local.sh", "", true, "local.txt"},
        {"true", "", true, "shadow.txt"},
        {"true", ":" + savedPath, true, "shadow.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " PATH " << c.path);
        setenv("PATH", c.path.empty() ? savedPath.c_str() : c.path.c_str(), 1);
        // Output of an earlier case would otherwise pass for that of this one.
        unlink(Path(std::string("work/") + c.made).c_str());
        workArea->pc = 0;
        fake::Reset();
        if (c.runs) {
            SyncAndWait(c.file, nullptr, "work");
        } else {
            // A failed @sync has nothing to wait for, so it gives StepNext and not StepWait.
            EXPECT_EQ(Launch(true, c.file, nullptr, "work"), StepNext);
            EXPECT_EQ(Shown(), std::vector<std::string>{"stop: 指定のﾌｧｲﾙを実行できません(@sync) 行番号:1"});
        }
        // Differs from c.runs for "true": a program does start, but it is the one on PATH, so
        // shadow.txt must be missing.
        bool localRan = std::string(c.file) == "./local.sh";
        EXPECT_EQ(Exists(Path(std::string("work/") + c.made)), localRan);
    }
    EXPECT_EQ(ReadBytes(Path("work/local.txt")), "local\n");
}

TEST_F(LaunchTest, DocumentIsOpenedWithXdgOpen) {
    ASSERT_EQ(mkdir(Path("bin").c_str(), 0777), 0);
    // Records the number of arguments and the first one. The file goes beside the script itself,
    // whatever the working directory is.
    Script("bin/xdg-open", "printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    // In front, so that it wins over an installed xdg-open; the rest of PATH stays because the
    // script calls dirname.
    setenv("PATH", (Path("bin") + ":" + savedPath).c_str(), 1);
    WriteBytes(Path("letter.txt"), "text");
    char real[4096];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    ASSERT_EQ(chdir(real), 0);
    SyncAndWait("./letter.txt", "ignored parameters", nullptr);
    // The 1 shows that the parameters were dropped. The document is passed as an absolute path,
    // made by joining the current directory and the name as given, so the "./" remains.
    EXPECT_EQ(ReadBytes(Path("bin/opened.txt")), std::string("1|") + real + "/./letter.txt");
}

TEST_F(LaunchTest, FailedLaunchIsReportedAndTheRunGoesOn) {
    WriteBytes(Path("document.txt"), "text");
    ASSERT_EQ(mkdir(Path("empty").c_str(), 0777), 0);
    // No interpreter line: its start fails after its process took a pidfd.
    WriteBytes(Path("noprogram"), "echo not a program\n");
    ASSERT_EQ(chmod(Path("noprogram").c_str(), 0755), 0);
    size_t descriptors = OpenDescriptors();
    struct Case {
        const char* what;
        std::string file;
        const char* directory;
        bool noPath;
    } cases[] = {
        {"missing program", Path("no/such/program"), nullptr, false},
        {"name found nowhere", "velkor-no-such-program", nullptr, false},
        {"empty file name", "", nullptr, false},
        {"working directory missing", "true", "/no/such/directory", false},
        {"a document and no xdg-open", Path("document.txt"), nullptr, true},
        {"an executable that is no program", Path("noprogram"), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.noPath) setenv("PATH", Path("empty").c_str(), 1);
        for (bool sync : {false, true}) {
            workArea->pc = 7;
            SetVar(0, "kept");
            Shown();
            EXPECT_EQ(Launch(sync, c.file, nullptr, c.directory), StepNext);
            EXPECT_EQ(Shown(), std::vector<std::string>{sync
                                   ? "stop: 指定のﾌｧｲﾙを実行できません(@sync) 行番号:8"
                                   : "stop: 指定のﾌｧｲﾙを実行できません(@run) 行番号:8"});
            EXPECT_EQ(workArea->pc, 7);
            EXPECT_EQ(syncProcess, 0);
            EXPECT_EQ(Var(0), "kept");
        }
        setenv("PATH", savedPath.c_str(), 1);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a failed launch leaves no descriptor open";
}

// The program starts as a shell would start it, whatever this program
// has changed for itself: no signal blocked, and output into a closed
// pipe ends it (the terminal program ignores that signal).
TEST_F(LaunchTest, ProgramStartsWithNoSignalBlockedOrIgnoredByUs) {
    void (*savedPipe)(int) = signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    // cp reads the status of its own process, and changes no signal itself (a shell would).
    SyncAndWait("cp", "/proc/self/status status.txt", dir.c_str());
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    signal(SIGPIPE, savedPipe);
    std::string status = ReadBytes(Path("status.txt"));
    size_t at = status.find("SigBlk:");
    ASSERT_NE(at, std::string::npos) << status;
    unsigned long long blockedMask = ~0ull, ignoredMask = ~0ull;
    ASSERT_EQ(sscanf(status.c_str() + at, "SigBlk: %llx SigIgn: %llx", &blockedMask, &ignoredMask), 2);
    EXPECT_EQ(blockedMask, 0u);
    EXPECT_EQ(ignoredMask & (1ull << (SIGPIPE - 1)), 0u);
}

// Children of this process that have ended but were not reaped.
int Zombies() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        std::string stat = ReadBytes(std::string("/proc/") + e->d_name + "/stat");
        // The program name stands in parentheses and may itself contain blanks or ")", so reading
        // starts after the last one: "12 (a) b) Z 7" gives state Z and parent 7. Entries without
        // such a line are passed over.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state == 'Z') {
            ++count;
        }
    }
    if (proc) closedir(proc);
    return count;
}

TEST_F(LaunchTest, RunLeavesNoZombie) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Launch(false, "true"), StepNext);
    // Still running when Launch returns and ended well within the pause below, so a program that
    // ends later is covered as well.
    EXPECT_EQ(Launch(false, "sleep", "0.2"), StepNext);
    EXPECT_EQ(syncProcess, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Zombies(), 0);
}

TEST_F(LaunchTest, TitleAndHideReachTheMainWindow) {
    EXPECT_EQ(ExecTitle(Record(Text("Backup running"))), StepNext);
    EXPECT_EQ(fake::MainTitle(), "Backup running");
    EXPECT_EQ(ExecHide(Record()), StepNext);
    // The extra parentheses keep the macro from splitting its argument at the comma in the braces.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"title: Backup running", "hide"}));
}

TEST_F(LaunchTest, VersionIs085) {
    // Emptied first, so the text found afterwards must come from the command.
    SetVar(0, "");
    EXPECT_EQ(ExecVersion(Record()), StepNext);
    EXPECT_EQ(Var(0), "0.85");
}

} // namespace
} // namespace vk::test
