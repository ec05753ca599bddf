// INI profiles on POSIX systems, over our own profile format (inifile.h).
#include "platform/profiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "platform/dirs.h"
#include "platform/linux/inifile.h"

namespace vk::platform {

namespace {

// Names and values are the script's bytes; CP932 scripts scan them by character.
bool DoubleByte() { return scriptEncoding == ScriptEncoding::Cp932; }

// Makes each missing directory of path (an absolute path).
bool MakeDirectories(const char* path) {
    std::string dir = path;
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The file a profile name means: a bare file name lives in the profile
// directory, whose path goes into dir (else dir is empty). False when there is none.
bool ProfilePath(const char* file, std::string& path, std::string& dir) {
    dir.clear();
    if (file[0] == '\0') return false;
    if (strchr(file, '/') != nullptr) {
        path = file;
        return true;
    }
    char buffer[4096];
    if (!ProfileDirectory(buffer, sizeof buffer)) return false;
    dir = buffer;
    path = dir + "/" + file;
    return true;
}

// Reads the profile, lets edit change it, and writes it back when it did.
// A missing file is an empty profile; one that cannot be read is left alone.
template <typename Edit> int EditProfile(const char* file, Edit edit) {
    std::string path, dir, text;
    if (!ProfilePath(file, path, dir)) return 0;
    if (!ini::ReadWholeFile(path.c_str(), text) && errno != ENOENT) return 0;
    if (!edit(text)) return 1;
    if (!dir.empty() && !MakeDirectories(dir.c_str())) return 0;
    return ini::ReplaceWholeFile(path.c_str(), text) ? 1 : 0;
}

} // namespace

void ProfileGet(const char* file, const char* section, const char* key, char* value, size_t size) {
    if (size == 0) return;
    value[0] = '\0';
    std::string path, dir, text;
    if (!ProfilePath(file, path, dir) || !ini::ReadWholeFile(path.c_str(), text)) return;
    ini::Get(text, section, key, DoubleByte(), value, size);
}

int ProfileSet(const char* file, const char* section, const char* key, const char* value) {
    if (section[0] == '\0' || key[0] == '\0') return 0;
    return EditProfile(file, [&](std::string& text) {
        return ini::Set(text, section, key, value, DoubleByte());
    });
}

int ProfileRemoveKey(const char* file, const char* section, const char* key) {
    return EditProfile(file, [&](std::string& text) {
        return ini::RemoveKey(text, section, key, DoubleByte());
    });
}

int ProfileRemoveSection(const char* file, const char* section) {
    return EditProfile(file, [&](std::string& text) {
        return ini::RemoveSection(text, section, DoubleByte());
    });
}

} // namespace vk::platform
