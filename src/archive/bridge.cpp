// The archive bridge: loading the archiver libraries and the commands
// @lha, @unzip, @checklha and @checkunzip.
#include "archive/bridge.h"

#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "common/sections.h"
#include "compiler/compiler.h"
#include "common/texts.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace vk {

platform::LibraryHandle lhaLibrary = nullptr;
platform::LibraryHandle unzipLibrary = nullptr;
ArchiveEntry lhaEntry = nullptr;
ArchiveEntry unzipEntry = nullptr;

namespace {

// The two libraries, indexed by the handlers' `which` (0 lha, 1 unzip).
struct ArchiveLibrary {
    const char* file;          // without the system's suffix
    const char* entryName;
    TextId notReady;           // line error of a command while the library is unusable
    TextId callFailed;         // line error of a call that reported failure
    platform::LibraryHandle* library;
    ArchiveEntry* entry;
    uint16_t WorkArea::*ready;
};

// A failed call names the library's file as this system calls it.
#if defined(_WIN32)
constexpr TextId LhaFailedHere = TextId::LhaFailed;
constexpr TextId UnzipFailedHere = TextId::UnzipFailed;
#else
constexpr TextId LhaFailedHere = TextId::LhaFailedSo;
constexpr TextId UnzipFailedHere = TextId::UnzipFailedSo;
#endif

const ArchiveLibrary libraries[2] = {
    {"lha", "Lha", TextId::LhaNotReady, LhaFailedHere, &lhaLibrary,
     &lhaEntry, &WorkArea::lhaReady},
    {"unzip", "Unzip", TextId::UnzipNotReady, UnzipFailedHere,
     &unzipLibrary, &unzipEntry, &WorkArea::unzipReady},
};

// A script byte becomes at most three bytes of UTF-8.
constexpr size_t CommandSize = 3 * MaxTextLength + 1;

// The report in the script's encoding into text (TextSize bytes), cut
// before the first character that does not fit whole. A character that the
// encoding cannot hold exactly is written as <U+XXXX> (a byte that is no
// UTF-8 as <XX>), so that the report never names a near neighbour of a
// file the library made: CP932 has no wave dash of its own, and "a〜b.txt"
// converted as it comes would name "a～b.txt".
void ReportForScript(const char* report, char* text) {
    if (scriptEncoding == ScriptEncoding::Utf8) {
        CopyUtf8(report, text, TextSize);
        return;
    }
    size_t used = 0;
    text[0] = '\0';
    for (size_t at = 0, n = strlen(report); at < n;) {
        Utf8Unit u = Utf8UnitAt(report + at, n - at);
        char one[5] = {};
        memcpy(one, report + at, u.bytes);
        char held[16];
        bool ascii = uint8_t(one[0]) < 0x80;
        if (ascii) memcpy(held, one, 2);
        if (!ascii && (u.bytes == 1 || !FromUtf8Exact(one, held, sizeof held))) {
            if (u.bytes == 1) {
                snprintf(held, sizeof held, "<%02X>", uint8_t(one[0]));
            } else {
                unsigned lead = uint8_t(one[0]);
                unsigned c = u.bytes == 2 ? (lead & 0x1Fu) : u.bytes == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
                for (size_t k = 1; k < u.bytes; ++k) c = c << 6 | (uint8_t(one[k]) & 0x3Fu);
                snprintf(held, sizeof held, c > 0xFFFF ? "<U+%X>" : "<U+%04X>", c);
            }
        }
        size_t length = strlen(held);
        if (used + length > MaxTextLength) break;
        memcpy(text + used, held, length + 1);
        used += length;
        at += u.bytes;
    }
}

// The library's reason for a failure: the first line of its report that
// tells of no success (an entry extracted, made, kept or tested good), a
// listing line or a summary (both begin with a digit or a blank); else its
// last line. Cut to size in whole characters; "" for an empty report. The
// report is changed (the line is cut out of it).
void FailureReason(char* report, char* reason, size_t size) {
    static const char* const done[] = {"extracted: ", "created: ", "skipped (exists): ", "ok: "};
    char* line = report;
    char* last = report;
    for (char* next; *line != '\0'; line = next) {
        char* end = strchr(line, '\n');
        next = end != nullptr ? end + 1 : line + strlen(line);
        if (end != nullptr) *end = '\0';
        if (end != nullptr && end > line && end[-1] == '\r') end[-1] = '\0';
        if (line[0] == '\0') continue;
        last = line;
        bool success = line[0] == ' ' || (line[0] >= '0' && line[0] <= '9');
        for (const char* word : done) success = success || strncmp(line, word, strlen(word)) == 0;
        if (!success) break;
    }
    CopyUtf8(*line != '\0' ? line : last, reason, size);
}

} // namespace

