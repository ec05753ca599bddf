// velkor-cli: runs a script in the terminal.
//
//   velkor-cli [OPTION]... [--] WORD...
//
// The WORDs, joined by single blanks, are the program's command line. The
// transcript of every dialog goes to standard output, diagnostics to
// standard error. Exit status: 0 when every run ended with @stop (or a
// drop-target script was loaded and nothing ran), 1 when a run ended in
// another way or the time limit passed, 2 when no script could be loaded.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <random>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/bridge.h"
#include "common/encoding.h"
#include "common/sections.h"
#include "compiler/compiler.h"
#include "compiler/lint.h"
#include "compiler/workarea.h"
#include "common/texts.h"
#include "dialogs/dialogs.h"
#include "interp/executor.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "frontend/bundle/bundle.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "frontend/cli/console.h"
#include "frontend/cli/difference.h"
#include "frontend/cli/terminal.h"
#if VELKOR_SERVERS
#include "frontend/servers.h"
#endif
#include "shell/shell.h"

namespace {

using namespace vk;

constexpr char Usage[] =
    "usage: velkor-cli [OPTION]... [--] WORD...\n"
    "Runs a Velkor script; the WORDs, joined by blanks, are the command line:\n"
    "a script path, or /S:PATH ARGUMENT to run PATH with ARGUMENT in @var0;\n"
    "a lone - reads the script from standard input.\n"
    "\n"
    "  --encoding cp932|utf-8|auto  the script's encoding (default auto)\n"
    "  --check                      compile each WORD's script only; list its load\n"
    "                               errors and warnings\n"
    "  --trace                      show each line on standard error before it runs\n"
    "  --answers FILE               take the dialogs' answers from FILE\n"
    "  --record FILE                write the answers given (typed at the terminal,\n"
    "                               or read from standard input) to FILE\n"
    "  --placeholders               write @SCRIPTDIR@, @CWD@ and @WINDIR@ for those\n"
    "                               folders in the transcript and recorded answers,\n"
    "                               and read them in answers\n"
    "  --expect FILE                compare the transcript with FILE; on a difference\n"
    "                               show it on standard error and exit with 1\n"
    "  --drop PATH                  drop PATH on the icon (repeatable)\n"
    "  --menu N                     choose system-menu command N, 1 to 5 (repeatable)\n"
    "  --timeout SECONDS            close the program after SECONDS\n"
    "  --lang ja|en                 the language of the program's own texts\n"
    "                               (default: VELKOR_LANG, else ja)\n"
    "  --lsp                        serve an editor as its language server on\n"
    "                               standard input and output\n"
    "  --dap                        serve a debugger as its debug adapter on\n"
    "                               standard input and output\n"
    "  --bundle SCRIPT -o OUTPUT    write OUTPUT, a program that runs SCRIPT\n"
    "                               (the WORDs given to it are the argument)\n"
    "  --gui                        with --bundle: copy the desktop program\n"
    "  --icon FILE.ico              with --bundle on Windows: the program's icon\n"
    "  --unbundle BUNDLE -o OUTPUT  write the script stored in BUNDLE to OUTPUT\n"
    "  -h, --help                   show this text\n"
    "  -V, --version                show the version\n";

struct Event {
    bool isDrop;
    std::string path; // of a drop
    int command;      // of a --menu
};

struct Options {
    bool check = false;
    bool lsp = false;
    bool placeholders = false;
    bool dap = false;
    bool trace = false;
    bool gui = false;
    std::string bundle;
    std::string unbundle;
    std::string output;
    std::string icon;
    std::string answers;
    std::string record;
    std::string expect;
    int timeout = 0;
    std::vector<Event> events;
    bool dropsGiven = false;
    std::string line;
    std::vector<std::string> words; // the WORDs, each a file for --check
};

int Fail(const char* what, const char* value) {
    fprintf(stderr, "velkor-cli: %s%s%s\ntry velkor-cli --help\n", what, value[0] ? ": " : "", value);
    return 2;
}

bool ParseNumber(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < low || n > high) return false;
    *value = int(n);
    return true;
}

