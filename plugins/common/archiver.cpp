// Listing, testing and safely extracting archives with libarchive.
#include "archiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vk::arc {

namespace {

constexpr int MaxComponents = 256;
constexpr size_t PathStorageSize = 4096;
constexpr size_t DataBlockSize = 16384;

struct Tally {
    int matched;
    int done;       // extracted, listed or tested good
    int skipped;
    int refused;
    int failed;     // not written, or tested bad
    int64_t bytes;
    int16_t result;
};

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

// Opens the directory name inside dir without following a link; -1 and
// errno when it cannot (ELOOP: a link, ENOTDIR: something else).
int OpenChildDirectory(int dir, const char* name, bool create) {
    if (create && mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return -1;
    return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks parts[0..count) down from dir, making missing directories. Returns
// the last one opened, or -1 with *why set.
int WalkDirectories(int dir, const char* const* parts, int count, const char** why, int16_t* result) {
    int current = dup(dir);
    for (int i = 0; i < count && current >= 0; ++i) {
        int next = OpenChildDirectory(current, parts[i], true);
        if (next < 0) {
            int error = errno;
            struct stat st;
            bool link = fstatat(current, parts[i], &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            *why = link ? "path leads through a link" : error == ENOTDIR ? "a file is in the way" : strerror(error);
            *result = link ? ResultRefused : ResultWriteFailed;
        }
        close(current);
        current = next;
    }
    return current;
}

// Copies the entry's data into a new temporary file in dir and renames it
// to name. Returns ResultOk, or the failure with *why.
int16_t WriteEntryFile(archive* a, archive_entry* entry, int dir, const char* name, const char** why) {
    char temp[64];
    int fd = -1;
    static unsigned counter;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        snprintf(temp, sizeof temp, ".velkor-extract-%ld-%u", long(getpid()), counter++);
        fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *why = strerror(errno);
        return ResultWriteFailed;
    }
    int16_t result = ResultOk;
    char block[DataBlockSize];
    for (;;) {
        la_ssize_t n = archive_read_data(a, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            *why = archive_error_string(a) ? archive_error_string(a) : "damaged data";
            result = ResultDamaged;
            break;
        }
        for (la_ssize_t off = 0; off < n && result == ResultOk;) {
            ssize_t w = write(fd, block + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *why = strerror(errno);
                result = ResultWriteFailed;
            } else {
                off += w;
            }
        }
        if (result != ResultOk) break;
    }
    if (result == ResultOk) {
        fchmod(fd, mode_t((archive_entry_perm(entry) & 0755) | 0600));
        if (archive_entry_mtime_is_set(entry)) {
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = archive_entry_mtime(entry);
            times[0].tv_nsec = times[1].tv_nsec = archive_entry_mtime_nsec(entry);
            futimens(fd, times);
        }
    }
    if (close(fd) != 0 && result == ResultOk) {
        *why = strerror(errno);
        result = ResultWriteFailed;
    }
    if (result == ResultOk && renameat(dir, temp, dir, name) != 0) {
        *why = strerror(errno);
        result = ResultWriteFailed;
    }
    if (result != ResultOk) unlinkat(dir, temp, 0);
    return result;
}

// Records an entry that was not made: refused as unsafe, or failed.
void NotMade(Report* report, Tally* tally, int16_t result, const char* why, const char* path) {
    bool refused = result == ResultRefused;
    AddLine(report, "%s (%s): %s", refused ? "refused" : "failed", why, path);
    ++(refused ? tally->refused : tally->failed);
    Worsen(tally, result);
}

void ExtractEntry(archive* a, archive_entry* entry, const char* path, const Request& request, int destination,
                  Report* report, Tally* tally) {
    mode_t type = archive_entry_filetype(entry);
    bool directory = type == AE_IFDIR;
    if (directory && !request.keepPaths) return;  // nothing to make without paths
    if (!directory && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) {
        bool link = type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr;
        NotMade(report, tally, ResultRefused, link ? "link" : "special file", path);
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
    int dirCount = !request.keepPaths ? 0 : directory ? count : count - 1;
    const char* why = "cannot open the destination";
    int16_t result = ResultWriteFailed;
    int dir = WalkDirectories(destination, parts, dirCount, &why, &result);
    if (dir < 0) {
        NotMade(report, tally, result, why, path);
        return;
    }
    if (directory) {
        close(dir);
        AddLine(report, "created: %s", path);
        ++tally->done;
        return;
    }
    const char* leaf = parts[count - 1];
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            bool link = S_ISLNK(st.st_mode);
            NotMade(report, tally, link ? ResultRefused : ResultWriteFailed,
                    link ? "a link is in the way" : S_ISDIR(st.st_mode) ? "a directory is in the way"
                                                                         : "a special file is in the way",
                    path);
            close(dir);
            return;
        }
        if (!request.replaceExisting) {
            AddLine(report, "skipped (exists): %s", path);
            ++tally->skipped;
            close(dir);
            return;
        }
    }
    result = WriteEntryFile(a, entry, dir, leaf, &why);
    close(dir);
    if (result != ResultOk) {
        NotMade(report, tally, result, why, path);
        return;
    }
    AddLine(report, "extracted: %s", path);
    ++tally->done;
}

void ListEntry(archive_entry* entry, const char* path, Report* report, Tally* tally) {
    int64_t size = archive_entry_size_is_set(entry) ? int64_t(archive_entry_size(entry)) : 0;
    time_t mtime = archive_entry_mtime(entry);
    struct tm when;
    char stamp[64] = "                ";
    if (localtime_r(&mtime, &when) != nullptr)
        snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                 when.tm_mday, when.tm_hour, when.tm_min);
    AddLine(report, "%10lld  %s  %s", static_cast<long long>(size), stamp, path);
    tally->bytes += size;
    ++tally->done;
}

void TestEntry(archive* a, const char* path, Report* report, Tally* tally) {
    char block[DataBlockSize];
    la_ssize_t n;
    while ((n = archive_read_data(a, block, sizeof block)) > 0) {}
    if (n < 0) {
        const char* why = archive_error_string(a);
        AddLine(report, "bad (%s): %s", why ? why : "damaged data", path);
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
        AddLine(report, "%d entries tested, %d bad", tally.matched, tally.failed);
        break;
    }
}

// Opens the destination, making it (one level) when it is missing.
int OpenDestination(const char* path) {
    const char* dir = path[0] == '\0' ? "." : path;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mkdir(dir, 0755) == 0) fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

} // namespace

