// The compiler's byte scans: the plain forms against a walk a byte at a
// time or the tokenizer, and the vector forms against the plain ones, on
// the same cases.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/scan.h"
#include "compiler_support.h"

namespace vk::test {
namespace {

using Scans = CompilerTest;

// Lines that put what a scan stops at on the edges of its words and
// vectors (8, 16, 32 and 64 bytes) and just beside them: a delimiter, a
// quote, a line feed, a Ctrl-Z, a CP932 double-byte character (whose lead
// byte is high and whose second byte may be 0x40..0xFC), or the line's end,
// after a run of plain bytes; and random lines over the same bytes.
std::vector<std::string> TrickyLines() {
    std::vector<std::string> lines = {"", " ", "a", "\"", "\"\"", "a\"", "a b", " ,\t", "x,y\tz", "\"a b\" c",
                                      "ab\"c d\"e", "\x81\x40 \x82\xA0", "\"\x83\x5C\" \x9F\xFC,\xE0\x40"};
    const char* stops[] = {" ", ",", "\t", "\"", "\n", "\x1a", "\x81\x40", "\xFC\xFC", "\"\x81\x41\"", "\r\n"};
    for (size_t edge : {8u, 16u, 32u, 64u, 128u}) {
        for (size_t at = edge - 2; at <= edge + 1; ++at) {
            for (const char* stop : stops) {
                lines.push_back(std::string(at, 'a') + stop + "b c");
                lines.push_back(std::string(at, 'a') + stop);
                lines.push_back("\"" + std::string(at, 'q') + stop + " tail");
                lines.push_back("x \"" + std::string(at, '\x82') + stop);
            }
        }
    }
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += " w";
        lines.push_back(words);
    }
    lines.push_back(std::string(253, 'w'));
    std::mt19937 random(17);
    const char alphabet[] = {' ', ',', '\t', '"', 'a', 'b', '\x81', '\xff', '\n', '\x1a', '\x40'};
    for (int i = 0; i < 3000; ++i) {
        std::string line(random() % 254, ' ');
        size_t spread = i % 3 == 0 ? 3 : i % 3 == 1 ? 6 : sizeof alphabet;
        for (char& c : line) c = alphabet[random() % spread];
        lines.push_back(line);
    }
    return lines;
}

// A line in a buffer as the loader holds one: its NUL, then slack of
// bytes that must not count (plain ones, or quotes that would end a part).
std::string InBuffer(const std::string& line, char slack) {
    return line.substr(0, line.find('\0')) + '\0' + std::string(scan::ScanSlack, slack);
}

// The first line feed or Ctrl-Z within n bytes, and whether a byte above
// 0x7F comes before it; whatever lies past the n must not count.
TEST_F(Scans, LineStopIsTheFirstLineFeedOrCtrlZ) {
    for (const std::string& line : TrickyLines()) {
        for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(9), size_t(33)}) {
            if (cut > line.size()) continue;
            size_t n = line.size() - cut;
            if (n == 0) continue;
            std::string bytes = line + std::string(scan::ScanSlack, '\n');
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
            size_t at = 0;
            bool high = false;
            for (; at < n && p[at] != '\n' && p[at] != 0x1A; ++at) high |= p[at] >= 0x80;
            SCOPED_TRACE(testing::Message() << "[" << line << "] n " << n);
            scan::LineStop plain = scan::FindLineStopPlain(p, n);
            EXPECT_EQ(plain.at, at);
            EXPECT_EQ(plain.high, high);
#if VK_WIDE_SCANS
            if (scan::WideVectors()) {
                scan::LineStop wide = scan::FindLineStopWide(p, n);
                EXPECT_EQ(wide.at, plain.at);
                EXPECT_EQ(wide.high, plain.high);
            }
#endif
        }
    }
}

// A quoted part ends at the next quote or the NUL, and its hash is that of
// its bytes; the slack after the NUL never reaches it.
TEST_F(Scans, QuotedPartEndsAtItsQuoteOrTheLineEnd) {
    for (const std::string& line : TrickyLines()) {
        for (char slack : {'"', 'z'}) {
            std::string buffer = InBuffer(line, slack);
            size_t end = buffer.find_first_of(std::string("\"\0", 2));
            SCOPED_TRACE(testing::Message() << "[" << line << "]");
            QuotedPart plain{};
            char* p = buffer.data();
            ASSERT_EQ(scan::QuotedEndPlain(p, &plain) - p, ptrdiff_t(end));
            EXPECT_EQ(plain.length, end);
            EXPECT_EQ(plain.hash, HashBytes(p, end));
#if VK_VECTOR_SCANS
            QuotedPart vector{};
            EXPECT_EQ(scan::QuotedEndVector(p, &vector) - p, ptrdiff_t(end));
            EXPECT_EQ(vector.length, plain.length);
            EXPECT_EQ(vector.hash, plain.hash);
#endif
        }
    }
}

// The count that decides whether a comment or an assignment line has too
// many tokens is the tokenizer's count.
TEST_F(Scans, CountingAgreesWithTheTokenizer) {
    for (const std::string& line : TrickyLines()) {
        std::string text = line.substr(0, line.find('\0'));
        int tokens = Tokenize(text.c_str());
        std::string buffer = InBuffer(text, 'z');
        SCOPED_TRACE(testing::Message() << "[" << text << "]");
        EXPECT_EQ(scan::CountTokensPlain(buffer.data(), 0), tokens);
#if VK_VECTOR_SCANS
        EXPECT_EQ(scan::CountTokensVector(buffer.data(), 0), tokens);
        EXPECT_EQ(scan::CountTokensVector(buffer.data(), 1), scan::CountTokensPlain(buffer.data(), 1));
#endif
    }
}

} // namespace
} // namespace vk::test
