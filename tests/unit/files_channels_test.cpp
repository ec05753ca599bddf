// File channels over real files: line reads in text mode, "eof", the
// 254-byte pieces, writing and appending, and the channel state errors.
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "interp/handlers.h"
#include "support/files_fixture.h"

namespace vk::test {
namespace {

// Runs the file channel steps against real files and checks both what they report and what ends up
// on disk. The helpers build a one-step record, hand it to its handler together with a channel
// number, and return the step result; the outcome in words ("true", "ok", "eof") is read back from
// @var0. A channel has to be opened before it is read, written or closed, and its mode decides
// whether reading or writing is accepted. Open flags and modes live in the shared workArea, so a
// channel left open would carry over into the next test.
constexpr int16_t Input = 0, Output = 1, Append = 2;

class ChannelTest : public FilesTest {
protected:
    // A test may end with a channel still open, on purpose or after a failed ASSERT. Closing comes
    // first so that the next test does not meet a channel already in use.
    void TearDown() override {
        CloseOpenChannels();
        FilesTest::TearDown();
    }
    // The return value tells only whether the run goes on. A file that cannot be opened still
    // gives StepNext, with "false" in @var0; StepStop means the channel was in the wrong state.
    int16_t Open(int channel, const std::string& path, int16_t mode) {
        return ExecFileOpen(Record(Text(path), mode), channel);
    }
    int16_t Read(int channel, int16_t var) { return ExecFileRead(Record(var), channel); }
    int16_t Write(int channel, const std::string& text) {
        return ExecFileWrite(Record(Text(text)), channel);
    }
    int16_t Close(int channel) { return ExecFileClose(Record(), channel); }

    // Every read of channel 0 into @var3 until the second "eof", as "text|result" pairs.
    std::vector<std::string> ReadAll(const std::string& bytes) {
        WriteBytes(Path("in.txt"), bytes);
        EXPECT_EQ(Open(0, Path("in.txt"), Input), StepNext);
        EXPECT_EQ(Var(0), "true");
        std::vector<std::string> got;
        // Reading on to a second "eof" shows that the end is lasting. The limit of 20 reads ends
        // the loop if "eof" never comes. Channel 0 stays open, so the caller has to close it.
        for (int eofs = 0; eofs < 2 && got.size() < 20;) {
            EXPECT_EQ(Read(0, 3), StepNext);
            got.push_back(Var(3) + "|" + Var(0));
            if (Var(0) == "eof") ++eofs;
        }
        return got;
    }
};

TEST_F(ChannelTest, ReadsLinesInTextModeThenEofForGood) {
    // One read gives at most 254 bytes. With exactly 254 bytes before the CR LF, the first piece
    // is full before the line end is reached, so the next read finds only the line end and gives
    // an empty line. 300 bytes come as 254 and then 46.
    const std::string b254(254, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> reads;
    } cases[] = {
        {"three CR LF lines", "a\r\n\r\nb\r\n", {"a|ok", "|ok", "b|ok", "|eof", "|eof"}},
        {"last line without line end", "a\nlast", {"a|ok", "last|ok", "|eof", "|eof"}},
        {"a lone CR stays in the line", "a\rb\r\n", {"a\rb|ok", "|eof", "|eof"}},
        {"Ctrl-Z ends the file", "a\r\nb\x1a" "c\r\nd\r\n", {"a|ok", "b|ok", "|eof", "|eof"}},
        {"254 bytes and CR LF give an empty line after", b254 + "\r\nz\r\n",
         {b254 + "|ok", "|ok", "z|ok", "|eof", "|eof"}},
        {"300 bytes come in two pieces", std::string(300, 'y'),
         {std::string(254, 'y') + "|ok", std::string(46, 'y') + "|ok", "|eof", "|eof"}},
        {"empty file", "", {"|eof", "|eof"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadAll(c.bytes), c.reads);
        // ReadAll leaves channel 0 open, and opening it again for the next case would stop the
        // run.
        EXPECT_EQ(Close(0), StepNext);
    }
}

// The end of a file is the end for good: lines that the file gains after
// a read gave "eof" (or after an unterminated last line, which the next
// read ends) are never delivered, in either encoding's way of reading.
TEST_F(ChannelTest, EndOfFileStaysWhenTheFileGrows) {
    struct Case {
        const char* what;
        const char* bytes;
        std::vector<std::string> before; // the reads until the first "eof"
    } cases[] = {
        {"after eof", "a\r\n", {"a|ok", "|eof"}},
        {"after an unterminated last line", "a\r\nlast", {"a|ok", "last|ok", "|eof"}},
        {"an empty file", "", {"|eof"}},
    };
    const ScriptEncoding saved = scriptEncoding;
    for (ScriptEncoding encoding : {ScriptEncoding::Cp932, ScriptEncoding::Utf8}) {
        scriptEncoding = encoding;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (encoding == ScriptEncoding::Utf8 ? ", UTF-8" : ", CP932"));
            WriteBytes(Path("grows.txt"), c.bytes);
            ASSERT_EQ(Open(0, Path("grows.txt"), Input), StepNext);
            std::vector<std::string> got;
            do {
                ASSERT_EQ(Read(0, 3), StepNext);
                got.push_back(Var(3) + "|" + Var(0));
            } while (Var(0) != "eof" && got.size() < 5);
            EXPECT_EQ(got, c.before);
            WriteBytes(Path("grows.txt"), std::string(c.bytes) + "\r\nnew line\r\nmore\r\n");
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(Read(0, 3), StepNext);
                EXPECT_EQ(Var(3) + "|" + Var(0), "|eof");
            }
            EXPECT_EQ(Close(0), StepNext);
        }
    }
    scriptEncoding = saved;
}

