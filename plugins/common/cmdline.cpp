// Splitting and parsing the archiver command lines; entry names and paths.
#include "cmdline.h"

#include <cstring>

namespace vk::arc {

namespace {

// Turns command lines into requests and judges entry names. SplitCommandLine cuts the line into
// words stored in CommandWords, and ParseLhaCommand or ParseUnzipCommand fills a Request whose
// pointers lead into those words, so they must stay alive as long as it does. MatchEntry then
// selects entries by pattern, while SplitEntryPath and WindowsNameProblem decide whether a path or
// name may be used for a file. None of them allocates memory; fixed buffers and counts set the
// limits.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Both slashes count on every system, so a backslash in an entry name cannot pass as an ordinary
// character.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void StartRequest(Request* request) {
    *request = Request{};
    request->action = Action::Extract;
    request->keepPaths = true;
    request->destination = "";
}

// An empty word has no last character, so it does not count as a directory.
bool EndsInSeparator(const char* word) {
    size_t n = strlen(word);
    return n > 0 && IsSeparator(word[n - 1]);
}

// The last component of path, ignoring separators at its end (into buffer).
const char* LastComponent(const char* path, char* buffer, size_t size) {
    size_t end = strlen(path);
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    size_t n = end - start < size ? end - start : size - 1;
    memcpy(buffer, path + start, n);
    buffer[n] = '\0';
    return buffer;
}

} // namespace

// Quotes are dropped and only switch blank handling, so a" b"c is the single word "a bc" and "" is
// an empty word. A quote left open runs to the end of the line. Returns 0 when there are too many
// words or too much text.
int SplitCommandLine(const char* line, CommandWords* out) {
    out->count = 0;
    size_t used = 0;
    const char* p = line;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') return 1;
        if (out->count == MaxWords) return 0;
        out->words[out->count++] = out->text + used;
        bool quoted = false;
        for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            // Keeps one byte back for the NUL that closes the word.
            if (used + 1 >= WordTextSize) return 0;
            out->text[used++] = *p;
        }
        // Needed for an empty word, which never passes the check inside the loop.
        if (used >= WordTextSize) return 0;
        out->text[used++] = '\0';
    }
}

// As an example, xf a.lzh out/ *.txt extracts with replacing from a.lzh into out/, taking only
// entries that match *.txt.
int ParseLhaCommand(const CommandWords& words, Request* request, const char** error) {
    StartRequest(request);
    if (words.count == 0) {
        *error = "no command given";
        return 0;
    }
    const char* key = words.words[0];
    if (*key == '-') ++key;
    switch (*key) {
    case 'x': case 'X': request->action = Action::Extract; break;
    case 'e': case 'E': request->action = Action::Extract; request->keepPaths = false; break;
    case 'l': case 'L': case 'v': case 'V': request->action = Action::List; break;
    case 't': case 'T': request->action = Action::Test; break;
    default:
        *error = "unknown command (use x, e, l, v or t)";
        return 0;
    }
    for (const char* m = key + 1; *m != '\0'; ++m) {
        if (*m == 'f' || *m == 'F') {
            request->replaceExisting = true;
        } else if (*m == 'i' || *m == 'I') {
            request->keepPaths = false;
        } else {
            *error = "unknown modifier (use f or i)";
            return 0;
        }
    }
    if (words.count < 2 || words.words[1][0] == '\0') {
        *error = "no archive given";
        return 0;
    }
    request->archive = words.words[1];
    int next = 2;
    // Only a word straight after the archive can be the destination, and only if it ends in a
    // separator; "out" would be taken as a pattern. When listing or testing, such a word is a
    // pattern too.
    if (request->action == Action::Extract && next < words.count && EndsInSeparator(words.words[next]))
        request->destination = words.words[next++];
    for (; next < words.count; ++next) request->patterns[request->patternCount++] = words.words[next];
    return 1;
}

int ParseUnzipCommand(const CommandWords& words, Request* request, const char** error) {
    StartRequest(request);
    bool actionGiven = false;
    for (int i = 0; i < words.count; ++i) {
        const char* word = words.words[i];
        // A lone "-" is an ordinary word, not an option.
        if (word[0] != '-' || word[1] == '\0') {
            if (request->archive == nullptr) request->archive = word;
            else request->patterns[request->patternCount++] = word;
            continue;
        }
        bool wordTaken = false;  // -d took the rest of the word as its directory
        for (const char* o = word + 1; *o != '\0' && !wordTaken; ++o) {
            Action chosen = Action::Extract;
            switch (*o) {
            // continue here goes on to the next letter of the word and skips the check for
            // conflicting actions below. Of several -o and -n the last one wins.
            case 'o': request->replaceExisting = true; continue;
            case 'n': request->replaceExisting = false; continue;
            case 'j': request->keepPaths = false; continue;
            case 'l': chosen = Action::List; break;
            case 't': chosen = Action::Test; break;
            case 'd':
                if (o[1] != '\0') {
                    request->destination = o + 1;
                } else if (i + 1 < words.count) {
                    // Advancing i consumes the next word, whatever it begins with, so it is not
                    // read again as an option or as the archive.
                    request->destination = words.words[++i];
                } else {
                    *error = "-d needs a directory";
                    return 0;
                }
                wordTaken = true;
                continue;
            default:
                *error = "unknown option (use -o, -n, -j, -d, -l or -t)";
                return 0;
            }
            // actionGiven is needed because the action starts as Extract, which would otherwise
            // clash with the first -l or -t. Repeating the same letter is allowed.
            if (actionGiven && request->action != chosen) {
                *error = "-l and -t exclude each other";
                return 0;
            }
            actionGiven = true;
            request->action = chosen;
        }
    }
    if (request->archive == nullptr || request->archive[0] == '\0') {
        *error = "no archive given";
        return 0;
    }
    return 1;
}

