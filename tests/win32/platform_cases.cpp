// The Windows platform layer against the system under it: the profile case
// table (checked against the system's profile functions when they were
// ours; each case starts from its own file and the reads must give the
// table's values) through our own profile code, under any ANSI code page,
// with a bare name in the Windows directory, and the CP932 <-> UTF-8
// conversions through the system's code page tables, the loading of a
// library by full path only, and launches (launch_cases.cpp).
//
//   platform_cases.exe WORK_DIR LIBRARY_DLL
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "commands/profilestore.h"
#include "common/encoding.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/library.h"
#include "support/profile_cases.h"
#include "win32/launch_cases.h"

namespace {

using namespace vk;
using vk::test::ProfileOp;

bool RunCase(const test::ProfileCase& c, const char* path) {
    DeleteFileA(path);
    if (c.initial) {
        FILE* f = fopen(path, "wb");
        if (!f) return false;
        fwrite(c.initial, 1, strlen(c.initial), f);
        fclose(f);
    }
    // Names and values are the script's bytes: CP932 for the double-byte
    // cases, ASCII (the same in either encoding) for the others.
    scriptEncoding = c.doubleByte ? ScriptEncoding::Cp932 : ScriptEncoding::Utf8;
    bool ok = true;
    int n = 0;
    for (const test::ProfileStep& s : c.steps) {
        if (s.op == ProfileOp::End) break;
        ++n;
        switch (s.op) {
        case ProfileOp::Write: ProfileSet(path, s.section, s.key, s.value, c.doubleByte); break;
        case ProfileOp::EraseKey: ProfileRemoveKey(path, s.section, s.key, c.doubleByte); break;
        case ProfileOp::EraseSection: ProfileRemoveSection(path, s.section, c.doubleByte); break;
        case ProfileOp::Read: {
            char value[256];
            strcpy(value, "(untouched)");
            ProfileGet(path, s.section, s.key, c.doubleByte, value, sizeof value);
            if (strcmp(value, s.value) != 0) {
                printf("  step %d: [%s] %s read \"%s\", expected \"%s\"\n", n, s.section, s.key, value, s.value);
                ok = false;
            }
            break;
        }
        case ProfileOp::End: break;
        }
    }
    return ok;
}

// One conversion: input bytes, the output buffer's size, the expected output.
struct Conversion {
    const char* name;
    bool toUtf8;  // Cp932ToUtf8, else Utf8ToCp932
    const char* in;
    size_t size;
    const char* out;
};

const Conversion conversions[] = {
    {"ASCII passes", true, "abc 123", 64, "abc 123"},
    {"kanji and half-width kana", true, "\x93\xfa\x96\x7b \xb6\xc5", 64, "日本 ｶﾅ"},
    {"a lone lead byte at the end", true, "a\x82", 64, "a\xef\xbf\xbd"},
    {"a lead byte with no partner keeps the next byte", true, "\x82\x20z", 64, "\xef\xbf\xbd z"},
    {"an unmapped pair", true, "\x85\x40", 64, "\xef\xbf\xbd"},
    {"the cut never splits a character", true, "\x93\xfa\x96\x7b", 6, "日"},
    {"back to CP932", false, "日本 ｶﾅ", 64, "\x93\xfa\x96\x7b \xb6\xc5"},
    {"no CP932 form: one question mark each", false, "a\xc3\xa9\xf0\x9f\x98\x80" "b", 64, "a??b"},
    {"invalid UTF-8", false, "a\xff" "b", 64, "a?b"},
    {"the cut never splits a pair", false, "a日本", 5, "a\x93\xfa"},
};

bool RunConversion(const Conversion& c) {
    char out[64];
    memset(out, 'X', sizeof out);
    size_t n = c.toUtf8 ? platform::Cp932ToUtf8(c.in, strlen(c.in), out, c.size)
                        : platform::Utf8ToCp932(c.in, strlen(c.in), out, c.size);
    bool ok = strcmp(out, c.out) == 0 && n == strlen(c.out);
    printf("%s conversion: %s\n", ok ? "ok  " : "FAIL", c.name);
    if (!ok) {
        printf("  got");
        for (size_t i = 0; out[i] && i < sizeof out; ++i) printf(" %02x", unsigned(uint8_t(out[i])));
        printf(" (length %u)\n", unsigned(n));
    }
    return ok;
}

// A text far longer than any buffer: both directions keep its start.
int RunLongConversions() {
    static char text[5000];
    memset(text, 'a', sizeof text - 1);
    int failures = 0;
    for (bool toUtf8 : {true, false}) {
        char out[300];
        size_t n = toUtf8 ? platform::Cp932ToUtf8(text, strlen(text), out, sizeof out)
                          : platform::Utf8ToCp932(text, strlen(text), out, sizeof out);
        bool ok = n == sizeof out - 1 && strlen(out) == n && strspn(out, "a") == n;
        printf("%s conversion: a long text %s keeps its start\n", ok ? "ok  " : "FAIL", toUtf8 ? "to UTF-8" : "to CP932");
        if (!ok) ++failures;
    }
    return failures;
}

// Conversions that must be exact, in a CP932 script: a name round-trips
// or is refused, never turned into a near neighbour.
struct ExactCase {
    const char* name;
    bool toUtf8;  // ToUtf8Exact, else FromUtf8Exact
    const char* in;
    bool held;
};

const ExactCase exactCases[] = {
    {"a fullwidth tilde comes in", false, "a\xef\xbd\x9e" "b", true},
    {"a wave dash is refused", false, "a\xe3\x80\x9c" "b", false},
    {"a character CP932 lacks is refused", false, "a\xf0\x9f\x98\x80", false},
    {"kanji go out", true, "\x93\xfa\x96\x7b", true},
    {"a byte that is no character does not go out", true, "a\x82\x20", false},
};

int RunExactCases() {
    int failures = 0;
    scriptEncoding = ScriptEncoding::Cp932;
    for (const ExactCase& c : exactCases) {
        char out[64];
        bool held = c.toUtf8 ? ToUtf8Exact(c.in, out, sizeof out) : FromUtf8Exact(c.in, out, sizeof out);
        bool ok = held == c.held && (held || out[0] == 0);
        printf("%s exact conversion: %s\n", ok ? "ok  " : "FAIL", c.name);
        if (!ok) ++failures;
    }
    return failures;
}

// The bytes of a whole file, empty when it cannot be read.
std::string FileBytes(const char* path) {
    std::string bytes;
    FILE* f = fopen(path, "rb");
    char buffer[256];
    for (size_t n; f != nullptr && (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    if (f) fclose(f);
    return bytes;
}

// A file with the read-only attribute is neither removed, nor copied onto,
// nor rewritten as a profile.
int RunReadOnlyCases(const char* dir) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        printf("%s read-only: %s\n", ok ? "ok  " : "FAIL", what);
        if (!ok) ++failures;
    };
    char file[MAX_PATH], source[MAX_PATH];
    snprintf(file, sizeof file, "%s\\readonly.ini", dir);
    snprintf(source, sizeof source, "%s\\source.txt", dir);
    const char text[] = "[s]\r\nk=old\r\n";
    for (const char* path : {file, source}) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        FILE* f = fopen(path, "wb");
        if (f) {
            fwrite(text, 1, sizeof text - 1, f);
            fclose(f);
        }
    }
    SetFileAttributesA(file, FILE_ATTRIBUTE_READONLY);
    check(platform::IsReadOnly(file), "the attribute is seen");
    check(!platform::IsReadOnly(source), "a plain file is not read-only");
    check(platform::RemoveFile(file) == 0, "it is not removed");
    check(platform::CopyFileContents(source, file, false) == 0, "it is not copied onto");
    check(platform::CopyFileContents(source, file, true) == 0, "it is not appended to");
    check(ProfileSet(file, "s", "k", "new", false) == 0, "a read-only profile is not written");
    char value[16];
    ProfileGet(file, "s", "k", false, value, sizeof value);
    check(strcmp(value, "old") == 0, "a read-only profile keeps its value");
    SetFileAttributesA(file, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file);
    DeleteFileA(source);
    return failures;
}

