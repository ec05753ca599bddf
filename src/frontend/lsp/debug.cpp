// The debug adapter. Three threads: the program's own, which runs the
// script through velkor-cli's run loop and stops in the hook it calls
// before every step; a reader of the client's messages, which queues them
// for the program's thread (and passes the lines typed in the debug
// console on to the dialogs at once, as they may be waiting for one); and
// a reader of the transcript and the diagnostics, which velkor-cli writes
// to standard output and standard error, here pipes, sent as output events.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "frontend/lsp/jsonrpc.h"
#include "frontend/servers.h"

namespace vk {

namespace {

using rpc::Json;

FILE* toClient = nullptr;   // the protocol's output (standard output as it was)
FILE* fromClient = nullptr; // its input
// Held by Send over both numbering and writing, because the program's thread, the client reader
// and the two output threads send through the same stream.
std::mutex writing;
int sequence = 0;
int answersIn = -1; // the dialogs' end of the answers typed in the debug console

// Guards Held::queue and goes with queueReady. The breakpoints need no lock, as only the program's
// thread reads or changes them.
std::mutex queueLock;
// What the adapter keeps that has a constructor to run, made at its first
// use: a run that never debugs pays nothing for it at start.
struct Held {
    std::condition_variable queueReady;
    std::deque<Json> queue;
    std::thread outputs[2];
    std::string programPath;
    std::set<int> breakpoints; // lines from 1
};
// The first call may come from the reader thread or the program's own; C++ makes the
// initialization of a local static happen once even then.
Held& Kept() {
    static Held held;
    return held;
}
std::atomic<bool> pauseAsked{false};
std::atomic<bool> clientGone{false};
bool disconnectServed = false; // the client's disconnect was answered
// Set once the pipes are in place. Without it FinishDebugAdapter does nothing, so a run that is
// not debugged keeps its own standard output and error.
bool started = false;
bool entryPending = false; // stop on entry: the first step stops as "entry"

// The number is taken under the same lock as the write, so sequence numbers rise in the order the
// messages stand in the stream, from 1.
void Send(Json message) {
    std::lock_guard<std::mutex> hold(writing);
    message["seq"] = ++sequence;
    rpc::Write(message, toClient);
}

void Event(const char* name, Json body = Json::object()) {
    Send(Json{{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void Respond(const Json& request, Json body = Json::object(), bool success = true, const std::string& message = "") {
    Json out{{"type", "response"},
             {"request_seq", rpc::Number(request, "seq")},
             {"command", rpc::Text(request, "command")},
             {"success", success},
             {"body", std::move(body)}};
    if (!message.empty()) out["message"] = message;
    Send(out);
}

// ---- the client's messages ----------------------------------------------

bool IsVariableName(const std::string& name) {
    // The tests differ because @var0 is a text variable, so index 0 is a match there, while number
    // variables start at @num1.
    return TextVariableOf(name.c_str()) >= 0 || NumericVariableOf(name.c_str()) > 0;
}

// Runs on its own thread until the input ends. A console line that names no variable goes straight
// into the answers pipe: the program's thread may be blocked in a dialog and could not take it
// from the queue. A variable name is queued instead, and Serve answers it with the value.
void ReadClient() {
    Json message;
    while (rpc::Read(&message, fromClient)) {
        if (message.is_discarded()) continue;
        std::string command = rpc::Text(message, "command");
        const Json& arguments = rpc::Member(message, "arguments");
        if (command == "evaluate" && rpc::Text(arguments, "context") == "repl" &&
            !IsVariableName(rpc::Text(arguments, "expression"))) {
            // A line typed in the debug console answers the next dialog.
            std::string line = rpc::Text(arguments, "expression") + "\n";
            bool written = answersIn >= 0 && write(answersIn, line.data(), line.size()) == ssize_t(line.size());
            Respond(message, Json{{"result", "answer: " + rpc::Text(arguments, "expression")}, {"variablesReference", 0}},
                    written, written ? "" : "the answers come from the answers file");
            continue;
        }
        // A pause is both flagged and queued: the flag makes DebugBeforeStep stop the run, and the
        // queued request gets its response from Serve once the run stands.
        if (command == "pause") pauseAsked = true;
        if (command == "terminate" || command == "disconnect") {
            // Ends the run after its current step, as at the terminal; a
            // dialog waiting for an answer gives up.
            kill(getpid(), SIGTERM);
        }
        std::lock_guard<std::mutex> hold(queueLock);
        Kept().queue.push_back(message);
        Kept().queueReady.notify_one();
    }
    clientGone = true;
    kill(getpid(), SIGTERM);
    // clientGone is set without the lock, so taking the lock before notifying matters: otherwise
    // the signal could fall between NextRequest's check and its sleep, and the wait would not end.
    std::lock_guard<std::mutex> hold(queueLock);
    Kept().queueReady.notify_one();
}

// The next request; false once the client is gone and none waits.
bool NextRequest(Json* request) {
    std::unique_lock<std::mutex> hold(queueLock);
    Kept().queueReady.wait(hold, [] { return !Kept().queue.empty() || clientGone; });
    // The queue is looked at before giving up, so requests that came in before the client left are
    // still handed out.
    if (Kept().queue.empty()) return false;
    *request = std::move(Kept().queue.front());
    Kept().queue.pop_front();
    return true;
}

// Standard output and standard error, as output events.
void ForwardOutput(int fd, const char* category) {
    char buffer[4096];
    // Ends when read gives 0, which takes the closing of the pipe's last write end;
    // FinishDebugAdapter closes descriptors 1 and 2 for this.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        Event("output", Json{{"category", category}, {"output", std::string(buffer, size_t(n))}});
    }
}

// ---- breakpoints and steps ------------------------------------------------

enum class Mode { Run, StepIn, StepOver, StepOut } mode = Mode::Run;
// The @gosub depth when the run was last resumed; StepOver and StepOut compare the current depth
// with it.
int modeDepth = 0;
bool skipBreakpointOnce = false;

// The lines the script at path compiles to: the lines from 1 to the count.
int CompiledLines(const std::string& path) {
    // Without a work area the count is 0, so SetBreakpoints verifies no line.
    if (workArea == nullptr) return 0;
    struct Count {
        int lines = 0;
    } count;
    // Both callbacks get the same count and raise it to the highest line they see, so a line
    // reported through a load result counts as well as one that gave a record.
    LoadScript(path.c_str(), [](LoadResult e, void* c) {
        auto* n = static_cast<Count*>(c);
        if (e.line > n->lines) n->lines = e.line;
    }, &count, [](int16_t line, const char*, const ScriptRecord&, bool, void* c) {
        auto* n = static_cast<Count*>(c);
        if (line > n->lines) n->lines = line;
    });
    return count.lines;
}

// Replaces the whole set rather than adding to it, so a request with an empty list removes the
// breakpoints. Runs on the program's thread, either while stopped or between two steps.
void SetBreakpoints(const Json& request) {
    const Json& arguments = rpc::Member(request, "arguments");
    std::string path = rpc::Text(rpc::Member(arguments, "source"), "path");
    int lines = CompiledLines(path);
    Kept().breakpoints.clear();
    Json list = Json::array();
    const Json& wanted = rpc::Member(arguments, "breakpoints");
    int id = 0;
    for (const Json& b : wanted.is_array() ? wanted : Json::array()) {
        int line = int(rpc::Number(b, "line"));
        // With a script of 12 lines, 1 and 12 are verified; 0 and 13 are refused with a message
        // and not kept.
        bool verified = line >= 1 && line <= lines;
        if (verified) Kept().breakpoints.insert(line);
        Json out{{"id", ++id}, {"verified", verified}, {"line", line}};
        if (!verified) out["message"] = "no line of the script is compiled there";
        list.push_back(out);
    }
    Respond(request, Json{{"breakpoints", list}});
}

Json Source() {
    const std::string& path = Kept().programPath;
    // For "/work/job" the name is "job". Without a slash rfind gives npos, and npos + 1 wraps to
    // 0, so the whole path is the name.
    return Json{{"path", path}, {"name", path.substr(path.rfind('/') + 1)}};
}

std::string Utf8(const char* text) {
    // Leaves four bytes of UTF-8 for each unit of TextSize, as a character takes at most four.
    char out[4 * TextSize];
    ToUtf8(text, out, sizeof out);
    return out;
}

Json StackTrace() {
    const WorkArea& w = *workArea;
    Json frames = Json::array();
    // The innermost frame first: where the run stands, then each open
    // @gosub at its own line.
    int line = w.pc + 1;
    for (int depth = w.gosubDepth; depth >= 0; --depth) {
        std::string name = "main";
        if (depth > 0) {
            const ScriptRecord& call = w.records[w.gosubReturn[depth - 1]];
            name = "@gosub " + Utf8(SlotText(call.p0));
        }
        frames.push_back(Json{{"id", depth}, {"name", name}, {"line", line}, {"column", 1}, {"source", Source()}});
        if (depth > 0) line = w.gosubReturn[depth - 1] + 1;
    }
    return Json{{"stackFrames", frames}, {"totalFrames", frames.size()}};
}

// The values are sent as variablesReference and come back in the variables request. They start at
// 1 because 0 tells the client that there is nothing to expand.
enum Scope { TextScope = 1, NumberScope = 2, FileScope = 3 };

// A reference that is none of the three scopes gives an empty list.
Json Variables(int reference) {
    const WorkArea& w = *workArea;
    Json list = Json::array();
    auto add = [&](const std::string& name, const std::string& value) {
        list.push_back(Json{{"name", name}, {"value", value}, {"variablesReference", 0}});
    };
    if (reference == TextScope) {
        for (int n = 0; n <= 9; ++n) add("@var" + std::to_string(n), Utf8(w.vars[n]));
    } else if (reference == NumberScope) {
        for (int n = 1; n <= 9; ++n) add("@num" + std::to_string(n), std::to_string(w.nums[n]));
    } else if (reference == FileScope) {
        static const char* const modes[] = {"input", "output", "append"};
        for (int c = 0; c < ChannelCount; ++c) {
            bool open = w.channelOpen[c] == 1;
            // Channels are shown from 1 though stored from 0. The remainder keeps a mode above 2
            // from reading past the table.
            add("channel " + std::to_string(c + 1), open ? std::string("open (") + modes[w.channelMode[c] % 3] + ")" : "closed");
        }
        char cwd[4096];
        add("current directory", getcwd(cwd, sizeof cwd) ? cwd : "?");
    }
    return Json{{"variables", list}};
}

std::string Evaluate(const std::string& name, bool* found) {
    const WorkArea& w = *workArea;
    int n = TextVariableOf(name.c_str());
    *found = true;
    if (n >= 0) return Utf8(w.vars[n]);
    n = NumericVariableOf(name.c_str());
    if (n > 0) return std::to_string(w.nums[n]);
    *found = false;
    return "";
}

// Answers a request about the stopped run; true when it resumes the run.
bool Serve(const Json& request, bool loaded) {
    std::string command = rpc::Text(request, "command");
    const Json& arguments = rpc::Member(request, "arguments");
    // Counts as resuming, so that Stop returns and the run can reach the end that ReadClient's
    // SIGTERM asked for.
    if (command == "terminate" || command == "disconnect") {
        Respond(request);
        // Only a disconnect sets this; after a terminate, FinishDebugAdapter goes on serving until
        // the disconnect comes or the client is gone.
        disconnectServed |= command == "disconnect";
        return true;
    }
    if (command == "threads") {
        Respond(request, Json{{"threads", Json::array({Json{{"id", 1}, {"name", "script"}}})}});
    } else if (command == "setBreakpoints") {
        SetBreakpoints(request);
    } else if (command == "setExceptionBreakpoints") {
        // The empty list tells the client that no exception breakpoints were set.
        Respond(request, Json{{"breakpoints", Json::array()}});
    } else if (!loaded) {
        // The requests below read the work area, which holds no running script before the run or
        // after it, so they are refused here; configurationDone alone succeeds.
        Respond(request, Json::object(), command == "configurationDone", command == "configurationDone" ? "" : "the script does not run");
    } else if (command == "stackTrace") {
        Respond(request, StackTrace());
    } else if (command == "scopes") {
        Respond(request, Json{{"scopes", Json::array({
            Json{{"name", "Text variables"}, {"variablesReference", TextScope}, {"expensive", false}},
            Json{{"name", "Number variables"}, {"variablesReference", NumberScope}, {"expensive", false}},
            Json{{"name", "Files"}, {"variablesReference", FileScope}, {"expensive", false}}})}});
    } else if (command == "variables") {
        Respond(request, Variables(int(rpc::Number(arguments, "variablesReference"))));
    } else if (command == "evaluate") {
        bool found = false;
        std::string value = Evaluate(rpc::Text(arguments, "expression"), &found);
        if (found) {
            Respond(request, Json{{"result", value}, {"variablesReference", 0}});
        } else {
            Respond(request, Json::object(), false, "not a variable: @var0 to @var9, @num1 to @num9");
        }
    } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
        mode = command == "continue" ? Mode::Run : command == "next" ? Mode::StepOver : command == "stepIn" ? Mode::StepIn : Mode::StepOut;
        // Taken at the moment of resuming, so a step over or out is measured from the place where
        // the user asked for it.
        modeDepth = workArea->gosubDepth;
        skipBreakpointOnce = true;
        Respond(request, command == "continue" ? Json{{"allThreadsContinued", true}} : Json::object());
        return true;
    } else if (command == "pause") {
        Respond(request); // already stopped
    } else {
        Respond(request, Json::object(), false, "not supported: " + command);
    }
    return false;
}

// Holds the program's thread here, and so the script, until a request resumes it. It also returns
// when the client is gone; ReadClient has then sent SIGTERM.
void Stop(const char* reason) {
    Event("stopped", Json{{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}});
    Json request;
    while (NextRequest(&request)) {
        if (Serve(request, true)) return;
    }
}

} // namespace

// Fills launch and returns true once both launch and configurationDone were accepted, in either
// order; false when a stream or pipe cannot be made, or the client ends or leaves first.
bool StartDebugAdapter(DebugLaunch* launch) {
    // The protocol keeps the standard streams as they are; velkor-cli's own
    // standard input, output and error become pipes.
    int protocolOut = dup(1);
    int protocolIn = dup(0);
    toClient = fdopen(protocolOut, "wb");
    fromClient = fdopen(protocolIn, "rb");
    int answers[2], out[2], err[2];
    if (toClient == nullptr || fromClient == nullptr || pipe(answers) != 0 || pipe(out) != 0 || pipe(err) != 0) return false;
    // The protocol's streams were duplicated above, before descriptors 0, 1 and 2 are replaced
    // here; in the other order the client's connection would be lost.
    dup2(answers[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(answers[0]);
    // Descriptors 1 and 2 must be this process's only write ends: with these copies open, the
    // output threads would see no end of file and the join at the finish would hang.
    close(out[1]);
    close(err[1]);
    answersIn = answers[1];
    // Programs started by the run must not inherit these three: a child outliving the run would
    // hold the client's streams open.
    fcntl(answersIn, F_SETFD, FD_CLOEXEC);
    fcntl(protocolOut, F_SETFD, FD_CLOEXEC);
    fcntl(protocolIn, F_SETFD, FD_CLOEXEC);
    started = true;
    // Detached because it may sit in a read until the client closes its end; the output threads
    // are kept, to be joined at the finish.
    std::thread(ReadClient).detach();
    Kept().outputs[0] = std::thread(ForwardOutput, out[0], "stdout");
    Kept().outputs[1] = std::thread(ForwardOutput, err[0], "stderr");

    // Needed for breakpoints set before the run, as CompiledLines gives 0 without a work area. It
    // is released after the loop, if it was created here.
    bool created = CreateWorkArea() == 1;
    bool launched = false;
    bool configured = false;
    Json request;
    while (!(launched && configured) && NextRequest(&request)) {
        std::string command = rpc::Text(request, "command");
        const Json& a = rpc::Member(request, "arguments");
        if (command == "initialize") {
            Respond(request, Json{{"supportsConfigurationDoneRequest", true},
                                  {"supportsTerminateRequest", true},
                                  {"supportsEvaluateForHovers", true}});
            // Sent after the response; it tells the client that it may now send its breakpoints
            // and then configurationDone.
            Event("initialized");
        } else if (command == "launch") {
            launch->program = rpc::Text(a, "program");
            launch->answers = rpc::Text(a, "answers");
            launch->cwd = rpc::Text(a, "cwd");
            launch->stopOnEntry = rpc::Flag(a, "stopOnEntry");
            const Json& args = rpc::Member(a, "args");
            for (const Json& word : args.is_array() ? args : Json::array()) {
                if (word.is_string()) launch->args.push_back(word.get<std::string>());
            }
            // A refused launch leaves launched false, so the loop waits for another.
            if (launch->program.empty()) {
                Respond(request, Json::object(), false, "launch needs the program: the script to run");
                continue;
            }
            if (!launch->cwd.empty() && chdir(launch->cwd.c_str()) != 0) {
                Respond(request, Json::object(), false, "cannot change to the directory " + launch->cwd);
                continue;
            }
            char full[4096];
            // Comes after chdir, so a relative program is taken from the new directory: cwd
            // "/work" and program "job" give "/work/job". If getcwd fails, the path stays as
            // given.
            Kept().programPath = launch->program[0] == '/' || !getcwd(full, sizeof full) ? launch->program
                                                                                  : std::string(full) + "/" + launch->program;
            Respond(request);
            launched = true;
        } else if (command == "configurationDone") {
            Respond(request);
            configured = true;
        } else if (command == "disconnect" || command == "terminate") {
            Respond(request);
            break;
        } else {
            Serve(request, false);
        }
    }
    if (created) ReleaseWorkArea();
    if (!(launched && configured)) return false;
    // Stopping on entry is a StepIn that is already under way: the first call of DebugBeforeStep
    // stops, and entryPending turns its reason from "step" into "entry".
    mode = launch->stopOnEntry ? Mode::StepIn : Mode::Run;
    entryPending = launch->stopOnEntry;
    skipBreakpointOnce = false;
    return true;
}

// Called on the program's thread before the step at pc runs; while Stop holds it, that step has
// not run yet. A pause comes first, then a breakpoint, then the stepping mode.
void DebugBeforeStep() {
    const WorkArea& w = *workArea;
    int line = w.pc + 1;
    bool atBreakpoint = !skipBreakpointOnce && Kept().breakpoints.count(line) > 0;
    skipBreakpointOnce = false;
    // The exchange clears the flag as it reads it, so one request stops the run once.
    if (pauseAsked.exchange(false)) return Stop("pause");
    if (atBreakpoint) return Stop("breakpoint");
    switch (mode) {
    case Mode::Run: break;
    case Mode::StepIn: {
        bool entry = entryPending;
        entryPending = false;
        return Stop(entry ? "entry" : "step");
    }
    case Mode::StepOver:
        // Stepping over an @gosub from depth 1 runs its body at depth 2 without stopping, and
        // stops when the depth is 1 again. StepOut from depth 1 waits for depth 0.
        if (w.gosubDepth <= modeDepth) return Stop("step");
        break;
    case Mode::StepOut:
        if (w.gosubDepth < modeDepth) return Stop("step");
        break;
    }
    // Requests while running: only breakpoints can change.
    std::unique_lock<std::mutex> hold(queueLock);
    for (auto it = Kept().queue.begin(); it != Kept().queue.end();) {
        if (rpc::Text(*it, "command") == "setBreakpoints") {
            Json request = *it;
            it = Kept().queue.erase(it);
            // Compiling and answering happen without the lock, so that the reader can go on
            // queueing. It may add to the deque meanwhile, which invalidates iterators, hence the
            // new start from the front. Other requests stay queued until the next stop.
            hold.unlock();
            SetBreakpoints(request);
            hold.lock();
            it = Kept().queue.begin();
        } else {
            ++it;
        }
    }
}

// The order matters: flush, close the write ends so that the output threads reach end of file,
// join them, and only then send the exit status, so no output event follows it.
void FinishDebugAdapter(int status) {
    if (!started) return;
    fflush(stdout);
    fflush(stderr);
    // What velkor-cli wrote is sent before the end is told.
    close(1);
    close(2);
    for (std::thread& t : Kept().outputs) t.join();
    Event("exited", Json{{"exitCode", status}});
    Event("terminated");
    // The client may still ask things after the end; they are served as not loaded until it
    // disconnects or goes away.
    Json request;
    while (!disconnectServed && NextRequest(&request)) Serve(request, false);
}

} // namespace vk
