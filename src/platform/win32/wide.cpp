// UTF-8 <-> UTF-16 conversion for the wide-character calls.
#include "platform/win32/wide.h"

#include <cstdint>
#include <cstring>

#include "platform/encoding.h"

namespace vk::win32 {

// Converts text between the callers' UTF-8 and the system's UTF-16, in buffers the caller owns.
// Widen and NarrowPath refuse a text that does not fit, whereas Narrow shortens it. The handles
// start null until other code sets them.
HWND ownerWindow = nullptr;
HINSTANCE programInstance = nullptr;
HWND messageWindow = nullptr;

bool Widen(const char* utf8, wchar_t* out, int size) {
    if (size <= 0) return false;
    if (!utf8 || !*utf8) {
        out[0] = 0;
        return true;
    }
    // Length -1 converts the terminator too, so 1023 units fit a buffer of 1024 and 1024 units
    // fail.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, size);
    if (n <= 0) {
        // A failed conversion may have written part of the text.
        out[0] = 0;
        return false;
    }
    return true;
}

const wchar_t* WidenOrNull(const char* utf8, wchar_t* out, int size) {
    if (!utf8 || !*utf8) return nullptr;
    return Widen(utf8, out, size) ? out : nullptr;
}

size_t Narrow(const wchar_t* wide, char* out, size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    if (!wide || !*wide) return 0;
    // A longer text is cut first (never inside a surrogate pair), so the
    // conversion always fits its buffer.
    char full[WideSize * 3 + 1];
    int units = int(wcslen(wide));
    // If unit 1023 is a high surrogate, its partner would be cut off, so 1023 units are kept
    // instead of 1024.
    if (units > WideSize) units = WideSize - ((wide[WideSize - 1] & 0xFC00) == 0xD800 ? 1 : 0);
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, full, sizeof full - 1, nullptr, nullptr);
    if (n <= 0) return 0;
    size_t length = size_t(n);
    if (length > size - 1) length = platform::Utf8CutAt(full, size - 1);
    memcpy(out, full, length);
    out[length] = 0;
    return length;
}

bool NarrowPath(const wchar_t* wide, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = 0;
    int need = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: 1 means empty text, 0 a failure, and "abc" needs size 4.
    if (need <= 1 || size_t(need) > size) return false;
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, int(size), nullptr, nullptr) > 0;
}

} // namespace vk::win32
