// The handlers the step executor dispatches to, declared from the command
// table (compiler/commands.def): each command's handler, with the type of
// the fixed argument its row gives it.
//
// Handler contract: pc is on the handler's own record when it is called.
// A handler returns StepNext when it ends normally (the frame then adds one
// to pc and continues; a jump sets pc to its target record first), or a
// StepResult of its own, which ends the step and leaves pc where the
// handler put it (line errors return ReportLineError's StepStop).
#pragma once

#include <cstdint>

#include "compiler/workarea.h"
#include "platform/programs.h"

namespace vk {

// A run-time line error: the line error box with the message and the line
// of pc (ShowLineError), then StepStop, which the handler returns at once.
// The message is a program text (UTF-8). A reason goes under it in the box
// (ShowLineError) and, in parentheses behind it, to the front end's report
// (scriptErrorHook).
int16_t ReportLineError(const char* message, const char* reason = nullptr);

// The fixed arguments of the handlers that serve more than one command.
struct NoArgument {};                            // the handler takes none
enum class Side : uint8_t { Right, Left };       // @rshift/@rget, @lshift/@lget
enum class ClockText : uint8_t { Time, Date };   // @time, @date
enum class DirectoryOp : uint8_t { Exists, Make }; // @existdir, @makedir
enum class CopyMode : uint8_t { Replace, Append }; // @copyfile, @appendfile
enum class Launch : uint8_t { Run, Sync };       // @run, @sync
enum class Archiver : uint8_t { Lha, Unzip };    // @lha/@checklha, @unzip/@checkunzip
constexpr int Channel1 = 0;                      // file channels, as indexes of the
constexpr int Channel2 = 1;                      // WorkArea's channel arrays

// A command that does nothing when a step reaches it.
inline int16_t Inert(const ScriptRecord& /*r*/) { return StepNext; }

// The type of a handler with a fixed argument of type A.
template <typename A> struct HandlerOf {
    using Type = int16_t(const ScriptRecord& r, A argument);
};
template <> struct HandlerOf<NoArgument> {
    using Type = int16_t(const ScriptRecord& r);
};

#define COMMAND(code, name, word, minTokens, maxTokens, kinds, handler, argument) \
    HandlerOf<decltype(argument)>::Type handler;
#include "compiler/commands.def"
#undef COMMAND

// Calls a handler with its row's fixed argument.
template <typename A>
[[gnu::always_inline]] inline int16_t CallHandler(int16_t (*handler)(const ScriptRecord&, A), const ScriptRecord& r,
                                                  A argument) {
    return handler(r, argument);
}
[[gnu::always_inline]] inline int16_t CallHandler(int16_t (*handler)(const ScriptRecord&), const ScriptRecord& r,
                                                  NoArgument) {
    return handler(r);
}

// commands/strings.cpp: what @substr stores, @varN := the piece of text
// from position start, length positions long (ExecSubStr, and the step
// loop's form of it). var may be the text itself.
void CutPiece(const char* text, int16_t start, int16_t length, char* var);

// commands/programs.cpp: the program launched by the last @sync, which the
// run loop waits for and then releases. @sync sets it (and
// workArea->syncInstance to a non-zero token) before it returns StepWait.
extern platform::ProcessHandle syncProcess;

// commands/channels.cpp: closes each open channel without a message; 0
// when lines written to one did not reach its file (a full disk, a failed
// close).
int CloseOpenChannels();
// The same at an end of the run (@stop, EndRun): StepContinue when every
// line reached its file, otherwise the line error that says so (StepStop).
int16_t CloseChannelsAtEnd();
// 1 once a write or close of a channel failed in this run; ResetRun clears it.
extern uint16_t channelWriteLost;

} // namespace vk
