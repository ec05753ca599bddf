// The handlers the step executor dispatches to, by owning module.
//
// Handler contract: pc is on the handler's own record when it is called.
// A handler returns StepNext when it ends normally (the frame then adds one
// to pc and continues; a jump sets pc to its target record first), or a
// StepResult of its own, which ends the step and leaves pc where the
// handler put it (line errors return ReportLineError's StepStop).
#pragma once

#include <cstdint>

#include "compiler/workarea.h"

namespace vk {

// A run-time line error: the line error box with the message and the line
// of pc (ShowLineError), then StepStop, which the handler returns at once.
// The message is a program text (UTF-8).
int16_t ReportLineError(const char* message);

// interp/: conditional blocks, jumps and loops, assignment lines.
int16_t ExecIf(const ScriptRecord& r);
int16_t ExecElse(const ScriptRecord& r);
int16_t ExecEndif(const ScriptRecord& r);
int16_t ExecGoto(const ScriptRecord& r);
int16_t ExecGosub(const ScriptRecord& r);
int16_t ExecReturn(const ScriptRecord& r);
int16_t ExecEndLoop(const ScriptRecord& r);
int16_t ExecBreak(const ScriptRecord& r);
int16_t ExecAssign(const ScriptRecord& r);

// commands/strings.cpp
int16_t ExecShift(const ScriptRecord& r, bool left);   // @rshift, @lshift
int16_t ExecByteGet(const ScriptRecord& r, bool left); // @rget, @lget
int16_t ExecSubStr(const ScriptRecord& r);
int16_t ExecCnvStr(const ScriptRecord& r);
int16_t ExecCnvNum(const ScriptRecord& r);
int16_t ExecStrLen(const ScriptRecord& r);
int16_t ExecPushVar(const ScriptRecord& r);
int16_t ExecPopVar(const ScriptRecord& r);
int16_t ExecSwapVar(const ScriptRecord& r);

// commands/time.cpp
int16_t ExecClockText(const ScriptRecord& r, int which); // 0 @time, 1 @date
int16_t ExecTimeStart(const ScriptRecord& r);
int16_t ExecTimeSpan(const ScriptRecord& r);

// commands/channels.cpp (channel is 0 for channel 1, 1 for channel 2)
int16_t ExecFileOpen(const ScriptRecord& r, int channel);
int16_t ExecFileRead(const ScriptRecord& r, int channel);
int16_t ExecFileWrite(const ScriptRecord& r, int channel);
int16_t ExecFileClose(const ScriptRecord& r, int channel);
// Closes each open channel without a message; 0 when lines written to one
// did not reach its file (a full disk, a failed close).
int CloseOpenChannels();
// The same at an end of the run (@stop, EndRun): StepContinue when every
// line reached its file, otherwise the line error that says so (StepStop).
int16_t CloseChannelsAtEnd();
// 1 once a write or close of a channel failed in this run; ResetRun clears it.
extern uint16_t channelWriteLost;

// commands/filesystem.cpp
int16_t ExecExistFile(const ScriptRecord& r);
int16_t ExecDirectory(const ScriptRecord& r, int make); // @existdir 0, @makedir 1
int16_t ExecCopyFile(const ScriptRecord& r, int append);
int16_t ExecMoveFile(const ScriptRecord& r);
int16_t ExecDelFile(const ScriptRecord& r);
int16_t ExecGetDir(const ScriptRecord& r);
int16_t ExecMyDir(const ScriptRecord& r);
int16_t ExecWinDir(const ScriptRecord& r);
int16_t ExecSysDir(const ScriptRecord& r);

// commands/profiles.cpp
int16_t ExecIniRead(const ScriptRecord& r);
int16_t ExecIniWrite(const ScriptRecord& r);
int16_t ExecIniErase(const ScriptRecord& r);

// commands/programs.cpp
int16_t ExecRun(const ScriptRecord& r, bool sync);
int16_t ExecTitle(const ScriptRecord& r);
int16_t ExecHide(const ScriptRecord& r);
int16_t ExecWinClose(const ScriptRecord& r);
int16_t ExecWinActive(const ScriptRecord& r);
int16_t ExecGetActive(const ScriptRecord& r);
int16_t ExecVersion(const ScriptRecord& r);

// dialogs/
int16_t ExecMsgOk(const ScriptRecord& r);
int16_t ExecMsgYesNo(const ScriptRecord& r);
int16_t ExecInput(const ScriptRecord& r);
int16_t ExecMsg(const ScriptRecord& r);
int16_t ExecMsgClose(const ScriptRecord& r);
int16_t ExecMenu(const ScriptRecord& r);
int16_t ExecFileSelect(const ScriptRecord& r);

// archive/
int16_t ExecArchive(const ScriptRecord& r, int which); // 0 @lha, 1 @unzip
int16_t ExecCheckArchive(const ScriptRecord& r, int which);

} // namespace vk