// Parses the arguments; returns -1 to go on, or the exit status.
int ParseOptions(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h") arg = "--help";
        if (arg == "-V") arg = "--version";
        if (arg == "-o") arg = "--output";
        if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') break;
        std::string value;
        bool hasValue = false;
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            hasValue = true;
        }
        bool wantsValue = arg == "--encoding" || arg == "--answers" || arg == "--drop" ||
                          arg == "--record" || arg == "--expect" ||
                          arg == "--menu" || arg == "--timeout" || arg == "--lang" ||
                          arg == "--bundle" || arg == "--unbundle" || arg == "--output" || arg == "--icon";
        if (wantsValue && !hasValue) {
            if (i + 1 >= argc) return Fail("missing value of", arg.c_str());
            value = argv[++i];
        } else if (!wantsValue && hasValue) {
            return Fail("no value is taken by", arg.c_str());
        }
        if (arg == "--help") {
            fputs(Usage, stdout);
            return 0;
        } else if (arg == "--version") {
            printf("velkor-cli %d.%d\n", VersionMajor, VersionMinor);
            return 0;
        } else if (arg == "--check") {
            o.check = true;
        } else if (arg == "--trace") {
            o.trace = true;
        } else if (arg == "--placeholders") {
            o.placeholders = true;
        } else if (arg == "--lsp") {
            o.lsp = true;
        } else if (arg == "--dap") {
            o.dap = true;
        } else if (arg == "--gui") {
            o.gui = true;
        } else if (arg == "--bundle") {
            o.bundle = value;
        } else if (arg == "--unbundle") {
            o.unbundle = value;
        } else if (arg == "--output") {
            o.output = value;
        } else if (arg == "--icon") {
            o.icon = value;
        } else if (arg == "--encoding") {
            if (value == "auto") {
                encodingChoice = EncodingChoice::Auto;
            } else if (value == "cp932") {
                encodingChoice = EncodingChoice::Cp932;
            } else if (value == "utf-8") {
                encodingChoice = EncodingChoice::Utf8;
            } else {
                return Fail("unknown encoding", value.c_str());
            }
        } else if (arg == "--answers") {
            o.answers = value;
        } else if (arg == "--record") {
            o.record = value;
        } else if (arg == "--expect") {
            o.expect = value;
        } else if (arg == "--drop") {
            o.events.push_back(Event{true, value, 0});
            o.dropsGiven = true;
        } else if (arg == "--menu") {
            int id = 0;
            if (!ParseNumber(value.c_str(), CmdOpenAndRun, CmdAbout, &id))
                return Fail("--menu takes a command id from 1 to 5, not", value.c_str());
            o.events.push_back(Event{false, "", id});
        } else if (arg == "--lang") {
            if (!LanguageNamed(value.c_str(), &language)) return Fail("unknown language", value.c_str());
        } else if (arg == "--timeout") {
            if (!ParseNumber(value.c_str(), 1, 1000000, &o.timeout))
                return Fail("--timeout takes a whole number of seconds, not", value.c_str());
        } else {
            return Fail("unknown option", arg.c_str());
        }
    }
    if (!o.bundle.empty() || !o.unbundle.empty()) {
        if (!o.bundle.empty() && !o.unbundle.empty()) return Fail("--bundle does not go with", "--unbundle");
        if (o.output.empty()) return Fail("missing the output file", "-o");
    } else if (o.gui || !o.icon.empty() || !o.output.empty()) {
        return Fail("taken only with --bundle", o.gui ? "--gui" : !o.icon.empty() ? "--icon" : "-o");
    }
    if (!o.record.empty() && !o.answers.empty()) {
        return Fail("--record does not go with", "--answers");
    }
    for (int first = i; i < argc; ++i) {
        if (i > first) o.line += ' ';
        o.line += argv[i];
        o.words.push_back(argv[i]);
    }
    return -1;
}

