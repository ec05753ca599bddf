// The shell: the routing of the main window's messages, run control and
// script selection, written once over the front end's calls.
#include "shell/shell.h"

#include <cstdio>
#include <cstring>

#include "archive/bridge.h"
#include "common/encoding.h"
#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "common/texts.h"

namespace vk {

uint16_t running = 0;
uint16_t inRunLoop = 0;
uint16_t waitingForSync = 0;
char runArgument[TextSize] = "";
CommandLine commandLine = {};
uint16_t closePending = 0;
uint16_t scriptComplete = 0;
RunTally runTally = {};
void (*beforeStep)() = nullptr;
std::atomic<uint32_t> frontend::messageHint{1};

namespace {

using frontend::BoxIcon;

// How long one wait for a @sync program blocks before the loop looks
// again; messages and the program's end wake it earlier.
constexpr int SyncWaitMs = 100;

// The open dialog's filter of 開いて実行(&O).
constexpr char ScriptFilter[] = "VKS Files (*.vks)\0*.vks\0All Files (*.*)\0 *.*\0";

void PostRun(const char* argument) {
    CopyText(runArgument, argument);
    frontend::PostShellMessage(UM_RUNSCRIPT, 0);
}

bool IsDropTarget() { return workArea != nullptr && workArea->waitScript == 1; }

// A script path over the 255 bytes a path may take (counted in CP932) is
// refused with a box that says so; the front end's hook is told the part
// that was kept, marked as cut.
void RefuseLongPath(const char* kept) {
    if (scriptErrorHook != nullptr) {
        char shown[TextSize + 4];
        snprintf(shown, sizeof shown, "%.*s...", int(CutUtf8(kept, TextSize - 1)), kept);
        scriptErrorHook(shown, 0, Text(TextId::ScriptPathTooLong));
    }
    frontend::ShowBox(Text(TextId::ScriptPathTooLong), BoxIcon::Stop);
}

// Loads path and runs it unless it is a drop-target script.
void SelectAndRun(const char* path) {
    if (SelectScript(path) == 1 && !IsDropTarget()) PostRun("");
}

// Shell handlers on the stack: the modal loops of their dialogs dispatch
// further messages, a close among them included.
int handlerDepth = 0;

void CarryOutPendingClose() {
    if (closePending == 0 || inRunLoop == 1) return;
    closePending = 0;
    frontend::DestroyMainWindow();
}

// WM_CLOSE. While a run is active it ends the run; while RunScript or any
// other handler of the shell is on the stack (a dialog of the open command,
// a load error's box) the close waits for it, so the window and the
// WorkArea are never destroyed under code that still uses them.
int OnClose() {
    if (running == 1) {
        running = 0;
        closePending = 1;
        return 1;
    }
    if (inRunLoop == 1 || handlerDepth > 0) {
        closePending = 1;
        return 1;
    }
    return 0;
}

int Route(uint16_t message, uintptr_t param) {
    switch (message) {
    case MsgQueryOpen:
        frontend::PostShellMessage(UM_RUNREQUEST, 0);
        return 1;
    case MsgSysCommand:
        if (param < CmdOpenAndRun || param > CmdAbout) return 0;
        OnSystemCommand(uint16_t(param));
        return 1;
    case MsgDropFiles:
        OnDropFiles(param);
        return 1;
    case UM_RUNSCRIPT:
        RunScript();
        return 1;
    case UM_RUNREQUEST:
        if (running == 1) {
            frontend::ShowBox(Text(TextId::AlreadyRunning), BoxIcon::Exclamation);
        } else {
            PostRun("");
        }
        return 1;
    case UM_COMMANDLINE:
        OnCommandLine();
        return 1;
    default:
        return 0;
    }
}

// Lets go of the program a wait was for (the program itself goes on).
void ReleaseSync(platform::ProcessHandle& process) {
    if (process == 0) return;
    platform::ReleaseProcess(process);
    if (syncProcess == process) syncProcess = 0;
    process = 0;
}

} // namespace

const char* AboutText() {
    static char text[160];
    snprintf(text, sizeof text, Text(TextId::About), VersionMajor, VersionMinor);
    return text;
}

int RunExitStatus() {
    if (runTally.runs > 0) return runTally.stoppedByStop == runTally.runs ? 0 : 1;
    return scriptComplete == 1 && runTally.commandLineFailed == 0 ? 0 : 2;
}

void EndRun() {
    CloseMessageWindow();
    CloseChannelsAtEnd();
}

int16_t RunScript() {
    if (running == 1) return 0;
    if (scriptComplete == 0 || workArea == nullptr) {
        frontend::ShowBox(Text(TextId::NoScriptLoaded), BoxIcon::Exclamation);
        return 0;
    }
    inRunLoop = 1;
    running = 1;
    waitingForSync = 0;
    ResetRun(runArgument);
    ++runTally.runs;

    WorkArea& w = *workArea;
    platform::ProcessHandle waitFor = 0;
    bool ended = false;
    while (running == 1) {
        CheckMessages();
        if (running == 0) break;
        if (waitingForSync == 0) {
            int16_t at = w.pc;
            int16_t result;
            if (beforeStep != nullptr) {
                beforeStep();
                result = ExecuteStep();
            } else {
                result = ExecuteSteps(&running, &at);
            }
            if (result == StepContinue) continue;
            if (result == StepStop || result == StepQuit) {
                EndRun();
                if (at >= 0 && at < w.recordCount && w.records[at].code == int16_t(Command::Stop) &&
                    channelWriteLost == 0)
                    ++runTally.stoppedByStop;
                ended = true;
                running = 0;
                if (result == StepQuit) closePending = 1;
            } else if (result == StepWait) {
                waitFor = syncProcess;
                waitingForSync = 1;
                frontend::messageHint.store(1, std::memory_order_relaxed);
                frontend::EnableMainWindow(false);
            }
        } else if (platform::ProcessRunning(waitFor)) {
            frontend::WaitForMessageOrProcess(waitFor, SyncWaitMs);
        } else {
            waitingForSync = 0;
            frontend::EnableMainWindow(true);
            ReleaseSync(waitFor);
        }
    }
    if (!ended) EndRun();
    if (waitingForSync == 1) {
        // Ended while waiting: the window must not stay disabled for good.
        waitingForSync = 0;
        frontend::EnableMainWindow(true);
    }
    ReleaseSync(waitFor);
    inRunLoop = 0;
    if (handlerDepth <= 1) CarryOutPendingClose();
    return 1;
}

int SelectScript(const char* path) {
    ++runTally.loads;
    LoadResult loaded = LoadScript(path);
    if (loaded.code != LoadError::None) {
        ShowLoadError(loaded, path);
        // A load that began compiling leaves part of the new file behind.
        if (!LoadChangedNothing(loaded.code)) scriptComplete = 0;
        ++runTally.loadFailures;
        return 0;
    }
    scriptComplete = 1;
    if (IsDropTarget()) {
        if (workArea->waitCaption[0] != '\0') {
            char caption[4 * TextSize];
            ToUtf8(workArea->waitCaption, caption, sizeof caption);
            frontend::SetMainTitle(caption);
        } else {
            frontend::SetMainTitle(workArea->scriptPath);
        }
    }
    return 1;
}

void ShowLoadError(LoadResult error, const char* path) {
    if (error.code == LoadError::None || error.code == LoadError::NoWorkArea) return;
    if (scriptErrorHook != nullptr) scriptErrorHook(path, error.line, LoadErrorMessage(error.code));
    switch (error.code) {
    case LoadError::None:
    case LoadError::NoWorkArea: return;
    case LoadError::CannotOpen:
    case LoadError::NothingToRun: frontend::ShowBox(LoadErrorMessage(error.code), BoxIcon::Stop); return;
    default: ShowLineError(LoadErrorMessage(error.code), error.line); return;
    }
}

void SetCommandLine(const char* line) {
    char* script = commandLine.script;
    size_t kept = MeasuredCutUtf8(line, MaxTextLength);
    CopyPrefix(script, line, kept);
    commandLine.argument[0] = '\0';
    commandLine.cut = line[kept] != '\0' ? LineCut::InScript : LineCut::None;
    bool prefixed = script[0] == '/' && FoldByte(uint8_t(script[1])) == 's' && script[2] == ':';
    if (prefixed) CopyText(script, script + 3);
    // The shell quotes a path with blanks ("C:\my script.vks"): the quote
    // that opens the path and the one that closes it go; the argument is
    // looked for only after the closing one.
    char* rest = script;
    if (script[0] == '"') {
        if (char* close = strchr(script + 1, '"')) {
            size_t inside = size_t(close - (script + 1));
            memmove(script, script + 1, inside);
            memmove(script + inside, close + 1, strlen(close + 1) + 1);
            rest = script + inside;
        }
    }
    if (!prefixed) return;
    char* blank = strchr(rest, ' ');
    if (blank != nullptr) {
        *blank = '\0';
        CopyText(commandLine.argument, blank + 1);
        if (commandLine.cut == LineCut::InScript) commandLine.cut = LineCut::InArgument;
    }
}

void OnCommandLine() {
    runArgument[0] = '\0';
    if (commandLine.script[0] == '\0') return;
    if (commandLine.cut == LineCut::InScript) {
        RefuseLongPath(commandLine.script);
        ++runTally.loadFailures;
        runTally.commandLineFailed = 1;
        frontend::DestroyMainWindow();
        return;
    }
    if (SelectScript(commandLine.script) != 1) {
        runTally.commandLineFailed = 1;
        frontend::DestroyMainWindow();
        return;
    }
    if (IsDropTarget()) return;
    // The argument reaches the script whole and exactly, or not at all.
    bool whole = commandLine.cut != LineCut::InArgument;
    if (!whole || !FromUtf8Exact(commandLine.argument, runArgument, sizeof runArgument)) {
        frontend::ShowBox(Text(whole ? TextId::ArgumentNotHeld : TextId::ArgumentTooLong), BoxIcon::Exclamation);
        runTally.commandLineFailed = 1;
        frontend::DestroyMainWindow();
        return;
    }
    frontend::PostShellMessage(UM_RUNSCRIPT, 0);
}

void OnSystemCommand(uint16_t id) {
    if (running == 1 && id != CmdStop) {
        frontend::ShowBox(Text(TextId::AlreadyRunning), BoxIcon::Exclamation);
        return;
    }
    switch (id) {
    case CmdOpenAndRun: {
        char path[1024] = "";
        if (frontend::ChooseFile(ScriptFilter, "vks", path, sizeof path) != 1) break;
        if (strlen(path) + 1 < sizeof path && MeasureUtf8(path, strlen(path)) <= MaxTextLength) {
            SelectAndRun(path);
        } else {
            RefuseLongPath(path);
        }
        break;
    }
    case CmdRun:
        PostRun("");
        break;
    case CmdStop:
        if (running == 1) {
            running = 0;
            frontend::ShowBox(Text(TextId::RunStopped), BoxIcon::Information);
        } else {
            frontend::ShowBox(Text(TextId::NotRunning), BoxIcon::Exclamation);
        }
        break;
    case CmdReloadAndRun: {
        // The path is copied: the load rewrites scriptPath.
        char path[TextSize];
        CopyText(path, workArea != nullptr ? workArea->scriptPath : "");
        SelectAndRun(path);
        break;
    }
    case CmdAbout:
        frontend::AboutBox(AboutText());
        break;
    default:
        break;
    }
}

void OnDropFiles(uintptr_t drop) {
    if (running == 1) {
        frontend::ShowBox(Text(TextId::AlreadyRunning), BoxIcon::Exclamation);
    } else if (frontend::DropCount(drop) > 0) {
        // The first file only. Its path reaches the script whole and exactly
        // or not at all: one that the script's encoding cannot hold, or
        // longer than the 254 bytes a drop gives, is refused, so that no
        // command ever acts on a near neighbour or a cut name.
        char path[1024];
        char held[sizeof path];
        size_t length = frontend::DropPath(drop, 0, path, sizeof path);
        bool dropTarget = IsDropTarget() && workArea->scriptPath[0] != '\0';
        if (dropTarget && !FromUtf8Exact(path, held, sizeof held)) {
            frontend::ShowBox(Text(TextId::DropNotHeld), BoxIcon::Exclamation);
        } else if (length + 1 >= sizeof path ||
                   (dropTarget ? TextMeasure(held) : MeasureUtf8(path, length)) > MaxLineLength) {
            frontend::ShowBox(Text(TextId::DropTooLong), BoxIcon::Exclamation);
        } else if (dropTarget) {
            CopyText(runArgument, held);
            frontend::PostShellMessage(UM_RUNSCRIPT, 0);
        } else {
            SelectAndRun(path);
        }
    }
    frontend::DropFinish(drop);
}

int ShellDispatch(uint16_t message, uintptr_t param) {
    if (message == MsgClose) return OnClose();
    if (message == MsgDestroy) {
        ReleaseWorkArea();
        FreeArchiveLibraries();
        return 1;
    }
    ++handlerDepth;
    int handled = Route(message, param);
    --handlerDepth;
    if (handlerDepth == 0) CarryOutPendingClose();
    return handled;
}

} // namespace vk
