// CP932 <-> UTF-8 through the system's code page tables, with UTF-16 in
// between. Both directions convert one character at a time only when the
// whole text does not convert cleanly, so that every bad byte is replaced
// on its own and the rest survives.
#include "platform/encoding.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace vk::platform {
namespace {

constexpr UINT ShiftJis = 932;
constexpr int ChunkSize = 2048;  // UTF-16 units; inputs are a few hundred bytes

bool IsCp932Lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsCp932Trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Copies at most size - 1 bytes of text, never splitting a character of the
// encoding that charLength measures; returns the length.
template <typename CharLength>
size_t CopyWhole(const char* text, size_t length, char* out, size_t size, CharLength charLength) {
    size_t n = 0;
    while (n < length) {
        size_t step = charLength(text + n, length - n);
        if (n + step > size - 1) break;
        n += step;
    }
    memcpy(out, text, n);
    out[n] = 0;
    return n;
}

size_t Utf8CharLength(const char* p, size_t left) {
    uint8_t c = uint8_t(*p);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return n < left ? n : left;
}

size_t Cp932CharLength(const char* p, size_t left) {
    return (IsCp932Lead(uint8_t(*p)) && left >= 2) ? 2 : 1;
}

// The length of the longest run of whole characters of text within limit
// bytes: longer inputs are converted in part, as much as the work buffers
// take (far more than any output buffer can hold).
template <typename CharLength>
size_t WholePrefix(const char* text, size_t length, size_t limit, CharLength charLength) {
    if (length <= limit) return length;
    size_t n = 0;
    while (n + charLength(text + n, length - n) <= limit) n += charLength(text + n, length - n);
    return n;
}

} // namespace

size_t Cp932ToUtf8(const char* in, size_t inLength, char* out, size_t size) {
    if (size == 0) return 0;
    inLength = WholePrefix(in, inLength, ChunkSize - 2, Cp932CharLength);
    wchar_t wide[ChunkSize];
    int w = 0;
    if (inLength > 0)
        w = MultiByteToWideChar(ShiftJis, MB_ERR_INVALID_CHARS, in, int(inLength), wide, ChunkSize - 1);
    if (w <= 0) {
        // Character by character: a byte pair or byte that has no mapping
        // becomes U+FFFD.
        w = 0;
        size_t i = 0;
        while (i < inLength && w < ChunkSize - 2) {
            size_t n = Cp932CharLength(in + i, inLength - i);
            wchar_t one[2];
            int got = MultiByteToWideChar(ShiftJis, MB_ERR_INVALID_CHARS, in + i, int(n), one, 2);
            if (got <= 0 && n == 2 && !IsCp932Trail(uint8_t(in[i + 1]))) {
                // A lead byte whose partner cannot pair with it: replace
                // the lead alone and look at the next byte again. (A well-
                // formed pair without a mapping is replaced as a whole.)
                n = 1;
            }
            if (got <= 0) wide[w++] = 0xFFFD;
            else for (int k = 0; k < got; ++k) wide[w++] = one[k];
            i += n;
        }
    }
    char full[ChunkSize * 3];
    int u = w > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, w, full, sizeof full, nullptr, nullptr) : 0;
    if (u < 0) u = 0;
    return CopyWhole(full, size_t(u), out, size, Utf8CharLength);
}

size_t Utf8ToCp932(const char* in, size_t inLength, char* out, size_t size) {
    if (size == 0) return 0;
    inLength = WholePrefix(in, inLength, ChunkSize - 2, Utf8CharLength);
    wchar_t wide[ChunkSize];
    // Invalid UTF-8 becomes U+FFFD here, and "?" below.
    int w = inLength > 0 ? MultiByteToWideChar(CP_UTF8, 0, in, int(inLength), wide, ChunkSize - 1) : 0;
    if (w < 0) w = 0;
    char full[ChunkSize * 2];
    int n = 0;
    for (int i = 0; i < w;) {
        // One character at a time (a surrogate pair is one), so that each
        // unmappable one is one "?".
        int units = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < w) ? 2 : 1;
        BOOL defaulted = FALSE;
        int got = WideCharToMultiByte(ShiftJis, WC_NO_BEST_FIT_CHARS, wide + i, units, full + n,
                                      int(sizeof full) - n, "?", &defaulted);
        if (got <= 0 || defaulted) {
            full[n] = '?';
            got = 1;
        }
        n += got;
        i += units;
    }
    return CopyWhole(full, size_t(n), out, size, Cp932CharLength);
}

} // namespace vk::platform
