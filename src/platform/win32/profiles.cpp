// INI profiles on Windows, over our own profile format (platform/inifile.h),
// as on every platform. The system's profile functions decode a profile by
// the ANSI code page, so a CP932 profile would read as empty on a Windows
// whose code page is not 932 (or is UTF-8); here the file's bytes are the
// script's bytes, whatever the code page. A name without a directory lives
// in the Windows directory, as with the system's functions.
#include "platform/profiles.h"

#include <cstring>
#include <string>

#include "common/encoding.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

// Names and values are the script's bytes; CP932 scripts scan them by character.
bool DoubleByte() { return scriptEncoding == ScriptEncoding::Cp932; }

// A profile is a file of modest size; a larger one is refused.
constexpr size_t MaxProfileBytes = size_t(16) << 20;

// The file a profile name means: one without a directory (no separator,
// no drive) lives in the Windows directory. False when there is none.
bool ProfilePath(const char* file, std::string& path) {
    if (file[0] == '\0' || IsDeviceName(file)) return false;  // COM1, com1.ini: no file
    if (strpbrk(file, "\\/:") != nullptr) {
        path = file;
        return true;
    }
    char dir[win32::WideSize];
    if (!ProfileDirectory(dir, sizeof dir)) return false;
    path = std::string(dir) + "\\" + file;
    return true;
}

// The whole file into text. False when it cannot be read; *missing tells
// whether it does not exist (an empty profile to an edit).
bool ReadProfile(const std::string& path, std::string& text, bool* missing) {
    text.clear();
    wchar_t w[win32::WideSize];
    *missing = false;
    if (!win32::Widen(path.c_str(), w, win32::WideSize)) return false;
    DWORD attributes = GetFileAttributesW(w);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    FileHandle f = OpenFile(path.c_str(), OpenFor::Read);
    if (f == NoFile) return false;
    char buffer[16384];
    bool ok = true;
    for (intptr_t got; (got = ReadFile(f, buffer, sizeof buffer)) != 0;) {
        if (got < 0 || text.size() + size_t(got) > MaxProfileBytes) {
            ok = false;
            break;
        }
        text.append(buffer, size_t(got));
    }
    CloseFile(f);
    if (!ok) text.clear();
    return ok;
}

// Replaces the file's content: the text goes into a temporary file beside
// it, which then takes the file's place, so a failed write leaves the old
// profile. A read-only profile is left alone.
bool WriteProfile(const std::string& path, const std::string& text) {
    if (IsReadOnly(path.c_str())) return false;
    std::string temporary = path + ".vktmp";
    wchar_t wPath[win32::WideSize], wTemporary[win32::WideSize];
    if (!win32::Widen(path.c_str(), wPath, win32::WideSize) ||
        !win32::Widen(temporary.c_str(), wTemporary, win32::WideSize))
        return false;
    FileHandle f = OpenFile(temporary.c_str(), OpenFor::Write);
    if (f == NoFile) return false;
    bool written = WriteFile(f, text.data(), text.size()) == 1;
    written = CloseFile(f) == 1 && written;
    if (written && MoveFileExW(wTemporary, wPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(wTemporary);
    return false;
}

// Reads the profile, lets edit change it, and writes it back when it did.
// A missing file is an empty profile; one that cannot be read is left alone.
template <typename Edit> int EditProfile(const char* file, Edit edit) {
    std::string path, text;
    if (!ProfilePath(file, path)) return 0;
    bool missing;
    if (!ReadProfile(path, text, &missing) && !missing) return 0;
    if (!edit(text)) return 1;
    return WriteProfile(path, text) ? 1 : 0;
}

} // namespace

void ProfileGet(const char* file, const char* section, const char* key, char* value, size_t size) {
    if (size == 0) return;
    value[0] = '\0';
    std::string path, text;
    bool missing;
    if (!ProfilePath(file, path) || !ReadProfile(path, text, &missing)) return;
    ini::Get(text, section, key, DoubleByte(), value, size);
}

int ProfileSet(const char* file, const char* section, const char* key, const char* value) {
    if (section[0] == '\0' || key[0] == '\0') return 0;
    return EditProfile(file, [&](std::string& text) { return ini::Set(text, section, key, value, DoubleByte()); });
}

int ProfileRemoveKey(const char* file, const char* section, const char* key) {
    return EditProfile(file, [&](std::string& text) { return ini::RemoveKey(text, section, key, DoubleByte()); });
}

int ProfileRemoveSection(const char* file, const char* section) {
    return EditProfile(file, [&](std::string& text) { return ini::RemoveSection(text, section, DoubleByte()); });
}

} // namespace vk::platform
