// The transcript to a pipe is written in blocks, yet whoever reads it sees
// each question before the answer is read, and every line once the
// program ends, whatever ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "robust_spawn.h"

namespace vk {
namespace {

// A conversation over pipes: each reply is written only once its line has
// appeared on standard output, as a program driving velkor-cli would.
struct Turn {
    const char* line;  // the line to wait for
    const char* reply; // what is then written to standard input
};

std::string Converse(const std::string& dir, const std::string& script, const std::vector<Turn>& turns,
                     bool* allSeen) {
    *allSeen = false;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "";
    pid_t child = fork();
    if (child < 0) return "";
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        static std::string program = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";
        execl(program.c_str(), program.c_str(), script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string seen;
    size_t turn = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, size_t(n));
        while (turn < turns.size() && ("\n" + seen).find("\n" + std::string(turns[turn].line) + "\n") != std::string::npos) {
            std::string reply = std::string(turns[turn].reply) + "\n";
            if (write(in[1], reply.data(), reply.size()) != ssize_t(reply.size())) break;
            ++turn;
        }
    }
    close(in[1]);
    close(out[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    *allSeen = turn == turns.size();
    return seen;
}

TEST(CliTranscript, EachQuestionIsSeenBeforeItsAnswerIsRead) {
    std::string dir = test::MakeTempDir("transcript");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/ask.vks",
                     "@msgok first\n"
                     "@input \"Name?\" @var1\n"
                     "@msgyesno @var1\n"
                     "@msgok @var0\n"
                     "@stop nomsg\n");
    bool allSeen = false;
    std::string out = Converse(dir, "ask.vks", {{"input: Name?", "Ada"}, {"question: Ada", "y"}}, &allSeen);
    EXPECT_TRUE(allSeen) << "a question did not appear before its answer was given:\n" << out;
    EXPECT_EQ(out, "information: first\ninput: Name?\n> Ada\nquestion: Ada\n> yes\ninformation: yes\n");
    test::RemoveTree(dir);
}

// Lines are printed without end; whatever ends the run, the transcript
// holds every line printed, in order, up to the last one of the program.
TEST(CliTranscript, EveryLineIsWrittenWhenASignalOrTheTimeLimitEndsTheProgram) {
    struct Case {
        const char* name;
        int sig;              // sent once the first number is shown; 0: --timeout 1
        const char* lastLines; // the end of the transcript
    } cases[] = {
        {"interrupt", SIGINT, "information: 実行を中断しました\nmsgclose"},
        {"terminate", SIGTERM, "msgclose"},
        {"hang-up", SIGHUP, "msgclose"},
        {"time limit", 0, "msgclose"},
    };
    std::string dir = test::MakeTempDir("transcript");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/count.vks",
                     "@msg counting\n"
                     "@loop\n"
                     "@num1 = @num1 + 1\n"
                     "@cnvstr @num1 @var1\n"
                     "@msgok @var1\n"
                     "@endloop\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CliOutcome r = c.sig != 0 ? test::RunCli(dir, {"count.vks"}, "", "information: 1", c.sig)
                                        : test::RunCli(dir, {"--timeout", "1", "count.vks"});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        const std::string head = "msg: counting\n";
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        const std::string tail = std::string(c.lastLines) + "\n";
        ASSERT_GE(r.out.size(), head.size() + tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        // Between them, the numbers one after another (the counter wraps
        // to 0 after 32767), each line whole.
        std::string body = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
        long expected = 1, lines = 0;
        for (size_t pos = 0; pos < body.size();) {
            size_t end = body.find('\n', pos);
            ASSERT_NE(end, std::string::npos) << "a line cut short at the end";
            std::string line = body.substr(pos, end - pos);
            pos = end + 1;
            ASSERT_EQ(line, "information: " + std::to_string(expected)) << "after " << lines << " lines";
            expected = expected == 32767 ? 0 : expected + 1;
            ++lines;
        }
        EXPECT_GT(lines, 0);
    }
    test::RemoveTree(dir);
}

} // namespace
} // namespace vk
