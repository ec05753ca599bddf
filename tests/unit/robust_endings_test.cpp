// However a run ends, every file it wrote through a channel is closed and
// complete: both channels, one of them appending, with more text than one
// stream buffer holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <tuple>

#include "robust_spawn.h"

namespace {

using vk::test::RunCli;
using vk::test::StartCli;

struct Ending {
    const char* name;
    const char* lines;    // the script's last lines
    int signal;           // sent once "msg: ready" is shown; 0 for none
    const char* option;   // an extra option of velkor-cli and its value, or ""
    const char* value;
    int status;           // velkor-cli's exit status
};

const Ending endings[] = {
    {"stop", "@stop nomsg\n", 0, "", "", 0},
    {"stop_quit", "@stop quit\n", 0, "", "", 0},
    {"line_error", "@goto nowhere\n", 0, "", "", 1},
    {"end_of_script", "", 0, "", "", 1},
    {"stop_request", "@msg ready\n@loop\n@endloop\n", SIGINT, "", "", 1},
    {"sigterm", "@msg ready\n@loop\n@endloop\n", SIGTERM, "", "", 1},
    {"sighup", "@msg ready\n@loop\n@endloop\n", SIGHUP, "", "", 1},
    {"timeout", "@loop\n@endloop\n", 0, "--timeout", "1", 1},
};

constexpr int LineCount = 400;  // 400 lines of 60 bytes: more than one 16 KB buffer

const std::string Writer =
    "@fileopen1 out1.txt output\n"
    "@fileopen2 out2.txt append\n"
    "@num1 = 0\n"
    "@loop\n"
    "@num1 = @num1 + 1\n"
    "@cnvstr @num1 @var1\n"
    "@var2 = \"line \" + @var1 + \" ...............................................\"\n"
    "@filewrite1 @var2\n"
    "@filewrite2 @var2\n"
    "@if @num1 >= " + std::to_string(LineCount) + "\n"
    "@break\n"
    "@endif\n"
    "@endloop\n";

class RobustEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(RobustEndings, ChannelFilesAreClosedAndComplete) {
    const Ending& e = GetParam();
    std::string dir = vk::test::MakeTempDir("robust-end");
    ASSERT_FALSE(dir.empty());
    vk::test::WriteBytes(dir + "/run.vks", Writer + e.lines);
    vk::test::WriteBytes(dir + "/out2.txt", "old\r\n");

    std::vector<std::string> args;
    if (e.option[0] != '\0') args.insert(args.end(), {e.option, e.value});
    args.push_back("run.vks");
    auto outcome = RunCli(dir, args, "", e.signal ? "msg: ready" : "", e.signal);
    EXPECT_TRUE(outcome.finished) << outcome.out;
    EXPECT_EQ(outcome.status, e.status) << outcome.out;