// On a mismatch only the last '*' is retried, one byte longer each time. For "*.txt" and "a.b.txt"
// the star first takes "a", fails at "b", then grows to "a.b" and the rest matches. Letters are
// compared with their case.
bool MatchWildcard(const char* pattern, const char* text) {
    const char* starPattern = nullptr;  // just after the last '*' seen
    const char* starText = nullptr;     // where that '*' is tried to end
    while (*text != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starText = text;
            continue;
        }
        if (*pattern == '?') {
            ++pattern;
            // A lead byte takes its continuation bytes along, so '?' stands for one UTF-8
            // character and not one byte.
            if ((uint8_t(*text++) & 0xC0) == 0xC0)
                while ((uint8_t(*text) & 0xC0) == 0x80) ++text;
            continue;
        }
        if (*pattern != '\0' && *pattern == *text) {
            ++pattern;
            ++text;
            continue;
        }
        if (starPattern == nullptr) return false;
        pattern = starPattern;
        text = ++starText;
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool MatchEntry(const Request& request, const char* path) {
    if (request.patternCount == 0) return true;
    char last[1024];
    LastComponent(path, last, sizeof last);
    char whole[4096];
    size_t n = strlen(path);
    while (n > 0 && IsSeparator(path[n - 1])) --n;
    if (n >= sizeof whole) n = sizeof whole - 1;
    memcpy(whole, path, n);
    whole[n] = '\0';
    for (int i = 0; i < request.patternCount; ++i) {
        const char* pattern = request.patterns[i];
        // By the plain wildcard rules "*.*" would miss names without a dot, such as "README".
        if (strcmp(pattern, "*.*") == 0) return true;
        bool withPath = strchr(pattern, '/') != nullptr || strchr(pattern, '\\') != nullptr;
        if (MatchWildcard(pattern, withPath ? whole : last)) return true;
    }
    return false;
}

// Parts are copied one after another into storage, each with its own NUL, so "a//./b/" gives "a"
// and "b". The parts and count are meant for use only with the verdict Safe, as other verdicts can
// leave them partly filled.
PathVerdict SplitEntryPath(const char* path, char* storage, size_t size, const char** parts,
                           int maxParts, int* count) {
    *count = 0;
    // "C:x" is refused as well as "C:/x", since a drive letter leads away from the destination in
    // both.
    if (IsSeparator(path[0]) || (IsLetter(path[0]) && path[1] == ':')) return PathVerdict::Absolute;
    size_t used = 0;
    for (const char* p = path; *p != '\0';) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p != '\0' && !IsSeparator(*p)) ++p;
        size_t n = size_t(p - start);
        if (n == 0 || (n == 1 && start[0] == '.')) continue;
        // A parent step is refused rather than resolved, even in "a/../b", which would stay
        // inside.
        if (n == 2 && start[0] == '.' && start[1] == '.') return PathVerdict::ParentStep;
        if (*count == maxParts || used + n + 1 > size) return PathVerdict::TooLong;
        memcpy(storage + used, start, n);
        storage[used + n] = '\0';
        parts[(*count)++] = storage + used;
        used += n + 1;
    }
    return *count == 0 ? PathVerdict::Empty : PathVerdict::Safe;
}

const char* WindowsNameProblem(const char* name) {
    size_t n = strlen(name);
    if (n == 0) return "empty name";
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(name[i]);
        // The control character test comes first and also rules out 0, which strchr would find as
        // the end of its string.
        if (c < 0x20 || strchr("<>:\"|?*", c) != nullptr) return "character not allowed in a file name";
    }
    // Windows drops such endings, so "a.txt." would name the file "a.txt".
    if (name[n - 1] == '.' || name[n - 1] == ' ') return "name ends in a dot or blank";
    // The device names stand for the device with any extension after them.
    size_t stem = strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    char upper[8] = {};
    // The longest device name, CONOUT$, has seven characters, so longer stems cannot match and
    // upper keeps its closing NUL. Blanks before the dot are already gone, which makes "nul .txt"
    // a device name.
    if (stem > 7) return nullptr;
    for (size_t i = 0; i < stem; ++i) upper[i] = char(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (strcmp(upper, device) == 0) return "device name";
    // COM0 to COM9 and LPT0 to LPT9, and the superscript digits one to
    // three (U+00B9, U+00B2, U+00B3), which the system takes for 1 to 3.
    bool port = stem >= 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0);
    if (port && stem == 4 && upper[3] >= '0' && upper[3] <= '9') return "device name";
    // The superscript digits take two bytes in UTF-8, hence a stem of five bytes.
    if (port && stem == 5 && uint8_t(upper[3]) == 0xC2 &&
        (uint8_t(upper[4]) == 0xB9 || uint8_t(upper[4]) == 0xB2 || uint8_t(upper[4]) == 0xB3))
        return "device name";
    return nullptr;
}

} // namespace vk::arc
