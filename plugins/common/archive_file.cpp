// What our own ZIP and LZH readers share, and the libarchive reader with
// them where it reads the ZIP directory itself: the archive file read at
// checked offsets, entry names as UTF-8, MS-DOS times.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host.h"
#include "own_reader.h"

namespace vk::arc {

// Reads archive bytes at bounded offsets and turns stored names and MS-DOS times into UTF-8 and
// Unix time. ReadAt tests offset against the size before subtracting, so a huge n or offset cannot
// overflow a sum. Names are tested by IsUtf8 before NameToUtf8 chooses how to decode them.
bool ReadAt(const Source& source, int64_t offset, void* out, size_t n) {
    if (offset < 0 || offset > source.size || int64_t(n) > source.size - offset) return false;
    if (n == 0) return true;
    return SeekFile(source.file, offset) && fread(out, 1, n, source.file) == n;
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

bool NameToUtf8(const char* name, size_t length, bool markedUtf8, char* out, size_t size) {
    if (size == 0) return false;
    bool utf8 = IsUtf8(reinterpret_cast<const uint8_t*>(name), length) && length < size;
    if (markedUtf8 && utf8) {
        memcpy(out, name, length);
        out[length] = '\0';
        return true;
    }
    // CP932 is tried before unmarked UTF-8, so bytes valid as both are read as CP932.
    if (Cp932ToUtf8(name, length, out, size)) return true;
    if (utf8) {
        memcpy(out, name, length);
        out[length] = '\0';
        return true;
    }
    size_t used = 0;
    // An escape such as "<81>" takes four characters and a NUL, hence the five.
    for (size_t i = 0; i < length && used + 5 <= size; ++i) {
        auto c = uint8_t(name[i]);
        if (c >= 0x20 && c < 0x80) out[used++] = char(c);
        else used += size_t(snprintf(out + used, 5, "<%02X>", c));
    }
    out[used < size ? used : size - 1] = '\0';
    return false;
}

int64_t DosTimeToUnix(uint16_t date, uint16_t time) {
    struct tm when {};
    // Years count from 1980, tm_year from 1900: date 0x5821 gives 44 + 80 = 124, month 1, day 1,
    // so 1 January 2024.
    when.tm_year = (date >> 9) + 80;
    when.tm_mon = ((date >> 5) & 15) - 1;
    when.tm_mday = date & 31;
    when.tm_hour = time >> 11;
    when.tm_min = (time >> 5) & 63;
    when.tm_sec = (time & 31) * 2;
    when.tm_isdst = -1;
    if (when.tm_mon < 0 || when.tm_mon > 11 || when.tm_mday == 0 || when.tm_hour > 23 || when.tm_min > 59)
        return 0;
    time_t t = mktime(&when);
    return t == time_t(-1) ? 0 : int64_t(t);
}

} // namespace vk::arc
