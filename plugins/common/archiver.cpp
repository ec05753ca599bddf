// Listing, testing and safely extracting archives: the policy both
// libraries share, over a format reader (reader.h) and the host system's
// files (host.h).
#include "archiver.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace vk::arc {

namespace {

constexpr int MaxComponents = 256;
constexpr size_t PathStorageSize = 4096;
constexpr size_t DataBlockSize = 16384;

// Counts over the entries that matched. While extracting without paths, a directory entry adds to
// matched and to no other count.
struct Tally {
    int matched;
    int done;       // extracted, listed or tested good
    int skipped;
    int refused;
    int failed;     // not written, or tested bad
    int64_t bytes;
    int16_t result;
};

// Relies on the result codes being ordered by gravity: a larger one replaces a smaller one, so a
// later, milder problem does not hide an earlier one.
void Worsen(Tally* tally, int16_t result) {
    if (result > tally->result) tally->result = result;
}

const char* VerdictText(PathVerdict verdict) {
    switch (verdict) {
    case PathVerdict::Safe: return "safe";
    case PathVerdict::Empty: return "empty name";
    case PathVerdict::Absolute: return "absolute path";
    case PathVerdict::ParentStep: return "parent directory in path";
    case PathVerdict::TooLong: return "path too long";
    }
    return "unsafe path";
}

// True when name begins as the temporary files of an extraction do.
bool IsTemporaryName(const char* name) {
    // sizeof counts the closing NUL of the prefix, which the + 1 leaves out. A name shorter than
    // the prefix stops at its own NUL, which differs from the prefix there, so nothing past its
    // end is read. Only the name's ASCII capitals are folded, not the prefix.
    for (size_t i = 0; i + 1 < sizeof TemporaryPrefix; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != TemporaryPrefix[i]) return false;
    }
    return true;
}

// Records an entry that was not made: refused as unsafe, or failed.
void NotMade(Report* report, Tally* tally, int16_t result, const char* why, const char* path) {
    // Any result other than ResultRefused is counted and reported as a failure.
    bool refused = result == ResultRefused;
    AddLine(report, "%s (%s): %s", refused ? "refused" : "failed", why, path);
    ++(refused ? tally->refused : tally->failed);
    Worsen(tally, result);
}

// The destination of an extraction, and the directory inside it that the
// last entry was made in: entries follow one another into one directory,
// which is then walked once.
struct Destination {
    // Stays open for the whole extraction; RunRequest closes it at the end.
    Place* root;
    Place* last;                    // null when none is open
    char lastPath[PathStorageSize + 1]; // its components, each ended by '/'
};

// The directory of parts[0..count) below the destination, walked or the
// last one again; null with *why and *result when it cannot be walked.
const Place* DirectoryOf(Destination* d, const char* const* parts, int count, const char** why, int16_t* result) {
    // The parts lie in PathStorageSize bytes, each with its NUL: joined
    // with '/' they take no more.
    char path[PathStorageSize + 1];
    // Parts "a" and "b" give "a/b/", and no parts give an empty string. The '/' after each part
    // keeps "a", "b" apart from a single "ab".
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        size_t n = strlen(parts[i]);
        memcpy(path + used, parts[i], n);
        used += n;
        path[used++] = '/';
    }
    path[used] = '\0';
    // lastPath starts out empty, just as the path of an entry directly in the destination is, so
    // the null test is what makes the first walk happen. It also makes a directory whose walk
    // failed be tried again.
    if (d->last != nullptr && strcmp(path, d->lastPath) == 0) return d->last;
    ClosePlace(d->last);
    d->last = WalkDirectories(d->root, parts, count, why, result);
    memcpy(d->lastPath, path, used + 1);
    // The place still belongs to the Destination: the caller must not close it, and it holds good
    // only until the next call for another directory.
    return d->last;
}

