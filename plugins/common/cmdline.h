// The command lines of our archiver libraries, parsed into one request.
//
// Both libraries take a single text. It is split into words at blanks and
// tabs outside double quotes; a pair of double quotes groups a word that
// holds blanks and is removed (`""` is an empty word). Then each library
// reads the words in its own classic syntax (docs/archives.md):
//
//   lha    KEY[MODIFIERS] ARCHIVE [DESTDIR/] [PATTERN...]
//          KEY  x extract with paths, e extract without paths,
//               l or v list, t test; an optional '-' may lead it
//          MODIFIERS  f replace existing files, i ignore paths
//          DESTDIR is the first word after ARCHIVE ending in '/' or '\'
//          (x and e only)
//
//   unzip  [-o] [-n] [-j] [-d DESTDIR] ARCHIVE [PATTERN...]
//          unzip -l ARCHIVE [PATTERN...]    unzip -t ARCHIVE [PATTERN...]
//          one-letter options may be joined (-oj); -d takes the rest of
//          its word or the next word; options may also follow ARCHIVE
//
// Nothing here touches a file: the parsers are plain functions over
// fixed-size buffers, so they can be tested and fuzzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::arc {

constexpr int MaxWords = 64;            // words of one command line
constexpr size_t WordTextSize = 4096;   // their texts, each with its NUL

struct CommandWords {
    int count;                          // words found
    const char* words[MaxWords];        // start of each word, in text
    char text[WordTextSize];            // the words, quotes removed
};

// Splits line into words. 1 on success; 0 when the line holds more than
// MaxWords words or more text than WordTextSize (out is then unusable).
int SplitCommandLine(const char* line, CommandWords* out);

enum class Action : uint8_t { Extract, List, Test };

struct Request {
    Action action;
    bool keepPaths;                     // false: every file lands in the destination itself
    bool replaceExisting;               // false: an existing file is kept and reported skipped
    const char* archive;                // path of the archive
    const char* destination;            // "" for the current directory
    int patternCount;                   // 0: every entry
    const char* patterns[MaxWords];     // entries to act on (MatchEntry)
};

// Parse the words of each library into request. 1 on success; 0 on a usage
// error, with *error naming it (a program text).
int ParseLhaCommand(const CommandWords& words, Request* request, const char** error);
int ParseUnzipCommand(const CommandWords& words, Request* request, const char** error);

// Wildcard match of a whole text: '*' any run of bytes, '?' one character
// (a UTF-8 sequence counts as one). Case is significant.
bool MatchWildcard(const char* pattern, const char* text);

// True when the entry path is selected by the request's patterns: a pattern
// holding '/' is matched against the whole path, any other against the last
// component; "*.*" selects everything, as in the classic tools.
bool MatchEntry(const Request& request, const char* path);

// Why an entry path may not be written.
enum class PathVerdict : uint8_t { Safe, Empty, Absolute, ParentStep, TooLong };

// Splits an entry path at '/' and '\' into its components, dropping empty
// and "." components, into parts (texts in storage of size bytes, at most
// maxParts). Refuses an absolute path (leading separator or a drive letter
// "X:"), any ".." component and a path that leaves no component. *count
// receives the number of components of a safe path; TooLong when storage
// or parts cannot hold them.
PathVerdict SplitEntryPath(const char* path, char* storage, size_t size, const char** parts,
                           int maxParts, int* count);

// Why Windows cannot take name as a file or directory name of its own, or
// null when it can: a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// CONIN$, CONOUT$, in any case and with any extension), a character below
// 0x20 or one of <>:"|?* (':' would name an alternate stream of a file),
// or a name ending in '.' or ' '.
const char* WindowsNameProblem(const char* name);

} // namespace vk::arc