// A removal takes only a plain file that opens for reading and may be
// deleted: a read-only file, a file another handle holds without delete
// sharing, a directory, a device and a missing file all stay as they were.
int RunRemoveCases(const char* dir) {
    enum class Kind { Plain, ReadOnly, HeldOpen, Directory, Device, Missing };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    };
    static const Case cases[] = {
        {"a plain file is removed", Kind::Plain, true},
        {"a read-only file stays", Kind::ReadOnly, false},
        {"a file held open without delete sharing stays", Kind::HeldOpen, false},
        {"a directory stays", Kind::Directory, false},
        {"a device is refused", Kind::Device, false},
        {"a missing file is a failure", Kind::Missing, false},
    };
    int failures = 0;
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\removed.txt", dir);
    for (const Case& c : cases) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path);
        RemoveDirectoryA(path);
        if (c.kind == Kind::Directory) {
            CreateDirectoryA(path, nullptr);
        } else if (c.kind != Kind::Missing && c.kind != Kind::Device) {
            FILE* f = fopen(path, "wb");
            if (f) fclose(f);
        }
        if (c.kind == Kind::ReadOnly) SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY);
        HANDLE held = c.kind == Kind::HeldOpen ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                             nullptr, OPEN_EXISTING, 0, nullptr)
                                               : INVALID_HANDLE_VALUE;
        const char* target = c.kind == Kind::Device ? "NUL" : path;
        bool said = platform::RemoveReadableFile(target) == 1;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        bool there = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
        bool expectThere = !c.removed && c.kind != Kind::Missing && c.kind != Kind::Device;
        bool ok = said == c.removed && there == expectThere;
        printf("%s remove: %s\n", ok ? "ok  " : "FAIL", c.name);
        if (!ok) ++failures;
    }
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    RemoveDirectoryA(path);
    return failures;
}