// A UTF-8 script's reads as the measure defines them, on the bytes as text
// mode delivers them: whole characters up to a measure of 254 a read, a
// character that would pass it starting the next read, a line feed ending
// the read (and taken off).
std::vector<std::string> PlainUtf8Reads(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> reads;
    for (size_t pos = 0; pos < text.size();) {
        std::string line;
        for (size_t measure = 0; pos < text.size();) {
            Utf8Unit u = Utf8UnitAt(text.data() + pos, text.size() - pos);
            if (measure + u.measure > size_t(MaxLineLength)) break;
            line.append(text, pos, u.bytes);
            pos += u.bytes;
            measure += u.measure;
            if (line.back() == '\n') {
                line.pop_back();
                break;
            }
        }
        reads.push_back(line);
    }
    return reads;
}

// Files of mixed lines, long enough that reads meet the stream's buffer
// ends at every kind of place: short and long ASCII runs, characters of
// every width and measure, stray and cut sequences, CR LF, lone CRs.
TEST_F(ChannelTest, Utf8ReadsAgreeWithThePlainMeasureOnMixedFiles) {
    const char* pieces[] = {"a",  "plain text ", "\r\n", "\n",  "\r",  "\xE3\x81\x82", "\xEF\xBD\xB1",
                            "\xF0\x9F\x98\x80", "\xC3\xA9", "\x80", "\xE3\x81", "\xFF"};
    const ScriptEncoding saved = scriptEncoding;
    scriptEncoding = ScriptEncoding::Utf8;
    std::mt19937 random(99);
    auto next = [&random](uint32_t n) { return uint32_t(random() % n); };
    for (int file = 0; file < 12; ++file) {
        std::string bytes;
        while (bytes.size() < 50000) {
            // Now and then a long plain stretch, so that lines pass 254.
            bytes += next(40) == 0 ? std::string(next(400), 'x') : pieces[next(sizeof pieces / sizeof *pieces)];
        }
        WriteBytes(Path("mixed.txt"), bytes);
        ASSERT_EQ(Open(0, Path("mixed.txt"), Input), StepNext);
        std::vector<std::string> reads;
        for (;;) {
            ASSERT_EQ(Read(0, 3), StepNext);
            if (Var(0) == "eof") break;
            reads.push_back(Var(3));
        }
        EXPECT_EQ(Close(0), StepNext);
        ASSERT_EQ(reads, PlainUtf8Reads(bytes)) << "file " << file;
    }
    scriptEncoding = saved;
}

TEST_F(ChannelTest, ReadIntoVar0LeavesOnlyTheResult) {
    WriteBytes(Path("in.txt"), "line\r\n");
    ASSERT_EQ(Open(1, Path("in.txt"), Input), StepNext);
    // Text and result share one variable here. The result is stored last, so "line" is lost, but
    // the read still moves on and the next one meets the end of the file.
    EXPECT_EQ(Read(1, 0), StepNext);
    EXPECT_EQ(Var(0), "ok");
    EXPECT_EQ(Read(1, 0), StepNext);
    EXPECT_EQ(Var(0), "eof");
}