namespace {
// The directory of UseArchiveDirectory; "" for the library directory.
VK_LARGE_BUFFER char archiveDirectory[1024] = "";
} // namespace

void UseArchiveDirectory(const char* directory) {
    size_t n = strlen(directory);
    if (n >= sizeof archiveDirectory) n = 0;
    memcpy(archiveDirectory, directory, n);
    archiveDirectory[n] = '\0';
}

int LoadArchiveLibrary(const char* file, const char* entryName, platform::LibraryHandle* library,
                       ArchiveEntry* entry) {
    *library = nullptr;
    *entry = nullptr;
    char directory[1024];
    if (archiveDirectory[0] != '\0') {
        memcpy(directory, archiveDirectory, sizeof directory);
    } else if (!platform::LibraryDirectory(directory, sizeof directory)) {
        return 0;
    }
    char path[1100];
    int n = snprintf(path, sizeof path, "%s%c%s", directory, platform::PathSeparator(), file);
    if (n < 0 || size_t(n) >= sizeof path) return 0;
    *library = platform::LoadLibraryAt(path);
    if (*library == nullptr) return 0;
    void* address = platform::LibraryEntry(*library, entryName);
    if (address == nullptr) {
        FreeArchiveLibrary(library);
        return 0;
    }
    *entry = reinterpret_cast<ArchiveEntry>(address);
    return 1;
}

void FreeArchiveLibrary(platform::LibraryHandle* library) {
    if (*library == nullptr) return;
    platform::FreeLibraryHandle(*library);
    *library = nullptr;
}

bool CallArchiveEntry(ArchiveEntry entry, const char* command, char* report, uint16_t size) {
    report[0] = '\0';
    int16_t result = entry(command, report, size);
    report[size - 1] = '\0';
    return result == 0;
}

namespace {

// True once the libraries of this WorkArea were looked for: by
// LoadArchiveLibraries, or else by the first archive command.
bool librariesSettled = false;

void LoadBoth() {
    librariesSettled = true;
    for (const ArchiveLibrary& lib : libraries) {
        char file[64];
        snprintf(file, sizeof file, "%s%s", lib.file, platform::LibraryFileSuffix());
        workArea->*lib.ready = uint16_t(LoadArchiveLibrary(file, lib.entryName, lib.library, lib.entry));
    }
}

// The ready flags, settled before a command reads them.
void SettleLibraries() {
    if (!librariesSettled && workArea != nullptr) LoadBoth();
}

} // namespace

void LoadArchiveLibraries() {
    librariesSettled = false;
    if (workArea != nullptr) LoadBoth();
}

void FreeArchiveLibraries() {
    for (const ArchiveLibrary& lib : libraries) {
        FreeArchiveLibrary(lib.library);
        *lib.entry = nullptr;
    }
    librariesSettled = false;
}

int16_t ExecArchive(const ScriptRecord& r, Archiver which) {
    const ArchiveLibrary& lib = libraries[int(which)];
    SettleLibraries();
    if (workArea->*lib.ready == 0) return ReportLineError(Text(lib.notReady));
    // The command line reaches the library exactly or not at all: a text
    // that does not convert exactly could name another file or directory
    // (a byte that is no CP932 would become U+FFFD), so it is refused as a
    // call that failed.
    char command[CommandSize];
    if (!ToUtf8Exact(SlotText(r.p0), command, sizeof command)) return ReportLineError(Text(lib.callFailed));
    char report[ArchiveReportSize];
    if (!CallArchiveEntry(*lib.entry, command, report, sizeof report)) {
        // An extraction cut short by a stop request is no failure of the
        // library: the run ends by the request.
        if (platform::StopRequested()) return StepNext;
        char reason[TextSize];
        FailureReason(report, reason, sizeof reason);
        return ReportLineError(Text(lib.callFailed), reason);
    }
    char text[TextSize];
    ReportForScript(report, text);
    SetVar(0, text);
    return StepNext;
}

int16_t ExecCheckArchive(const ScriptRecord& /*r*/, Archiver which) {
    SettleLibraries();
    SetVar(0, workArea->*libraries[int(which)].ready ? "true" : "false");
    return StepNext;
}

} // namespace vk
