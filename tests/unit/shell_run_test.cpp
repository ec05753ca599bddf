// Run control: how runs start, end, are refused, stopped and closed.
#include <chrono>
#include <filesystem>

#include "interp/executor.h"
#include "support/shell_fixture.h"

namespace vk::test {
namespace {

using RunControl = ShellTest;

struct EndCase {
    const char* name;
    const char* script;
    Lines shown;
    uint32_t stoppedByStop;
};

// Every way a run ends: the message window closes exactly once, after the
// run's last box, and only a @stop line counts as ending by @stop.
TEST_F(RunControl, EveryEndRunsEndRunOnce) {
    const EndCase cases[] = {
        {"stop", "@msg m\n@stop\n", {"msg: m", "information: 正常終了しました", "msgclose"}, 1},
        {"nomsg", "@msg m\n@stop nomsg\n", {"msg: m", "msgclose"}, 1},
        {"quit", "@msg m\n@stop quit\n@msgok never\n", {"msg: m", "msgclose", "destroy"}, 1},
        {"line error", "@msg m\n@goto nowhere\n",
         {"msg: m", "stop: ﾗﾍﾞﾙがありません(@goto) 行番号:2", "msgclose"}, 0},
        {"end of script", "@msg m\n",
         {"msg: m", "stop: @stopがないままｽｸﾘﾌﾟﾄの終わりに達しました", "msgclose"}, 0},
        {"@stop inside a menu block", "@msg m\n@menu\n@stop\n@endmenu\n",
         {"msg: m", "stop: @item, @end以外は使用できません(@menu) 行番号:3", "msgclose"}, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        LoadAndRun(c.script);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(runTally.runs, 1u);
        EXPECT_EQ(runTally.stoppedByStop, c.stoppedByStop);
        EXPECT_EQ(running, 0);
        EXPECT_EQ(inRunLoop, 0);
        EXPECT_EQ(messageWindow, 0);
    }
}

TEST_F(RunControl, RunWithoutScriptIsRefused) {
    Deliver(UM_RUNSCRIPT);
    EXPECT_EQ(Shown(), Lines{"exclamation: ｽｸﾘﾌﾟﾄが読み込まれていません"});
    EXPECT_EQ(runTally.runs, 0u);
}

// A load that fails part-way leaves part of the new file in the WorkArea:
// it must not run, while a file that cannot be opened leaves the script
// loaded before intact, and reloading the mended file works again.
TEST_F(RunControl, PartialLoadIsNotRun) {
    std::string path = Script("s.vks", "@msgok first\n@stop nomsg\n");
    ASSERT_EQ(SelectScript(path.c_str()), 1);
    EXPECT_EQ(SelectScript((dir + "/missing.vks").c_str()), 0);
    Deliver(UM_RUNSCRIPT);
    EXPECT_EQ(Shown().back(), "information: first");

    Script("s.vks", "@msgok second\n@nosuch\n@stop nomsg\n");
    EXPECT_EQ(SelectScript(path.c_str()), 0);
    Shown().clear();
    Deliver(UM_RUNSCRIPT);
    EXPECT_EQ(Shown(), Lines{"exclamation: ｽｸﾘﾌﾟﾄが読み込まれていません"});
    EXPECT_STREQ(workArea->scriptPath, path.c_str());

    Script("s.vks", "@msgok mended\n@stop nomsg\n");
    Shown().clear();
    Deliver(MsgSysCommand, CmdReloadAndRun);
    EXPECT_EQ(Shown(), Lines{"information: mended"});
    EXPECT_EQ(runTally.loadFailures, 2u);
}

struct DuringRunCase {
    const char* name;
    uint16_t message;
    uintptr_t param;
    Lines shown;
};

// Requests that arrive while a run is active: each command but stop is
// refused and the run goes on; a second run request is ignored.
TEST_F(RunControl, RequestsDuringRun) {
    const char* script = "@msg m\n@msgok after\n@stop nomsg\n";
    const Lines refused = {"msg: m", "exclamation: 現在実行中です", "information: after", "msgclose"};
    const DuringRunCase cases[] = {
        {"open and run", MsgSysCommand, CmdOpenAndRun, refused},
        {"run", MsgSysCommand, CmdRun, refused},
        {"reload and run", MsgSysCommand, CmdReloadAndRun, refused},
        {"about", MsgSysCommand, CmdAbout, refused},
        // The double-click posts a run request, refused one pass later.
        {"double-click", MsgQueryOpen, 0,
         {"msg: m", "information: after", "exclamation: 現在実行中です", "msgclose"}},
        {"run request", UM_RUNREQUEST, 0, refused},
        {"posted run", UM_RUNSCRIPT, 0, {"msg: m", "information: after", "msgclose"}},
        {"stop", MsgSysCommand, CmdStop, {"msg: m", "information: 実行を中断しました", "msgclose"}},
    };
    for (const DuringRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        PostWhenShown("msg: m", c.message, c.param);
        LoadAndRun(script);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(runTally.runs, 1u);
        EXPECT_EQ(running, 0);
    }
}

TEST_F(RunControl, DropDuringRunIsRefusedAndReleased) {
    ASSERT_EQ(SelectScript(Script("run.vks", "@msg m\n@msgok after\n@stop nomsg\n").c_str()), 1);
    fake::SetDialogHook([](const std::string& line) {
        if (line == "msg: m") fake::PostDrop({"/tmp/a.txt"});
    });
    Deliver(UM_RUNSCRIPT);
    EXPECT_EQ(Shown(), (Lines{"msg: m", "exclamation: 現在実行中です", "information: after", "msgclose"}));
    EXPECT_EQ(fake::DropsFinished(), 1);
}

struct CloseCase {
    const char* name;
    const char* trigger;
    Lines shown;
};

// A close that arrives inside a dialog that a step (or the stop command)
// keeps open: the dialog still gets its answer, no further line runs, the
// run ends with EndRun, and the window is destroyed once RunScript has
// returned. The close is carried out once, never posted again.
TEST_F(RunControl, CloseDuringDialogIsDeferred) {
    const CloseCase cases[] = {
        {"in a step's dialog", "question: Q?",
         {"msg: m", "question: Q?", "msgclose", "destroy"}},
        {"in the stop command's box", "information: 実行を中断しました",
         {"msg: m", "question: Q?", "information: 実行を中断しました", "msgclose", "destroy"}},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        fake::SetPumpDuringDialogs(true);
        fake::SetDialogHook([&c](const std::string& line) {
            if (line == "question: Q?" && std::string(c.trigger) != line)
                frontend::PostShellMessage(MsgSysCommand, CmdStop);
            if (line == c.trigger) frontend::PostShellMessage(MsgClose, 0);
        });
        fake::QueueAnswer("yes");
        LoadAndRun("@msg m\n@msgyesno Q?\n@msgok after\n@stop nomsg\n");
        EXPECT_EQ(Shown(), c.shown);
        int closes = 0;
        for (uint16_t m : fake::Posted()) closes += m == MsgClose ? 1 : 0;
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(fake::PendingAnswers(), 0u);
        EXPECT_TRUE(fake::WindowDestroyed());
        EXPECT_EQ(workArea, nullptr);
        EXPECT_EQ(closePending, 0);
    }
}

// No run, but a command's dialog open: the command still finishes on a
// live window (here it loads the chosen script), then the close is done.
TEST_F(RunControl, CloseDuringACommandsDialogWaitsForTheCommand) {
    fake::SetPumpDuringDialogs(true);
    PostWhenShown("fileselect:", MsgClose);
    std::string chosen = Script("chosen.vks", "@msgok ran\n@stop nomsg\n");
    fake::QueueAnswer(chosen);
    Deliver(MsgSysCommand, CmdOpenAndRun);
    EXPECT_EQ(Shown(), (Lines{"fileselect:", "destroy"}));
    EXPECT_EQ(scriptComplete, 1) << "the chosen script was loaded";
    EXPECT_EQ(runTally.loadFailures, 0u);
    EXPECT_EQ(runTally.runs, 0u);
    EXPECT_EQ(workArea, nullptr);
}

TEST_F(RunControl, CloseWhenIdleDestroysAtOnce) {
    EXPECT_EQ(ShellDispatch(MsgClose, 0), 0);  // the front end's default: destroy
    Deliver(MsgClose);
    EXPECT_TRUE(fake::WindowDestroyed());
    EXPECT_EQ(workArea, nullptr);
}

// @sync: no step runs until the launched program has ended, the window is
// enabled again afterwards, and no handle of a program waited for is kept.
size_t OpenDescriptors() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1u : 0u;
    return n;
}

std::chrono::steady_clock::time_point syncStarted;
std::chrono::steady_clock::duration untilNextStep;

TEST_F(RunControl, SyncWaitsForTheProgram) {
    ASSERT_EQ(SelectScript(Script("sync.vks", "@sync sleep 0.3\n@sync true\n@msgok after\n@stop nomsg\n").c_str()), 1);
    size_t descriptors = OpenDescriptors();
    syncStarted = std::chrono::steady_clock::now();
    untilNextStep = {};
    beforeStep = [] {
        if (workArea->pc == 1) untilNextStep = std::chrono::steady_clock::now() - syncStarted;
    };
    Deliver(UM_RUNSCRIPT);
    EXPECT_EQ(Shown(), Lines{"information: after"});
    EXPECT_GE(untilNextStep, std::chrono::milliseconds(250));
    EXPECT_TRUE(fake::MainEnabled());
    EXPECT_EQ(waitingForSync, 0);
    EXPECT_EQ(syncProcess, 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

} // namespace
} // namespace vk::test
