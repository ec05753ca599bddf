// The unified diff of --expect: its form against what diff -u prints for
// the same texts, and, over many random pairs, that its hunks turn the
// first text into the second with the fewest changed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/cli/difference.h"

namespace vk::difference {
namespace {

// Turns each character into a line of its own, so "abc" gives "a\nb\nc\n" and one letter of a case
// stands for one line of the diff.
std::string Letters(const char* letters) {
    std::string s;
    for (const char* p = letters; *p != '\0'; ++p) s += std::string(1, *p) + "\n";
    return s;
}

TEST(Difference, FormAsDiffPrintsIt) {
    struct Case {
        const char* name;
        std::string before, after, diff;
    };
    // A hunk carries up to three unchanged lines on each side of a change. In "two hunks" ten
    // lines, c to l, lie between the changes, so f to i are left out and the diff splits. With
    // only six between them, c to h, the trailing and leading context meet and one hunk covers
    // both.
    const Case cases[] = {
        {"same", Letters("abc"), Letters("abc"), ""},
        {"both empty", "", "", ""},
        {"CR LF expected, LF given", "a\r\nb\r\n", "a\nb\n", ""},
        {"added to nothing", "", "x\n", "--- before\n+++ after\n@@ -0,0 +1 @@\n+x\n"},
        {"all removed", "x\n", "", "--- before\n+++ after\n@@ -1 +0,0 @@\n-x\n"},
        {"two hunks", Letters("abcdefghijklm"), Letters("aBcdefghijklMn"),
         "--- before\n+++ after\n@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"
         "@@ -10,4 +10,5 @@\n j\n k\n l\n-m\n+M\n+n\n"},
        {"one hunk when six lines part the changes", Letters("abcdefghij"), Letters("aBcdefghIj"),
         "--- before\n+++ after\n@@ -1,10 +1,10 @@\n a\n-b\n+B\n c\n d\n e\n f\n g\n h\n-i\n+I\n j\n"},
        {"tail replaced", Letters("abcdefghijklm"), Letters("abcdefghiX"),
         "--- before\n+++ after\n@@ -7,7 +7,4 @@\n g\n h\n i\n-j\n-k\n-l\n-m\n+X\n"},
        {"no final line feed", "a\nb", "a\nc\n", "--- before\n+++ after\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unified(c.before, c.after, "before", "after"), c.diff);
    }
}

// Gives the lines without their line feeds; an empty text gives no lines at all, not one empty
// line.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// Applies the hunks of diff to before; counts the lines it removes and adds.
std::vector<std::string> Apply(const std::vector<std::string>& before, const std::string& diff, size_t* changed) {
    std::vector<std::string> out;
    size_t next = 0; // the next line of before not yet taken
    *changed = 0;
    std::vector<std::string> lines = Split(diff);
    // Starts at 2 to pass over the "---" and "+++" lines, which would otherwise be taken as a
    // removal and an addition.
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("@@ -", 0) == 0) {
            size_t start = std::stoul(l.substr(4));
            size_t comma = l.find(',');
            size_t space = l.find(' ', 4);
            // A count of 1 is left out of the header. In "@@ -1 +0,0 @@" the first comma belongs
            // to the + range, after the space, so the count is 1, not 0.
            size_t count = comma != std::string::npos && comma < space ? std::stoul(l.substr(comma + 1)) : 1;
            size_t first = count == 0 ? start : start - 1;
            while (next < first) out.push_back(before[next++]);
            continue;
        }
        if (l[0] == ' ') {
            EXPECT_EQ(before.at(next), l.substr(1));
            out.push_back(before[next++]);
        } else if (l[0] == '-') {
            EXPECT_EQ(before.at(next), l.substr(1));
            ++next;
            ++*changed;
        } else {
            out.push_back(l.substr(1));
            ++*changed;
        }
    }
    while (next < before.size()) out.push_back(before[next++]);
    return out;
}

// t[i][j] is the length of the longest common subsequence of a from i and b from j. Filling from
// the end has the entries it needs ready, and the extra row and column of zeros stand for an
// exhausted text.
size_t LongestCommon(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;) {
        for (size_t j = b.size(); j-- > 0;) {
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
        }
    }
    return t[0][0];
}

TEST(Difference, HunksTurnOneTextIntoTheOtherWithTheFewestChanges) {
    uint32_t seed = 12345;
    // The fixed seed gives the same pairs on every run, so a failure can be repeated. The high
    // bits are used because the low bits of such a generator repeat after short periods.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string before, after;
        size_t n = next(30), m = next(30);
        // Only four different letters, so lines repeat often and there are many ways to align the
        // two texts.
        for (size_t i = 0; i < n; ++i) before += std::string(1, char('a' + next(4))) + "\n";
        for (size_t i = 0; i < m; ++i) after += std::string(1, char('a' + next(4))) + "\n";
        SCOPED_TRACE(before + "=>\n" + after);
        std::string diff = Unified(before, after, "x", "y");
        std::vector<std::string> a = Split(before), b = Split(after);
        size_t changed = 0;
        if (diff.empty()) {
            EXPECT_EQ(a, b);
            continue;
        }
        EXPECT_EQ(Apply(a, diff, &changed), b) << diff;
        // Lines outside the longest common subsequence must be removed or added: for abc to aXc it
        // has 2 lines, so 3 + 3 - 4 = 2 changes.
        EXPECT_EQ(changed, a.size() + b.size() - 2 * LongestCommon(a, b)) << diff;
    }
}

TEST(Difference, ALongChangedMiddleIsShownWhole) {
    std::string before, after;
    for (int i = 0; i < 9000; ++i) {
        before += "old " + std::to_string(i) + "\n";
        after += "new " + std::to_string(i) + "\n";
    }
    std::string diff = Unified("same\n" + before, "same\n" + after, "x", "y");
    EXPECT_EQ(diff.substr(0, 33), "--- x\n+++ y\n@@ -1,9001 +1,9001 @@");
    // Three header lines, the one context line "same", then 9000 removals and 9000 additions.
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 3 + 1 + 18000);
}

} // namespace
} // namespace vk::difference