void StartReport(Report* report, char* buffer, uint16_t size) {
    report->buffer = buffer;
    report->size = buffer != nullptr ? size : 0;
    report->used = 0;
    if (report->size > 0) buffer[0] = '\0';
}

void AddLine(Report* report, const char* format, ...) {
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
    report->used += size_t(n) < room ? size_t(n) : room - 1;
    if (report->used + 1 < report->size) {
        report->buffer[report->used++] = '\n';
        report->buffer[report->used] = '\0';
    }
}

int16_t RunRequest(const Request& request, Format format, Report* report) {
    Tally tally{};
    int destination = -1;
    // Entry names come out as UTF-8 whatever the host's locale: names the
    // archive does not mark as UTF-8 are read as CP932, the encoding of the
    // systems these archives customarily come from. The locale is the
    // calling thread's alone, so the host program's own is left as it is.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    locale_t previous = utf8 != locale_t(0) ? uselocale(utf8) : locale_t(0);
    archive* a = archive_read_new();
    if (format == Format::Lha) {
        archive_read_support_format_lha(a);
        archive_read_set_options(a, "lha:hdrcharset=CP932");
    } else {
        archive_read_support_format_zip(a);
        archive_read_set_options(a, "zip:hdrcharset=CP932");
    }
    if (archive_read_open_filename(a, request.archive, DataBlockSize) != ARCHIVE_OK) {
        bool missing = access(request.archive, F_OK) != 0;
        AddLine(report, "%s: %s", missing ? "cannot open the archive" : "not a readable archive",
                archive_error_string(a) ? archive_error_string(a) : request.archive);
        Worsen(&tally, missing ? ResultNoArchive : ResultDamaged);
    } else if (request.action == Action::Extract && (destination = OpenDestination(request.destination)) < 0) {
        AddLine(report, "cannot open the destination %s: %s", request.destination, strerror(errno));
        Worsen(&tally, ResultWriteFailed);
    } else {
        for (;;) {
            archive_entry* entry = nullptr;
            int r = archive_read_next_header(a, &entry);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                const char* why = archive_error_string(a);
                AddLine(report, "damaged archive: %s", why ? why : "unreadable header");
                Worsen(&tally, ResultDamaged);
                break;
            }
            const char* path = archive_entry_pathname_utf8(entry);
            if (path == nullptr) path = archive_entry_pathname(entry);
            if (path == nullptr) {
                AddLine(report, "refused (unreadable name)");
                ++tally.refused;
                Worsen(&tally, ResultRefused);
                continue;
            }
            if (!MatchEntry(request, path)) continue;
            ++tally.matched;
            switch (request.action) {
            case Action::Extract: ExtractEntry(a, entry, path, request, destination, report, &tally); break;
            case Action::List: ListEntry(entry, path, report, &tally); break;
            case Action::Test: TestEntry(a, path, report, &tally); break;
            }
        }
        if (tally.matched == 0 && request.patternCount > 0 && tally.result == ResultOk) {
            AddLine(report, "no entry matched");
            Worsen(&tally, ResultNoMatch);
        }
        AddSummary(request, tally, report);
    }
    archive_read_free(a);
    if (utf8 != locale_t(0)) {
        uselocale(previous);
        freelocale(utf8);
    }
    if (destination >= 0) close(destination);
    return tally.result;
}

int16_t RunCommandLine(const char* commandLine, CommandParser parse, Format format, char* buffer, uint16_t size) {
    Report report;
    StartReport(&report, buffer, size);
    CommandWords words;
    Request request;
    const char* error = commandLine == nullptr ? "no command line" : "command line too long";
    if (commandLine == nullptr || !SplitCommandLine(commandLine, &words) || !parse(words, &request, &error)) {
        AddLine(&report, "usage error: %s", error);
        return ResultUsage;
    }
    return RunRequest(request, format, &report);
}

} // namespace vk::arc
