// Fuzz target: the command lines of our archiver libraries. The input is
// one command line for each parser (the first byte picks lha or unzip).
// Splitting and parsing must stay inside their fixed buffers; every word
// and pattern points into the split text; an entry path judged safe has
// no empty, "." or ".." component and no separator inside a component.
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "common/cmdline.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool Inside(const vk::arc::CommandWords& w, const char* p) {
    return p >= w.text && p < w.text + sizeof w.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk::arc;
    if (size < 1 || size > 8192) return -1;
    char line[8193];
    memcpy(line, data + 1, size - 1);
    line[size - 1] = '\0';

    static CommandWords words;
    if (SplitCommandLine(line, &words)) {
        Require(words.count >= 0 && words.count <= MaxWords);
        for (int i = 0; i < words.count; ++i) {
            Require(Inside(words, words.words[i]));
            vk::fuzz::CheckText(words.words[i], size_t(words.text + sizeof words.text - words.words[i]));
        }
        Request request;
        const char* error = nullptr;
        int ok = (data[0] & 1) ? ParseUnzipCommand(words, &request, &error)
                               : ParseLhaCommand(words, &request, &error);
        if (ok) {
            vk::fuzz::CheckText(request.archive, 8192);
            vk::fuzz::CheckText(request.destination, 8192);
            Require(request.patternCount >= 0 && request.patternCount <= MaxWords);
            for (int i = 0; i < request.patternCount; ++i) {
                Require(Inside(words, request.patterns[i]));
                MatchEntry(request, line);
            }
        } else {
            Require(error != nullptr);
            vk::fuzz::CheckText(error, 4096);
        }
        if (words.count >= 2) MatchWildcard(words.words[0], words.words[1]);
    }

    // The same bytes as an entry path of an archive.
    char storage[512];
    const char* parts[32];
    int count = -1;
    if (SplitEntryPath(line, storage, sizeof storage, parts, 32, &count) == PathVerdict::Safe) {
        Require(count >= 1 && count <= 32);
        for (int i = 0; i < count; ++i) {
            Require(parts[i] >= storage && parts[i] < storage + sizeof storage);
            vk::fuzz::CheckText(parts[i], size_t(storage + sizeof storage - parts[i]));
            Require(parts[i][0] != '\0' && strcmp(parts[i], ".") != 0 && strcmp(parts[i], "..") != 0);
            Require(strchr(parts[i], '/') == nullptr && strchr(parts[i], '\\') == nullptr);
        }
    }
    return 0;
}