// ---- a script on standard input ("-") ---------------------------------------

// "-" in place of a script names standard input: it is read whole into a
// new file of the temporary directory (created exclusively, readable by its
// owner alone), which stands for it and is removed at exit. Its errors
// and warnings name it "-".
std::string& InputScript() {
    static std::string path; // made at its first use, not at every start
    return path;
}

// The program's own path when it carries its script (a bundle), else "".
std::string& BundlePath() {
    static std::string path; // made at its first use, not at every start
    return path;
}

// A bundle's script is named by the bundle's file name.
const char* ShownPath(const char* path) {
    if (!BundlePath().empty() && BundlePath() == path) {
        const char* slash = strrchr(path, '/');
#ifdef _WIN32
        if (const char* back = strrchr(path, '\\'); back != nullptr && (slash == nullptr || back > slash)) slash = back;
#endif
        return slash != nullptr ? slash + 1 : path;
    }
    return !InputScript().empty() && InputScript() == path ? "-" : path;
}

void RemoveInputScript() {
    if (!InputScript().empty()) remove(InputScript().c_str());
}

// path made absolute, or as it is when it cannot be. Not inlined: its
// buffer in Main's frame would put every later frame of a start 4 KB lower.
[[gnu::noinline]] std::string AbsolutePathOf(const std::string& path) {
    char absolute[4096];
    return platform::AbsolutePath(path.c_str(), absolute, sizeof absolute) ? std::string(absolute) : path;
}

// path made absolute with its . and .. taken out, or its folder when
// parent; "" when it cannot be made absolute.
std::string AbsoluteFolder(const char* path, bool parent = false) {
    char absolute[4096];
    if (path[0] == '\0' || !platform::AbsolutePath(path, absolute, sizeof absolute)) return "";
    // The root ("/", "C:\") stays as it is.
    size_t root = 0;
    while (absolute[root] != '\0' && !platform::IsPathSeparator(absolute[root])) ++root;
    while (platform::IsPathSeparator(absolute[root])) ++root;
    std::vector<std::string> names;
    for (const char* at = absolute + root; *at != '\0';) {
        const char* end = at;
        while (*end != '\0' && !platform::IsPathSeparator(*end)) ++end;
        std::string name(at, end);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = *end != '\0' ? end + 1 : end;
    }
    if (parent && !names.empty()) names.pop_back();
    std::string folder(absolute, root);
    for (size_t i = 0; i < names.size(); ++i) folder += (i > 0 ? std::string(1, platform::PathSeparator()) : "") + names[i];
    return folder;
}

// A new file of our own for the script read from standard input: its
// path and descriptor, or -1.
int NewInputFile(std::string* path) {
#ifdef _WIN32
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n >= sizeof dir) return -1;
    std::random_device random;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 20; ++tries) {
        *path = std::string(dir) + "velkor-stdin-" + std::to_string(random()) + ".vks";
        fd = _open(path->c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
    }
    return fd;
#else
    const char* dir = nullptr;
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (dir == nullptr || dir[0] == '\0') dir = getenv(name);
    }
    if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
    if (!platform::IsDirectory(dir)) return -1;
    std::string name = std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/") + "velkor-stdin-XXXXXX.vks";
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd >= 0) *path = name;
    return fd;
#endif
}

bool ReadInputScript() {
    std::string path;
    int fd = NewInputFile(&path);
    if (fd < 0) return false;
    InputScript() = path;
    atexit(RemoveInputScript);
    // Not on the stack: inlined into Main, it would push every later frame
    // of a start 64 KB lower, onto pages of their own.
    VK_LARGE_BUFFER static char block[65536];
    bool good = true;
    for (size_t n; good && (n = fread(block, 1, sizeof block, stdin)) > 0;) {
#ifdef _WIN32
        good = _write(fd, block, unsigned(n)) == int(n);
#else
        good = write(fd, block, n) == ssize_t(n);
#endif
    }
    good = good && !ferror(stdin);
#ifdef _WIN32
    good = _close(fd) == 0 && good;
#else
    good = close(fd) == 0 && good;
#endif
    return good;
}

