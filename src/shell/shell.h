// The application shell: run control, script selection and the routing of
// the main window's messages. Written once; every front end feeds it the
// main window's messages through ShellDispatch and provides the calls of
// frontend/window.h and frontend/dialogs.h.
//
// Three flags govern the one thread's nested loops (the front end's loop,
// the run loop inside the dispatch of UM_RUNSCRIPT, and the modal loops of
// dialogs opened by steps):
//   running         a run is active and no stop was asked; ends the run loop
//   inRunLoop       RunScript is on the stack: a close must wait for it
//   waitingForSync  the steps wait for the program launched by @sync
#pragma once

#include <cstdint>

#include "common/version.h"
#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "frontend/window.h"
#include "platform/programs.h"

namespace vk {

// The main window's messages, as the shell knows them. The program's own
// are posted with both parameters 0; the window's own carry a parameter.
enum ShellMessage : uint16_t {
    MsgClose = 0x0010,       // WM_CLOSE: close request
    MsgQueryOpen = 0x0013,   // WM_QUERYOPEN: double-click on the icon, restore
    MsgDestroy = 0x0002,     // WM_DESTROY
    MsgSysCommand = 0x0112,  // WM_SYSCOMMAND: param is the command id
    MsgDropFiles = 0x0233,   // WM_DROPFILES: param is the drop (platform's)
    UM_RUNSCRIPT = 1124,     // WM_USER + 100: run the loaded script with runArgument
    UM_RUNREQUEST = 1125,    // WM_USER + 101: run with an empty argument unless running
    UM_COMMANDLINE = 1126,   // WM_USER + 102: handle commandLine
};

// System-menu command ids, which are also the string resources' numbers.
enum MenuCommand : uint16_t {
    CmdOpenAndRun = 1,   // 開いて実行(&O)
    CmdRun = 2,          // 実行(&E)
    CmdStop = 3,         // 停止(&P)
    CmdReloadAndRun = 4, // 再読込み後実行(&L)
    CmdAbout = 5,        // ﾊﾞｰｼﾞｮﾝ情報(&A)
};


extern uint16_t running;
extern uint16_t inRunLoop;
extern uint16_t waitingForSync;
extern char runArgument[TextSize];   // argument of the next run (script's bytes)

// Where a command line over 255 bytes lost its end.
enum class LineCut : uint8_t { None, InScript, InArgument };

// The program's command line, as SetCommandLine took it apart.
struct CommandLine {
    char script[TextSize];   // the script to load (UTF-8), empty for none
    char argument[TextSize]; // the argument of its first run (UTF-8)
    LineCut cut;             // where the 255-byte cut fell, if anywhere
};
extern CommandLine commandLine;
// Keeps the front end's command line (UTF-8), cut to 255 bytes as CP932
// counts them (a Japanese path of 200 such bytes is whole, though it takes
// 300 in UTF-8), in whole characters, split as UM_COMMANDLINE reads it: after "/S:" (any
// case) the script path up to the first blank and the argument after it;
// without it the whole line is the path and the argument is empty. A path
// that starts with a double quote loses it and the quote that closes it
// (with "/S:" the argument then starts after the first blank behind that
// one), as file associations and shortcuts quote paths with blanks.
// What the cut shortens is never used as if it were whole: UM_COMMANDLINE
// refuses a shortened path (it would name another file) with a box that
// says the path is too long, and a shortened argument with a message.
void SetCommandLine(const char* line);

// 1 once a close arrived while RunScript was on the stack; RunScript
// carries the close out (destroys the main window) when it returns, so a
// close is never posted round in circles through modal loops.
extern uint16_t closePending;
// 1 while the WorkArea holds a complete compiled script: cleared by a load
// that failed after it began compiling over the records (the WorkArea then
// holds part of the new file, which must not run), set by a good load. The
// path of that script is the WorkArea's scriptPath, set by the same load.
extern uint16_t scriptComplete;

// How the runs so far have ended, for a front end's exit status.
struct RunTally {
    uint32_t runs;          // runs that took place
    uint32_t stoppedByStop; // of these, runs ended by a @stop line
    uint32_t loadFailures;  // SelectScript calls whose load failed
    uint32_t commandLineFailed; // 1 when the command line's script did not load or its argument did not fit
    uint32_t loads;         // SelectScript calls, each a load begun
};
extern RunTally runTally;
// A front end's exit status from the tally: 0 when every run ended with
// @stop (or, with no run, a complete script is loaded: a drop-target script
// that was never given a file), 1 when a run ended in another way, 2 when
// no script could be loaded.
int RunExitStatus();

// Called before each step when set (a front end's trace); null otherwise.
extern void (*beforeStep)();

// The about box's text, four lines separated by "\n" (UTF-8).
const char* AboutText();

// Routes one message of the main window. Returns 1 when the shell handled
// it, 0 when the front end should apply its default processing (a close
// with no run active: destroy the window; system commands not ours). On
// MsgDestroy, the program's end of life, the shell releases the WorkArea
// and then the archive libraries; the front end then ends its message loop.
int ShellDispatch(uint16_t message, uintptr_t param);

// UM_RUNSCRIPT: runs the loaded script with runArgument as @var0, one
// pending message and one step per pass, until a step or a request ends
// it. 0 when no run took place (one is active already, or no complete
// script is loaded), 1 after a run has ended. A close that came during
// the run is carried out before it returns.
// The run loop's look for messages between two steps: the front end's pump
// runs when its hint says something may wait (frontend/window.h), and
// at every pass while the run waits for a program launched by @sync, which
// keeps the hint set for as long, so that the idle check is one load.
inline void CheckMessages() {
    if (frontend::messageHint.load(std::memory_order_relaxed) != 0) {
        frontend::PumpOneMessage();
        if (waitingForSync == 1) frontend::messageHint.store(1, std::memory_order_relaxed);
    }
}

int16_t RunScript();
// The end of every run, exactly once: the message window of @msg, then
// the file channels the script left open.
void EndRun();
// Loads the script at path (UTF-8, as the front end gives paths) and
// remembers it; a drop-target script also titles the main window with its
// caption, or the path when it has none. 1 when loaded, 0 when not, after
// the load error's box.
int SelectScript(const char* path);
// The box of a failed load: the line error box for a faulty line, the
// message alone for the loader's own errors; nothing without a WorkArea,
// whose failed creation was told already. The error is also handed to
// scriptErrorHook with path, the script that failed to load.
void ShowLoadError(LoadResult error, const char* path);
void OnCommandLine();
void OnSystemCommand(uint16_t id);
// WM_DROPFILES: drop is the front end's drop (frontend/window.h).
void OnDropFiles(uintptr_t drop);

} // namespace vk