// Names are judged before the disk is touched, so a refused entry leaves no directories behind.
// The walk comes next, then the look at what stands in the way, and the data is read last.
void ExtractEntry(ArchiveReader* reader, const EntryInfo& info, const Request& request, Destination* destination,
                  Report* report, Tally* tally) {
    const char* path = info.path;
    bool directory = info.kind == EntryKind::Directory;
    if (directory && !request.keepPaths) return;  // nothing to make without paths
    if (!directory && info.kind != EntryKind::File) {
        NotMade(report, tally, ResultRefused, info.kind == EntryKind::Link ? "link" : "special file", path);
        return;
    }
    if (info.nameProblem != nullptr) {
        NotMade(report, tally, ResultRefused, info.nameProblem, path);
        return;
    }
    char storage[PathStorageSize];
    const char* parts[MaxComponents];
    int count = 0;
    PathVerdict verdict = SplitEntryPath(path, storage, sizeof storage, parts, MaxComponents, &count);
    if (verdict != PathVerdict::Safe) {
        NotMade(report, tally, ResultRefused, VerdictText(verdict), path);
        return;
    }
    // Without paths only the last component is used, so only that one is checked: "docs/a.txt" is
    // made, and judged, as "a.txt".
    for (int i = request.keepPaths ? 0 : count - 1; i < count; ++i) {
        const char* problem = IsTemporaryName(parts[i]) ? "name of a temporary file" : RefusedName(parts[i]);
        if (problem != nullptr) {
            NotMade(report, tally, ResultRefused, problem, path);
            return;
        }
    }
    // For "a/b/c.txt" the walk covers "a" and "b", and for the directory entry "a/b" it covers
    // both parts. Without paths it is 0, the destination itself.
    int dirCount = !request.keepPaths ? 0 : directory ? count : count - 1;
    const char* why = "cannot open the destination";
    int16_t result = ResultWriteFailed;
    const Place* dir = DirectoryOf(destination, parts, dirCount, &why, &result);
    if (dir == nullptr) {
        NotMade(report, tally, result, why, path);
        return;
    }
    // The walk covered all the components of a directory entry, the last one included, so there is
    // no file to write.
    if (directory) {
        AddLine(report, "created: %s", path);
        ++tally->done;
        return;
    }
    const char* leaf = parts[count - 1];
    Existing existing = LookAt(dir, leaf);
    if (existing != Existing::Nothing) {
        // Without replaceExisting a read-only file falls through and is skipped like any other
        // existing file.
        if (existing == Existing::ReadOnlyFile && request.replaceExisting) {
            NotMade(report, tally, ResultRefused, "the file is read-only", path);
            return;
        }
        // Whatever is not a regular file stops the entry even when existing files are to be
        // skipped. A link counts as refused, a directory or special file as failed.
        if (existing != Existing::File && existing != Existing::ReadOnlyFile) {
            bool link = existing == Existing::Link;
            NotMade(report, tally, link ? ResultRefused : ResultWriteFailed,
                    link ? "a link is in the way" : existing == Existing::Directory ? "a directory is in the way"
                                                                                   : "a special file is in the way",
                    path);
            return;
        }
        if (!request.replaceExisting) {
            AddLine(report, "skipped (exists): %s", path);
            ++tally->skipped;
            return;
        }
    }
    result = WriteEntryFile(reader, info, dir, leaf, &why);
    if (result != ResultOk) {
        NotMade(report, tally, result, why, path);
        return;
    }
    AddLine(report, "extracted: %s", path);
    ++tally->done;
}

void ListEntry(const EntryInfo& info, Report* report, Tally* tally) {
    // An unknown size is shown as 0 and adds nothing to the total.
    int64_t size = info.sizeKnown ? info.size : 0;
    // The blanks are as wide as "1997-01-01 09:30", so the paths stay in line when an entry has no
    // usable time.
    char stamp[64] = "                ";
    struct tm when;
    if (LocalTime(info.mtime, &when))
        snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                 when.tm_mday, when.tm_hour, when.tm_min);
    AddLine(report, "%10lld  %s  %s", static_cast<long long>(size), stamp, info.path);
    tally->bytes += size;
    ++tally->done;
}

void TestEntry(ArchiveReader* reader, const char* path, Report* report, Tally* tally) {
    // Keeps the block off the stack and gives each thread its own. Its content is never looked at.
    static thread_local char block[DataBlockSize];
    long n;
    const char* why = "damaged data";
    // Reads the entry to its end and drops the data, because damage shows only as the reader works
    // through it: 0 is the end, a negative count is an error.
    while ((n = ReadEntryData(reader, block, sizeof block, &why)) > 0) {}
    if (n < 0) {
        AddLine(report, "bad (%s): %s", why, path);
        ++tally->failed;
        Worsen(tally, ResultDamaged);
        return;
    }
    AddLine(report, "ok: %s", path);
    ++tally->done;
}

void AddSummary(const Request& request, const Tally& tally, Report* report) {
    switch (request.action) {
    case Action::Extract:
        AddLine(report, "%d extracted, %d skipped, %d refused, %d failed", tally.done, tally.skipped,
                tally.refused, tally.failed);
        break;
    case Action::List:
        AddLine(report, "%d entries, %lld bytes", tally.done, static_cast<long long>(tally.bytes));
        break;
    case Action::Test:
        // Uses matched, since a tested entry is either good or bad; in the other two actions done
        // is the number reported.
        AddLine(report, "%d entries tested, %d bad", tally.matched, tally.failed);
        break;
    }
}

} // namespace

