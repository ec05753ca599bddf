// A failed @lha or @unzip shows the library's own reason: as a second line
// of the stop box in the transcript, and behind the message on standard
// error, in Japanese and in English (which names the library's file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robust_spawn.h"
#include "support/archive_bytes.h"

namespace vk {
namespace {

struct FailingArchive {
    const char* what;
    std::string bytes;    // written as the archive; "" for none
    const char* command;  // the script's one line
    const char* reason;   // the library's reason, as shown
};

std::vector<FailingArchive> Cases() {
    std::string zip = test::StoredZip({{"a.txt", "hello"}});
    std::string lzh = test::Level0("a.txt", "hello") + std::string(1, '\0');
    // An LZH header whose checksum does not match.
    std::string badLzh = lzh;
    badLzh[1] = char(badLzh[1] + 1);
    return {
        {"a missing archive", "", "@unzip \"-t none.zip\"", "cannot open the archive: none.zip"},
        {"no entry matched", zip, "@unzip \"-d out a.zip *.exe\"", "no entry matched"},
        {"no entry matched (lzh)", lzh, "@lha \"x a.lzh out/ *.exe\"", "no entry matched"},
        {"a damaged header", badLzh, "@lha \"t a.lzh\"", "damaged archive: "},
        {"no archive at all", "not an archive", "@unzip \"-l a.zip\"", "not a readable archive: "},
    };
}

TEST(CliArchive, AFailedCallShowsTheLibrarysReason) {
    for (const FailingArchive& c : Cases()) {
        SCOPED_TRACE(c.what);
        for (bool english : {false, true}) {
            std::string dir = test::MakeTempDir("archive");
            ASSERT_FALSE(dir.empty());
            std::string command = c.command;
            bool lha = command.rfind("@lha", 0) == 0;
            if (!c.bytes.empty()) test::WriteBytes(dir + (lha ? "/a.lzh" : "/a.zip"), c.bytes);
            test::WriteBytes(dir + "/run.vks", command + "\n");
            std::vector<std::string> args = {"run.vks"};
            if (english) args.insert(args.begin(), {"--lang", "en"});
            auto outcome = test::RunCli(dir, args);
            std::string message = english ? (lha ? "The call of lha.so failed." : "The call of unzip.so failed.")
                                          : (lha ? "LHA.DLLの呼出しに失敗しました。" : "UNZIP.DLLの呼出しに失敗しました。");
            std::string line = english ? " (line 1)" : " 行番号:1";
            EXPECT_EQ(outcome.status, 1);
            // The transcript: the box's message, then the reason under it.
            std::string box = "stop: " + message + line + "\\n" + c.reason;
            EXPECT_EQ(outcome.out.rfind(box, 0), 0u) << outcome.out;
            EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
            // Standard error: the reason in parentheses behind the message,
            // then the line's text.
            std::string error = "run.vks:1: " + message + " (" + c.reason;
            EXPECT_EQ(outcome.err.rfind(error, 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(")\n    " + command + "\n"), std::string::npos) << outcome.err;
            test::RemoveTree(dir);
        }
    }
}

} // namespace
} // namespace vk
