// The terminal's main window and dialogs: frontend/window.h and
// frontend/dialogs.h as lines on standard output and answers read back.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/sections.h"
#include "common/texts.h"
#include "compiler/workarea.h"
#include "dialogs/dialogs.h"
#include "frontend/dialogs.h"
#include "interp/executor.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "frontend/queue.h"
#include "frontend/window.h"
#include "frontend/cli/console.h"
#include "frontend/cli/terminal.h"
#include "dialogs/transcript.h"
#include "shell/shell.h"

namespace vk::terminal {

namespace {

frontend::MessageQueue queue;

// The one drop in flight: the loop delivers the next only once no run is
// active and the queue is empty, so one is enough.
struct TerminalDrop {
    int count;
    char path[1024];
};
VK_LARGE_BUFFER TerminalDrop drop;

char title[1024] = "Velkor";
bool destroyed = false;
bool timedOut = false;

LineSource* answers = nullptr;
int8_t interactive = 0; // 1 yes, 0 no, -1 when its descriptor is a terminal

bool Interactive() {
    if (interactive < 0) interactive = answers != nullptr && console::IsTerminal(answers->fd) ? 1 : 0;
    return interactive == 1;
}
platform::FileHandle answerRecord = platform::NoFile;
bool recordLost = false;
std::string* transcriptCopy = nullptr;

bool runFailed = false;
bool transcriptLost = false;

bool blockOutput = false;

void TranslateEvents() {
    uint32_t events = console::TakeEvents();
    if (events & console::EventFlush) {
        FlushTranscript();
        console::FlushDone();
    }
    if (events & console::EventTimeout) {
        timedOut = true;
        FlushTranscript();
        fputs("velkor-cli: time limit reached, closing\n", stderr);
        frontend::PostShellMessage(MsgClose, 0);
    }
    if (events & console::EventClose) frontend::PostShellMessage(MsgClose, 0);
    if (events & console::EventInterrupt) {
        if (running == 1) {
            frontend::PostShellMessage(MsgSysCommand, CmdStop);
        } else {
            frontend::PostShellMessage(MsgClose, 0);
        }
    }
}

uint32_t answersTaken = 0;

// Launched from a file manager, velkor-cli has no terminal and no answers:
// every question would be answered No without a word. When a desktop is
// there, it says so once and names the program that shows real dialogs.
void TellAboutTheDesktop() {
    static bool told = false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (told || ((x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0'))) return;
    told = true;
    FlushTranscript();
    fputs("velkor-cli: no answers and no terminal: the dialogs are answered No; run the script with velkor\n",
          stderr);
}

// The folders of --placeholders, longest path first.
struct Placeholder {
    std::string path;
    const char* name;
};
std::vector<Placeholder> placeholders;

bool EndsPath(char c) { return c == '\0' || platform::IsPathSeparator(c); }

// Whether text starts with the folder's path: byte for byte, except that
// where '\\' and '/' both separate (Windows) either stands for the other
// and ASCII letters match in either case, as the system names files.
bool StartsWithPath(const char* text, const std::string& path) {
    bool windows = platform::IsPathSeparator('\\');
    for (size_t i = 0; i < path.size(); ++i) {
        char a = text[i], b = path[i];
        if (a == '\0') return false;
        if (a == b) continue;
        if (!windows) return false;
        if (platform::IsPathSeparator(a) && platform::IsPathSeparator(b)) continue;
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a) != fold(b)) return false;
    }
    return true;
}

// text with each folder's path, where one starts and ends, as its name.
std::string WithPlaceholders(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0';) {
        bool replaced = false;
        for (const Placeholder& h : placeholders) {
            if (StartsWithPath(p, h.path) && EndsPath(p[h.path.size()])) {
                out += h.name;
                p += h.path.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += *p++;
    }
    return out;
}

// The names in text as their folders' paths, into out (size bytes, cut).
void ExpandPlaceholders(char* out, size_t size) {
    std::string text = out;
    for (const Placeholder& h : placeholders) {
        for (size_t at; (at = text.find(h.name)) != std::string::npos;) text.replace(at, strlen(h.name), h.path);
    }
    CopyUtf8(text.c_str(), out, size);
}

// One answer line; false when there is none (the answers ran out, or an
// event cut the wait short).
bool TakeAnswer(char* out, size_t size, const char* prompt) {
    if (answers == nullptr) {
        TellAboutTheDesktop();
        return false;
    }
    FlushTranscript();
    if (Interactive()) fputs(prompt, stderr);
    LineRead got = ReadLine(*answers, out, size);
    if (got == LineRead::TooLong) {
        FailRun("an answer line is longer than 1 MiB: no answers are read from there", "");
        return false;
    }
    if (got != LineRead::Line) {
        // Standard input that gave no answer at all holds none.
        if (answers->fd == 0 && answersTaken == 0 && !console::IsTerminal(0)) TellAboutTheDesktop();
        return false;
    }
    ++answersTaken;
    if (!placeholders.empty()) ExpandPlaceholders(out, size);
    std::string recorded = placeholders.empty() ? std::string(out) : WithPlaceholders(out);
    errno = 0; // the reason, where the system gives one there
    if (answerRecord != platform::NoFile && !recordLost &&
        (platform::WriteFile(answerRecord, recorded.data(), recorded.size()) != 1 ||
         platform::WriteFile(answerRecord, "\n", 1) != 1)) {
        recordLost = true;
        FailRun("the answers cannot be written to their file", errno != 0 ? strerror(errno) : "");
    }
    return true;
}

// Not an answer: an answers file holds no line for it, so none is recorded.
void WaitForEnter() {
    char line[16];
    if (answers == nullptr || !Interactive()) return;
    FlushTranscript();
    fputs("(Enter) ", stderr);
    ReadLine(*answers, line, sizeof line);
}

bool TakeLine(frontend::transcript::Ask ask, char* out, size_t size) {
    using frontend::transcript::Ask;
    const char* prompt = ask == Ask::YesNo ? "yes or no: "
                         : ask == Ask::Text ? "text: "
                         : ask == Ask::Item ? "item number: "
                                            : "path: ";
    return TakeAnswer(out, size, prompt);
}

// Bytes of the transcript: standard output, and the copy when one is kept.
void Emit(const void* bytes, size_t n) {
    fwrite(bytes, 1, n, stdout);
    if (transcriptCopy != nullptr) transcriptCopy->append(static_cast<const char*>(bytes), n);
}

} // namespace

void UsePlaceholders(const char* scriptDir, const char* cwd, const char* winDir) {
    placeholders.clear();
    for (Placeholder h : {Placeholder{scriptDir, "@SCRIPTDIR@"}, Placeholder{cwd, "@CWD@"}, Placeholder{winDir, "@WINDIR@"}}) {
        while (h.path.size() > 1 && platform::IsPathSeparator(h.path.back())) h.path.pop_back();
        if (!h.path.empty()) placeholders.push_back(h);
    }
    std::stable_sort(placeholders.begin(), placeholders.end(),
                     [](const Placeholder& a, const Placeholder& b) { return a.path.size() > b.path.size(); });
}

void PrintLine(const char* prefix, const char* text) {
    std::string replaced;
    if (!placeholders.empty()) {
        replaced = WithPlaceholders(text);
        text = replaced.c_str();
    }
    frontend::transcript::FormatLine(prefix, text, Emit);
    if (blockOutput) {
        console::ArmFlush();
    } else {
        FlushTranscript();
    }
}

void UseBlockOutput() {
    if (console::IsTerminal(1)) return;
    VK_LARGE_BUFFER static char block[1 << 16];
    setvbuf(stdout, block, _IOFBF, sizeof block);
    blockOutput = true;
}

void FlushTranscript() {
    if (fflush(stdout) == 0 && ferror(stdout) == 0) return;
    int error = errno;
    clearerr(stdout);
    if (transcriptLost) return;
    transcriptLost = true;
    FailRun("the transcript cannot be written to standard output", strerror(error));
}

void FailRun(const char* what, const char* detail) {
    fprintf(stderr, "velkor-cli: %s%s%s\n", what, detail[0] != '\0' ? ": " : "", detail);
    fflush(stderr);
    runFailed = true;
    frontend::PostShellMessage(MsgClose, 0);
}

bool RunFailed() { return runFailed; }

void CopyTranscript(std::string* into) { transcriptCopy = into; }

void RecordAnswers(platform::FileHandle file) { answerRecord = file; }
bool RecordLost() { return recordLost; }

LineRead ReadLine(LineSource& source, char* out, size_t size) {
    size_t kept = 0;
    size_t length = 0;
    bool any = false;
    for (;;) {
        if (length++ > MaxInputLine) {
            source.ended = true;
            source.pos = source.len = 0;
            out[0] = '\0';
            return LineRead::TooLong;
        }
        if (source.pos == source.len) {
            if (source.ended || source.fd < 0) break;
            FlushTranscript(); // whoever answers has seen all before
            intptr_t got = console::ReadWaiting(source.fd, source.buffer, sizeof source.buffer);
            if (got < 0) return LineRead::Interrupted;
            if (got == 0) {
                source.ended = true;
                break;
            }
            source.pos = 0;
            source.len = size_t(got);
        }
        char c = source.buffer[source.pos++];
        any = true;
        if (c == '\n') break;
        if (kept < size - 1) out[kept++] = c;
    }
    if (kept > 0 && out[kept - 1] == '\r') --kept;
    out[kept] = '\0';
    return any ? LineRead::Line : LineRead::Ended;
}

void SetAnswers(LineSource* source, bool isInteractive) {
    answers = source;
    interactive = isInteractive ? 1 : 0;
}

void SetAnswersFromInput(LineSource* source) {
    answers = source;
    interactive = -1;
}

void PostDrop(const char* utf8Path) {
    drop.count = 1;
    CopyUtf8(utf8Path, drop.path, sizeof drop.path);
    frontend::PostShellMessage(MsgDropFiles, reinterpret_cast<uintptr_t>(&drop));
}

bool WindowDestroyed() { return destroyed; }
bool TimedOut() { return timedOut; }

} // namespace vk::terminal

namespace vk::frontend {

using namespace vk::platform;

using namespace vk::terminal;

namespace {

const transcript::Io lines{PrintLine, TakeLine, WaitForEnter};

} // namespace

void PostShellMessage(uint16_t message, uintptr_t param) {
    if (!queue.Push(PostedMessage{message, param})) {
        FlushTranscript();
        fprintf(stderr, "velkor-cli: message queue full, message %u lost\n", message);
        return;
    }
    messageHint.store(1, std::memory_order_relaxed);
}

namespace {

// The pump's work once something is pending; kept out of line so that the
// check made before every step stays a few instructions.
[[gnu::noinline]] bool PumpPending() {
    if (console::pendingEvents.load(std::memory_order_relaxed) != 0) TranslateEvents();
    if (queue.Empty() || destroyed) return false;
    PostedMessage m = queue.Pop();
    if (ShellDispatch(m.message, m.param) == 0 && m.message == MsgClose) DestroyMainWindow();
    return true;
}

} // namespace

bool PumpOneMessage() {
    // Cleared before looking: a post or a signal from here on sets it again.
    messageHint.store(0, std::memory_order_relaxed);
    if (console::pendingEvents.load(std::memory_order_relaxed) == 0 && queue.Empty()) return false;
    if (!PumpPending()) return false;
    messageHint.store(1, std::memory_order_relaxed); // more may wait
    return true;
}

void WaitForMessageOrProcess(ProcessHandle process, int timeoutMs) {
    if (!queue.Empty() || console::pendingEvents.load() != 0) return;
    FlushTranscript();
    console::WaitForDescriptor(ProcessWaitDescriptor(process), timeoutMs);
}

void SetMainTitle(const char* text) {
    CopyUtf8(text, title, sizeof title);
    PrintLine("title: ", title);
}

void GetMainTitle(char* buffer, size_t size) { CopyUtf8(title, buffer, size); }

void HideMainWindow() { PrintLine("hide", ""); }

void EnableMainWindow(bool /*enable*/) {}

void DestroyMainWindow() {
    if (destroyed) return;
    destroyed = true;
    queue = {};
    ShellDispatch(MsgDestroy, 0);
}

int DropCount(uintptr_t d) { return reinterpret_cast<const TerminalDrop*>(d)->count; }

size_t DropPath(uintptr_t d, int index, char* buffer, size_t size) {
    const TerminalDrop* t = reinterpret_cast<const TerminalDrop*>(d);
    if (index < 0 || index >= t->count) {
        buffer[0] = '\0';
        return 0;
    }
    return CopyUtf8(t->path, buffer, size);
}

void DropFinish(uintptr_t d) { reinterpret_cast<TerminalDrop*>(d)->count = 0; }

int ShowBox(const char* text, BoxIcon icon) {
    // The end of the script reached without @stop (a @return outside a
    // subroutine included) is a run error without a line of its own: it
    // goes to standard error as well, at the line after the last.
    if (icon == BoxIcon::Stop && workArea != nullptr && scriptErrorHook != nullptr &&
        strcmp(text, Text(TextId::EndWithoutStop)) == 0) {
        PrintLine(BoxPrefix(icon), text);
        scriptErrorHook(workArea->scriptPath, int16_t(workArea->recordCount + 1), text);
        WaitForEnter();
        return 1;
    }
    return transcript::ShowBox(lines, text, icon);
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    return transcript::InputDialog(lines, prompt, answer, size);
}

int MenuDialog(const char* menuTitle, const char* const* captions, int count) {
    return transcript::MenuDialog(lines, menuTitle, captions, count);
}

int ChooseFile(const char* /*filter*/, const char* defaultExtension, char* path, size_t size) {
    return transcript::ChooseFile(lines, defaultExtension, path, size);
}

void MessageWindowShow(const char* /*caption*/, const char* text) { PrintLine("msg: ", text); }

void MessageWindowDestroy() { PrintLine("msgclose", ""); }

void AboutBox(const char* text) { transcript::AboutBox(lines, text); }

} // namespace vk::frontend
