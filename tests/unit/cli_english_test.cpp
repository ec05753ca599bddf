// velkor-cli --lang en: every message the program can show in a terminal,
// brought about once, comes out in English with no Japanese byte left in
// the transcript. A text of the table that no case shows must be listed as
// one the terminal never shows, so a new message cannot go untested.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "common/texts.h"
#include "robust_spawn.h"

namespace vk {
namespace {

struct EnglishCase {
    TextId id;
    std::string script;             // the bytes of run.vks
    std::vector<std::string> args;  // before the script's name; {"-"} for no script
    std::string input;              // standard input: the answers
    std::string waitFor;            // a line after which SIGINT is sent
    bool noLibraries;               // the archive libraries are not found
};

const char* const WaveDash = "a\xE3\x80\x9C" "b.txt";

std::string Lines(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

const std::vector<EnglishCase>& Cases() {
    static const std::vector<EnglishCase> cases = {
        {TextId::BadCommand, "@nosuch\n", {}, "", "", false},
        {TextId::BadArguments, "@msgok\n", {}, "", "", false},
        {TextId::LabelInBlock, "@if 1 == 1\n@label x\n", {}, "", "", false},
        {TextId::ScriptTooLarge, Lines("\n", 1001), {}, "", "", false},
        {TextId::CannotOpenScript, "", {"missing.vks"}, "", "", false},
        {TextId::ScriptPathTooLong, "", {std::string(300, 'p') + ".vks", "-"}, "", "", false},
        {TextId::NothingToRun, "", {}, "", "", false},
        {TextId::NoScriptLoaded, "", {"--menu", "2", "-"}, "", "", false},
        {TextId::NotRunning, "", {"--menu", "3", "-"}, "", "", false},
        {TextId::About, "", {"--menu", "5", "-"}, "", "", false},
        {TextId::RunStopped, "@msg go\n@label a\n@goto a\n", {}, "", "msg: go", false},
        {TextId::FinishedNormally, "@stop\n", {}, "", "", false},
        {TextId::EndWithoutStop, "@rem\n", {}, "", "", false},
        {TextId::IfNoElseOrEndif, "@if 1 == 2\n", {}, "", "", false},
        {TextId::IfTooDeep, Lines("@if 1 == 1\n", 21), {}, "", "", false},
        {TextId::ElseUnmatched, "@else\n", {}, "", "", false},
        {TextId::ElseNoEndif, "@if 1 == 1\n@else\n", {}, "", "", false},
        {TextId::BadExpression, "@num1 = 1 +\n", {}, "", "", false},
        {TextId::GotoNoLabel, "@goto nowhere\n", {}, "", "", false},
        {TextId::GosubTooDeep, "@label a\n@gosub a\n", {}, "", "", false},
        {TextId::GosubNoLabel, "@gosub nowhere\n", {}, "", "", false},
        {TextId::EndloopNoLoop, "@endloop\n", {}, "", "", false},
        {TextId::BreakNoEndloop, "@break\n", {}, "", "", false},
        {TextId::MenuNoEnd, "@menu\n@item a b\n", {}, "", "", false},
        {TextId::MenuBadLine, "@menu\n@msgok x\n", {}, "", "", false},
        {TextId::MenuTooManyItems, "@menu\n" + Lines("@item a b\n", 21) + "@endmenu\n", {}, "", "", false},
        {TextId::ItemNoLabel, "@menu\n@item a b\n@endmenu\n", {}, "1\n", "", false},
        {TextId::MenuCaption, "@menu\n@item a b\n@endmenu\n@stop nomsg\n", {}, "", "", false},
        {TextId::FileOpenFailed, "@fileopen1 run.vks input\n@fileopen1 run.vks input\n", {}, "", "", false},
        {TextId::FileReadFailed, "@fileread1 @var1\n", {}, "", "", false},
        {TextId::FileWriteFailed, "@filewrite1 x\n", {}, "", "", false},
        {TextId::FileCloseFailed, "@fileclose1\n", {}, "", "", false},
        {TextId::FileWriteLost, "@fileopen1 /dev/full output\n@var1 = " + std::string(200, 'f') +
                                    "\n@loop\n@filewrite1 @var1\n@endloop\n", {}, "", "", false},
        {TextId::FileCloseLost, "@fileopen1 /dev/full output\n@filewrite1 lost\n@fileclose1\n", {}, "", "", false},
        {TextId::ProfileWriteLost, "@iniwrite v ./missing/p.ini s k\n", {}, "", "", false},
        {TextId::ProfileEraseLost, "@inierase ./ s k\n", {}, "", "", false},
        // A wave dash (U+301C), which CP932 holds only as a fullwidth tilde.
        {TextId::DropNotHeld, "@waitscript\n@stop nomsg\n", {"--encoding", "cp932", "--drop", WaveDash, "run.vks"},
         "", "", false},
        {TextId::DropTooLong, "@waitscript\n@stop nomsg\n", {"--drop", "/" + std::string(299, 'z'), "run.vks"},
         "", "", false},
        {TextId::ArgumentNotHeld, "@stop nomsg\n", {"--encoding", "cp932", "/S:run.vks", WaveDash}, "", "", false},
        {TextId::ArgumentTooLong, "@stop nomsg\n", {"/S:run.vks", std::string(300, 'a')}, "", "", false},
        {TextId::ChosenNotHeld, "@fileselect @var1\n@stop nomsg\n", {"--encoding", "cp932", "run.vks"},
         std::string("/tmp/") + WaveDash + "\n", "", false},
        {TextId::ChosenTooLong, "@fileselect @var1\n@stop nomsg\n", {}, "/" + std::string(300, 'x') + "\n", "",
         false},
        {TextId::AnswerNotHeld, "@input q @var1\n@stop nomsg\n", {"--encoding", "cp932", "run.vks"},
         "\xF0\x9F\x98\x80\n", "", false},
        // Names that are no UTF-8 at all, made by the script itself: one, and two.
        {TextId::NameLeftOut, "@makedir d\n@copyfile run.vks d/\xFF.txt\n@getdir list.txt d all\n@stop nomsg\n",
         {"--encoding", "utf-8", "run.vks"}, "", "", false},
        {TextId::NamesLeftOut,
         "@makedir d\n@copyfile run.vks d/\xFF.txt\n@copyfile run.vks d/\xFE.txt\n@getdir list.txt d all\n@stop nomsg\n",
         {"--encoding", "utf-8", "run.vks"}, "", "", false},
        {TextId::RunFailed, "@run /nonexistent/program\n@stop nomsg\n", {}, "", "", false},
        {TextId::SyncFailed, "@sync /nonexistent/program\n@stop nomsg\n", {}, "", "", false},
        {TextId::LhaNotReady, "@lha x\n", {}, "", "", true},
        {TextId::UnzipNotReady, "@unzip x\n", {}, "", "", true},
        {TextId::LhaFailedSo, "@lha \"t missing.lzh\"\n", {}, "", "", false},
        {TextId::UnzipFailedSo, "@unzip \"-t missing.zip\"\n", {}, "", "", false},
        // The warnings of --check.
        {TextId::UndefinedLabel, "@goto nowhere\n", {"--check"}, "", "", false},
        {TextId::IfNeverClosed, "@if 1 == 1\n", {"--check"}, "", "", false},
        {TextId::NumberWraps, "@num1 = 70000\n", {"--check"}, "", "", false},
        {TextId::TextCut, "@msgok \"" + std::string(300, 'x') + "\"\n", {"--check"}, "", "", false},
        {TextId::LoopInLoop, "@loop\n@loop\n@endloop\n@endloop\n", {"--check"}, "", "", false},
        {TextId::EndloopWithoutLoop, "@endloop\n", {"--check"}, "", "", false},
        {TextId::BreakWithoutEndloop, "@break\n", {"--check"}, "", "", false},
        {TextId::StrayElse, "@else\n", {"--check"}, "", "", false},
        {TextId::SecondElse, "@if 1 == 1\n@else\n@else\n@endif\n", {"--check"}, "", "", false},
        {TextId::LabelTwice, "@label a\n@label a\n", {"--check"}, "", "", false},
        {TextId::NumberAssignFails, "@num1 = -1\n", {"--check"}, "", "", false},
        {TextId::TextAssignFails, "@var1 = a - b\n", {"--check"}, "", "", false},
        {TextId::DivisionByZero, "@num1 = 1 / 0\n", {"--check"}, "", "", false},
        {TextId::NumberInJoin, "@var1 = @num1\n", {"--check"}, "", "", false},
    };
    return cases;
}

// Texts velkor-cli never shows: the captions, buttons and menu commands of
// velkor.exe's windows; the failed calls of the libraries as Windows names
// them; a failed allocation of the WorkArea; a run request
// while a run is active (the terminal delivers requests only between
// runs); and an @if operator that no script can compile.
const std::set<TextId> NotInTheTerminal = {
    TextId::NoMemory,       TextId::AlreadyRunning,  TextId::IfBadOperator, TextId::MenuOpenAndRun,
    TextId::MenuRun,        TextId::MenuStop,        TextId::MenuReloadAndRun, TextId::MenuAbout,
    TextId::InputCaption,   TextId::OkButton,        TextId::CancelButton,  TextId::MenuRunButton,
    TextId::MenuCloseButton, TextId::MessageCaption, TextId::OpenFileTitle, TextId::BoxCaption,
    TextId::MenuExit,       TextId::StateIdle,       TextId::StateRunning,  TextId::StateWaiting,
    TextId::YesButton,      TextId::NoButton,        TextId::DropHere,      TextId::LhaFailed,
    TextId::UnzipFailed,
};

// The text as the transcript shows it: a line feed as "\n"; the about box
// with the version filled in, the names left out of a listing counted as
// its case leaves them out, of any other format the part before its
// first value.
std::string AsShown(TextId id) {
    char filled[256];
    std::string english = TextIn(id, Language::English);
    if (id == TextId::NamesLeftOut || id == TextId::NameLeftOut) {
        snprintf(filled, sizeof filled, english.c_str(), id == TextId::NameLeftOut ? 1 : 2);
    } else {
        // A text with a place for a value: the part before it.
        if (id != TextId::About) english = english.substr(0, english.find('%'));
        snprintf(filled, sizeof filled, english.c_str(), 0, 85);
    }
    std::string shown;
    for (const char* p = filled; *p != '\0'; ++p) {
        if (*p == '\n') {
            shown += "\\n";
        } else {
            shown += *p;
        }
    }
    return shown;
}

// True when every line but the echoed answers ("> ..."), which are the
// user's own text, is ASCII.
bool Ascii(const std::string& s) {
    bool answer = false, lineStart = true;
    for (char c : s) {
        if (lineStart) answer = c == '>';
        lineStart = c == '\n';
        if (!answer && static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

TEST(CliEnglish, EveryMessageIsEnglish) {
    for (const EnglishCase& c : Cases()) {
        SCOPED_TRACE(TextName(c.id));
        std::string dir = test::MakeTempDir("english");
        ASSERT_FALSE(dir.empty());
        test::WriteBytes(dir + "/run.vks", c.script);
        std::vector<std::string> args = {"--lang", "en"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (args.back() == "-") {
            args.pop_back();
        } else if (c.args.empty() || c.args.back()[0] == '-') {
            args.push_back("run.vks");
        }
        if (c.noLibraries) setenv("VELKOR_SYSDIR", dir.c_str(), 1);
        auto outcome = test::RunCli(dir, args, c.input, c.waitFor, c.waitFor.empty() ? 0 : SIGINT);
        unsetenv("VELKOR_SYSDIR");
        EXPECT_TRUE(outcome.finished);
        EXPECT_NE(outcome.out.find(AsShown(c.id)), std::string::npos) << outcome.out;
        EXPECT_TRUE(Ascii(outcome.out)) << outcome.out;
        test::RemoveTree(dir);
    }
}

TEST(CliEnglish, LineErrorsNameTheirLine) {
    std::string dir = test::MakeTempDir("english");
    ASSERT_FALSE(dir.empty());
    test::WriteBytes(dir + "/run.vks", "@rem\n@nosuch\n");
    auto outcome = test::RunCli(dir, {"--lang", "en", "run.vks"});
    EXPECT_EQ(outcome.out, "stop: Unknown command (line 2)\n");
    // VELKOR_LANG chooses English too, and --lang wins over it.
    setenv("VELKOR_LANG", "en", 1);
    EXPECT_EQ(test::RunCli(dir, {"run.vks"}).out, "stop: Unknown command (line 2)\n");
    EXPECT_EQ(test::RunCli(dir, {"--lang", "ja", "run.vks"}).out, "stop: 命令に誤りがあります 行番号:2\n");
    unsetenv("VELKOR_LANG");
    test::RemoveTree(dir);
}

TEST(CliEnglish, EveryTextIsShownOrKnownNotToBe) {
    std::set<TextId> shown = {TextId::LineError}; // the form of every line error above
    for (const EnglishCase& c : Cases()) shown.insert(c.id);
    for (int i = 0; i < TextCount; ++i) {
        TextId id = static_cast<TextId>(i);
        EXPECT_TRUE(shown.count(id) + NotInTheTerminal.count(id) == 1)
            << TextName(id) << ": add a case that shows it, or list it as not shown by velkor-cli";
    }
}

} // namespace
} // namespace vk
