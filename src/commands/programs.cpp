// Programs and windows: launching programs and documents (and waiting for
// them), the main window's caption and visibility, the other windows of
// the desktop, and the version.
#include <cstdio>

#include "common/encoding.h"
#include "common/version.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "frontend/window.h"
#include "platform/programs.h"
#include "common/texts.h"

namespace vk {

namespace {

// An operand's text for the system, exactly or not at all (false); an
// absent operand is the empty text. A program, an argument or a window is
// never named by a near neighbour of what the script wrote.
constexpr size_t OsTextSize = 1024;

bool ToOsText(StringSlot slot, char* out) { return ToUtf8Exact(slot >= 0 ? SlotText(slot) : "", out, OsTextSize); }

// The window is found by class name and title, either of which may be
// empty (no criterion).
int16_t ActOnWindow(const ScriptRecord& r, int (*act)(const char*, const char*)) {
    char className[OsTextSize], title[OsTextSize];
    bool exact = ToOsText(r.p0, className) && ToOsText(r.p1, title);
    SetVar(0, exact && act(className, title) ? "true" : "false");
    return StepNext;
}

} // namespace

platform::ProcessHandle syncProcess = 0;

// @run starts the program and goes on; @sync also makes the run wait until
// it has ended. A launch that fails is reported, and the run goes on.
int16_t ExecRun(const ScriptRecord& r, Launch launch) {
    bool sync = launch == Launch::Sync;
    char file[OsTextSize], parameters[OsTextSize], directory[OsTextSize];
    bool exact = ToOsText(r.p0, file) && ToOsText(r.p1, parameters) && ToOsText(r.p2, directory);
    bool waitable = false;
    platform::ProcessHandle process = exact ? platform::LaunchProgram(file, parameters, directory, &waitable) : 0;
    if (process == 0) {
        ReportLineError(sync ? Text(TextId::SyncFailed) : Text(TextId::RunFailed));
        return StepNext;
    }
    if (!sync || !waitable) {
        platform::ReleaseProcess(process);
        return StepNext;
    }
    syncProcess = process;
    workArea->syncInstance = uint16_t(process) ? uint16_t(process) : 1;
    workArea->pc += 1;
    return StepWait;
}

int16_t ExecTitle(const ScriptRecord& r) {
    // Only shown: a character that does not convert shows as a stand-in.
    char title[OsTextSize];
    ToUtf8(SlotText(r.p0), title, sizeof title);
    frontend::SetMainTitle(title);
    return StepNext;
}

int16_t ExecHide(const ScriptRecord& /*r*/) {
    frontend::HideMainWindow();
    return StepNext;
}

int16_t ExecWinClose(const ScriptRecord& r) { return ActOnWindow(r, platform::CloseWindowByName); }
int16_t ExecWinActive(const ScriptRecord& r) { return ActOnWindow(r, platform::ShowWindowByName); }

int16_t ExecGetActive(const ScriptRecord& r) {
    // A title that the script's encoding cannot hold exactly would name
    // another window: it counts as no title.
    char osTitle[OsTextSize], exact[OsTextSize];
    if (!platform::ActiveWindowTitle(osTitle, sizeof osTitle) || !FromUtf8Exact(osTitle, exact, sizeof exact)) {
        SetVar(0, "false");
        return StepNext;
    }
    char title[LineReadSize]; // at most 254 bytes
    FromUtf8(osTitle, title, sizeof title);
    SetVar(r.p0, title);
    SetVar(0, "true");
    return StepNext;
}

int16_t ExecVersion(const ScriptRecord& /*r*/) {
    char text[16];
    snprintf(text, sizeof text, "%d.%d", VersionMajor, VersionMinor);
    SetVar(0, text);
    return StepNext;
}

} // namespace vk
