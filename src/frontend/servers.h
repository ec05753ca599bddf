// The servers of velkor-cli for editors, each speaking its protocol over
// standard input and output until its client ends the session:
//
//   velkor-cli --lsp   the language server: the check's errors and
//                      warnings as the text changes, hover, completion,
//                      the labels (definition, references, rename,
//                      symbols) and the blocks' folding
//   velkor-cli --dap   the debug adapter: runs a script as velkor-cli does,
//                      stopping at breakpoints and steps, with the @gosub
//                      calls as frames, the variables, the channels and
//                      the current directory to look at; the transcript
//                      and the diagnostics are its output, the dialogs are
//                      answered from an answers file or the debug console
//
// They live in frontend/lsp/ and are front ends: they use the core as
// velkor-cli does, and only velkor-cli's option parsing calls them. Each
// returns the program's exit status.
#pragma once

#include <string>
#include <vector>

namespace vk {

int RunLanguageServer();

// What the debug client launched.
struct DebugLaunch {
    std::string program;           // the script
    std::vector<std::string> args; // the run's argument, word by word (@var0)
    std::string answers;           // an answers file, "" for the debug console
    std::string cwd;               // the directory to run in, "" for this one
    bool stopOnEntry = false;
};

// The adapter's start: takes the standard streams for the protocol (the
// program's own become pipes whose lines are output events) and talks with
// the client until it has launched a script and ended its configuration.
// False when the session ended before.
bool StartDebugAdapter(DebugLaunch* launch);
// The hook before each step of the run (beforeStep): stops at breakpoints,
// steps and pauses, and answers the client while stopped.
void DebugBeforeStep();
// The end: sends the rest of the output, the exit status and the end of
// the session, and answers until the client disconnects. Does nothing when
// the adapter never started.
void FinishDebugAdapter(int status);

} // namespace vk