// On a full disk (dir on a small file system) a copy or an append onto an
// existing file fails and leaves the old file as it was, and nothing else
// in the directory: the copy's temporary file is gone, the append cut back.
int RunFullDiskCases(const char* dir) {
    int failures = 0;
    char target[MAX_PATH], source[MAX_PATH], pattern[MAX_PATH];
    snprintf(target, sizeof target, "%s\\target.txt", dir);
    snprintf(pattern, sizeof pattern, "%s\\*", dir);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    snprintf(source, sizeof source, "%svelkor-big.bin", temp);
    FILE* f = fopen(source, "wb");
    for (int i = 0; f != nullptr && i < 4 * 1024; ++i) fwrite(std::string(64, 'n').c_str(), 1, 64, f);
    if (f) fclose(f);
    const std::string old = "old bytes\r\n";
    for (bool append : {false, true}) {
        f = fopen(target, "wb");
        if (f) {
            fwrite(old.data(), 1, old.size(), f);
            fclose(f);
        }
        bool failed = platform::CopyFileContents(source, target, append) == 0;
        std::string kept = FileBytes(target);
        int names = 0;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(pattern, &data);
        for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &data))
            if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0) ++names;
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        bool ok = failed && kept == old && names == 1;
        printf("%s full disk: a failed %s leaves the old file alone\n", ok ? "ok  " : "FAIL",
               append ? "append" : "copy");
        if (!ok) ++failures;
    }
    // What fits replaces the old file whole, named relative to the current
    // directory as a script names it.
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    SetCurrentDirectoryA(dir);
    f = fopen("small.txt", "wb");
    if (f) {
        fputs("new", f);
        fclose(f);
    }
    bool copied = platform::CopyFileContents("small.txt", "target.txt", false) == 1;
    char got[16] = "";
    f = fopen("target.txt", "rb");
    if (f) {
        got[fread(got, 1, sizeof got - 1, f)] = '\0';
        fclose(f);
    }
    bool ok = copied && strcmp(got, "new") == 0;
    printf("%s full disk: what fits replaces the old file\n", ok ? "ok  " : "FAIL");
    if (!ok) ++failures;
    DeleteFileA("small.txt");
    SetCurrentDirectoryA(here);
    // A profile write that needs more room than is left fails and keeps the old profile.
    char profile[MAX_PATH];
    snprintf(profile, sizeof profile, "%s\\full.ini", dir);
    const std::string oldProfile = "[s]\r\nk=old\r\n";
    f = fopen(profile, "wb");
    if (f) {
        fwrite(oldProfile.data(), 1, oldProfile.size(), f);
        fclose(f);
    }
    f = fopen(target, "wb");
    for (int i = 0; f != nullptr && i < 1 << 16 && fwrite(std::string(64, 'f').c_str(), 1, 64, f) == 64 && fflush(f) == 0; ++i) {}
    if (f) fclose(f);
    std::string big(200, 'n');
    bool kept = ProfileSet(profile, "s", "k", big.c_str(), false) == 0 && FileBytes(profile) == oldProfile;
    printf("%s full disk: a profile write fails and keeps the old profile\n", kept ? "ok  " : "FAIL");
    if (!kept) ++failures;
    DeleteFileA(profile);
    DeleteFileA(target);
    DeleteFileA(source);
    return failures;
}

