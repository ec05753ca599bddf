// What our own ZIP and LZH readers share, and the libarchive reader with
// them where it reads the ZIP directory itself: the archive file read at
// checked offsets, entry names as UTF-8, MS-DOS times.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host.h"
#include "own_reader.h"

namespace vk::arc {

namespace {
// Reads at least this long go to the file directly.
constexpr size_t DirectRead = 16384;
} // namespace

bool ReadAt(const Source& source, int64_t offset, void* out, size_t n) {
    if (offset < 0 || offset > source.size || int64_t(n) > source.size - offset) return false;
    if (n == 0) return true;
    ReadWindow* w = source.window;
    if (w == nullptr || n >= DirectRead) return ReadFileAt(source.file, offset, out, n);
    if (offset < w->at || offset + int64_t(n) > w->at + int64_t(w->have)) {
        int64_t left = source.size - offset;
        size_t want = left < int64_t(sizeof w->bytes) ? size_t(left) : sizeof w->bytes;
        w->have = 0;
        if (!ReadFileAt(source.file, offset, w->bytes, want)) return false;
        w->at = offset;
        w->have = want;
    }
    memcpy(out, w->bytes + (offset - w->at), n);
    return true;
}

bool IsUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        uint8_t c = p[i];
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // Lead bytes C0 and C1 could only start overlong forms, and a sequence must end within n
        // bytes.
        if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

const char NameNotReadable[] = "name not valid CP932 or UTF-8";
const char NameNotUtf16[] = "name not valid UTF-16";
const char NameHasControl[] = "control character in name";

void AppendEscape(const char* escape, char* out, size_t size, size_t* used) {
    size_t n = strlen(escape);
    if (*used + n >= size) return;
    memcpy(out + *used, escape, n + 1);
    *used += n;
}

namespace {

// One piece of a name, holding no NUL, as NameToUtf8 reads it; false when
// it is not readable (out then shows it with escapes).
bool PieceToUtf8(const char* name, size_t length, bool markedUtf8, char* out, size_t size) {
    bool utf8 = IsUtf8(reinterpret_cast<const uint8_t*>(name), length) && length < size;
    if (markedUtf8 && utf8) {
        memcpy(out, name, length);
        out[length] = '\0';
        return true;
    }
    if (Cp932ToUtf8(name, length, out, size)) return true;
    if (utf8) {
        memcpy(out, name, length);
        out[length] = '\0';
        return true;
    }
    size_t used = 0;
    out[0] = '\0';
    for (size_t i = 0; i < length; ++i) {
        auto c = uint8_t(name[i]);
        char escape[8] = {char(c), '\0'};
        if (c < 0x20 || c >= 0x7F) snprintf(escape, sizeof escape, "<%02X>", c);
        AppendEscape(escape, out, size, &used);
    }
    return false;
}

bool IsControlAt(const uint8_t* p) {
    return (p[0] >= 0x01 && p[0] < 0x20) || p[0] == 0x7F || (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F);
}

} // namespace

const char* NameToUtf8(const char* name, size_t length, bool markedUtf8, char* out, size_t size) {
    if (size == 0) return NameNotReadable;
    out[0] = '\0';
    bool readable = true, nul = false;
    size_t used = 0;
    for (size_t start = 0;;) {
        const void* found = memchr(name + start, '\0', length - start);
        size_t piece = found != nullptr ? size_t(static_cast<const char*>(found) - (name + start)) : length - start;
        if (!PieceToUtf8(name + start, piece, markedUtf8, out + used, size - used)) readable = false;
        used += strlen(out + used);
        if (found == nullptr) break;
        nul = true;
        AppendEscape("<00>", out, size, &used);
        start += piece + 1;
    }
    return !readable ? NameNotReadable : nul ? NameHasControl : nullptr;
}

const char* EscapeControls(char* path, size_t size, const char* problem) {
    const auto* p = reinterpret_cast<const uint8_t*>(path);
    size_t n = strlen(path);
    size_t first = 0;
    while (first < n && !IsControlAt(p + first)) ++first;
    if (first == n) return problem;
    char copy[EntryPathSize];
    size_t length = n < sizeof copy ? n : sizeof copy - 1;
    memcpy(copy, path, length);
    copy[length] = '\0';
    size_t used = first;
    path[used] = '\0';
    const auto* c = reinterpret_cast<const uint8_t*>(copy);
    for (size_t i = first; i < length; ++i) {
        char escape[8] = {copy[i], '\0'};
        bool control = IsControlAt(c + i);
        if (control || (i > 0 && IsControlAt(c + i - 1) && c[i - 1] == 0xC2))
            snprintf(escape, sizeof escape, "<%02X>", c[i]);
        AppendEscape(escape, path, size, &used);
    }
    return problem != nullptr ? problem : NameHasControl;
}

namespace {

// mktime of the local time, fields already checked; -1 when it fails.
int64_t LocalToUnix(int year, int month, int day, int hour, int minute, int second) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    time_t t = mktime(&when);
    return t == time_t(-1) ? -1 : int64_t(t);
}

} // namespace

int64_t DosTimeToUnix(uint16_t date, uint16_t time) {
    int year = (date >> 9) + 1980, month = (date >> 5) & 15, day = date & 31;
    int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    if (month < 1 || month > 12 || day == 0 || hour > 23 || minute > 59) return 0;
    // mktime reads the zone's file at every call: the start of the last
    // hour asked for is kept, when the whole hour runs evenly (no change of
    // the clock within it), and the entries of one hour cost one look.
    static uint32_t keptHour = ~0u;
    static int64_t keptStart;
    uint32_t key = uint32_t(date) << 5 | uint32_t(hour);
    if (key != keptHour) {
        int64_t start = LocalToUnix(year, month, day, hour, 0, 0);
        if (start >= 0 && LocalToUnix(year, month, day, hour, 59, 58) == start + 3598) {
            keptHour = key;
            keptStart = start;
        } else {
            int64_t t = LocalToUnix(year, month, day, hour, minute, second);
            return t < 0 ? 0 : t;
        }
    }
    return keptStart + minute * 60 + second;
}

} // namespace vk::arc
