// Hostile input from outside, through velkor-cli: scripts that are huge,
// junk or no file at all, over-long command lines and drops, and an
// answers file full of junk. Each gets its specified message and status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "robust_spawn.h"

namespace {

using vk::test::RunCli;

// Bytes that look like nothing: a fixed pseudo-random sequence.
std::string Junk(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}

std::string Repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

struct ScriptCase {
    const char* name;
    std::string script;   // the bytes of run.vks
    const char* path;     // what the command line names; "" for run.vks
    int status;
    std::string out;      // the whole standard output
};

const std::string TooBig = "stop: ｽｸﾘﾌﾟﾄが大きすぎます。 行番号:1001\n";
const std::string NoScript = "stop: 実行するｽｸﾘﾌﾟﾄがありません\n";

class RobustScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RobustScripts, GivesItsMessageAndStatus) {
    const ScriptCase& c = GetParam();
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    vk::test::WriteBytes(dir + "/run.vks", c.script);
    auto outcome = RunCli(dir, {c.path[0] != '\0' ? c.path : "run.vks"});
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    vk::test::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RobustScripts,
    ::testing::Values(
        // The first 254 bytes of the long line are a comment; the next piece is no command.
        ScriptCase{"megabyte_line", "@rem " + std::string(1 << 20, 'a') + "\n@stop nomsg\n", "", 2,
                   "stop: 命令に誤りがあります 行番号:2\n"},
        // A megabyte of blanks reads as more than a thousand empty lines.
        ScriptCase{"megabyte_of_blanks", std::string(1 << 20, ' ') + "\n@stop\n", "", 2, TooBig},
        ScriptCase{"five_thousand_lines", Repeat("@rem line\r\n", 5000), "", 2, TooBig},
        ScriptCase{"binary_junk", "x" + Junk(65536, 7), "", 2, "stop: 命令に誤りがあります 行番号:1\n"},
        ScriptCase{"tokens_past_the_table", "@rem" + Repeat(" a", 60) + "\n@stop\n", "", 2,
                   "stop: ﾊﾟﾗﾒｰﾀなど文法に誤りがあります 行番号:1\n"},
        // Reading fails at once: the script holds no line.
        ScriptCase{"unreadable_file", "", "/proc/self/mem", 2, NoScript},
        ScriptCase{"missing_file", "", "no-such.vks", 2, "stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\n"},
        // An endless file: its NUL bytes read as empty lines until the limit.
        ScriptCase{"endless_device", "", "/dev/zero", 2, TooBig}),
    [](const auto& p) { return std::string(p.param.name); });

// The check of an endless file ends, like its load, at the line limit.
TEST(RobustCli, CheckOfAnEndlessFile) {
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    auto outcome = RunCli(dir, {"--check", "/dev/zero"}, "", "", 0, 10);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "/dev/zero:1001: ｽｸﾘﾌﾟﾄが大きすぎます。\n");
    vk::test::RemoveTree(dir);
}

// A directory given as the script cannot give a line: one of the two
// messages of a script that cannot be read, whichever the system's open
// allows, never a run.
TEST(RobustCli, DirectoryAsScript) {
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkdir((dir + "/sub.vks").c_str(), 0755), 0);
    auto outcome = RunCli(dir, {"sub.vks"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.out == NoScript || outcome.out == "stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\n")
        << outcome.out;
    vk::test::RemoveTree(dir);
}

// A pipe with no one at its other end, as the script, as the file of an
// existence test and as a channel's file: nothing waits for a writer or a
// reader that never comes; each gets the outcome of a file that ended.
TEST(RobustCli, PipeWithNoOtherEnd) {
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    struct Case {
        const char* script;  // "" runs the pipe itself as the script
        int status;
        const char* out;
    } cases[] = {
        {"", 2, "stop: 実行するｽｸﾘﾌﾟﾄがありません\n"},
        {"@existfile pipe\n@msgok @var0\n@stop nomsg\n", 0, "information: true\n"},
        {"@fileopen1 pipe input\n@fileread1 @var1\n@msgok @var0\n@stop nomsg\n", 0, "information: eof\n"},
        {"@fileopen1 pipe output\n@msgok @var0\n@stop nomsg\n", 0, "information: false\n"},
    };
    for (const Case& c : cases) {
        vk::test::WriteBytes(dir + "/run.vks", c.script);
        auto outcome = RunCli(dir, {c.script[0] != '\0' ? "run.vks" : "pipe"}, "", "", 0, 10);
        EXPECT_TRUE(outcome.finished) << c.script;
        EXPECT_EQ(outcome.status, c.status) << c.script;
        EXPECT_EQ(outcome.out, c.out) << c.script;
    }
    vk::test::RemoveTree(dir);
}

