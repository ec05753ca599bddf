// Testing a script with velkor-cli alone: answers typed at a terminal are
// recorded, the recording replays with --expect against the transcript,
// and a script with a "#!" line runs as a program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "robust_spawn.h"

namespace vk {
namespace {

const std::string Cli = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// Runs velkor-cli on a terminal of its own, typing input there; gives its
// exit status (everything it writes goes to the terminal and is dropped).
int RunOnTerminal(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(Cli.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(Cli.c_str(), argv.data());
        _exit(127);
    }
    if (write(master, input.data(), input.size()) != ssize_t(input.size())) return -1;
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const Asking =
    "@input \"Name?\" @var1\n"
    "@msgok \"Hello, \"\n"
    "@msgyesno \"Again?\"\n"
    "@msgok @var0\n"
    "@stop\n";

TEST(CliWorkflow, RecordAtTheTerminalThenReplayAgainstTheTranscript) {
    std::string dir = test::MakeTempDir("workflow");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/ask.vks", Asking);
    // Typed: the name, Enter for the OK box, the answer, Enter twice more.
    ASSERT_EQ(RunOnTerminal(dir, {"--record", "ask.answers", "ask.vks"}, "Ada\n\ny\n\n\n"), 0);
    // The Enters that OK boxes wait for are no answers.
    EXPECT_EQ(ReadFile(dir + "/ask.answers"), "Ada\ny\n");

    auto replay = test::RunCli(dir, {"--answers", "ask.answers", "ask.vks"});
    EXPECT_EQ(replay.status, 0);
    EXPECT_EQ(replay.out, "input: Name?\n> Ada\ninformation: Hello, \nquestion: Again?\n> yes\n"
                          "information: yes\ninformation: 正常終了しました\n");
    test::WriteBytes(dir + "/ask.out", replay.out);
    auto same = test::RunCli(dir, {"--timeout", "10", "--answers", "ask.answers", "--expect", "ask.out", "ask.vks"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, replay.out); // the transcript is still shown
    // An answer changed: the transcript differs, and so does the status.
    test::WriteBytes(dir + "/other.answers", "Ada\nn\n");
    auto differs = test::RunCli(dir, {"--answers", "other.answers", "--expect", "ask.out", "ask.vks"});
    EXPECT_EQ(differs.status, 1);
    test::RemoveTree(dir);
}

TEST(CliWorkflow, RecordRefusesWhatItCannotDo) {
    std::string dir = test::MakeTempDir("workflow");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/ask.vks", Asking);
    test::WriteBytes(dir + "/ask.answers", "Ada\n");
    EXPECT_EQ(test::RunCli(dir, {"--record", "new.answers", "--answers", "ask.answers", "ask.vks"}).status, 2);
    EXPECT_EQ(test::RunCli(dir, {"--record", "no/such/dir/new.answers", "ask.vks"}).status, 2);
    test::RemoveTree(dir);
}

TEST(CliWorkflow, ShortFormsOfHelpAndVersion) {
    std::string dir = test::MakeTempDir("workflow");
    ASSERT_FALSE(dir.empty());
    auto help = test::RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: velkor-cli", 0), 0u);
    EXPECT_EQ(test::RunCli(dir, {"-h"}).out, help.out);
    EXPECT_EQ(test::RunCli(dir, {"-V"}).out, test::RunCli(dir, {"--version"}).out);
    test::RemoveTree(dir);
}

TEST(CliWorkflow, AScriptWithAnInterpreterLineRunsAsAProgram) {
    std::string dir = test::MakeTempDir("workflow");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/tool.vks", "#!/usr/bin/env velkor-cli\n@msgok \"a tool\"\n@nosuch\n");
    ASSERT_EQ(chmod((dir + "/tool.vks").c_str(), 0755), 0);
    std::string command = "cd '" + dir + "' && PATH='" VELKOR_BINARY_DIR "':\"$PATH\" ./tool.vks 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = pclose(p);
    // The "#!" line is line 1: the fault is on line 3, and the load fails.
    EXPECT_EQ(out, "stop: 命令に誤りがあります 行番号:3\n");
    EXPECT_EQ(WEXITSTATUS(status), 2);
    test::WriteBytes(dir + "/tool.vks", "#!/usr/bin/env velkor-cli\n@msgok \"a tool\"\n@stop nomsg\n");
    p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    out.clear();
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    status = pclose(p);
    EXPECT_EQ(out, "information: a tool\n");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    test::RemoveTree(dir);
}

// Without answers and without a terminal every question is answered No: on
// a desktop velkor-cli says so once, and names the desktop program.
TEST(CliWorkflow, WithoutAnswersOrTerminalOnADesktopItPointsAtVelkor) {
    std::string dir = test::MakeTempDir("workflow");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/ask.vks", Asking);
    test::WriteBytes(dir + "/one.answers", "Ann\n");
    auto errors = [&](const std::string& how, const std::string& options = "", const char* input = "</dev/null") {
        std::string command =
            "cd '" + dir + "' && " + how + " '" + Cli + "' " + options + " ask.vks 2>&1 >/dev/null " + input;
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        for (size_t n; p != nullptr && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        if (p != nullptr) pclose(p);
        return out;
    };
    const char* hint = "run the script with velkor";
    std::string x11 = errors("env -u WAYLAND_DISPLAY DISPLAY=:5 setsid");
    EXPECT_NE(x11.find(hint), std::string::npos) << x11;
    EXPECT_EQ(x11.find(hint), x11.rfind(hint)) << "said once";
    EXPECT_NE(errors("env -u DISPLAY WAYLAND_DISPLAY=wayland-0 setsid").find(hint), std::string::npos);
    // No desktop, or answers on standard input or in a file: nothing said.
    EXPECT_EQ(errors("env -u DISPLAY -u WAYLAND_DISPLAY setsid").find(hint), std::string::npos);
    EXPECT_EQ(errors("printf 'Ann\\nyes\\n' | env DISPLAY=:5 setsid", "", "").find(hint), std::string::npos);
    EXPECT_EQ(errors("env DISPLAY=:5 setsid", "--answers one.answers").find(hint), std::string::npos);
    test::RemoveTree(dir);
}

} // namespace
} // namespace vk
