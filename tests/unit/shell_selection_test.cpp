// Script selection: the command line, drops and the system-menu commands.
#include <sys/stat.h>

#include <cerrno>

#include "support/shell_fixture.h"

namespace vk::test {
namespace {

// Shows the run's argument in one message box and then stops without a message, so the transcript
// line "information: " plus text tells exactly which argument a run received.
constexpr char ShowArgument[] = "@msgok @var0\n@stop nomsg\n";
// The caption given to @waitscript becomes the window title. Loading this script therefore records
// "title: Drop here" and runs nothing further; only a later drop or run command brings the
// "information: " line.
constexpr char DropTarget[] = "@waitscript \"Drop here\"\n@msgok @var0\n@stop nomsg\n";

// Each test follows the same pattern: write scripts into the fixture's directory, deliver one
// event, then compare the whole transcript, so an extra message fails a case as surely as a
// missing one.
class Selection : public ShellTest {
protected:
    // A fresh state with run.vks and the drop-target wait.vks written, the
    // latter loaded when asked, and an empty transcript.
    void PrepareScripts(bool targetLoaded) {
        Fresh();
        Script("run.vks", ShowArgument);
        std::string target = Script("wait.vks", DropTarget);
        if (targetLoaded) {
            // A failed ASSERT returns from this helper only. The calling test still goes on and
            // compares its transcript.
            ASSERT_EQ(SelectScript(target.c_str()), 1);
        }
        // Loading the drop target has already recorded its title. Clearing here means a case lists
        // only what its own action adds.
        Shown().clear();
    }
};


// One row: the format is filled with the script directory, and destroyed tells whether the program
// closes its window because the script could not be started.
struct CommandLineCase {
    const char* line; // %s: the directory of the scripts
    Lines shown;
    bool destroyed;
};

// With "/S:" in either case, the path ends at the first blank outside quotes and everything behind
// that single blank is the argument, so two blanks before "two" leave one in front of it. Without
// the switch the whole line is the path, which is why "run.vks A B" is not found while an unquoted
// "my script.vks" is. A tab does not separate, and a quote without its partner is refused.
TEST_F(Selection, CommandLine) {
    const CommandLineCase cases[] = {
        {"/S:%s/run.vks A B", {"information: A B"}, false},
        {"/s:%s/run.vks", {"information: "}, false},
        {"/S:%s/run.vks  two  blanks", {"information:  two  blanks"}, false},
        {"/S:%s/run.vks\ttab", {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", "destroy"}, true},
        {"%s/run.vks A B", {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", "destroy"}, true},
        {"%s/run.vks", {"information: "}, false},
        {"/S:", {}, false},
        {"/S: some text", {}, false},
        {"", {}, false},
        {"%s/wait.vks", {"title: Drop here"}, false},
        {"/S:%s/wait.vks ignored", {"title: Drop here"}, false},
        // Quoted paths, as the shell hands them over: the two quotes go.
        {"\"%s/my script.vks\"", {"information: "}, false},
        {"/S:\"%s/my script.vks\" A \"B\"", {"information: A \"B\""}, false},
        {"/s:\"%s/my script.vks\"", {"information: "}, false},
        {"/S:\"%s/run.vks\"", {"information: "}, false},
        {"\"%s/run.vks\" A", {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", "destroy"}, true},
        {"\"%s/my script.vks", {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", "destroy"}, true},
        {"%s/my script.vks", {"information: "}, false},
        {"/S:%s/my script.vks", {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", "destroy"}, true},
    };
    // Each row starts from Fresh(), because a script loaded or a failure counted by the row before
    // would change the outcome of this one.
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        Script("run.vks", ShowArgument);
        Script("wait.vks", DropTarget);
        Script("my script.vks", ShowArgument);
        char line[TextSize];
        // Rows without %s pass here too: printf ignores surplus arguments.
        snprintf(line, sizeof line, c.line, dir.c_str());
        // The text must be in place before the message is delivered, since UM_COMMANDLINE itself
        // carries none of it.
        SetCommandLine(line);
        Deliver(UM_COMMANDLINE);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(fake::WindowDestroyed(), c.destroyed);
        // The tally has to agree with the window: 1 when the start failed and the window went
        // away, 0 when a script loaded or the line named none.
        EXPECT_EQ(runTally.commandLineFailed, c.destroyed ? 1u : 0u);  // the program's exit status
    }
}

// A command line over 255 bytes is cut; a script path that the cut would
// shorten names another file, so it is refused, never loaded, and an
// argument it would shorten is refused too; one that fits is whole.
TEST_F(Selection, CommandLineCutInsideThePathIsRefused) {
    // Scripts whose paths are exactly what the cut keeps of the longer
    // paths below: 255 bytes, or 252 behind "/S:".
    auto Named = [this](size_t length) { return std::string(length - dir.size() - 1, 'a'); };
    const std::string refused = "stop: ｽｸﾘﾌﾟﾄのﾊﾟｽ名が長すぎます(Shift-JISで255ﾊﾞｲﾄまで)";
    const struct {
        std::string line;
        Lines shown;
    } cases[] = {
        {dir + "/" + Named(MaxTextLength) + "b.vks", {refused, "destroy"}},
        {"/S:" + dir + "/" + Named(MaxTextLength - 3) + "b.vks", {refused, "destroy"}},
        {"/S:" + dir + "/" + Named(MaxTextLength - 3) + "b.vks arg", {refused, "destroy"}},
        {"/S:" + dir + "/run.vks " + std::string(300, 'y'), {"exclamation: 引数が長すぎます", "destroy"}},
        {"/S:" + dir + "/run.vks " + std::string(MaxTextLength - 3 - dir.size() - 9, 'y'),
         {"information: " + std::string(MaxTextLength - 3 - dir.size() - 9, 'y')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        Fresh();
        ASSERT_EQ(Script(Named(MaxTextLength), ShowArgument).size(), size_t(MaxTextLength));
        Script(Named(MaxTextLength - 3), ShowArgument);
        Script("run.vks", ShowArgument);
        SetCommandLine(c.line.c_str());
        Deliver(UM_COMMANDLINE);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(runTally.commandLineFailed, c.shown.size() == 2 ? 1u : 0u);
    }
}

// A script path is 255 bytes at most as CP932 counts them, on the command
// line, chosen with 開いて実行 or dropped (254 there): a Japanese path of
// 255 such bytes, far more in UTF-8, loads; one over it is refused with a
// box that says why.
TEST_F(Selection, ScriptPathsAreMeasuredInCp932Bytes) {
    const std::string nichi = "\xE6\x97\xA5";  // 日, two bytes in CP932, three in UTF-8
    auto Repeat = [](const std::string& piece, size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += piece;
        return text;
    };
    // dir/日x60/日...x.vks, of the given measure: names within what a
    // directory entry holds.
    const std::string folder = Repeat(nichi, 60);
    auto PathOf = [&](size_t measure) {
        size_t rest = measure - dir.size() - 1 - 120 - 1 - 4;
        return dir + "/" + folder + "/" + Repeat(nichi, rest / 2) + std::string(rest % 2, 'x') + ".vks";
    };
    const std::string tooLong = "stop: ｽｸﾘﾌﾟﾄのﾊﾟｽ名が長すぎます(Shift-JISで255ﾊﾞｲﾄまで)";
    enum How { Line, Open, Drop };
    const struct {
        const char* what;
        How how;
        size_t measure;
        Lines shown;
    } cases[] = {
        {"command line of 255", Line, 255, {"information: "}},
        {"command line of 256", Line, 256, {tooLong, "destroy"}},
        {"command line of 257", Line, 257, {tooLong, "destroy"}},
        {"open a path of 255", Open, 255, {"fileselect:", "information: "}},
        {"open a path of 256", Open, 256, {"fileselect:", tooLong}},
        {"drop a path of 254", Drop, 254, {"information: "}},
        {"drop a path of 255", Drop, 255, {"exclamation: ﾄﾞﾛｯﾌﾟされたﾌｧｲﾙ名が長すぎます"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755) == 0 || errno == EEXIST, true);
        std::string path = PathOf(c.measure);
        ASSERT_GT(path.size(), 300u);
        std::ofstream(path, std::ios::binary) << ShowArgument;
        switch (c.how) {
        case Line:
            SetCommandLine(path.c_str());
            Deliver(UM_COMMANDLINE);
            break;
        case Open:
            fake::QueueAnswer(path);
            Deliver(MsgSysCommand, CmdOpenAndRun);
            break;
        case Drop:
            fake::PostDrop({path});
            fake::PumpAll();
            break;
        }
        EXPECT_EQ(Shown(), c.shown);
    }
    // The argument after "/S:" is measured with the path: 255 in all.
    Fresh();
    std::string path = PathOf(200);
    std::ofstream(path, std::ios::binary) << ShowArgument;
    std::string argument = Repeat(nichi, (255 - 3 - 200 - 1) / 2);
    SetCommandLine(("/S:" + path + " " + argument + "x").c_str());
    Deliver(UM_COMMANDLINE);
    EXPECT_EQ(Shown(), Lines{"information: " + argument + "x"});
    Fresh();
    SetCommandLine(("/S:" + path + " " + argument + nichi).c_str());
    Deliver(UM_COMMANDLINE);
    EXPECT_EQ(Shown(), (Lines{"exclamation: 引数が長すぎます", "destroy"}));
}

// When @waitscript has no caption, the title falls back to the full path of the script.
TEST_F(Selection, DropTargetTitleIsThePathWithoutCaption) {
    std::string path = Script("bare.vks", "@waitscript\n@stop\n");
    ASSERT_EQ(SelectScript(path.c_str()), 1);
    EXPECT_EQ(Shown(), Lines{"title: " + path});
    // An ordinary script loaded afterwards leaves the title alone.
    ASSERT_EQ(SelectScript(Script("plain.vks", ShowArgument).c_str()), 1);
    EXPECT_EQ(fake::MainTitle(), path);
}

// One row: targetLoaded decides what the dropped file means. With a drop-target script loaded it
// is the argument, otherwise it is the script to load.
struct DropCase {
    const char* name;
    bool targetLoaded;
    std::vector<std::string> files; // %s: the directory
    Lines shown;
};

// On the idle icon only the first file counts, and the script runs with an empty argument. On a
// drop target even a .vks file is passed on as text and not loaded.
TEST_F(Selection, Drops) {
    const DropCase cases[] = {
        {"a script on the idle icon; the other files are ignored", false,
         {"%s/run.vks", "%s/wait.vks", "%s/other.txt"}, {"information: "}},
        {"a file on a drop-target script", true, {"%s/data.txt"},
         {"information: %s/data.txt"}},
        {"a script file on a drop-target script is an argument", true, {"%s/run.vks"},
         {"information: %s/run.vks"}},
        {"a drop-target script dropped on the idle icon waits", false, {"%s/wait.vks"},
         {"title: Drop here"}},
        {"no file", true, {}, {}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareScripts(c.targetLoaded);
        // The directory is known only at run time and appears both in the dropped paths and in the
        // expected messages, so both lists go through the same expansion.
        auto expand = [this](const std::string& pattern) {
            char text[1024];
            snprintf(text, sizeof text, pattern.c_str(), dir.c_str());
            return std::string(text);
        };
        std::vector<std::string> files;
        for (const std::string& f : c.files) files.push_back(expand(f));
        Lines shown;
        for (const std::string& s : c.shown) shown.push_back(expand(s));
        // PostDrop only queues the drop; PumpAll has to follow before there is anything to
        // compare.
        fake::PostDrop(files);
        fake::PumpAll();
        EXPECT_EQ(Shown(), shown);
        // Each drop has to be finished exactly once, and that includes the one that brings no
        // file.
        EXPECT_EQ(fake::DropsFinished(), 1);
    }
}

// A dropped path reaches a drop-target script whole and exactly, measured
// in the script's encoding, or it is refused with a message and nothing
// runs: never cut, never turned into a near neighbour.
TEST_F(Selection, DroppedPathReachesTheScriptExactlyOrNotAtAll) {
    const std::string nichi = "\xE6\x97\xA5"; // 日, two bytes in CP932
    auto Repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    const std::string tooLong = "exclamation: ﾄﾞﾛｯﾌﾟされたﾌｧｲﾙ名が長すぎます";
    const std::string notHeld = "exclamation: ﾄﾞﾛｯﾌﾟされたﾌｧｲﾙ名はｽｸﾘﾌﾟﾄの文字ｺｰﾄﾞで表せません";
    // The limit is 254 bytes counted as in CP932, whatever the script's encoding. The kanji takes
    // 3 bytes in UTF-8 and 2 in CP932, so "/" plus 100 of them is 301 bytes in one and 201 in the
    // other; 126 give 253 and fit, 127 give 255 and are refused. In a UTF-8 script the emoji
    // counts as two, so "a", emoji, "b" measures 4.
    struct Case {
        const char* what;
        EncodingChoice encoding;
        std::string path;
        std::string shown;
    } cases[] = {
        {"254 bytes", EncodingChoice::Utf8, "/" + std::string(253, 'p'), "information: 254"},
        {"255 bytes", EncodingChoice::Utf8, "/" + std::string(254, 'p'), tooLong},
        {"300 bytes", EncodingChoice::Utf8, "/" + std::string(299, 'p'), tooLong},
        {"301 UTF-8 bytes that are 201 in CP932", EncodingChoice::Cp932, "/" + Repeat(nichi, 100), "information: 201"},
        {"255 bytes in CP932", EncodingChoice::Cp932, "/" + Repeat(nichi, 127), tooLong},
        {"a fullwidth tilde, which CP932 holds", EncodingChoice::Cp932, "a\xEF\xBD\x9E" "b", "information: 4"},
        {"a wave dash, which CP932 does not", EncodingChoice::Cp932, "a\xE3\x80\x9C" "b", notHeld},
        {"a character CP932 lacks", EncodingChoice::Cp932, "a\xF0\x9F\x98\x80" "b", notHeld},
        {"the same in a UTF-8 script, measured as in CP932", EncodingChoice::Utf8, "a\xF0\x9F\x98\x80" "b",
         "information: 4"},
        {"UTF-8: 253 as in CP932", EncodingChoice::Utf8, "/" + Repeat(nichi, 126), "information: 253"},
        {"UTF-8: 255 as in CP932", EncodingChoice::Utf8, "/" + Repeat(nichi, 127), tooLong},
    };
    // encodingChoice is a global that outlives this test, so the value found here is put back
    // after the loop.
    const EncodingChoice saved = encodingChoice;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Set before the script is loaded and the drop is posted, so that both are handled under
        // the same encoding.
        encodingChoice = c.encoding;
        // The script reports the length of its argument instead of the argument itself: @strlen
        // measures @var0, @cnvstr turns the number into text, and the message shows it. A cut path
        // would show up as a smaller number.
        ASSERT_EQ(SelectScript(Script("len.vks", "@waitscript\n@strlen @var0 @num1\n@cnvstr @num1 @var1\n"
                                                 "@msgok @var1\n@stop nomsg\n").c_str()), 1);
        Shown().clear();
        // No file by this name is created: for a drop target the path is only text.
        fake::PostDrop({c.path});
        fake::PumpAll();
        EXPECT_EQ(Shown(), Lines{c.shown});
        // A refused drop must be finished just like one that reaches the script.
        EXPECT_EQ(fake::DropsFinished(), 1);
    }
    encodingChoice = saved;
}

// One row: an answer starting with ':' is handed to the fake dialog as it stands, and any other is
// a file name below the script directory.
struct CommandCase {
    const char* name;
    uint16_t id;
    bool targetLoaded;
    const char* answer; // for the open dialog, or null
    Lines shown;
};

// The system-menu commands with no run active.
TEST_F(Selection, SystemCommandsWhenIdle) {
    // Run starts a loaded drop target at once with an empty argument. Reload reads the file again
    // and, for a drop target, goes back to waiting, so only the title appears.
    const CommandCase cases[] = {
        {"stop", CmdStop, false, nullptr, {"exclamation: 実行中ではありません"}},
        {"run, nothing loaded", CmdRun, false, nullptr, {"exclamation: ｽｸﾘﾌﾟﾄが読み込まれていません"}},
        {"reload, nothing loaded", CmdReloadAndRun, false, nullptr, {"stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません"}},
        {"run a drop-target script", CmdRun, true, nullptr, {"information: "}},
        {"reload a drop-target script: no run", CmdReloadAndRun, true, nullptr, {"title: Drop here"}},
        {"open and run", CmdOpenAndRun, true, "run.vks", {"fileselect:", "information: "}},
        {"open a drop-target script", CmdOpenAndRun, false, "wait.vks", {"fileselect:", "title: Drop here"}},
        {"open, cancelled", CmdOpenAndRun, false, ":cancel", {"fileselect:"}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareScripts(c.targetLoaded);
        // With a null answer nothing is queued, because these commands are expected to open no
        // dialog.
        if (c.answer != nullptr) fake::QueueAnswer(c.answer[0] == ':' ? c.answer : dir + "/" + c.answer);
        Deliver(MsgSysCommand, c.id);
        EXPECT_EQ(Shown(), c.shown);
        // The filter and the default extension are set only when the dialog opens, so other
        // commands have nothing to compare.
        if (c.id == CmdOpenAndRun) {
            EXPECT_EQ(fake::FileFilter(), "VKS Files (*.vks)|*.vks|All Files (*.*)| *.*");
            EXPECT_EQ(fake::FileDefaultExtension(), "vks");
        }
    }
}

TEST_F(Selection, AboutBoxAndForeignCommands) {
    Deliver(MsgSysCommand, CmdAbout);
    ASSERT_EQ(Shown().size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a test for a
    // prefix.
    EXPECT_EQ(Shown()[0].rfind("about: Velkor Ver.0.85\n", 0), 0u);
    // Only the first line and the closing thanks are fixed; what stands between them may change
    // without breaking the test.
    EXPECT_NE(Shown()[0].find("\n\nご利用ありがとうございます"), std::string::npos);
    // The system's own commands (here SC_CLOSE) are left to the front end.
    EXPECT_EQ(ShellDispatch(MsgSysCommand, 0xF060), 0);
}

TEST_F(Selection, DoubleClickRunsWithEmptyArgument) {
    ASSERT_EQ(SelectScript(Script("run.vks", ShowArgument).c_str()), 1);
    // Planted after the script is loaded, so it is the double click itself that must clear the
    // argument left by an earlier run.
    snprintf(runArgument, sizeof runArgument, "stale");
    Deliver(MsgQueryOpen);
    EXPECT_EQ(Shown(), Lines{"information: "});
}

} // namespace
} // namespace vk::test
