// However a run ends, every file it wrote through a channel is closed and
// complete: both channels, one of them appending, with more text than one
// stream buffer holds.
#include <gtest/gtest.h>

#include <string>

#include "robust_spawn.h"

namespace {

using vk::test::RunCli;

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
// byte) end the run with a line error, however it ends, and never as a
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
    {"line_error", "@goto nowhere\n", 0, "", "", CloseLost, 5}, // the line after the last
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
    EXPECT_EQ(outcome.out.find("正常終了しました"), std::string::npos) << outcome.out;
    vk::test::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(AllEndings, LostWrites, ::testing::ValuesIn(lostWrites),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
