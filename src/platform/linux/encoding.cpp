// CP932 <-> UTF-8 through iconv. The two descriptors are opened on first
// use and kept for the life of the program; a byte that does not convert is
// replaced and skipped, so a conversion never fails.
#include "platform/encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace vk::platform {
namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t Open(const char* to, const char* from, const char* fromFallback) {
    iconv_t cd = iconv_open(to, from);
    if (cd == NoConverter && fromFallback != nullptr) cd = iconv_open(to, fromFallback);
    return cd;
}

iconv_t ToUtf8Converter() {
    static iconv_t cd = Open("UTF-8", "CP932", "SHIFT_JIS");
    return cd;
}

iconv_t FromUtf8Converter() {
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == NoConverter) cd = iconv_open("SHIFT_JIS", "UTF-8");
    return cd;
}

size_t Utf8SequenceLength(uint8_t c) {
    if (c < 0xC2) return 1; // ASCII, or a stray continuation / overlong lead
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return c < 0xF5 ? 4 : 1;
}

// Converts in with cd into out (size - 1 bytes at most and a NUL). A byte
// that does not convert is replaced by the replacement text, and skip says
// how many input bytes go with it. Output is cut before the first character
// that does not fit whole.
template <typename Skip>
size_t Convert(iconv_t cd, const char* in, size_t inLength, char* out, size_t size, const char* replacement,
               Skip skip) {
    if (size == 0) return 0;
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inLength;
    char* outPtr = out;
    size_t outLeft = size - 1;
    size_t replacementLength = strlen(replacement);
    if (cd == NoConverter) {
        // No converter on this system: ASCII passes, everything else is replaced.
        for (size_t i = 0; i < inLength;) {
            uint8_t c = uint8_t(in[i]);
            size_t n = c < 0x80 ? 1 : replacementLength;
            if (n > outLeft) break;
            if (c < 0x80) {
                *outPtr = char(c);
            } else {
                memcpy(outPtr, replacement, n);
            }
            outPtr += n;
            outLeft -= n;
            i += c < 0x80 ? 1 : skip(in + i, inLength - i);
        }
        *outPtr = '\0';
        return size_t(outPtr - out);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
#ifdef __EMSCRIPTEN__
    // The browser build's iconv writes '*' for a character the target
    // lacks and only counts it: one character at a time, such a character
    // is replaced as a refused one is.
    while (inLeft > 0) {
        size_t unit = 1;
        size_t result;
        char* p;
        char* o;
        size_t left, room;
        for (;;) {
            p = inPtr, o = outPtr, left = unit, room = outLeft;
            result = iconv(cd, &p, &left, &o, &room);
            if (result != size_t(-1) || errno != EINVAL || unit == inLeft || unit == 4) break;
            ++unit; // a character of more bytes
        }
        if (result == size_t(-1) && errno == E2BIG) break;
        if (result == 0 && left == 0) {
            inPtr = p, inLeft -= unit, outPtr = o, outLeft = room;
            continue;
        }
        if (replacementLength > outLeft) break;
        memcpy(outPtr, replacement, replacementLength);
        outPtr += replacementLength;
        outLeft -= replacementLength;
        size_t n = result == size_t(-1) ? skip(inPtr, inLeft) : unit;
        inPtr += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
#else
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) break;
        // EILSEQ or EINVAL (a character cut off at the end): replace it.
        if (replacementLength > outLeft) break;
        memcpy(outPtr, replacement, replacementLength);
        outPtr += replacementLength;
        outLeft -= replacementLength;
        size_t n = skip(inPtr, inLeft);
        inPtr += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
#endif
    *outPtr = '\0';
    return size_t(outPtr - out);
}

} // namespace

size_t Cp932ToUtf8(const char* in, size_t inLength, char* out, size_t size) {
    return Convert(ToUtf8Converter(), in, inLength, out, size, "\xEF\xBF\xBD",
                   [](const char*, size_t) -> size_t { return 1; });
}

size_t Utf8ToCp932(const char* in, size_t inLength, char* out, size_t size) {
    return Convert(FromUtf8Converter(), in, inLength, out, size, "?", [](const char* p, size_t left) -> size_t {
        // Skip the whole sequence that failed, but never past a byte that
        // cannot continue it.
        size_t n = Utf8SequenceLength(uint8_t(*p));
        size_t i = 1;
        while (i < n && i < left && (uint8_t(p[i]) & 0xC0) == 0x80) ++i;
        return i;
    });
}

} // namespace vk::platform