// A profile write keeps the profile's hidden and system attributes, and
// leaves the user's files beside it alone, PROFILE.vktmp (the name the
// temporary file once had) and a file named like our temporary files
// included; no temporary file is left.
int RunProfileReplaceCases(const char* dir) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        printf("%s profile replace: %s\n", ok ? "ok  " : "FAIL", what);
        if (!ok) ++failures;
    };
    char file[MAX_PATH], mine[MAX_PATH], lookalike[MAX_PATH], pattern[MAX_PATH];
    snprintf(file, sizeof file, "%s\\kept.ini", dir);
    snprintf(mine, sizeof mine, "%s\\kept.ini.vktmp", dir);
    snprintf(lookalike, sizeof lookalike, "%s\\.kept.ini.velkor-mine", dir);
    snprintf(pattern, sizeof pattern, "%s\\.kept.ini.velkor-*", dir);
    for (const char* path : {file, mine, lookalike}) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        FILE* f = fopen(path, "wb");
        if (f) {
            fputs(path == file ? "[s]\r\nk=old\r\n" : "the user's", f);
            fclose(f);
        }
    }
    SetFileAttributesA(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    check(ProfileSet(file, "s", "k", "new", false) == 1, "a hidden system profile is written");
    check(FileBytes(file) == "[s]\r\nk=new\r\n", "it holds the new value");
    DWORD attributes = GetFileAttributesA(file);
    check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) &&
              (attributes & FILE_ATTRIBUTE_SYSTEM),
          "it stays hidden and system");
    SetFileAttributesA(file, FILE_ATTRIBUTE_NORMAL);
    check(ProfileSet(file, "s", "k", "plain", false) == 1 && !(GetFileAttributesA(file) & FILE_ATTRIBUTE_HIDDEN),
          "a plain profile is not made hidden");
    // A profile with two names is written where it is: both names see it.
    char other[MAX_PATH];
    snprintf(other, sizeof other, "%s\\other.ini", dir);
    DeleteFileA(other);
    bool linked = CreateHardLinkA(other, file, nullptr) != 0;
    check(linked && ProfileSet(file, "s", "k", "through a link", false) == 1 &&
              FileBytes(other) == "[s]\r\nk=through a link\r\n" && ProfileSet(other, "s", "k", "x", false) == 1 &&
              FileBytes(file) == "[s]\r\nk=x\r\n",
          "a profile with two names keeps both");
    DeleteFileA(other);
    check(FileBytes(mine) == "the user's", "PROFILE.vktmp of the user's is kept");
    check(FileBytes(lookalike) == "the user's", "a file named like a temporary file but for its length is kept");
    int left = 0;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &data)) ++left;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    check(left == 1, "no temporary file is left");
    for (const char* path : {file, mine, lookalike}) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path);
    }
    return failures;
}

// Child processes of this program that write keys into one profile at
// once keep each other's keys: "--write-keys FILE PREFIX N" writes the keys
// PREFIX1 to PREFIXN.
constexpr int WriterKeys = 100;

bool WriteKeys(int argc, char** argv) {
    if (argc != 5 || strcmp(argv[1], "--write-keys") != 0) return false;
    char key[64], value[16];
    for (int i = 1; i <= atoi(argv[4]); ++i) {
        snprintf(key, sizeof key, "%s%d", argv[3], i);
        snprintf(value, sizeof value, "%d", i);
        if (ProfileSet(argv[2], "s", key, value, false) != 1) exit(1);
    }
    return true;
}

