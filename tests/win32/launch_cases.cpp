// Launches through the Windows platform layer, as @run and @sync make them:
// which program a bare name means, and what a batch file's parameters
// reach it as. The stand-in programs are the test program itself under
// other names: given --mark NAME it only leaves the file NAME behind.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/programs.h"

#include "win32/launch_cases.h"

namespace {

using namespace vk;

int failures = 0;

void Check(bool ok, const char* what) {
    printf("%s launch: %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fputs(text, f);
    fclose(f);
}

std::string ReadText(const char* path) {
    std::string text;
    FILE* f = fopen(path, "rb");
    if (!f) return "(no file)";
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Launches as @sync does and waits (at most 20 s); false when it did not start.
bool LaunchAndWait(const char* file, const char* parameters, const char* directory) {
    bool waitable = false;
    platform::ProcessHandle p = platform::LaunchProgram(file, parameters, directory, &waitable);
    if (p == 0) return false;
    for (int i = 0; waitable && i < 2000 && platform::ProcessRunning(p); ++i) Sleep(10);
    platform::ReleaseProcess(p);
    return true;
}

// A bare name is the system's program, never one of the current directory
// or of the launch's directory; a name with a path is taken as given.
void RunBareNameCases() {
    struct Case {
        const char* name;
        const char* file;
        const char* parameters;
        const char* directory;
        bool starts;
        const char* made;       // a file that the launch must leave, or null
        const char* notMade;    // a file that it must not leave, or null
    } cases[] = {
        {"a bare name is the system's program, not the current directory's", "hostname",
         "--mark bare.txt", "", true, nullptr, "bare.txt"},
        {"nor the launch directory's", "hostname", "--mark given.txt", "given", true, nullptr,
         "given\\given.txt"},
        {"with its extension likewise", "hostname.exe", "--mark ext.txt", "", true, nullptr, "ext.txt"},
        {"a path names the current directory's", ".\\hostname.exe", "--mark here.txt", "", true,
         "here.txt", nullptr},
        {"a bare name found nowhere does not start", "velkor-no-such-program", "", "", false, nullptr,
         nullptr},
        {"a bare batch file is none of the system's", "args.bat", "", "", false, nullptr, "out.txt"},
    };
    for (const Case& c : cases) {
        bool started = LaunchAndWait(c.file, c.parameters, c.directory);
        bool ok = started == c.starts && (!c.made || Exists(c.made)) && (!c.notMade || !Exists(c.notMade));
        Check(ok, c.name);
    }
}

// Where a bare name is looked for: under App Paths (here the user's), and
// in the full folders of PATH; never in a relative one (".", "given"),
// which would be taken from the current directory.
void RunSearchCases(const char* dir) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velkor-test-app.exe";
    wchar_t registered[MAX_PATH];
    swprintf(registered, MAX_PATH, L"%hs\\apps\\standin.exe", dir);
    RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, registered,
                    DWORD((wcslen(registered) + 1) * sizeof(wchar_t)));
    bool started = LaunchAndWait("velkor-test-app", "--mark app.txt", "");
    Check(started && Exists("app.txt"), "a bare name registered under App Paths, its extension added");
    RegDeleteKeyW(HKEY_CURRENT_USER, key);

    static char savedPath[32768], path[32768 + MAX_PATH];
    GetEnvironmentVariableA("PATH", savedPath, sizeof savedPath);
    snprintf(path, sizeof path, ".;given;%s", savedPath);
    SetEnvironmentVariableA("PATH", path);
    started = LaunchAndWait("onlyhere", "--mark relative.txt", "");
    Check(!started && !Exists("relative.txt"), "never from a relative folder of PATH");
    snprintf(path, sizeof path, "%s\\apps;%s", dir, savedPath);
    SetEnvironmentVariableA("PATH", path);
    started = LaunchAndWait("standin", "--mark path.txt", "");
    Check(started && Exists("path.txt"), "from a full folder of PATH");
    SetEnvironmentVariableA("PATH", savedPath);
}

// What a batch file gets: its parameters as they were given, in quotes
// where cmd.exe would act on them, never acted on; a % or a line break
// cannot be passed safely, and the batch file does not start.
void RunBatchCases() {
    struct Case {
        const char* parameters;
        const char* expected;  // the line the batch file wrote; null: no start
    } cases[] = {
        {"a b", "[a b]"},
        {"x&echo>pwned.txt&.txt", "[\"x&echo>pwned.txt&.txt\"]"},
        {"a|echo>pwned.txt", "[\"a|echo>pwned.txt\"]"},
        {"\"x & echo>pwned.txt\"", "[\"x & echo>pwned.txt\"]"},
        {"a>pwned.txt <in.txt", "[\"a>pwned.txt\" \"<in.txt\"]"},
        {"%OS%", nullptr},
        {"100%", nullptr},
        {"\"a b\" %PATH%", nullptr},
        {"^a ^^b", "[\"^a\" \"^^b\"]"},
        {"\"two words\" !OS! (x)", "[\"two words\" \"!OS!\" \"(x)\"]"},
        {"dir\\ \"\" \"a\\b c\\\\\"", "[dir\\ \"\" \"a\\b c\\\\\\\\\"]"},
        {"line\r\necho pwned>pwned.txt", nullptr},
    };
    for (const Case& c : cases) {
        DeleteFileA("out.txt");
        bool started = LaunchAndWait(".\\args.bat", c.parameters, "");
        std::string got = ReadText("out.txt");
        bool ok = c.expected ? started && got == c.expected : !started;
        ok = ok && !Exists("pwned.txt");
        std::string shown;
        for (const char* p = c.parameters; *p; ++p) shown += *p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p);
        printf("%s launch: batch parameters %s", ok ? "ok  " : "FAIL", shown.c_str());
        if (!ok) printf(" gave %s (%s)", got.c_str(), started ? "started" : "not started");
        printf("\n");
        if (!ok) ++failures;
        DeleteFileA("pwned.txt");
    }
}

} // namespace

bool LeaveMark(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--mark") != 0) return false;
    WriteText(argv[2], "ran\n");
    return true;
}

int RunLaunchCases(const char* workDir) {
    char self[MAX_PATH], dir[MAX_PATH], program[MAX_PATH], saved[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    GetCurrentDirectoryA(MAX_PATH, saved);
    snprintf(dir, sizeof dir, "%s\\launch", workDir);
    CreateDirectoryA(dir, nullptr);
    if (!SetCurrentDirectoryA(dir)) return 1;
    CreateDirectoryA("given", nullptr);
    CreateDirectoryA("apps", nullptr);
    for (const char* name : {"hostname.exe", "given\\hostname.exe", "onlyhere.exe", "given\\onlyhere.exe",
                             "apps\\standin.exe"}) {
        snprintf(program, sizeof program, "%s\\%s", dir, name);
        CopyFileA(self, program, FALSE);
    }
    WriteText("args.bat", "@echo off\r\necho [%*]>out.txt\r\n");
    WriteText("in.txt", "echo pwned>pwned.txt\r\n");
    failures = 0;
    RunBareNameCases();
    RunSearchCases(dir);
    RunBatchCases();
    SetCurrentDirectoryA(saved);
    return failures;
}
