// The script's encoding, and conversion at the edges.
//
// Inside the interpreter a text is bytes in the script's encoding. It is
// converted where it leaves for the user or the system (shown, a path, an
// argument, a title) and where it comes in (an answer, a chosen path, a
// window title). The program's own texts are UTF-8 and go out unconverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vk {

enum class ScriptEncoding : uint8_t { Cp932, Utf8 };

// How the next load chooses the encoding: from the file's bytes, or fixed.
enum class EncodingChoice : uint8_t { Auto, Cp932, Utf8 };

extern ScriptEncoding scriptEncoding;   // of the loaded script
extern EncodingChoice encodingChoice;   // set by the front end (--encoding)

// The encoding of an ASCII-only script: CP932 on Windows, UTF-8 elsewhere.
ScriptEncoding DefaultEncoding();

// Script bytes -> UTF-8 (NUL-terminated, at most size - 1 bytes); returns the length.
size_t ToUtf8(const char* text, char* out, size_t size);
// UTF-8 -> script bytes, cut at a character boundary to at most size - 1 bytes.
size_t FromUtf8(const char* text, char* out, size_t size);

// How many bytes of text to keep when it is cut to at most limit bytes:
// all of it when it fits, else the longest prefix that ends at a character
// boundary of the encoding (a CP932 lead byte is never kept without its
// trail byte, a UTF-8 sequence never in part).
size_t CutLength(const char* text, size_t limit, ScriptEncoding encoding);
// CutLength for UTF-8, the encoding of paths and the program's texts.
inline size_t CutUtf8(const char* text, size_t limit) { return CutLength(text, limit, ScriptEncoding::Utf8); }

// Copies at most size - 1 bytes of UTF-8 text, never splitting a character;
// the two may overlap. Returns the length copied.
size_t CopyUtf8(const char* text, char* out, size_t size);

// The same conversions where only the exact text will do: a path, or a
// text that the script is to hold. True when the text converts without a
// replaced character, converts back to exactly the same bytes, and fits;
// otherwise false with out empty. So a name never turns into a near
// neighbour (a wave dash into a fullwidth tilde, a missing character into
// "?"), and a text that does not fit is never cut.
bool ToUtf8Exact(const char* text, char* out, size_t size);
bool FromUtf8Exact(const char* text, char* out, size_t size);

// ---- Measuring the script's texts ---------------------------------------
//
// Every length, position and limit of the script language counts the bytes
// a text takes in CP932. A UTF-8 script measures its texts the same way, so
// that it behaves as its CP932 twin: ASCII and half-width katakana measure
// 1, every other character 2 (one that CP932 lacks too), and a byte that
// begins no well-formed character 1. Where the twin would take one byte of
// a double-byte character, a UTF-8 script never splits the character: it
// goes to the side of its second byte (a cut keeps it out, the piece after
// the cut starts with it).

// One character of a UTF-8 text: its bytes and its measure.
struct Utf8Unit {
    uint8_t bytes;
    uint8_t measure;
};
// The character that starts at text[0], looking at no byte past text[n - 1]
// (n at least 1); a sequence cut short by n is a stray byte.
inline Utf8Unit Utf8UnitAt(const char* text, size_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    uint8_t c = p[0];
    if (c < 0x80) return {1, 1};
    uint8_t bytes = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (bytes == 0 || bytes > n) return {1, 1};
    for (uint8_t k = 1; k < bytes; ++k) {
        if ((p[k] & 0xC0) != 0x80) return {1, 1};
    }
    // U+FF61..U+FF9F, the half-width katakana: one byte in CP932.
    bool halfWidth = c == 0xEF && ((p[1] == 0xBD && p[2] >= 0xA1) || (p[1] == 0xBE && p[2] <= 0x9F));
    return {bytes, uint8_t(halfWidth ? 1 : 2)};
}


// How many of the n bytes of text are ASCII before the first that is not.
size_t AsciiPrefix(const char* text, size_t n);

// The measure of the n bytes of text in the script's encoding.
size_t MeasureBytes(const char* text, size_t n);
inline size_t TextMeasure(const char* text) { return MeasureBytes(text, strlen(text)); }

// How many bytes of text to keep for a measure of at most limit: in a CP932
// script the first limit bytes (a double-byte character may be split, as
// ever), in a UTF-8 one the whole characters that fit.
size_t MeasuredCut(const char* text, size_t limit);

// The same for a UTF-8 text whatever the script's encoding: the limits of
// the program's own paths and command line (255 bytes of a command line, a
// chosen or dropped script) count the bytes the text takes in CP932.
size_t MeasureUtf8(const char* text, size_t n);
size_t MeasuredCutUtf8(const char* text, size_t limit);

// True when the n bytes are valid UTF-8.
bool IsValidUtf8(const uint8_t* bytes, size_t n);

// The same test over a text that arrives in pieces: feed every piece in
// order, then ask whether all of it was valid and no character is cut off.
struct Utf8Check {
    uint8_t need = 0;    // continuation bytes still expected
    uint8_t low = 0x80;  // allowed range of the next continuation byte
    uint8_t high = 0xBF;
    bool bad = false;    // an invalid sequence was seen
};
void Utf8Feed(Utf8Check* check, const uint8_t* bytes, size_t n);
inline bool Utf8Complete(const Utf8Check& check) { return !check.bad && check.need == 0; }

} // namespace vk
