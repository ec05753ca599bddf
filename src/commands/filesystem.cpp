// The file-system commands: tests for files and directories, copies,
// moves and deletes, directory listings and the well-known directories.
// None of them ends the run; those that can fail say "true" or "false" in
// @var0.
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "common/texts.h"
#include "frontend/dialogs.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace vk {

namespace {

// A path of the script (at most 255 bytes) in UTF-8 for the system.
constexpr size_t OsPathSize = 1024;

// The outcome of a command into @var0. Every command reports once, after
// all its work, so that an operand held in @var0 (a dropped path) is read
// in full before its result overwrites it.
int Report(bool ok) {
    SetVar(0, ok ? "true" : "false");
    return ok ? 1 : 0;
}

// A script's path in UTF-8 for the system. A path that does not convert
// exactly becomes the empty path, which names no file, so the command
// fails instead of acting on a near neighbour.
struct OsPath {
    char text[OsPathSize];
};

OsPath ForSystem(const char* path) {
    OsPath p;
    ToUtf8Exact(path, p.text, sizeof p.text);
    return p;
}

// True when the path names something that opens for reading and is no directory.
bool OpensForReading(const char* osPath, StreamMode mode) {
    TextStream* s = &workArea->inStream;
    if (platform::IsDirectory(osPath) || !StreamOpen(s, osPath, mode)) return false;
    StreamClose(s);
    return true;
}

bool FileExists(const char* path) { return platform::IsReadableFile(ForSystem(path).text); }

bool DirectoryCommand(const char* path, DirectoryOp op) {
    OsPath p = ForSystem(path);
    return (op == DirectoryOp::Make ? platform::MakeDirectory(p.text) : platform::ChangeDirectory(p.text)) == 1;
}

// Every byte of source into target, appended or replacing it. A pair that
// names one file is refused before the target is opened, so the file is
// never emptied or made to grow while it is read; so is a read-only
// target, and a source that names a device (COM1), which may never end. A failed write or close of the target is a failure.
bool CopyFileBytes(const OsPath& from, const OsPath& to, CopyMode mode) {
    if (platform::IsDeviceName(from.text) || platform::SameFile(from.text, to.text) ||
        platform::IsReadOnly(to.text))
        return false;
    return platform::CopyFileContents(from.text, to.text, mode == CopyMode::Append) == 1;
}

// The file is removed; a failure when it does not open, is read-only or
// cannot be removed.
bool DeleteExisting(const OsPath& p) { return platform::RemoveReadableFile(p.text) == 1; }

// A copy and delete; within one file system the file is renamed instead,
// with the same outcome, when the source opens for reading as a copy needs.
bool MoveFile(const char* source, const char* target) {
    OsPath from = ForSystem(source), to = ForSystem(target);
    // A read-only file or a device is never removed, and a move would
    // remove it from where it is: it stays, as under @delfile.
    if (platform::IsDevice(from.text) || platform::SameFile(from.text, to.text) ||
        platform::IsReadOnly(from.text))
        return false;
    if (OpensForReading(from.text, StreamReadBinary) && platform::RenameFile(from.text, to.text)) {
        return true;
    }
    return CopyFileBytes(from, to, CopyMode::Replace) && DeleteExisting(from);
}

// True when the UTF-8 name holds a control character (U+0001 to U+001F,
// U+007F, U+0080 to U+009F): a line feed or a carriage return would split
// its line of the listing in two.
bool HoldsControl(const char* name) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F || (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)) return true;
    return false;
}