// ---- the lines of a script ---------------------------------------------------

// Line number line (from 1) of the script loaded last, in UTF-8, as the
// loader read it; "" when it read no such line.
const char* ScriptLine(int line, char* utf8, size_t size) {
    LineBytes bytes = LineText(*workArea, line);
    char text[LineRoom];
    CopyPrefix(text, bytes.text, bytes.length < sizeof text ? bytes.length : sizeof text - 1);
    ToUtf8(text, utf8, size);
    return utf8;
}

// What the trace saw before the step it showed last: the variables and
// the channels, so that the next step shows what that one changed.
struct TraceSnapshot {
    uint32_t run; // the run it was taken in (RunTally::runs): a new run starts afresh
    bool taken;
    char vars[10][TextSize];
    int16_t nums[10];
    uint16_t open[ChannelCount];
    uint16_t mode[ChannelCount];
};
VK_LARGE_BUFFER TraceSnapshot traced;

// The changes since the snapshot, a line each under the line that made
// them: "    @var1 = TEXT" (a line feed as \n, a backslash as \\), "    @num1 = N",
// "    channel 1 open (input)", "    channel 1 closed".
void TraceChanges() {
    const WorkArea& w = *workArea;
    if (traced.taken && traced.run == runTally.runs) {
        char utf8[4 * TextSize];
        for (int n = 0; n <= 9; ++n) {
            if (strcmp(traced.vars[n], w.vars[n]) == 0) continue;
            ToUtf8(w.vars[n], utf8, sizeof utf8);
            std::string text;
            for (const char* p = utf8; *p != '\0'; ++p) {
                if (*p == '\n') {
                    text += "\\n";
                } else if (*p == '\\') {
                    text += "\\\\";
                } else {
                    text += *p;
                }
            }
            fprintf(stderr, "    @var%d = %s\n", n, text.c_str());
        }
        for (int n = 1; n <= 9; ++n) {
            if (traced.nums[n] != w.nums[n]) fprintf(stderr, "    @num%d = %d\n", n, int(w.nums[n]));
        }
        static const char* const modes[] = {"input", "output", "append"};
        for (int c = 0; c < ChannelCount; ++c) {
            bool same = traced.open[c] == w.channelOpen[c] && (w.channelOpen[c] == 0 || traced.mode[c] == w.channelMode[c]);
            if (same) continue;
            if (w.channelOpen[c] == 1) {
                fprintf(stderr, "    channel %d open (%s)\n", c + 1, modes[w.channelMode[c] % 3]);
            } else {
                fprintf(stderr, "    channel %d closed\n", c + 1);
            }
        }
    }
    traced.taken = true;
    traced.run = runTally.runs;
    memcpy(traced.vars, w.vars, sizeof traced.vars);
    memcpy(traced.nums, w.nums, sizeof traced.nums);
    memcpy(traced.open, w.channelOpen, sizeof traced.open);
    memcpy(traced.mode, w.channelMode, sizeof traced.mode);
}

void TraceStep() {
    TraceChanges();
    char utf8[4 * TextSize];
    int line = workArea->pc + 1;
    fprintf(stderr, "%s:%d: %s\n", ShownPath(workArea->scriptPath), line, ScriptLine(line, utf8, sizeof utf8));
}

// Every load and run error, on standard error as well: PATH:LINE: message,
// then the line's text, indented, on a line of its own.
void PrintScriptError(const char* path, int16_t line, const char* message) {
    terminal::FlushTranscript();
    fprintf(stderr, "%s:%d: %s\n", ShownPath(path), int(line), message);
    char utf8[4 * TextSize];
    const char* text = ScriptLine(line, utf8, sizeof utf8);
    if (text[0] != '\0') fprintf(stderr, "    %s\n", text);
    fflush(stderr);
}

