// Where profiles, the archiver libraries and the program live on POSIX systems.
#include "platform/dirs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace vk::platform {

namespace {

// Copies text into buffer without its trailing slashes (the root stays "/").
int Store(const char* text, char* buffer, size_t size) {
    size_t n = strlen(text);
    while (n > 1 && text[n - 1] == '/') --n;
    if (n == 0 || n >= size) return 0;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
}

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

} // namespace

int ProfileDirectory(char* buffer, size_t size) {
    if (const char* dir = getenv("VELKOR_WINDIR"); Set(dir)) return Store(dir, buffer, size);
    char path[4096];
    if (const char* config = getenv("XDG_CONFIG_HOME"); Set(config) && config[0] == '/') {
        snprintf(path, sizeof path, "%s/velkor", config);
    } else if (const char* home = getenv("HOME"); Set(home)) {
        snprintf(path, sizeof path, "%s/.config/velkor", home);
    } else {
        return 0;
    }
    return Store(path, buffer, size);
}

// Only an absolute $VELKOR_SYSDIR counts: a relative one would name another
// directory each time a script changes the current one, and libraries are
// never to be taken from wherever a script happens to stand. Otherwise the
// libraries sit beside the program in plugins/ (the build tree, a copied
// program), or in ../lib/velkor/ from it (an installed program: bin/ and
// lib/velkor/ under one prefix); when neither exists, plugins/ is named.
int LibraryDirectory(char* buffer, size_t size) {
    if (const char* dir = getenv("VELKOR_SYSDIR"); Set(dir) && dir[0] == '/') return Store(dir, buffer, size);
    char program[4096];
    if (!ProgramDirectory(program, sizeof program)) return 0;
    const char* base = strcmp(program, "/") == 0 ? "" : program;
    char path[4200];
    snprintf(path, sizeof path, "%s/plugins", base);
    if (!IsDirectory(path)) {
        char installed[4200];
        const char* slash = strrchr(base, '/');
        int parent = slash == nullptr ? 0 : int(slash - base);
        snprintf(installed, sizeof installed, "%.*s/lib/velkor", parent, base);
        if (IsDirectory(installed)) return Store(installed, buffer, size);
    }
    return Store(path, buffer, size);
}

int SystemDirectory(char* buffer, size_t size) { return LibraryDirectory(buffer, size); }

int ProgramDirectory(char* buffer, size_t size) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == nullptr) return 0;
    if (slash == path) slash[1] = '\0';
    else *slash = '\0';
    return Store(path, buffer, size);
}

char PathSeparator() { return '/'; }
bool IsPathSeparator(char c) { return c == '/'; }

} // namespace vk::platform