// Texts from outside that do not fit: the command line is cut to 255
// bytes, so the argument after "/S:run.vks " keeps 244; a dropped path
// longer than the 254 bytes of a drop is refused, never cut.
TEST(RobustCli, OverlongCommandLineAndDrop) {
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    const char* measure = "@strlen @var0 @num1\n@cnvstr @num1 @var1\n@msgok @var1\n@stop nomsg\n";
    vk::test::WriteBytes(dir + "/run.vks", measure);
    vk::test::WriteBytes(dir + "/drop.vks", std::string("@waitscript Drop\n") + measure);

    // An argument that does not fit is refused, not cut: it may be a path.
    auto cut = RunCli(dir, {"/S:run.vks", std::string(300, 'x')});
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.out, "exclamation: 引数が長すぎます\n");

    auto longName = RunCli(dir, {std::string(300, 'y') + ".vks"});
    EXPECT_EQ(longName.status, 2);
    EXPECT_EQ(longName.out, "stop: ｽｸﾘﾌﾟﾄのﾊﾟｽ名が長すぎます(Shift-JISで255ﾊﾞｲﾄまで)\n");

    // The 255 bytes are counted in CP932: a Japanese path of 209 such
    // bytes (311 in UTF-8) and its argument are whole.
    std::string folder, name;
    for (int i = 0; i < 60; ++i) folder += "\xE6\x97\xA5";  // 日
    for (int i = 0; i < 42; ++i) name += "\xE6\x9C\xAC";    // 本
    ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
    vk::test::WriteBytes(dir + "/" + folder + "/" + name + ".vks", measure);
    auto japanese = RunCli(dir, {"/S:" + folder + "/" + name + ".vks", "ab"});
    EXPECT_EQ(japanese.status, 0);
    EXPECT_EQ(japanese.out, "information: 2\n");

    auto drop = RunCli(dir, {"--drop", "/" + std::string(299, 'z'), "drop.vks"});
    EXPECT_EQ(drop.status, 0);
    EXPECT_EQ(drop.out, "title: Drop\nexclamation: ﾄﾞﾛｯﾌﾟされたﾌｧｲﾙ名が長すぎます\n");
    vk::test::RemoveTree(dir);
}

// An answers file of junk: NUL bytes, a 100 KB line, bytes that are no
// UTF-8, lone CRs. Every dialog takes what it can, every text stays
// within its variable, and the run reaches its end.
TEST(RobustCli, AnswersFileOfJunk) {
    std::string dir = vk::test::MakeTempDir("robust-cli");
    ASSERT_FALSE(dir.empty());
    vk::test::WriteBytes(dir + "/run.vks",
                             "@input \"a?\" @var1\n@strlen @var1 @num1\n@cnvstr @num1 @var2\n@msgok @var2\n"
                             "@input \"b?\" @var1\n@strlen @var1 @num1\n@cnvstr @num1 @var2\n@msgok @var2\n"
                             "@msgyesno \"c?\"\n@menu \"d\"\n@item one l\n@endmenu\n@label l\n"
                             "@fileselect @var3\n@strlen @var3 @num1\n@cnvstr @num1 @var2\n@msgok @var2\n"
                             "@stop nomsg\n");
    std::string answers = std::string(100000, 'q') + "\n" + std::string("ab\0cd", 5) + "\n" +
                          Junk(3000, 3) + "\r\r\n\xff\xfe\n:cancel\n" + std::string(5000, '/') + "\n";
    vk::test::WriteBytes(dir + "/answers.txt", answers);
    auto outcome = RunCli(dir, {"--answers", "answers.txt", "run.vks"});
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // Every length shown is one a text variable can hold.
    size_t at = 0;
    int shown = 0;
    while ((at = outcome.out.find("information: ", at)) != std::string::npos) {
        at += 13;
        int n = atoi(outcome.out.c_str() + at);
        EXPECT_LE(n, 255);
        ++shown;
    }
    EXPECT_EQ(shown, 3) << outcome.out;
    vk::test::RemoveTree(dir);
}

} // namespace