// ---- --check ---------------------------------------------------------------

struct Finding {
    int16_t line;
    bool warning;
    std::string message;
};

struct CheckReport {
    std::vector<Finding> findings;
    int errors;
};

void AddLoadError(LoadResult error, void* context) {
    auto* report = static_cast<CheckReport*>(context);
    report->findings.push_back(Finding{error.line, false, LoadErrorMessage(error.code)});
    ++report->errors;
}

void AddWarning(int16_t line, const char* message, void* context) {
    static_cast<CheckReport*>(context)->findings.push_back(Finding{line, true, message});
}

VK_LARGE_BUFFER LintState lint;

void LintCheckedLine(int16_t line, const char* text, const ScriptRecord& record, bool cut, void*) {
    LintLine(&lint, line, text, record, cut);
}

// Lists every load error and warning of the script, in the order of their
// lines, on standard output; the number of its errors.
int CheckScriptFile(const char* path) {
    CheckReport report{{}, 0};
    LintBegin(&lint, AddWarning, &report);
    LoadScript(path, AddLoadError, &report, LintCheckedLine);
    LintEnd(&lint);
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    for (const Finding& f : report.findings) {
        std::string line = std::string(ShownPath(path)) + ":" + std::to_string(f.line) + ": " +
                           (f.warning ? "warning: " : "") + f.message;
        terminal::PrintLine("", line.c_str());
    }
    return report.errors;
}

// Checks each file; 0 when none has an error, else 2.
int CheckScriptFiles(const std::vector<std::string>& paths) {
    // Checking runs no archive command: the libraries are not looked for.
    if (CreateWorkArea() != 1) return 2;
    int errors = 0;
    for (const std::string& path : paths) errors += CheckScriptFile(path.c_str());
    ReleaseWorkArea();
    return errors == 0 ? 0 : 2;
}

// ---- --expect and --record -------------------------------------------------

// No expected transcript is longer: a longer file (an endless device) is
// refused rather than read until memory runs out.
constexpr size_t MaxExpectedBytes = size_t(16) << 20;

// The whole file at path (UTF-8), or an error message when it cannot be
// read or holds more than MaxExpectedBytes.
const char* ReadWholeFile(const char* path, std::string* bytes) {
    platform::FileHandle f = platform::OpenFile(path, platform::OpenFor::Read);
    if (f == platform::NoFile) return "cannot read the expected transcript";
    // Read straight into the string: a block buffer here would sit in
    // Main's frame, whose pages every start would then touch.
    constexpr size_t Block = 65536;
    intptr_t got;
    do {
        size_t have = bytes->size();
        bytes->resize(have + Block);
        got = platform::ReadFile(f, bytes->data() + have, Block);
        bytes->resize(have + (got > 0 ? size_t(got) : 0));
    } while (got > 0 && bytes->size() <= MaxExpectedBytes);
    platform::CloseFile(f);
    if (bytes->size() > MaxExpectedBytes) return "the expected transcript is longer than 16 MiB";
    return got == 0 ? nullptr : "cannot read the expected transcript";
}

// Why the answers cannot be recorded into path, or null when they can:
// a read-only file is left alone, whoever runs us, and so is a file that
// the run reads (the script, a dropped file, the expected transcript).
const char* RecordRefused(const Options& o, const char* path) {
    if (platform::IsDirectory(path)) return "the answers file is a directory";
    if (platform::IsReadOnly(path)) return "the answers file is read-only";
    if (commandLine.script[0] != '\0' && platform::SameFile(path, commandLine.script))
        return "the answers file is the script";
    for (const Event& e : o.events)
        if (e.isDrop && platform::SameFile(path, e.path.c_str())) return "the answers file is a dropped file";
    if (!o.expect.empty() && platform::SameFile(path, o.expect.c_str()))
        return "the answers file is the expected transcript";
    return nullptr;
}