    std::string expected;
    for (int i = 1; i <= LineCount; ++i)
        expected += "line " + std::to_string(i) + " ...............................................\r\n";
    EXPECT_EQ(vk::test::ReadBytes(dir + "/out1.txt"), expected);
    EXPECT_EQ(vk::test::ReadBytes(dir + "/out2.txt"), "old\r\n" + expected);
    vk::test::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(AllEndings, RobustEndings, ::testing::ValuesIn(endings),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

namespace {

// Lines that never reach their file (a full disk: /dev/full takes no
// byte) end the run with one line error, however it ends, and never as a
// success: no "正常終了しました", exit status 1.
struct LostWrite {
    const char* name;
    const char* lines;   // after "@fileopen1 /dev/full output", "@filewrite1 lost" and "@var1 = fff..."
    int signal;          // sent once "msg: ready" is shown; 0 for none
    const char* option;  // an extra option and its value, or ""
    const char* value;
    const char* box;     // the line error's box, up to its line number
    int line;            // the line number it names; 0 where it depends on the moment
};

const char* const WriteLost = "stop: ﾌｧｲﾙに書き込めません(@filewrite) 行番号:";
const char* const CloseLost = "stop: ﾌｧｲﾙに書き込めません(@fileclose) 行番号:";
const std::string Filler(200, 'f');

const LostWrite lostWrites[] = {
    {"stop", "@stop\n", 0, "", "", CloseLost, 4},
    {"stop_nomsg", "@stop nomsg\n", 0, "", "", CloseLost, 4},
    {"stop_quit", "@stop quit\n", 0, "", "", CloseLost, 4},
    {"fileclose", "@fileclose1\n@stop\n", 0, "", "", CloseLost, 4},
    // More than the stream's buffer: the write that flushes it fails.
    {"many_writes", "@loop\n@filewrite1 @var1\n@endloop\n", 0, "", "", WriteLost, 5},
    {"end_of_script", "", 0, "", "", CloseLost, 4},
    {"line_error", "@goto nowhere\n", 0, "", "", CloseLost, 4}, // the line where the run ended
    {"stop_request", "@msg ready\n@loop\n@endloop\n", SIGINT, "", "", CloseLost, 0},
    {"sigterm", "@msg ready\n@loop\n@endloop\n", SIGTERM, "", "", CloseLost, 0},
    {"timeout", "@loop\n@endloop\n", 0, "--timeout", "1", CloseLost, 0},
};

class LostWrites : public ::testing::TestWithParam<LostWrite> {};

TEST_P(LostWrites, EndTheRunWithALineError) {
    const LostWrite& e = GetParam();
    std::string dir = vk::test::MakeTempDir("robust-lost");
    ASSERT_FALSE(dir.empty());
    vk::test::WriteBytes(dir + "/run.vks", "@fileopen1 /dev/full output\n@filewrite1 lost\n@var1 = " +
                                               Filler + "\n" + e.lines);
    std::vector<std::string> args;
    if (e.option[0] != '\0') args.insert(args.end(), {e.option, e.value});
    args.push_back("run.vks");
    auto outcome = RunCli(dir, args, "", e.signal ? "msg: ready" : "", e.signal);
    EXPECT_TRUE(outcome.finished) << outcome.out;
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    std::string box = std::string(e.box) + (e.line > 0 ? std::to_string(e.line) + "\n" : "");
    EXPECT_NE(outcome.out.find(box), std::string::npos) << outcome.out;
    // One loss, one report: the close at the end of the run does not tell it again.
    size_t reports = 0;
    for (size_t at = outcome.out.find("ﾌｧｲﾙに書き込めません"); at != std::string::npos;
         at = outcome.out.find("ﾌｧｲﾙに書き込めません", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << outcome.out;
    EXPECT_EQ(outcome.out.find("正常終了しました"), std::string::npos) << outcome.out;
    vk::test::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(AllEndings, LostWrites, ::testing::ValuesIn(lostWrites),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

namespace {

// A FIFO whose other end stays open and idle, given as the script, read or
// written through a channel, or copied from or to: the wait for it ends
// promptly at the stop request (SIGINT), SIGTERM, SIGHUP or --timeout.
struct IdlePipe {
    const char* name;
    const char* script;  // "" runs the FIFO itself as the script
};

const IdlePipe idlePipes[] = {
    {"script", ""},
    {"channel_read", "@fileopen1 fifo input\n@fileread1 @var1\n@stop nomsg\n"},
    {"channel_write", "@fileopen1 fifo output\n@var1 = ................................................\n"
                      "@loop\n@filewrite1 @var1\n@endloop\n"},
    {"copy_from", "@copyfile fifo out.txt\n@stop nomsg\n"},
    {"copy_to", "@copyfile /dev/zero fifo\n@stop nomsg\n"},
};

struct Stop {
    const char* name;
    int signal;     // sent after the program has waited a while; 0 for --timeout 1
};

const Stop stops[] = {{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}, {"timeout", 0}};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}


// True when the program ended by itself (not by a signal) within seconds;
// otherwise it is killed.
bool EndsWithin(pid_t child, double seconds) {
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && Seconds(start) < seconds) usleep(10000);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "still running after " << seconds << " s";
        return false;
    }
    return WIFEXITED(status);
}

class StoppableWaits : public ::testing::TestWithParam<std::tuple<IdlePipe, Stop>> {};

TEST_P(StoppableWaits, EndPromptly) {
    const IdlePipe& pipe = std::get<0>(GetParam());
    const Stop& stop = std::get<1>(GetParam());
    std::string dir = vk::test::MakeTempDir("robust-wait");
    ASSERT_FALSE(dir.empty());
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both ends, held by the test and never used: a writer that never
    // writes and a reader that never reads.
    int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    vk::test::WriteBytes(dir + "/run.vks", pipe.script);

    std::vector<std::string> args;
    if (stop.signal == 0) args.insert(args.end(), {"--timeout", "1"});
    args.push_back(pipe.script[0] != '\0' ? "run.vks" : "fifo");
    auto start = std::chrono::steady_clock::now();
    pid_t child = StartCli(dir, args);
    ASSERT_GT(child, 0);
    if (stop.signal != 0) {
        usleep(400000); // long enough to be waiting for the pipe
        kill(child, stop.signal);
    }
    auto signalled = std::chrono::steady_clock::now();
    EXPECT_TRUE(EndsWithin(child, 10));
    EXPECT_LT(Seconds(stop.signal != 0 ? signalled : start + std::chrono::seconds(1)), 1.0);
    close(held);
    vk::test::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(IdlePipes, StoppableWaits,
                         ::testing::Combine(::testing::ValuesIn(idlePipes), ::testing::ValuesIn(stops)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

} // namespace

namespace {

// An extraction looks at the stop request between entries: a large archive
// stops part way, promptly. An archive that is a pipe is refused at once
// instead of waited on.
TEST(StoppableExtraction, StopsBetweenEntriesAndRefusesAPipe) {
    std::string dir = vk::test::MakeTempDir("robust-extract");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(system(("cd '" + dir + "' && python3 -c \"import zipfile\n"
                      "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for i in range(20000): z.writestr('d%02d/f%05d' % (i % 50, i), 'x' * 1000)\"")
                         .c_str()),
              0);
    vk::test::WriteBytes(dir + "/run.vks", "@unzip \"-d out big.zip\"\n@stop nomsg\n");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_EQ(system(("rm -rf '" + dir + "/out'").c_str()), 0);
        pid_t child = StartCli(dir, {"run.vks"});
        ASSERT_GT(child, 0);
        usleep(500000);
        kill(child, sig);
        auto signalled = std::chrono::steady_clock::now();
        EXPECT_TRUE(EndsWithin(child, 20));
        // The stop itself comes within one entry; the bound also covers the
        // process's exit, which under the sanitizers on a busy machine has
        // taken more than a second. That it stopped part way is the count.
        EXPECT_LT(Seconds(signalled), 5.0);
        std::string count = dir + "/count";
        ASSERT_EQ(system(("find '" + dir + "/out' -type f 2>/dev/null | wc -l > '" + count + "'").c_str()), 0);
        EXPECT_LT(atoi(vk::test::ReadBytes(count).c_str()), 20000);
    }
    ASSERT_EQ(mkfifo((dir + "/pipe.zip").c_str(), 0600), 0);
    int held = open((dir + "/pipe.zip").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    vk::test::WriteBytes(dir + "/run.vks", "@unzip \"-t pipe.zip\"\n@stop nomsg\n");
    pid_t child = StartCli(dir, {"run.vks"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(EndsWithin(child, 5));
    close(held);
    vk::test::RemoveTree(dir);
}

} // namespace