void StartReport(Report* report, char* buffer, uint16_t size) {
    report->buffer = buffer;
    // Without a buffer the size is 0 and AddLine drops the lines, so a request can run with no
    // report.
    report->size = buffer != nullptr ? size : 0;
    report->used = 0;
    if (report->size > 0) buffer[0] = '\0';
}

void AddLine(Report* report, const char* format, ...) {
    // Also holds for size 0. Once the report is full, later lines are dropped while the request
    // goes on.
    if (report->used + 1 >= report->size) return;
    size_t room = report->size - report->used;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(report->buffer + report->used, room, format, args);
    va_end(args);
    if (n < 0) {
        report->buffer[report->used] = '\0';
        return;
    }
    // vsnprintf returns the length the whole line would need. With room for 10 bytes and a line of
    // 25, used grows by 9 and the NUL takes the tenth; the newline then no longer fits and is left
    // out.
    report->used += size_t(n) < room ? size_t(n) : room - 1;
    if (report->used + 1 < report->size) {
        report->buffer[report->used++] = '\n';
        report->buffer[report->used] = '\0';
    }
}

int16_t RunRequest(const Request& request, Format format, Report* report) {
    Tally tally{};
    Destination destination{};
    OpenFailure failure = OpenFailure::None;
    // Lets the message name the archive unless OpenArchive gives a reason of its own.
    const char* why = request.archive;
    ArchiveReader* reader = OpenArchive(request.archive, format, &failure, &why);
    if (reader == nullptr) {
        bool missing = failure == OpenFailure::Missing;
        AddLine(report, "%s: %s", missing ? "cannot open the archive" : "not a readable archive", why);
        Worsen(&tally, missing ? ResultNoArchive : ResultDamaged);
        return tally.result;
    }
    why = "";
    if (request.action == Action::Extract &&
        (destination.root = OpenDestination(request.destination, &why)) == nullptr) {
        AddLine(report, "cannot open the destination %s: %s", request.destination, why);
        Worsen(&tally, ResultWriteFailed);
        CloseArchive(reader);
        return tally.result;
    }
    for (;;) {
        // Asked between entries, so entries already extracted stay. A stop counts as
        // ResultWriteFailed for listing and testing too.
        if (StopRequested()) {
            AddLine(report, "stopped");
            Worsen(&tally, ResultWriteFailed);
            break;
        }
        // Cleared for each entry, so that a field the reader leaves unset does not keep the value
        // of the entry before.
        EntryInfo info{};
        int r = NextEntry(reader, &info, &why);
        if (r == ReadEnd) break;
        // The reader is not asked again after damage, but the summary and the closing below still
        // take place.
        if (r == ReadDamaged) {
            AddLine(report, "damaged archive: %s", why);
            Worsen(&tally, ResultDamaged);
            break;
        }
        if (!MatchEntry(request, info.path)) continue;
        ++tally.matched;
        switch (request.action) {
        case Action::Extract: ExtractEntry(reader, info, request, &destination, report, &tally); break;
        case Action::List: ListEntry(info, report, &tally); break;
        case Action::Test: TestEntry(reader, info.path, report, &tally); break;
        }
    }
    // Only a request with patterns can fail to match; an empty archive without patterns is no
    // error. After a stop or damage the result already says more, and this line is not added.
    if (tally.matched == 0 && request.patternCount > 0 && tally.result == ResultOk) {
        AddLine(report, "no entry matched");
        Worsen(&tally, ResultNoMatch);
    }
    AddSummary(request, tally, report);
    CloseArchive(reader);
    // last was reached by a walk from root, so it is closed before root. Both are null when
    // nothing was extracted.
    ClosePlace(destination.last);
    ClosePlace(destination.root);
    return tally.result;
}

int16_t RunCommandLine(const char* commandLine, CommandParser parse, Format format, char* buffer, uint16_t size) {
    Report report;
    // Comes before the command line is looked at, so that a usage error can be reported in the
    // buffer too.
    StartReport(&report, buffer, size);
    CommandWords words;
    Request request;
    // Names the fault for the first two tests below; parse puts in its own. The tests run left to
    // right, so a null command line never reaches SplitCommandLine.
    const char* error = commandLine == nullptr ? "no command line" : "command line too long";
    if (commandLine == nullptr || !SplitCommandLine(commandLine, &words) || !parse(words, &request, &error)) {
        AddLine(&report, "usage error: %s", error);
        return ResultUsage;
    }
    return RunRequest(request, format, &report);
}

} // namespace vk::arc