// The exit status once the transcript is compared with the expected one:
// 1 and the difference on standard error when they differ.
int CompareTranscript(const Options& o, const std::string& expected, const std::string& transcript,
                      int status) {
    if (o.expect.empty()) return status;
    std::string diff = difference::Unified(expected, transcript, o.expect.c_str(), "transcript");
    if (diff.empty()) return status;
    terminal::FlushTranscript();
    fputs(diff.c_str(), stderr);
    return 1;
}

// ---- --bundle and --unbundle -------------------------------------------------

// Writes the bundle of options.bundle, or the script of options.unbundle
// back out. A script that does not load is refused as a run would refuse
// it: with the same box and the same error lines.
int WriteBundleOrScript(const Options& o) {
    std::string problem;
    if (!o.unbundle.empty()) {
        problem = bundle::ExtractScript(o.unbundle.c_str(), o.output.c_str());
        if (!problem.empty()) fprintf(stderr, "velkor-cli: %s: %s\n", o.unbundle.c_str(), problem.c_str());
        return problem.empty() ? 0 : 2;
    }
    if (CreateWorkArea() != 1) return 2;
    scriptErrorHook = PrintScriptError;
    bundle::Request request;
    request.script = o.bundle;
    request.output = o.output;
    request.gui = o.gui;
    request.icon = o.icon;
    LoadResult loaded = LoadScript(o.bundle.c_str());
    if (loaded.code != LoadError::None) {
        ShowLoadError(loaded, o.bundle.c_str());
        terminal::FlushTranscript();
        return 2;
    }
    request.utf8 = scriptEncoding == ScriptEncoding::Utf8;
    for (int i = 0; i < workArea->recordCount; ++i) {
        auto code = Command(workArea->records[i].code);
        request.lha = request.lha || code == Command::Lha || code == Command::CheckLha;
        request.unzip = request.unzip || code == Command::Unzip || code == Command::CheckUnzip;
    }
    ReleaseWorkArea();
    problem = bundle::WriteBundle(request);
    if (!problem.empty()) fprintf(stderr, "velkor-cli: %s: %s\n", o.output.c_str(), problem.c_str());
    return problem.empty() ? 0 : 2;
}

// ---- the event loop ---------------------------------------------------------

bool DropTargetLoaded() {
    return scriptComplete == 1 && workArea != nullptr && workArea->waitScript == 1;
}

int ExitStatus() {
    if (terminal::TimedOut() || terminal::RunFailed()) return 1;
    return RunExitStatus();
}

// The sources of answers and drops. Not in Main's frame: their 4 KB buffers
// there would put every later frame of a start 12 KB lower, onto pages of
// their own. Standard input's is all zeros, made by the compiler; the
// others are made at their first use, so that a start writes none of them.
VK_LARGE_BUFFER constinit terminal::LineSource input{.fd = 0, .buffer = {}};

terminal::LineSource& AnswerFile() {
    VK_LARGE_BUFFER static terminal::LineSource source;
    return source;
}

terminal::LineSource& Terminal() {
    VK_LARGE_BUFFER static terminal::LineSource source;
    return source;
}

#if VELKOR_SERVERS
// Whether --dap was given: only then is there an adapter to finish at the end.
bool debugAdapter = false;
#endif

} // namespace

