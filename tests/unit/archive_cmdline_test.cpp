// The archiver libraries' command lines: splitting, the lha and unzip
// syntaxes, patterns and the entry-path check that guards extraction.
#if defined(VELKOR_ARCHIVE_FIXTURES)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/common/cmdline.h"

namespace vk::arc {
namespace {

// Copies the first count words into strings, so a comparison looks at their text and not at their
// addresses.
std::vector<std::string> Words(const CommandWords& w) {
    return std::vector<std::string>(w.words, w.words + w.count);
}

// Quotes group text but do not end a word: "a b"c d gives a bc and d, and a""b gives ab. A pair of
// quotes standing alone is an empty word, an unclosed quote runs to the end of the line, and a
// blank line splits into no words and still succeeds.
TEST(ArchiveCommandLine, SplitsAtBlanksAndGroupsQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"x  a.lzh\tout/ ", {"x", "a.lzh", "out/"}},
        {"-d \"my dir\" a.zip", {"-d", "my dir", "a.zip"}},
        {"\"a b\"c d", {"a bc", "d"}},
        {"a\"\"b \"\"", {"ab", ""}},
        {"\"open to the end", {"open to the end"}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CommandWords w;
        ASSERT_EQ(SplitCommandLine(c.line, &w), 1) << c.line;
        EXPECT_EQ(Words(w), c.words) << c.line;
    }
}

TEST(ArchiveCommandLine, RefusesMoreWordsOrTextThanItHolds) {
    CommandWords w;
    std::string many;
    // The text ends in a blank after the last of the MaxWords words, and that blank must not count
    // as a further word. Appending one-more below then makes the word that is too many.
    for (int i = 0; i < MaxWords; ++i) many += "w ";
    EXPECT_EQ(SplitCommandLine(many.c_str(), &w), 1);
    EXPECT_EQ(w.count, MaxWords);
    many += "one-more";
    EXPECT_EQ(SplitCommandLine(many.c_str(), &w), 0);
    // A word of WordTextSize characters is refused and one a character shorter fits, since the
    // closing zero byte needs room as well.
    std::string longWord(WordTextSize, 'a');
    EXPECT_EQ(SplitCommandLine(longWord.c_str(), &w), 0);
    std::string fits(WordTextSize - 1, 'a');
    EXPECT_EQ(SplitCommandLine(fits.c_str(), &w), 1);
}

// One parse outcome, written compactly: patterns joined by '|'.
struct Parsed {
    const char* line;
    // When false, the fields after it are fillers that CheckParse does not compare.
    bool ok;
    Action action;
    bool keepPaths;
    bool replace;
    const char* archive;
    const char* destination;
    const char* patterns;
};

// Splits the line and hands the words to the given parser, so both syntaxes share one check. A
// failed ASSERT leaves this function but not the caller's loop, so the later rows still run.
void CheckParse(const Parsed& c, int (*parse)(const CommandWords&, Request*, const char**)) {
    CommandWords w;
    // Splitting must succeed for the rows meant to fail too: an empty line splits into no words,
    // and it is the parser that refuses it.
    ASSERT_EQ(SplitCommandLine(c.line, &w), 1) << c.line;
    Request r;
    const char* error = nullptr;
    int ok = parse(w, &r, &error);
    ASSERT_EQ(ok, c.ok ? 1 : 0) << c.line << ": " << (error ? error : "");
    if (!c.ok) {
        // The pointer starts as null, so this shows that the refusing parser supplied a message.
        EXPECT_NE(error, nullptr) << c.line;
        return;
    }
    EXPECT_EQ(r.action, c.action) << c.line;
    EXPECT_EQ(r.keepPaths, c.keepPaths) << c.line;
    EXPECT_EQ(r.replaceExisting, c.replace) << c.line;
    EXPECT_STREQ(r.archive, c.archive) << c.line;
    EXPECT_STREQ(r.destination, c.destination) << c.line;
    std::string patterns;
    // The separator goes before every pattern except the first: *.txt and b?.c become *.txt|b?.c,
    // and no patterns give an empty text.
    for (int i = 0; i < r.patternCount; ++i) patterns += (i ? "|" : "") + std::string(r.patterns[i]);
    EXPECT_EQ(patterns, c.patterns) << c.line;
}

constexpr Action X = Action::Extract, L = Action::List, T = Action::Test;

// A closing slash or backslash makes the word after the archive a destination when extracting:
// out/ is one, while docs is a pattern. When listing, dir/ stays a pattern. The command letter may
// follow a dash or be a capital, e or an added i drops the paths, and an added f replaces existing
// files.
TEST(ArchiveCommandLine, ReadsTheLhaSyntax) {
    const Parsed cases[] = {
        {"x a.lzh", true, X, true, false, "a.lzh", "", ""},
        {"e a.lzh out/ *.txt b?.c", true, X, false, false, "a.lzh", "out/", "*.txt|b?.c"},
        {"-xf a.lzh out\\", true, X, true, true, "a.lzh", "out\\", ""},
        {"XI a.lzh", true, X, false, false, "a.lzh", "", ""},
        {"x a.lzh docs", true, X, true, false, "a.lzh", "", "docs"},
        {"l a.lzh dir/", true, L, true, false, "a.lzh", "", "dir/"},
        {"v a.lzh", true, L, true, false, "a.lzh", "", ""},
        {"t \"my a.lzh\" *.c", true, T, true, false, "my a.lzh", "", "*.c"},
        {"", false, X, false, false, "", "", ""},
        {"q a.lzh", false, X, false, false, "", "", ""},
        {"xz a.lzh", false, X, false, false, "", "", ""},
        {"x", false, X, false, false, "", "", ""},
        {"x \"\"", false, X, false, false, "", "", ""},
    };
    for (const Parsed& c : cases) CheckParse(c, ParseLhaCommand);
}

// Options may stand before or after the archive, and may be run together: -ojdout is -o, -j and -d
// with the value out. Of -o and -n the later one wins. Repeating -t is accepted, but -l together
// with -t is refused, as is -d without a value.
TEST(ArchiveCommandLine, ReadsTheUnzipSyntax) {
    const Parsed cases[] = {
        {"a.zip", true, X, true, false, "a.zip", "", ""},
        {"-o -j -d out a.zip *.txt", true, X, false, true, "a.zip", "out", "*.txt"},
        {"-ojdout a.zip", true, X, false, true, "a.zip", "out", ""},
        {"a.zip -d out x", true, X, true, false, "a.zip", "out", "x"},
        {"-o -n a.zip", true, X, true, false, "a.zip", "", ""},
        {"-n -o a.zip", true, X, true, true, "a.zip", "", ""},
        {"-l a.zip d/*", true, L, true, false, "a.zip", "", "d/*"},
        {"-t -t a.zip", true, T, true, false, "a.zip", "", ""},
        {"-l -t a.zip", false, X, false, false, "", "", ""},
        {"a.zip -d", false, X, false, false, "", "", ""},
        {"-q a.zip", false, X, false, false, "", "", ""},
        {"-o", false, X, false, false, "", "", ""},
        {"", false, X, false, false, "", "", ""},
    };
    for (const Parsed& c : cases) CheckParse(c, ParseUnzipCommand);
}

TEST(ArchiveCommandLine, MatchesWildcards) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.txt", "a.txt", true},       {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},           {"?", "日", true},             {"??", "日", false},
        {"*", "", true},                {"", "", true},                {"", "a", false},
        {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},    {"*a", "bbba", true},
        {"A*", "abc", false},           {"*ab", "aab", true},          {"**", "x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(ArchiveCommandLine, SelectsEntriesByPatterns) {
    struct Case {
        std::vector<const char*> patterns;
        const char* path;
        bool selected;
    } cases[] = {
        {{}, "any/thing", true},
        {{"*.txt"}, "d/b.txt", true},
        {{"d/*"}, "d/b.txt", true},
        {{"d/*"}, "e/b.txt", false},
        {{"*.*"}, "README", true},
        {{"*.c", "*.h"}, "src/x.h", true},
        {{"b.txt"}, "d/b.txt/", true},
        {{"b.txt"}, "d/b.txt.old", false},
    };
    for (const Case& c : cases) {
        // The braces zero the request; patternCount must start at 0 because the next line uses it
        // as the index to fill.
        Request r{};
        for (const char* p : c.patterns) r.patterns[r.patternCount++] = p;
        EXPECT_EQ(MatchEntry(r, c.path), c.selected) << c.path;
    }
}

// Both slashes separate parts, and empty or single-dot parts are dropped, so ./a//b/ gives a and
// b. A part that is exactly two dots is refused even where the path would stay inside, as in
// a/../b, but ... and ..a are plain names. A leading separator or a drive prefix makes the path
// Absolute, which is why // is not Empty.
TEST(ArchiveCommandLine, ChecksEntryPaths) {
    struct Case {
        const char* path;
        PathVerdict verdict;
        std::vector<std::string> parts;
    } cases[] = {
        {"a/b/c", PathVerdict::Safe, {"a", "b", "c"}},
        {"./a//b/", PathVerdict::Safe, {"a", "b"}},
        {"a\\b", PathVerdict::Safe, {"a", "b"}},
        {"...", PathVerdict::Safe, {"..."}},
        {"..a/b..", PathVerdict::Safe, {"..a", "b.."}},
        {"/etc/passwd", PathVerdict::Absolute, {}},
        {"\\x", PathVerdict::Absolute, {}},
        {"C:x", PathVerdict::Absolute, {}},
        {"../x", PathVerdict::ParentStep, {}},
        {"a/../b", PathVerdict::ParentStep, {}},
        {"a/..\\..\\b", PathVerdict::ParentStep, {}},
        {"a/..", PathVerdict::ParentStep, {}},
        {".", PathVerdict::Empty, {}},
        {"", PathVerdict::Empty, {}},
        {"//", PathVerdict::Absolute, {}},
    };
    for (const Case& c : cases) {
        char storage[256];
        const char* parts[8];
        int count = -1;
        EXPECT_EQ(SplitEntryPath(c.path, storage, sizeof storage, parts, 8, &count), c.verdict) << c.path;
        // The parts are compared for the Safe verdict alone; the empty lists in the other rows are
        // not checked.
        if (c.verdict == PathVerdict::Safe) {
            EXPECT_EQ(std::vector<std::string>(parts, parts + count), c.parts) << c.path;
        }
    }
    char storage[8];
    const char* parts[2];
    int count = 0;
    // Each call breaks one limit: a/b/c fits the 8 bytes but has three parts for two places, while
    // abcdefgh is a single part whose 8 characters leave no room for the closing zero.
    EXPECT_EQ(SplitEntryPath("a/b/c", storage, sizeof storage, parts, 2, &count), PathVerdict::TooLong);
    EXPECT_EQ(SplitEntryPath("abcdefgh", storage, sizeof storage, parts, 2, &count), PathVerdict::TooLong);
}

} // namespace
} // namespace vk::arc
#endif
