// The runner's own inputs and outputs under hostile conditions: answers,
// expected transcripts and answer records that are endless, directories,
// FIFOs without a writer, read-only files or files the run reads; and a
// transcript or an answers record on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "robust_spawn.h"
#include "support/small_disk.h"

namespace {

using vk::test::ReadBytes;
using vk::test::RunCli;
using vk::test::WriteBytes;

struct Outcome {
    int status;       // exit status, or 128 + signal; -1 when it had to be killed
    std::string err;  // standard error
};

// Runs velkor-cli in dir with standard input from stdinPath and standard
// output into outPath (both relative to dir); killed after 20 s.
Outcome RunToFile(const std::string& dir, const std::vector<std::string>& args, const std::string& stdinPath,
                  const std::string& outPath) {
    const std::string errPath = dir + "/.stderr";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(stdinPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        static std::string program = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";
        std::vector<char*> argv{program.data()};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {-1, ReadBytes(errPath)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadBytes(errPath)};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string Question = "@msgyesno \"q?\"\n@msgok @var0\n@stop nomsg\n";

class RobustRunner : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vk::test::MakeTempDir("robust-runner");
        ASSERT_FALSE(dir.empty());
        WriteBytes(dir + "/run.vks", Question);
        WriteBytes(dir + "/in.txt", "yes\n");
    }
    void TearDown() override { vk::test::RemoveTree(dir); }
    std::string dir;
};

// Inputs and outputs that the runner cannot use are refused before the
// script runs, with status 2 and a message; a file refused as the answers
// record keeps its bytes.
TEST_F(RobustRunner, UnusableFilesAreRefusedBeforeTheRun) {
    mkdir((dir + "/adir").c_str(), 0755);
    WriteBytes(dir + "/locked.txt", "kept\n");
    chmod((dir + "/locked.txt").c_str(), 0444);
    WriteBytes(dir + "/expected.txt", "question: q?\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
        const char* keptFile; // a file that must keep its bytes, or ""
    } cases[] = {
        {"an endless expected transcript", {"--expect", "/dev/zero", "run.vks"}, "longer than 16 MiB", ""},
        {"a directory as the answers", {"--answers", "adir", "run.vks"}, "the answers file is a directory", ""},
        {"a directory as the record", {"--record", "adir", "run.vks"}, "the answers file is a directory", ""},
        {"a read-only record", {"--record", "locked.txt", "run.vks"}, "the answers file is read-only",
         "locked.txt"},
        {"the script as the record", {"--record", "run.vks", "run.vks"}, "the answers file is the script",
         "run.vks"},
        {"the script as the record, behind /S:", {"--record", "./run.vks", "/S:run.vks", "x"},
         "the answers file is the script", "run.vks"},
        {"a dropped file as the record", {"--record", "in.txt", "--drop", "in.txt", "run.vks"},
         "the answers file is a dropped file", "in.txt"},
        {"the expected transcript as the record", {"--record", "expected.txt", "--expect", "expected.txt", "run.vks"},
         "the answers file is the expected transcript", "expected.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = c.keptFile[0] ? ReadBytes(dir + "/" + c.keptFile) : "";
        Outcome o = RunToFile(dir, c.args, "in.txt", ".stdout");
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
        EXPECT_EQ(ReadBytes(dir + "/.stdout"), ""); // nothing ran
        if (c.keptFile[0]) {
            EXPECT_EQ(ReadBytes(dir + "/" + c.keptFile), before);
        }
    }
}

// An answers file that is an endless device gives no answer: its first
// line runs past any answer's length, the run is told so and closes.
TEST_F(RobustRunner, EndlessAnswersEndTheRun) {
    Outcome o = RunToFile(dir, {"--answers", "/dev/zero", "run.vks"}, "in.txt", "out.txt");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(Contains(o.err, "an answer line is longer than 1 MiB")) << o.err;
    EXPECT_EQ(ReadBytes(dir + "/out.txt"), "question: q?\n> no\n");
}

// A FIFO that nobody writes, given as the answers file: opening it waits
// for nothing, and the wait for its first line ends at the time limit and
// at each signal that closes the program.
TEST_F(RobustRunner, AnswersFromAFifoWithoutWriterEndAtEverySignal) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        int signal;
        bool timeout;
    } cases[] = {{"SIGINT", SIGINT, false}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
                 {"--timeout", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--answers", "fifo", "run.vks"};
        if (c.timeout) args.insert(args.begin(), {"--timeout", "1"});
        auto outcome = RunCli(dir, args, "", c.signal ? "question: q?" : "", c.signal, 10);
        EXPECT_TRUE(outcome.finished) << outcome.out;
        EXPECT_EQ(outcome.status, 1) << outcome.out;
        EXPECT_EQ(outcome.out.rfind("question: q?\n> no\n", 0), 0u) << outcome.out;
    }
}

// A transcript or an answers record that a full disk cuts ends the run with
// a message and status 1; the old answers file stays as it was.
TEST_F(RobustRunner, FullDiskEndsTheRunWithAMessage) {
    vk::test::SmallDisk disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.why;
    // 3000 lines of 70 bytes: more than the disk holds.
    WriteBytes(dir + "/many.vks",
               "@num1 = 0\n@loop\n@num1 = @num1 + 1\n"
               "@msgok \"a line of the transcript that fills the small disk soon ...........\"\n"
               "@if @num1 >= 3000\n@break\n@endif\n@endloop\n@stop nomsg\n");
    Outcome o = RunToFile(dir, {"many.vks"}, "in.txt", disk.Path("out.txt"));
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(Contains(o.err, "the transcript cannot be written to standard output: No space left on device"))
        << o.err;
    unlink(disk.Path("out.txt").c_str());

    // 400 answers of 200 bytes into the record.
    WriteBytes(dir + "/ask.vks", "@num1 = 0\n@loop\n@num1 = @num1 + 1\n@input \"name?\" @var1\n"
                                 "@if @num1 >= 400\n@break\n@endif\n@endloop\n@stop nomsg\n");
    std::string answers;
    for (int i = 0; i < 400; ++i) answers += std::string(200, 'a') + "\n";
    WriteBytes(dir + "/answers.in", answers);
    WriteBytes(disk.Path("rec.txt"), "old answers\n");
    o = RunToFile(dir, {"--record", disk.Path("rec.txt"), "ask.vks"}, "answers.in", "out.txt");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(Contains(o.err, "the answers cannot be written to their file: No space left on device")) << o.err;
    EXPECT_EQ(ReadBytes(disk.Path("rec.txt")), "old answers\n");
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"rec.txt"});
}

} // namespace