namespace {

// A wave dash (U+301C) and a fullwidth tilde (U+FF5E): CP932 has one
// character for both, so a CP932 script can hold only the tilde's name.
const std::string WaveName = "a\xE3\x80\x9C" "b.txt";
const std::string TildeName = "a\xEF\xBD\x9E" "b.txt";

// Names that a CP932 script cannot hold exactly reach it from no side: a
// drop, a choice or a listing. The file with the near name is never
// touched, and a script's own name that does not convert names no file.
TEST(RobustCli, NearNeighboursOfANameAreNeverTouched) {
    std::string dir = vk::test::MakeTempDir("robust-near");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* what;
        std::string script; // CP932
        std::vector<std::string> args;
        std::string answers;
        std::string out;
    } cases[] = {
        {"drop", "@waitscript\n@delfile @var0\n@msgok @var0\n@stop nomsg\n", {"--drop", dir + "/" + WaveName},
         "", "title: run.vks\nexclamation: ﾄﾞﾛｯﾌﾟされたﾌｧｲﾙ名はｽｸﾘﾌﾟﾄの文字ｺｰﾄﾞで表せません\n"},
        {"choice", "@fileselect @var1\n@delfile @var1\n@msgok @var0\n@stop nomsg\n", {}, dir + "/" + WaveName + "\n",
         "fileselect:\n> " + dir + "/" + WaveName +
             "\nexclamation: 選択されたﾌｧｲﾙ名はｽｸﾘﾌﾟﾄの文字ｺｰﾄﾞで表せません(@fileselect)\ninformation: false\n"},
        // Of the three names in d, the script holds the tilde's alone.
        {"listing", "@getdir list.txt d file\n@fileopen1 list.txt input\n@fileread1 @var1\n@fileread1 @var2\n"
                    "@msgok @var1\n@msgok @var0\n@stop nomsg\n",
         {}, "", "exclamation: ｽｸﾘﾌﾟﾄの文字ｺｰﾄﾞで表せないか一覧の1行にならないﾌｧｲﾙ名2個を一覧から除きました(@getdir)\n"
                 "information: " + TildeName + "\ninformation: eof\n"},
        // 0x81 0x2E is no character: no file is named by a replaced one.
        {"script's own name", "@existfile d/a\x81.txt\n@msgok @var0\n@stop nomsg\n", {}, "", "information: false\n"},
        {"a program's name", "@sync ./d/a\x81.txt\n@stop nomsg\n", {}, "",
         "stop: 指定のﾌｧｲﾙを実行できません(@sync) 行番号:1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system(("rm -rf '" + dir + "/d' && mkdir '" + dir + "/d'").c_str()), 0);
        vk::test::WriteBytes(dir + "/" + WaveName, "wave");
        vk::test::WriteBytes(dir + "/" + TildeName, "tilde");
        vk::test::WriteBytes(dir + "/d/" + WaveName, "wave");
        vk::test::WriteBytes(dir + "/d/" + TildeName, "tilde");
        vk::test::WriteBytes(dir + "/d/a\xEF\xBF\xBD.txt", "#!/bin/sh\necho ran > ran.txt\n");
        ASSERT_EQ(chmod((dir + "/d/a\xEF\xBF\xBD.txt").c_str(), 0755), 0);
        vk::test::WriteBytes(dir + "/run.vks", c.script);
        vk::test::WriteBytes(dir + "/answers.txt", c.answers);
        std::vector<std::string> args = {"--encoding", "cp932", "--answers", "answers.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("run.vks");
        auto outcome = RunCli(dir, args);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(vk::test::ReadBytes(dir + "/" + WaveName), "wave");
        EXPECT_EQ(vk::test::ReadBytes(dir + "/" + TildeName), "tilde");
        EXPECT_EQ(vk::test::ReadBytes(dir + "/d/a\xEF\xBF\xBD.txt"), "#!/bin/sh\necho ran > ran.txt\n");
        EXPECT_FALSE(vk::test::Exists(dir + "/ran.txt"));
    }
    vk::test::RemoveTree(dir);
}

} // namespace
