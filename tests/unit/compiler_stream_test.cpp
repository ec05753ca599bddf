// The stream layer's modes and the encoding conversions under the loader.
#include <unistd.h>

#include "common/textstream.h"
#include "compiler_support.h"
#include "platform/encoding.h"

namespace vk::test {
namespace {

using Streams = CompilerTest;

// Opened in binary so that the CR and LF bytes a test looks for arrive as they lie on disk. A file
// that cannot be opened reads as the empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every line StreamReadLine gives, with a buffer of size bytes.
std::vector<std::string> ReadLines(TextStream* s, size_t size) {
    std::vector<std::string> lines;
    std::vector<char> buffer(size);
    // A return of 0 is the only way out of the loop, so a blank line must still count its line
    // feed as one byte. Comparing strlen with n checks that the NUL sits right after the bytes
    // counted.
    for (size_t n; (n = StreamReadLine(s, buffer.data(), size)) > 0;) {
        EXPECT_EQ(strlen(buffer.data()), n);
        lines.emplace_back(buffer.data(), n);
    }
    return lines;
}

TEST_F(Streams, ReadingTranslatesTextModeOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        StreamMode mode;
        // The size of the line buffer, its NUL included: 5 gives pieces of at most four bytes, so
        // "abcdefghij\n" comes as "abcd", "efgh", "ij\n".
        size_t size;
        std::vector<std::string> lines;
    };
    // A CR LF pair split by the end of the first buffer load.
    std::string split = std::string(StreamBufferSize - 1, 'x') + "\r\ny\r\n";
    // In text mode only a CR directly before an LF is dropped: "a\rb\r\r\n\r" keeps its first two
    // CRs, loses the third to the line feed and gives the last as a line of its own. Ctrl-Z ends
    // the text there, whatever follows. Literals such as "\x1a" "cd" are in two parts because a
    // hex escape would otherwise take the c and d as digits.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", StreamReadText, 80, {"a\n", "b\n"}},
        {"lone CR", "a\rb\r\r\n\r", StreamReadText, 80, {"a\rb\r\n", "\r"}},
        {"no final LF", "a\nb", StreamReadText, 80, {"a\n", "b"}},
        {"Ctrl-Z", "ab\x1a" "cd\n", StreamReadText, 80, {"ab"}},
        {"CR then Ctrl-Z", "a\r\x1a\n", StreamReadText, 80, {"a\r"}},
        {"pieces", "abcdefghij\n", StreamReadText, 5, {"abcd", "efgh", "ij\n"}},
        {"binary", "a\r\nb\x1a" "c", StreamReadBinary, 80, {"a\r\n", "b\x1a" "c"}},
        {"split pair", split, StreamReadText, StreamBufferSize + 8,
         {std::string(StreamBufferSize - 1, 'x') + "\n", "y\n"}},
        {"empty", "", StreamReadText, 80, {}},
        {"line longer than a load", std::string(StreamBufferSize + 100, 'x') + "\r\nz", StreamReadText,
         2 * StreamBufferSize, {std::string(StreamBufferSize + 100, 'x') + "\n", "z"}},
        {"binary line longer than a load", std::string(StreamBufferSize + 5, 'y') + "\n", StreamReadBinary,
         2 * StreamBufferSize, {std::string(StreamBufferSize + 5, 'y') + "\n"}},
        {"pieces at a CR LF", "abc\r\ndef\r\n", StreamReadText, 4, {"abc", "\n", "def", "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream s;
        ASSERT_EQ(StreamOpen(&s, File("r.txt", c.bytes).c_str(), c.mode), 1);
        EXPECT_EQ(ReadLines(&s, c.size), c.lines);
        // ReadLines stops only after a read that gave nothing, so the end has been met even where
        // the last line had its line feed.
        EXPECT_EQ(s.eof, 1);
        char rest[8];
        EXPECT_EQ(StreamReadLine(&s, rest, sizeof rest), 0u) << "the end stays";
        EXPECT_EQ(StreamClose(&s), 1);
    }
}

// The end indicator is set by the read that meets the end, not before.
TEST_F(Streams, EndIndicatorComesWithTheReadThatMeetsTheEnd) {
    TextStream s;
    ASSERT_EQ(StreamOpen(&s, File("e.txt", "a\nb").c_str(), StreamReadText), 1);
    char line[16];
    // The count includes the translated line feed: "a\n" is 2.
    EXPECT_EQ(StreamReadLine(&s, line, sizeof line), 2u);
    EXPECT_EQ(s.eof, 0);
    // "b" has no line feed, so the search for one runs into the end: the same read returns the
    // byte and sets the indicator.
    EXPECT_EQ(StreamReadLine(&s, line, sizeof line), 1u);
    EXPECT_EQ(s.eof, 1);
    StreamClose(&s);
}

TEST_F(Streams, RawReadsTranslateAsLinesDo) {
    struct Case {
        StreamMode mode;
        std::string read;
    };
    // The file has six bytes. Text mode gives three of them, as the CR is dropped and Ctrl-Z hides
    // the z; binary gives all six.
    for (const Case& c : {Case{StreamReadText, "a\nb"}, Case{StreamReadBinary, "a\r\nb\x1az"}}) {
        TextStream s;
        ASSERT_EQ(StreamOpen(&s, File("raw.txt", "a\r\nb\x1az").c_str(), c.mode), 1);
        char buffer[32];
        size_t n = StreamRead(&s, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.read);
        // In text mode the z is still unread in the file, yet the end met at Ctrl-Z must hold for
        // later reads.
        EXPECT_EQ(StreamRead(&s, buffer, sizeof buffer), 0u);
        StreamClose(&s);
    }
}

TEST_F(Streams, WritingTranslatesTextModeOnly) {
    struct Case {
        StreamMode mode;
        std::string before;
        std::string written;
        std::string after;
    };
    // Each line feed becomes two bytes, so the output is 2 * StreamBufferSize + 20 bytes and
    // cannot fit one buffer.
    const std::string lfs(StreamBufferSize + 10, '\n');
    std::string crlfs;
    for (size_t i = 0; i < lfs.size(); ++i) crlfs += "\r\n";
    const Case cases[] = {
        {StreamWriteText, "old", "a\nb", "a\r\nb"},
        {StreamWriteBinary, "old", "a\nb\r\n", "a\nb\r\n"},
        {StreamAppendText, "old\r\n", "new\n", "old\r\nnew\r\n"},
        {StreamAppendBinary, "old", "\n", "old\n"},
        {StreamWriteText, "", lfs, crlfs},
        // A line feed on the last byte of the buffer.
        {StreamWriteText, "", std::string(StreamBufferSize - 1, 'a') + "\nb",
         std::string(StreamBufferSize - 1, 'a') + "\r\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        std::string path = File("w.txt", c.before);
        TextStream s;
        ASSERT_EQ(StreamOpen(&s, path.c_str(), c.mode), 1);
        // The result is 1 for success, not a byte count: "a\nb" has three bytes and also gives 1.
        EXPECT_EQ(StreamWrite(&s, c.written.data(), c.written.size()), 1);
        // The close comes before the file is read back, since written bytes may wait in the
        // stream's buffer until then.
        EXPECT_EQ(StreamClose(&s), 1);
        EXPECT_EQ(ReadAll(path), c.after);
    }
    // Append creates a missing file; write creates it too.
    for (StreamMode mode : {StreamAppendText, StreamWriteText}) {
        // dir is set by the File calls of the loop above; without them it would be empty and the
        // path would lie in the root directory. The mode in the name keeps the second pass from
        // finding the first one's file.
        std::string path = dir + "/created" + std::to_string(int(mode));
        TextStream s;
        ASSERT_EQ(StreamOpen(&s, path.c_str(), mode), 1);
        EXPECT_EQ(StreamClose(&s), 1);
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
}

TEST_F(Streams, FailuresLeaveTheStreamClosed) {
    // Called for its side effect: the first File call creates the directory that dir names, and
    // the paths below are built on it.
    File("exists", "");
    TextStream s;
    EXPECT_EQ(StreamOpen(&s, (dir + "/missing").c_str(), StreamReadText), 0);
    EXPECT_FALSE(StreamIsOpen(&s));
    EXPECT_EQ(StreamClose(&s), 0);
    EXPECT_EQ(StreamOpen(&s, dir.c_str(), StreamReadText), 0) << "a directory is no file";
    // Writing creates a missing file but not the directories above it.
    EXPECT_EQ(StreamOpen(&s, (dir + "/no/such/dir/f").c_str(), StreamWriteText), 0);
    // Writing to a reading stream and reading from a writing one do nothing.
    ASSERT_EQ(StreamOpen(&s, File("r", "abc").c_str(), StreamReadText), 1);
    EXPECT_EQ(StreamWrite(&s, "x", 1), 0);
    StreamClose(&s);
    ASSERT_EQ(StreamOpen(&s, (dir + "/w").c_str(), StreamWriteText), 1);
    char line[8];
    EXPECT_EQ(StreamReadLine(&s, line, sizeof line), 0u);
    // line was never initialised, so this holds only if the refused read still stores a NUL.
    EXPECT_STREQ(line, "");
    StreamClose(&s);
}

TEST_F(Streams, PrefixIsSkippedOnlyWhenItIsThere) {
    struct Case {
        std::string bytes;
        int skipped;
        std::string rest;
    };
    // The second text shares two bytes with the prefix and the third is shorter than it. In both,
    // the bytes compared must still be there for the next read.
    const Case cases[] = {{"\xEF\xBB\xBFline\n", 1, "line\n"}, {"\xEF\xBBline\n", 0, "\xEF\xBBline\n"}, {"\xEF", 0, "\xEF"}};
    for (const Case& c : cases) {
        TextStream s;
        ASSERT_EQ(StreamOpen(&s, File("p.txt", c.bytes).c_str(), StreamReadText), 1);
        EXPECT_EQ(StreamSkipPrefix(&s, "\xEF\xBB\xBF", 3), c.skipped);
        EXPECT_EQ(ReadLines(&s, 64), std::vector<std::string>{c.rest});
        StreamClose(&s);
    }
}

// One row for either direction: convert is a plain function pointer, so a single loop serves both.
// The input goes by length, while size is the room in the output, NUL included.
struct Conversion {
    const char* name;
    size_t (*convert)(const char* in, size_t inLength, char* out, size_t size);
    std::string in;
    size_t size;
    std::string out;
};

TEST_F(Streams, Cp932ConversionsReplaceWhatDoesNotConvert) {
    const auto toUtf8 = platform::Cp932ToUtf8;
    const auto toCp932 = platform::Utf8ToCp932;
    // Where size is small, the NUL decides: two kana need 6 + 1 bytes in UTF-8, so 6 holds one,
    // and 2 + 2 + 1 in CP932, so 4 holds one. The replacement in UTF-8 takes three bytes and is
    // left out whole when "ab" and the NUL leave only one. A bad second byte is not swallowed:
    // after \x82 the blank stays, and after \xC3 the parenthesis does.
    const Conversion cases[] = {
        {"kana and ascii", toUtf8, "a\x82\xa0\xb1\\~", 64, "a\xE3\x81\x82\xEF\xBD\xB1\\~"},
        {"cut lead byte", toUtf8, "a\x82", 64, "a\xEF\xBF\xBD"},
        {"bad trail", toUtf8, "\x82\x20z", 64, "\xEF\xBF\xBD z"},
        {"undefined byte", toUtf8, "\xFF", 64, "\xEF\xBF\xBD"},
        {"no split character", toUtf8, "\x82\xa0\x82\xa2", 6, "\xE3\x81\x82"},
        {"no room for the replacement", toUtf8, "ab\xFF", 4, "ab"},
        {"kana and ascii", toCp932, "a\xE3\x81\x82\xEF\xBD\xB1", 64, "a\x82\xa0\xb1"},
        {"no mapping", toCp932, "\xF0\x9F\x98\x80!", 64, "?!"},
        {"invalid bytes", toCp932, "\xC3(\xFF", 64, "?(?"},
        {"cut sequence", toCp932, "ok\xE3\x81", 64, "ok?"},
        {"no split character", toCp932, "\xE3\x81\x82\xE3\x81\x82", 4, "\x82\xa0"},
    };
    for (const Conversion& c : cases) {
        // Some names occur in both directions, so the trace says which one failed.
        SCOPED_TRACE(std::string(c.convert == toUtf8 ? "to UTF-8: " : "to CP932: ") + c.name);
        // Filled with x so that a missing NUL shows up as extra text.
        std::vector<char> out(c.size, 'x');
        size_t n = c.convert(c.in.data(), c.in.size(), out.data(), c.size);
        EXPECT_EQ(std::string(out.data()), c.out);
        EXPECT_EQ(n, c.out.size());
    }
}

// UTF-8 scripts pass unchanged, cut only at a character boundary; CP932
// scripts are converted both ways.
TEST_F(Streams, EdgeConversionsFollowTheScriptsEncoding) {
    char out[8];
    // The fixture's TearDown puts the global encoding back, so the test may change it freely.
    scriptEncoding = ScriptEncoding::Utf8;
    // Five bytes cannot hold two kana of three bytes each, so the second is dropped whole.
    EXPECT_EQ(ToUtf8("\xE3\x81\x82\xE3\x81\x82", out, 5), 3u);
    EXPECT_STREQ(out, "\xE3\x81\x82");
    EXPECT_EQ(FromUtf8("abc", out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    scriptEncoding = ScriptEncoding::Cp932;
    // The result counts bytes written, not read: the kana grows from two to three here and shrinks
    // back below.
    EXPECT_EQ(ToUtf8("\x82\xa0", out, sizeof out), 3u);
    EXPECT_STREQ(out, "\xE3\x81\x82");
    EXPECT_EQ(FromUtf8("\xE3\x81\x82", out, sizeof out), 2u);
    EXPECT_STREQ(out, "\x82\xa0");
}

// A cut keeps whole characters: a lead byte (CP932) or a sequence (UTF-8)
// that the limit would split goes with the rest.
TEST_F(Streams, CutsKeepWholeCharacters) {
    struct Case {
        const char* text;
        // Counts bytes of text alone, with no room for a NUL: "abc" with a limit of 3 is kept
        // whole.
        size_t limit;
        ScriptEncoding encoding;
        size_t kept;
    };
    // With limit 3, "\x82\xa0\x82\xa0" would end on the second lead byte, so 2 are kept. The byte
    // at the cut does not tell its role by itself: \x41 is a trail byte after \x82 but a letter
    // elsewhere.
    const Case cases[] = {
        {"abc", 5, ScriptEncoding::Utf8, 3},
        {"abc", 3, ScriptEncoding::Utf8, 3},
        {"abcd", 3, ScriptEncoding::Utf8, 3},
        {"a\xE3\x81\x82", 3, ScriptEncoding::Utf8, 1},
        {"a\xE3\x81\x82" "b", 4, ScriptEncoding::Utf8, 4},
        {"a\x82\xa0", 2, ScriptEncoding::Cp932, 1},
        {"\x82\xa0\x82\xa0", 3, ScriptEncoding::Cp932, 2},
        {"a\x82\x41" "b", 3, ScriptEncoding::Cp932, 3}, // a trail byte in ASCII's range
        {"\xb1\xb2\xb3", 2, ScriptEncoding::Cp932, 2}, // half-width kana: one byte each
        {"\x82\xa0", 0, ScriptEncoding::Cp932, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CutLength(c.text, c.limit, c.encoding), c.kept);
    }
}

TEST_F(Streams, Utf8Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // A sequence that is merely cut off has no wrong byte in it, so it is refused only because the
    // text ends there.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xE3\x81\x82\xF0\x9F\x98\x80\xC3\xA9", true},
        {"\xC0\x80", false},          // overlong
        {"\xE0\x80\x80", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE3\x81", false},          // cut off
        {"\x82\xa0", false},          // Shift-JIS
        {"\xE3\x41\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(IsValidUtf8(p, c.bytes.size()), c.valid);
        // Fed one byte at a time, the answer is the same.
        Utf8Check check;
        // Every sequence is split between calls here, so check has to carry the unfinished one
        // along. For the empty text nothing is fed, and a fresh check must count as complete.
        for (size_t i = 0; i < c.bytes.size(); ++i) Utf8Feed(&check, p + i, 1);
        EXPECT_EQ(Utf8Complete(check), c.valid);
    }
}

} // namespace
} // namespace vk::test
