// INI profiles through the system's profile functions. File names come as
// UTF-8; sections, keys and values are the script's bytes, converted to
// UTF-16 for the call and back, so a Japanese entry reads the same on a
// Windows of any language.
#include "platform/profiles.h"

#include "common/encoding.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

constexpr int ValueSize = 255;  // the profile buffer: 254 characters and a NUL

// Script bytes -> UTF-16; null for an absent text.
const wchar_t* WidenScript(const char* text, wchar_t* out) {
    if (!text) return nullptr;
    char utf8[win32::WideSize];
    ToUtf8(text, utf8, sizeof utf8);
    win32::Widen(utf8, out, win32::WideSize);
    return out;
}

int Write(const char* file, const char* section, const char* key, const char* value) {
    wchar_t wf[win32::WideSize], ws[win32::WideSize], wk[win32::WideSize], wv[win32::WideSize];
    // A read-only profile is left alone, whatever the system would let us do.
    if (!win32::Widen(file, wf, win32::WideSize) || !*wf || IsReadOnly(file)) return 0;
    return WritePrivateProfileStringW(WidenScript(section, ws), WidenScript(key, wk),
                                      WidenScript(value, wv), wf)
               ? 1
               : 0;
}

} // namespace

void ProfileGet(const char* file, const char* section, const char* key, char* value, size_t size) {
    if (size == 0) return;
    value[0] = 0;
    wchar_t wf[win32::WideSize], ws[win32::WideSize], wk[win32::WideSize];
    if (!win32::Widen(file, wf, win32::WideSize) || !*wf) return;
    wchar_t result[ValueSize];
    result[0] = 0;
    GetPrivateProfileStringW(WidenScript(section, ws), WidenScript(key, wk), L"", result, ValueSize, wf);
    char utf8[ValueSize * 3 + 1];
    win32::Narrow(result, utf8, sizeof utf8);
    FromUtf8(utf8, value, size);
}

int ProfileSet(const char* file, const char* section, const char* key, const char* value) {
    return Write(file, section, key, value);
}

int ProfileRemoveKey(const char* file, const char* section, const char* key) {
    return Write(file, section, key, nullptr);
}

int ProfileRemoveSection(const char* file, const char* section) {
    return Write(file, section, nullptr, nullptr);
}

} // namespace vk::platform