static int Main(int argc, char** argv) {
    console::UseBinaryOutput();
    // VELKOR_LANG chooses the language unless --lang does; a value that
    // names no language leaves the default.
    LanguageNamed(getenv("VELKOR_LANG"), &language);
    Options options;
    int status = ParseOptions(argc, argv, options);
    if (status >= 0) return status;
    // A bundle runs the script inside it, its WORDs the argument, in the
    // encoding it was bundled with (whatever --encoding says).
    bundle::Own own = bundle::OpenOwnBundle();
    if (own.found == bundle::Found::Damaged) {
        fprintf(stderr, "velkor-cli: %s: the bundle is damaged: %s; nothing is run\n", own.path.c_str(),
                own.problem.c_str());
        return 2;
    }
    if (!options.bundle.empty() || !options.unbundle.empty()) {
        terminal::UseBlockOutput();
        return WriteBundleOrScript(options);
    }
    if (own.found == bundle::Found::Bundle && !options.check && !options.lsp && !options.dap) {
        BundlePath() = own.path;
        options.line = bundle::BundleCommandLine(own.path, options.line);
    }
    if (options.lsp || options.dap) {
#if VELKOR_SERVERS
        if (options.lsp) return RunLanguageServer();
        debugAdapter = true;
        DebugLaunch launch;
        if (!StartDebugAdapter(&launch)) return 0;
        // The launch names the script, its argument and its answers; the
        // transcript goes out line by line, as output events.
        options.line = "\"" + launch.program + "\"";
        if (!launch.args.empty()) options.line = "/S:" + options.line;
        for (const std::string& word : launch.args) options.line += " " + word;
        options.answers = launch.answers;
#else
        return Fail("this velkor-cli was built without the editors' servers", options.lsp ? "--lsp" : "--dap");
#endif
    } else {
        terminal::UseBlockOutput();
    }

    bool scriptFromInput = std::find(options.words.begin(), options.words.end(), "-") != options.words.end() &&
                           (options.check || options.words.size() == 1);
    if (scriptFromInput) {
        if (!ReadInputScript()) return Fail("cannot keep the script read from standard input", "-");
        for (std::string& word : options.words) {
            if (word == "-") word = InputScript();
        }
        if (!options.check) options.line = "\"" + InputScript() + "\"";
    }
    SetCommandLine(options.line.c_str());
    if (options.check ? options.words.empty() : commandLine.script[0] == '\0' && options.events.empty()) {
        fputs("usage: velkor-cli [OPTION]... [--] WORD...\ntry velkor-cli --help\n", stderr);
        return 2;
    }

    std::string expected;
    std::string transcript;
    if (!options.expect.empty()) {
        if (const char* error = ReadWholeFile(options.expect.c_str(), &expected))
            return Fail(error, options.expect.c_str());
        terminal::CopyTranscript(&transcript);
    }
    // The answers go into a temporary file that takes the place of the
    // answers file at the end, so that the old one stays until then (and
    // for good when they cannot all be written).
    platform::Replacement* record = nullptr;
    if (!options.record.empty()) {
        // Not in Main's frame, whose 2 KB more would put every later frame
        // of a start lower.
        VK_LARGE_BUFFER static platform::Replacement recording;
        // The file is put in place at the end, after the script may have
        // changed the current directory (@existdir, @fileselect).
        options.record = AbsolutePathOf(options.record);
        if (const char* refused = RecordRefused(options, options.record.c_str()))
            return Fail(refused, options.record.c_str());
        if (!platform::BeginReplacement(options.record.c_str(), &recording))
            return Fail("cannot write the answers to", options.record.c_str());
        record = &recording;
        terminal::RecordAnswers(record->file);
    }
    struct EndRecord {
        platform::Replacement* file; // null without --record
        // Puts the answers in place, unless one was lost (then the old file stays).
        void Finish() {
            terminal::RecordAnswers(platform::NoFile);
            if (file != nullptr && file->file != platform::NoFile &&
                !platform::EndReplacement(file, !terminal::RecordLost()) && !terminal::RecordLost())
                terminal::FailRun("the answers cannot be written to their file", file->target);
        }
        ~EndRecord() { Finish(); }
    } endRecord{record};

    if (options.placeholders) {
        // The folders as absolute paths: the script's, the current one at
        // the start, and the Windows directory of @windir.
        std::string scriptDir = AbsoluteFolder(commandLine.script, true);
        std::string cwd = AbsoluteFolder(".");
        char winDir[1024] = "";
        if (platform::ProfileDirectory(winDir, sizeof winDir) != 1) winDir[0] = '\0';
        terminal::UsePlaceholders(commandLine.script[0] != '\0' ? scriptDir.c_str() : "", cwd.c_str(), winDir);
    }
    console::Install(options.timeout);
    if (options.check) return CompareTranscript(options, expected, transcript, CheckScriptFiles(options.words));

    if (!options.answers.empty()) {
        if (platform::IsDirectory(options.answers.c_str()))
            return Fail("the answers file is a directory", options.answers.c_str());
        terminal::LineSource& answerFile = AnswerFile();
        answerFile.fd = console::OpenForReading(options.answers.c_str());
        if (answerFile.fd < 0) return Fail("cannot read the answers file", options.answers.c_str());
        terminal::SetAnswers(&answerFile, false);
    } else if (scriptFromInput) {
        // Standard input held the script: the answers come from the terminal.
        terminal::LineSource& tty = Terminal();
        tty.fd = console::OpenTerminal();
        terminal::SetAnswers(tty.fd >= 0 ? &tty : nullptr, tty.fd >= 0);
    } else {
        terminal::SetAnswersFromInput(&input);
    }
    if (options.trace) beforeStep = TraceStep;
#if VELKOR_SERVERS
    if (options.dap) beforeStep = DebugBeforeStep;
#endif
    scriptErrorHook = PrintScriptError;

    // Most scripts never touch an archive: the libraries are not loaded
    // here but by the first archive command, so that starting costs no
    // library loads.
    if (CreateWorkArea() != 1) {
        frontend::ShowBox(Text(TextId::NoMemory), frontend::BoxIcon::Stop);
        return 2;
    }
    frontend::PostShellMessage(UM_COMMANDLINE, 0);

    size_t next = 0;
    bool dropsFromInput = false;
    while (!terminal::WindowDestroyed()) {
        if (frontend::PumpOneMessage()) continue;
        // Idle: no run is active and the queue is empty.
        if (next < options.events.size()) {
            const Event& e = options.events[next++];
            if (e.isDrop) {
                terminal::PostDrop(e.path.c_str());
            } else {
                frontend::PostShellMessage(MsgSysCommand, uintptr_t(e.command));
            }
            continue;
        }
        if (options.dropsGiven || !DropTargetLoaded()) break;
        if (!dropsFromInput) {
            // Standard input now carries the drops; answers come from the
            // answers file or the terminal.
            dropsFromInput = true;
            if (options.answers.empty() && !console::IsTerminal(0)) {
                terminal::LineSource& tty = Terminal();
                tty.fd = console::OpenTerminal();
                terminal::SetAnswers(tty.fd >= 0 ? &tty : nullptr, tty.fd >= 0);
            }
        }
        char dropped[1024];
        if (console::IsTerminal(0)) fputs("file to drop: ", stderr);
        terminal::LineRead got = terminal::ReadLine(input, dropped, sizeof dropped);
        if (got == terminal::LineRead::TooLong)
            terminal::FailRun("a line of standard input is longer than 1 MiB: no drops are read from there", "");
        if (got == terminal::LineRead::Ended || got == terminal::LineRead::TooLong) break;
        if (got == terminal::LineRead::Line && dropped[0] != '\0') terminal::PostDrop(dropped);
    }
    if (!terminal::WindowDestroyed() && ShellDispatch(MsgClose, 0) == 0) frontend::DestroyMainWindow();
    terminal::FlushTranscript();
    endRecord.Finish();
    return CompareTranscript(options, expected, transcript, ExitStatus());
}

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args = console::Utf8Arguments(argc, wargv);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    int status = Main(argc, argv);
#if VELKOR_SERVERS
    if (debugAdapter) FinishDebugAdapter(status);
#endif
    return status;
}
#endif