TEST_F(ChannelTest, WritesLinesWithCrLfCutTo254Bytes) {
    ASSERT_EQ(Open(0, Path("out.txt"), Output), StepNext);
    EXPECT_EQ(Write(0, "first"), StepNext);
    EXPECT_EQ(Write(0, ""), StepNext);
    // The cut applies to the text alone: 255 bytes become 254, and CR LF follows in full, so the
    // line takes 256 bytes in the file.
    EXPECT_EQ(Write(0, std::string(255, 'w')), StepNext);
    EXPECT_EQ(Close(0), StepNext);
    EXPECT_EQ(ReadBytes(Path("out.txt")), "first\r\n\r\n" + std::string(254, 'w') + "\r\n");
}

TEST_F(ChannelTest, OutputEmptiesAppendKeepsBothCreate) {
    struct Case {
        int16_t mode;
        bool exists;
        const char* expected;
    } cases[] = {
        {Output, true, "new\r\n"},
        {Append, true, "old\r\nnew\r\n"},
        {Output, false, "new\r\n"},
        {Append, false, "new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " exists " << c.exists);
        std::string path = Path("target.txt");
        // The cases share one path, so the file of the previous case must go before "exists" can
        // be false.
        unlink(path.c_str());
        if (c.exists) WriteBytes(path, "old\r\n");
        ASSERT_EQ(Open(0, path, c.mode), StepNext);
        EXPECT_EQ(Var(0), "true");
        EXPECT_EQ(Write(0, "new"), StepNext);
        EXPECT_EQ(Close(0), StepNext);
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST_F(ChannelTest, FileThatDoesNotOpenIsFalseAndNoError) {
    const std::string missing = Path("missing.txt");
    const std::string noDir = Path("no/such/dir.txt");
    struct Case {
        std::string path;
        int16_t mode;
    } cases[] = {{missing, Input}, {dir, Input}, {noDir, Output}, {noDir, Append}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Open(0, c.path, c.mode), StepNext);
        EXPECT_EQ(Var(0), "false");
        // A failed open must not mark the channel as used, or a later open of it would be refused.
        EXPECT_EQ(workArea->channelOpen[0], 0);
    }
    EXPECT_FALSE(Exists(missing));
    EXPECT_TRUE(Shown().empty());
    // The channel stayed closed: reading it is a state error.
    EXPECT_EQ(Read(0, 1), StepStop);
}

// A file without any write bit is read-only for everyone, root included:
// "output" and "append" give "false" and leave it as it was; "input" reads it.
TEST_F(ChannelTest, ReadOnlyFileIsNeitherEmptiedNorAddedTo) {
    const std::string path = Path("locked.txt");
    WriteBytes(path, "keep\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    Shown();
    for (int16_t mode : {Output, Append}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Open(0, path, mode), StepNext);
        EXPECT_EQ(Var(0), "false");
        EXPECT_EQ(workArea->channelOpen[0], 0);
        EXPECT_EQ(ReadBytes(path), "keep\r\n");
    }
    ASSERT_EQ(Open(0, path, Input), StepNext);
    EXPECT_EQ(Var(0), "true");
    ASSERT_EQ(Read(0, 1), StepNext);
    EXPECT_EQ(Var(1), "keep");
    EXPECT_TRUE(Shown().empty());
}

// Each wrong state ends the run and leaves the channel as it was.
TEST_F(ChannelTest, StateErrorsStopTheRunAndChangeNothing) {
    WriteBytes(Path("in.txt"), "keep\r\n");
    enum Op { OpOpen, OpRead, OpWrite, OpClose };
    const char* const readError = "ﾌｧｲﾙがｵｰﾌﾟﾝされていないか、ｵｰﾌﾟﾝﾓｰﾄﾞが違います(@fileread)";
    const char* const writeError = "ﾌｧｲﾙがｵｰﾌﾟﾝされていないか、ｵｰﾌﾟﾝﾓｰﾄﾞが違います(@filewrite)";
    struct Case {
        const char* what;
        int16_t openMode; // -1: the channel is closed
        Op op;
        const char* message;
    } cases[] = {
        {"read a closed channel", -1, OpRead, readError},
        {"read a channel opened for output", Output, OpRead, readError},
        {"read a channel opened for append", Append, OpRead, readError},
        {"write a closed channel", -1, OpWrite, writeError},
        {"write a channel opened for input", Input, OpWrite, writeError},
        {"close a closed channel", -1, OpClose, "ﾌｧｲﾙがｵｰﾌﾟﾝされていません(@fileclose)"},
        {"open an open channel", Input, OpOpen,
         "ﾌｧｲﾙがｵｰﾌﾟﾝできないか、既に使用されています(@fileopen)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Input needs a file that is already there, while output and append create theirs.
        std::string path = c.openMode == Input ? Path("in.txt") : Path("out.txt");
        if (c.openMode >= 0) {
            ASSERT_EQ(Open(1, path, c.openMode), StepNext);
        }
        SetVar(0, "before");
        // Drops the messages gathered so far, so the comparison below sees only those of the step
        // under test.
        Shown();
        // pc counts from 0 and the message counts lines from 1, so 11 is shown as 12.
        workArea->pc = 11;
        // The refused open names another file in output mode. Had it gone ahead, other.txt would
        // exist, which is checked after the loop.
        int16_t result = c.op == OpOpen    ? Open(1, Path("other.txt"), Output)
                         : c.op == OpRead  ? Read(1, 2)
                         : c.op == OpWrite ? Write(1, "x")
                                           : Close(1);
        EXPECT_EQ(result, StepStop);
        EXPECT_EQ(Shown(), std::vector<std::string>{std::string("stop: ") + c.message + " 行番号:12"});
        EXPECT_EQ(Var(0), "before");
        EXPECT_EQ(workArea->channelOpen[1], c.openMode >= 0 ? 1 : 0);
        if (c.openMode >= 0) {
            EXPECT_EQ(workArea->channelMode[1], c.openMode);
        }
        CloseOpenChannels();
    }
    EXPECT_FALSE(Exists(Path("other.txt")));
    EXPECT_EQ(ReadBytes(Path("in.txt")), "keep\r\n");
}

TEST_F(ChannelTest, ChannelsAreIndependent) {
    WriteBytes(Path("in.txt"), "one\r\ntwo\r\n");
    ASSERT_EQ(Open(0, Path("in.txt"), Input), StepNext);
    ASSERT_EQ(Open(1, Path("copy.txt"), Output), StepNext);
    for (;;) {
        ASSERT_EQ(Read(0, 5), StepNext);
        // The test for "eof" comes before the write because the read at the end leaves @var5
        // empty, and writing that would add an empty line to the copy.
        if (Var(0) == "eof") break;
        ASSERT_EQ(ExecFileWrite(Record(5), 1), StepNext); // @var5 read when the step runs
    }
    EXPECT_EQ(Close(0), StepNext);
    EXPECT_EQ(Close(1), StepNext);
    EXPECT_EQ(ReadBytes(Path("copy.txt")), "one\r\ntwo\r\n");
}

TEST_F(ChannelTest, EndOfRunClosesAndFlushesOpenChannels) {
    ASSERT_EQ(Open(0, Path("a.txt"), Output), StepNext);
    ASSERT_EQ(Open(1, Path("b.txt"), Append), StepNext);
    const ScriptRecord line = Record(Text("0123456789"));
    // Even rounds go to channel 0 and odd ones to channel 1: 1000 lines of 12 bytes, or 12000
    // bytes, for each file. No close step follows, so whatever is still buffered reaches the disk
    // only through CloseOpenChannels.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ExecFileWrite(line, i % 2), StepNext);
    CloseOpenChannels();
    EXPECT_EQ(workArea->channelOpen[0], 0);
    EXPECT_EQ(workArea->channelOpen[1], 0);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "0123456789\r\n";
    EXPECT_EQ(ReadBytes(Path("a.txt")), expected);
    EXPECT_EQ(ReadBytes(Path("b.txt")), expected);
    // Both channels may be opened again.
    EXPECT_EQ(Open(0, Path("a.txt"), Input), StepNext);
    EXPECT_EQ(Var(0), "true");
}

} // namespace
} // namespace vk::test