int RunProfileWritersCase(const char* dir) {
    char self[MAX_PATH], file[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    snprintf(file, sizeof file, "%s\\shared.ini", dir);
    DeleteFileA(file);
    const int writers = 4;
    PROCESS_INFORMATION children[writers];
    bool started = true;
    for (int i = 0; i < writers; ++i) {
        char line[3 * MAX_PATH];
        snprintf(line, sizeof line, "\"%s\" --write-keys \"%s\" w%dk %d", self, file, i, WriterKeys);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started &= CreateProcessA(self, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &children[i]) != 0;
    }
    bool exited = true;
    for (int i = 0; i < writers; ++i) {
        DWORD code = 1;
        exited &= WaitForSingleObject(children[i].hProcess, 60000) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(children[i].hProcess, &code) && code == 0;
        CloseHandle(children[i].hProcess);
        CloseHandle(children[i].hThread);
    }
    int missing = 0;
    ForgetProfiles();
    for (int i = 0; i < writers; ++i)
        for (int k = 1; k <= WriterKeys; ++k) {
            char key[64], value[16], want[16];
            snprintf(key, sizeof key, "w%dk%d", i, k);
            snprintf(want, sizeof want, "%d", k);
            ProfileGet(file, "s", key, false, value, sizeof value);
            if (strcmp(value, want) != 0) ++missing;
        }
    bool ok = started && exited && missing == 0;
    printf("%s profile: %d writers at once keep every key (%d of %d missing)\n", ok ? "ok  " : "FAIL", writers,
           missing, writers * WriterKeys);
    DeleteFileA(file);
    return ok ? 0 : 1;
}

// A profile named without a directory lives in the Windows directory.
int RunBareNameCase() {
    char windows[MAX_PATH], file[MAX_PATH + 32];
    GetWindowsDirectoryA(windows, MAX_PATH);
    snprintf(file, sizeof file, "%s\\velkor-bare-name.ini", windows);
    DeleteFileA(file);
    ProfileSet("velkor-bare-name.ini", "s", "k", "v", false);
    char value[16];
    ProfileGet("velkor-bare-name.ini", "s", "k", false, value, sizeof value);
    bool ok = GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES && strcmp(value, "v") == 0;
    printf("%s profile: a bare name is in the Windows directory\n", ok ? "ok  " : "FAIL");
    DeleteFileA(file);
    return ok ? 0 : 1;
}

// The library, given by its full path, loads and shows its entry; the same
// file named relatively (it lies in the current directory) is refused.
int RunLibraryCases(const char* fullPath) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        printf("%s library: %s\n", ok ? "ok  " : "FAIL", what);
        if (!ok) ++failures;
    };
    platform::LibraryHandle full = platform::LoadLibraryAt(fullPath);
    check(full != nullptr, "loads by its full path");
    check(full && platform::LibraryEntry(full, "Lha") != nullptr, "its entry is found");
    check(full && platform::LibraryEntry(full, "Unzip") == nullptr, "a missing entry is null");
    platform::FreeLibraryHandle(full);
    char directory[MAX_PATH];
    strcpy(directory, fullPath);
    char* slash = strrchr(directory, '\\');
    if (slash) *slash = 0;
    SetCurrentDirectoryA(directory);
    const char* name = slash ? slash + 1 : fullPath;
    platform::LibraryHandle relative = platform::LoadLibraryAt(name);
    check(relative == nullptr, "a relative name is refused, even in the current directory");
    platform::FreeLibraryHandle(relative);
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    if (LeaveMark(argc, argv) || WriteKeys(argc, argv)) return 0;
    // Unbuffered, so that what launched programs write shows beside the case.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: platform_cases WORK_DIR LIBRARY_DLL [SMALL_DISK_DIR]\n");
        return 2;
    }
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\profile.ini", argv[1]);
    int failures = 0;
    for (const Conversion& c : conversions)
        if (!RunConversion(c)) ++failures;
    failures += RunLongConversions();
    failures += RunExactCases();
    failures += RunReadOnlyCases(argv[1]);
    failures += RunRemoveCases(argv[1]);
    failures += RunLibraryCases(argv[2]);
    failures += RunBareNameCase();
    failures += RunProfileReplaceCases(argv[1]);
    failures += RunProfileWritersCase(argv[1]);
    if (argc > 3) failures += RunFullDiskCases(argv[3]);
    failures += RunLaunchCases(argv[1]);
    // A profile's bytes are the script's, whatever the ANSI code page.
    printf("profiles under the ANSI code page %u\n", GetACP());
    for (const test::ProfileCase& c : test::ProfileCases) {
        bool ok = RunCase(c, path);
        printf("%s profile: %s\n", ok ? "ok  " : "FAIL", c.name);
        if (!ok) ++failures;
    }
    printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
