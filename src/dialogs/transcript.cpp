// The dialogs as transcript lines: dialogs/transcript.h.
#include "dialogs/transcript.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "dialogs/dialogs.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace vk::frontend::transcript {

namespace {

// The length of the well-formed UTF-8 character at p, or 0 when none
// starts there (a cut or stray byte; the NUL fails every continuation).
size_t Utf8CharLength(const uint8_t* p) {
    auto cont = [](uint8_t c) { return c >= 0x80 && c <= 0xBF; };
    uint8_t c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
    }
    return 0;
}

bool IsCancel(const char* answer) { return strcmp(answer, ":cancel") == 0; }

// The item number of a menu answer, or 0 when it is none.
int ItemNumber(const char* answer, int count) {
    int n = 0;
    if (answer[0] == '\0') return 0;
    for (const char* p = answer; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        if (n > count) return 0;
    }
    return n;
}

} // namespace

void FormatLine(const char* prefix, const char* text, EmitBytes emit) {
    emit(prefix, strlen(prefix));
    // A text of a UTF-8 script may be cut inside a character (a byte
    // command, a 255-byte cut): such bytes show as U+FFFD, so the
    // transcript stays valid UTF-8. Runs of good characters go out whole.
    // A line feed shows as "\n" and a backslash as "\\", so that a line
    // reads back as one text: C:\new is never C: and a line feed.
    const uint8_t* run = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* p = run;
    for (; *p != 0;) {
        bool escaped = *p == '\n' || *p == '\\';
        size_t n = *p < 0x80 ? 1 : Utf8CharLength(p);
        if (!escaped && n != 0) {
            p += n;
            continue;
        }
        emit(run, size_t(p - run));
        if (*p == '\n') {
            emit("\\n", 2);
        } else if (*p == '\\') {
            emit("\\\\", 2);
        } else {
            emit("\xEF\xBF\xBD", 3);
        }
        run = ++p;
    }
    emit(run, size_t(p - run));
    emit("\n", 1);
}

int ShowBox(const Io& io, const char* text, BoxIcon icon) {
    io.print(BoxPrefix(icon), text);
    if (icon != BoxIcon::Question) {
        io.acknowledge();
        return 1;
    }
    char answer[64];
    bool yes = false;
    if (io.take(Ask::YesNo, answer, sizeof answer)) {
        for (char* p = answer; *p != '\0'; ++p) *p = char(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
        yes = strcmp(answer, "yes") == 0 || strcmp(answer, "y") == 0;
    }
    io.print("> ", yes ? "yes" : "no");
    return yes ? 1 : 0;
}

int InputDialog(const Io& io, const char* prompt, char* answer, size_t size) {
    io.print("input: ", prompt);
    char typed[4096];
    if (!io.take(Ask::Text, typed, sizeof typed) || IsCancel(typed)) {
        io.print("> ", ":cancel");
        return 0;
    }
    CopyUtf8(typed, answer, size);
    char kept[1024];
    InputAnswerAsKept(answer, kept, sizeof kept);
    io.print("> ", kept);
    return 1;
}

int MenuDialog(const Io& io, const char* title, const char* const* captions, int count) {
    io.print("menu: ", title);
    for (int i = 0; i < count; ++i) {
        char number[16];
        snprintf(number, sizeof number, "  %d. ", i + 1);
        io.print(number, captions[i]);
    }
    char typed[256];
    for (;;) {
        if (!io.take(Ask::Item, typed, sizeof typed) || IsCancel(typed)) {
            io.print("> ", ":cancel");
            return -1;
        }
        io.print("> ", typed);
        int n = ItemNumber(typed, count);
        if (n > 0) return n - 1;
        // No item named: like 実行 with nothing selected, the dialog stays.
    }
}

int ChooseFile(const Io& io, const char* defaultExtension, char* path, size_t size) {
    io.print("fileselect:", "");
    char typed[2048];
    char full[4096];
    if (!io.take(Ask::Path, typed, sizeof typed) || IsCancel(typed) || typed[0] == '\0' ||
        platform::AbsolutePath(typed, full, sizeof full) != 1) {
        io.print("> ", ":cancel");
        return 0;
    }
    // As the open dialog does: a name without an extension gets the default one.
    char* name = strrchr(full, platform::PathSeparator());
    name = name == nullptr ? full : name + 1;
    if (defaultExtension[0] != '\0' && strchr(name, '.') == nullptr &&
        strlen(full) + strlen(defaultExtension) + 2 < sizeof full) {
        strcat(full, ".");
        strcat(full, defaultExtension);
    }
    if (strlen(full) >= size) {
        io.print("> ", ":cancel");
        return 0;
    }
    io.print("> ", full);
    memcpy(path, full, strlen(full) + 1);
    if (name > full) {
        char directory[sizeof full];
        size_t n = size_t(name - full);
        memcpy(directory, full, n);
        // Keep the separator of a root ("/", "C:\\"), drop any other.
        bool root = n == 1 || (n >= 2 && directory[n - 2] == ':');
        directory[root ? n : n - 1] = '\0';
        platform::ChangeDirectory(directory);
    }
    return 1;
}

void AboutBox(const Io& io, const char* text) {
    io.print("information: ", text);
    io.acknowledge();
}

} // namespace vk::frontend::transcript
