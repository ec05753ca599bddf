// The script's encoding and the conversions at the edges.
#include "common/encoding.h"

#include <cstring>

#include "platform/encoding.h"

namespace vk {

namespace {

#if defined(_WIN32)
constexpr ScriptEncoding HostEncoding = ScriptEncoding::Cp932;
#else
constexpr ScriptEncoding HostEncoding = ScriptEncoding::Utf8;
#endif

// Bytes 0xA1 to 0xDF are left out because they are half-width katakana, complete in one byte.
bool IsCp932Lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

} // namespace

// Read again at each conversion and measurement, so a change also alters how texts already in
// memory are counted. CutLength takes its encoding as an argument instead.
ScriptEncoding scriptEncoding = HostEncoding;
EncodingChoice encodingChoice = EncodingChoice::Auto;

ScriptEncoding DefaultEncoding() { return HostEncoding; }

// The result counts the bytes kept without the NUL. With size 0 nothing is written, not even the
// NUL.
size_t CopyUtf8(const char* text, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = CutUtf8(text, size - 1);
    memmove(out, text, n);
    out[n] = '\0';
    return n;
}

size_t CutLength(const char* text, size_t limit, ScriptEncoding encoding) {
    // One byte past the limit is enough to tell a text that fits from a longer one without
    // scanning the rest.
    size_t n = strnlen(text, limit + 1);
    if (n <= limit) return n;
    if (encoding == ScriptEncoding::Utf8) return platform::Utf8CutAt(text, limit);
    // CP932: the characters from the start, as a lead byte takes the next.
    size_t kept = 0;
    // With limit 4, the bytes 41 82 A0 82 A0 give 3: the second pair would end at 5, so it is
    // dropped whole.
    for (size_t i = 0; i < limit;) {
        size_t width = IsCp932Lead(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (i + width > limit) break;
        i += width;
        kept = i;
    }
    return kept;
}

size_t MeasureBytes(const char* text, size_t n) {
    return scriptEncoding == ScriptEncoding::Cp932 ? n : MeasureUtf8(text, n);
}

size_t AsciiPrefix(const char* text, size_t n) {
    size_t i = 0;
    for (uint64_t word; i + sizeof word <= n; i += sizeof word) {
        memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < n && static_cast<uint8_t>(text[i]) < 0x80) ++i;
    return i;
}

size_t MeasureUtf8(const char* text, size_t n) {
    // ASCII measures its bytes: whole words of it are passed at once.
    size_t i = AsciiPrefix(text, n);
    size_t measure = i;
    while (i < n) {
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            ++i;
            ++measure;
            continue;
        }
        Utf8Unit u = Utf8UnitAt(text + i, n - i);
        i += u.bytes;
        measure += u.measure;
    }
    return measure;
}

size_t MeasuredCut(const char* text, size_t limit) {
    return scriptEncoding == ScriptEncoding::Cp932 ? strnlen(text, limit) : MeasuredCutUtf8(text, limit);
}

size_t MeasuredCutUtf8(const char* text, size_t limit) {
    // The measure is never more than the bytes: a text of at most limit
    // bytes is kept whole.
    size_t n = strnlen(text, 4 * limit + 4);
    if (n <= limit) return n;
    size_t kept = 0;
    for (size_t measure = 0; kept < n;) {
        Utf8Unit u = Utf8UnitAt(text + kept, n - kept);
        if (measure + u.measure > limit) break;
        measure += u.measure;
        kept += u.bytes;
    }
    return kept;
}

size_t ToUtf8(const char* text, char* out, size_t size) {
    if (scriptEncoding == ScriptEncoding::Utf8) return CopyUtf8(text, out, size);
    return platform::Cp932ToUtf8(text, strlen(text), out, size);
}

size_t FromUtf8(const char* text, char* out, size_t size) {
    if (scriptEncoding == ScriptEncoding::Utf8) return CopyUtf8(text, out, size);
    return platform::Utf8ToCp932(text, strlen(text), out, size);
}

namespace {

// Longer texts than any path of the system are refused.
constexpr size_t MaxExactText = 1024;

// Converts text with there into out, and back with back; true when it
// comes back byte for byte and nothing was cut on either way.
bool RoundTrip(const char* text, char* out, size_t size,
               size_t (*there)(const char*, size_t, char*, size_t),
               size_t (*back)(const char*, size_t, char*, size_t)) {
    if (size == 0) return false;
    // Emptied before any check, so a caller that ignores the result finds an empty text on
    // failure. For the same reason text must not start at out.
    out[0] = '\0';
    size_t n = strnlen(text, MaxExactText + 1);
    if (n > MaxExactText) return false;
    char converted[4 * MaxExactText + 1];
    char returned[4 * MaxExactText + 1];
    size_t length = there(text, n, converted, sizeof converted);
    // The lengths are compared first, so memcmp runs only over a result of n bytes. Room in out is
    // tested before copying, leaving it empty rather than cut.
    if (back(converted, length, returned, sizeof returned) != n || memcmp(returned, text, n) != 0 ||
        length >= size)
        return false;
    memcpy(out, converted, length + 1);
    return true;
}

bool CopyWholeUtf8(const char* text, char* out, size_t size, bool mustBeValid) {
    if (size == 0) return false;
    out[0] = '\0';
    size_t n = strnlen(text, size);
    // A text of exactly size bytes is refused, since its NUL would not fit: size 4 takes "abc" but
    // not "abcd".
    if (n >= size || (mustBeValid && !IsValidUtf8(reinterpret_cast<const uint8_t*>(text), n))) return false;
    memmove(out, text, n + 1);
    return true;
}

} // namespace

bool ToUtf8Exact(const char* text, char* out, size_t size) {
    // A UTF-8 script's own bytes pass unvalidated; only the length can fail here. FromUtf8Exact
    // does validate, as its text comes from outside the script.
    if (scriptEncoding == ScriptEncoding::Utf8) return CopyWholeUtf8(text, out, size, false);
    return RoundTrip(text, out, size, platform::Cp932ToUtf8, platform::Utf8ToCp932);
}

bool FromUtf8Exact(const char* text, char* out, size_t size) {
    if (scriptEncoding == ScriptEncoding::Utf8) return CopyWholeUtf8(text, out, size, true);
    return RoundTrip(text, out, size, platform::Utf8ToCp932, platform::Cp932ToUtf8);
}

// The state lives in check, so a sequence may be split between two calls. Once bad is set, later
// bytes are ignored.
void Utf8Feed(Utf8Check* check, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n && !check->bad; ++i) {
        uint8_t c = bytes[i];
        if (check->need > 0) {
            if (c < check->low || c > check->high) {
                check->bad = true;
                break;
            }
            --check->need;
            // Only the byte right after the lead can have a narrowed range; later ones take the
            // full 80 to BF. So E0 80 fails against low A0, while E0 A0 80 passes.
            check->low = 0x80;
            check->high = 0xBF;
            continue;
        }
        if (c < 0x80) continue;
        check->low = 0x80;
        check->high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            check->need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            check->need = 2;
            if (c == 0xE0) check->low = 0xA0;  // no overlong forms
            if (c == 0xED) check->high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            check->need = 3;
            if (c == 0xF0) check->low = 0x90;
            if (c == 0xF4) check->high = 0x8F; // nothing above U+10FFFF
        } else {
            check->bad = true;
        }
    }
}

bool IsValidUtf8(const uint8_t* bytes, size_t n) {
    Utf8Check check;
    Utf8Feed(&check, bytes, n);
    // A text ending in E3 81 leaves need at 1 without setting bad, so the end has to be judged
    // separately from the bytes.
    return Utf8Complete(check);
}

} // namespace vk
