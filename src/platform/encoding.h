// Conversion between CP932 (Shift-JIS) and UTF-8.
//
// The core keeps texts as bytes in the script's encoding and converts them
// only where they leave for the user or the system, or come in from them.
// These two calls are the host's part of that; the choice of encoding and
// the identity case for UTF-8 scripts live in common/encoding.h.
//
// Both write a NUL-terminated result of at most size - 1 bytes, never
// splitting a character, and return its length. Bytes that do not convert
// become "?" (to CP932) or U+FFFD (to UTF-8); conversion never fails.
#pragma once

#include <cstddef>

namespace vk::platform {

size_t Cp932ToUtf8(const char* in, size_t inLength, char* out, size_t size);
size_t Utf8ToCp932(const char* in, size_t inLength, char* out, size_t size);

// Where a UTF-8 text of at least n bytes is cut to at most n bytes without
// splitting a character: n, or less when text[n] continues a character.
// The one cut of UTF-8 (common/encoding.h's CutLength builds on it).
inline size_t Utf8CutAt(const char* text, size_t n) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

} // namespace vk::platform