// Writes the names in directory into the listing file, one a line in text
// mode: directories (only for kind "all", index 0) with a leading "*".
bool ListDirectory(const char* listing, const char* directory, int kind) {
    TextStream* out = &workArea->outStream;
    if (platform::IsReadOnly(ForSystem(listing).text) ||
        !StreamOpen(out, ForSystem(listing).text, StreamWriteText))
        return false;

    char dir[TextSize + 1];
    CopyPrefix(dir, directory, MaxTextLength);
    size_t n = strlen(dir);
    const char separator = platform::PathSeparator();
    if (n == 0 || dir[n - 1] != separator) {
        dir[n] = separator;
        dir[n + 1] = '\0';
    }
    OsPath osDir = ForSystem(dir);
    if (osDir.text[0] == '\0') {
        StreamClose(out);
        return false;
    }

    // Every line reads back as one whole entry: a name that the script's
    // encoding cannot hold exactly, one with a control character, and one
    // whose line would be read in pieces (over 253 bytes before its line
    // end, as the script measures them) are left out, and the names left
    // out are counted in a message.
    bool written = true;
    int leftOut = 0;
    platform::DirEntry entry;
    char line[sizeof entry.name + 2];
    platform::DirHandle d = platform::OpenDirectory(osDir.text);
    while (platform::ReadDirectory(d, &entry)) {
        if (entry.isDirectory && kind != 0) continue;
        line[0] = '*';
        char* name = entry.isDirectory ? line + 1 : line;
        if (HoldsControl(entry.name) || !FromUtf8Exact(entry.name, name, sizeof entry.name) ||
            TextMeasure(line) > size_t(MaxLineLength - 1)) {
            ++leftOut;
            continue;
        }
        size_t length = strlen(name);
        name[length] = '\n';
        written = StreamWrite(out, line, size_t(name - line) + length + 1) && written;
    }
    platform::CloseDirectory(d);
    bool closed = StreamClose(out) == 1;
    if (leftOut > 0) {
        char text[2 * TextSize];
        snprintf(text, sizeof text, Text(leftOut == 1 ? TextId::NameLeftOut : TextId::NamesLeftOut), leftOut);
        frontend::ShowBox(text, frontend::BoxIcon::Exclamation);
    }
    return closed && written;
}

void SetDirectoryVar(int n, int (*directory)(char*, size_t)) {
    char osDir[OsPathSize];
    char text[TextSize - 1];
    text[0] = '\0';
    // A directory that the script cannot name exactly is given as none.
    if (directory(osDir, sizeof osDir)) FromUtf8Exact(osDir, text, sizeof text);
    SetVar(n, text);
}

} // namespace

int16_t ExecExistFile(const ScriptRecord& r) {
    Report(FileExists(SlotText(r.p0)));
    return StepNext;
}

int16_t ExecDirectory(const ScriptRecord& r, DirectoryOp op) {
    Report(DirectoryCommand(SlotText(r.p0), op));
    return StepNext;
}

int16_t ExecCopyFile(const ScriptRecord& r, CopyMode mode) {
    Report(CopyFileBytes(ForSystem(SlotText(r.p0)), ForSystem(SlotText(r.p1)), mode));
    return StepNext;
}

int16_t ExecMoveFile(const ScriptRecord& r) {
    Report(MoveFile(SlotText(r.p0), SlotText(r.p1)));
    return StepNext;
}

int16_t ExecDelFile(const ScriptRecord& r) {
    Report(DeleteExisting(ForSystem(SlotText(r.p0))));
    return StepNext;
}

int16_t ExecGetDir(const ScriptRecord& r) {
    Report(ListDirectory(SlotText(r.p0), SlotText(r.p1), r.p2));
    return StepNext;
}

// The directory of the script: its path up to the last separator; the
// root keeps its separator, and so does a drive ("C:" becomes "C:\").
// The path is cut where it came from the system, in UTF-8, where a
// separator byte is always a separator (in CP932 it may be the second byte
// of a character), and then turned into the script's encoding, as every
// text a script receives.
int16_t ExecMyDir(const ScriptRecord& r) {
    const char* path = workArea->scriptPath;
    size_t last = 0;
    bool found = false;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (platform::IsPathSeparator(path[i])) {
            last = i;
            found = true;
        }
    }
    char utf8[sizeof workArea->scriptPath] = "";
    if (found) {
        bool keepSeparator = last == 0 || path[last - 1] == ':';
        size_t n = keepSeparator ? last + 1 : last;
        memcpy(utf8, path, n);
        utf8[n] = '\0';
    }
    char dir[TextSize];
    if (!FromUtf8Exact(utf8, dir, sizeof dir)) dir[0] = '\0'; // empty when not exact
    SetVar(r.p0, dir);
    return StepNext;
}

int16_t ExecWinDir(const ScriptRecord& r) {
    SetDirectoryVar(r.p0, platform::ProfileDirectory);
    return StepNext;
}

int16_t ExecSysDir(const ScriptRecord& r) {
    SetDirectoryVar(r.p0, platform::SystemDirectory);
    return StepNext;
}

} // namespace vk
