// Loading script files: line reading, the limits, the failure states, the
// encoding decision, the line error box and the check that goes on.
#include <chrono>
#include <thread>
#include <unistd.h>

#include "compiler_support.h"
#include "interp/executor.h"

namespace vk::test {
namespace {

using Loader = CompilerTest;

const std::string CannotOpen = "stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません";
const std::string NothingToRun = "stop: 実行するｽｸﾘﾌﾟﾄがありません";

std::string LineError(int code, int line) {
    return std::string("stop: ") + LoadErrorMessage(LoadError(code)) + " 行番号:" + std::to_string(line);
}

// n numbered lines, "@rem line 1" to "@rem line n", each ended by LF.
std::string NumberedLines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "@rem line " + std::to_string(i) + "\n";
    return s;
}

// The texts of the assignment or text-argument records, in order.
std::vector<std::string> RecordTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < workArea->recordCount; ++i) {
        int16_t p0 = workArea->records[i].p0;
        texts.push_back(workArea->records[i].code == 0 ? "" : p0 >= 0 ? SlotText(p0) : "-");
    }
    return texts;
}

struct FileCase {
    const char* name;
    std::string bytes;
    int result;
    std::vector<std::string> texts; // of the records, when loaded
    std::vector<std::string> shown;
};

const std::string A254 = "@var1 = " + std::string(246, 'a'); // 254 bytes
const std::string B46 = "@var2 = " + std::string(38, 'b');   // 46 bytes

// The ways bytes become lines: line ends, Ctrl-Z, 254-byte pieces.
TEST_F(Loader, BytesBecomeLines) {
    const FileCase cases[] = {
        {"final LF", "@msgok a\n@msgok b\n", 1, {"a", "b"}, {}},
        {"no final LF", "@msgok a\n@msgok b", 1, {"a", "b"}, {}},
        {"CR LF", "@msgok a\r\n@msgok b\r\n", 1, {"a", "b"}, {}},
        {"lone CR stays", "@var1 = a\rb\n", 1, {"@var1 = a\rb"}, {}},
        {"one LF", "\n", 1, {""}, {}},
        {"empty lines count", "\n\n@msgok c\n", 1, {"", "", "c"}, {}},
        {"Ctrl-Z ends line 4", "@msgok 1\n@msgok 2\n@msgok 3\n@msgok fo\x1aur\n@nosuch\n", 1,
         {"1", "2", "3", "fo"}, {}},
        {"Ctrl-Z at the start", "\x1a@msgok a\n", 0, {}, {NothingToRun}},
        {"300-byte line", A254 + B46 + "\n", 1, {A254, B46}, {}},
        {"254 bytes and LF", A254 + "\n@msgok z\n", 1, {A254, "", "z"}, {}},
        {"253 bytes and LF", A254.substr(0, 253) + "\n@msgok z\n", 1, {A254.substr(0, 253), "z"}, {}},
        {"253 bytes and CR LF", A254.substr(0, 253) + "\r\n@msgok z\n", 1, {A254.substr(0, 253), "z"}, {}},
        {"254 bytes and CR LF", A254 + "\r\n@msgok z\n", 1, {A254, "", "z"}, {}},
        {"253 bytes and a lone CR", A254.substr(0, 253) + "\r@msgok z\n", 1, {A254.substr(0, 253) + "\r", "z"}, {}},
        {"254 bytes at the end", A254, 1, {A254}, {}},
        {"300 bytes at the end", A254 + B46, 1, {A254, B46}, {}},
        {"CR at the end", "@var1 = a\r", 1, {"@var1 = a\r"}, {}},
        {"CR before Ctrl-Z", "@var1 = a\r\x1a\n", 1, {"@var1 = a\r"}, {}},
        {"CR CR LF", "@var1 = a\r\r\n@msgok z\n", 1, {"@var1 = a\r", "z"}, {}},
        {"NUL inside a line", std::string("@msgok a\0b\n@msgok c\n", 20), 1, {"a", "c"}, {}},
        {"empty file", "", 0, {}, {NothingToRun}},
        {"blank lines only", " \n\t\n", 1, {"", ""}, {}},
        // An interpreter line is an empty line 1, however long.
        {"#! line", "#!/usr/bin/env velkor-cli\n@msgok a\n", 1, {"", "a"}, {}},
        {"#! line with CR LF", "#!/usr/bin/env velkor-cli\r\n@msgok a\r\n", 1, {"", "a"}, {}},
        {"#! line of 300 bytes", "#!" + std::string(298, 'x') + "\n@msgok a\n", 1, {"", "a"}, {}},
        {"#! line alone", "#!x", 1, {""}, {}},
        {"#! after a byte-order mark", "\xEF\xBB\xBF#!x\n@msgok a\n", 1, {"", "a"}, {}},
        {"#! on line 2", "@msgok a\n#!x\n", 0, {}, {LineError(1, 2)}},
        {"# without !", "#x\n", 0, {}, {LineError(1, 1)}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        std::string path = File("s.vks", c.bytes);
        EXPECT_EQ(Load(path.c_str()), c.result);
        EXPECT_EQ(Shown(), c.shown);
        if (c.result == 1) {
            EXPECT_EQ(RecordTexts(), c.texts) << DumpRecords();
            EXPECT_EQ(workArea->pc, workArea->recordCount);
        }
        EXPECT_STREQ(workArea->scriptPath, path.c_str());
    }
}

// The texts of every line the last load read, as LineText gives them,
// each checked against the file's bytes at its offset.
std::vector<std::string> ShownLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (int line = 1; line <= workArea->lineCount; ++line) {
        LineBytes b = LineText(*workArea, line);
        std::string text(b.text, b.length);
        EXPECT_EQ(bytes.substr(b.offset, b.length), text) << "line " << line;
        lines.push_back(text);
    }
    EXPECT_EQ(LineText(*workArea, workArea->lineCount + 1).length, 0u);
    EXPECT_EQ(LineText(*workArea, 0).length, 0u);
    return lines;
}

// What shows a line takes it as the loader read it: the pieces of a long
// line, a UTF-8 line as long as its CP932 twin, the "#!" line, and every
// delimiter that splitting the line wrote over; the line that failed too.
TEST_F(Loader, LinesAreShownAsRead) {
    std::string wide = "@rem ";
    for (int i = 0; i < 90; ++i) wide += "\xE3\x81\x82"; // 275 bytes, 185 in CP932
    const std::string Shebang = "#!/usr/bin/env velkor-cli " + std::string(300, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"delimiters kept", "@msgok \"a, b\" ,\t\r\n@if 1,==\t1\n@endif  ,\n",
         {"@msgok \"a, b\" ,\t", "@if 1,==\t1", "@endif  ,"}},
        {"lone CR, no final LF", "@var1 = a\rb\n@msgok z", {"@var1 = a\rb", "@msgok z"}},
        {"300-byte line", A254 + B46 + "\n@msgok z\n", {A254, B46, "@msgok z"}},
        {"long UTF-8 line", wide + "\n@msgok z\n", {wide, "@msgok z"}},
        {"#! line", Shebang + "\n@msgok a\n", {Shebang, "@msgok a"}},
        {"#! line with CR LF", "#!x\r\n@msgok a\r\n", {"#!x", "@msgok a"}},
        {"#! line alone", "#!xyz", {"#!xyz"}},
        {"#! line ended by Ctrl-Z", "#!xyz\x1a@nosuch\n", {"#!xyz"}},
        {"byte-order mark", "\xEF\xBB\xBF@msgok a\n", {"@msgok a"}},
        {"Ctrl-Z", "@msgok a\n@msgok fo\x1aur\n", {"@msgok a", "@msgok fo"}},
        {"the failing line", "@msgok a\n@nosuch x,y\n@msgok never\n", {"@msgok a", "@nosuch x,y"}},
        {"bad arguments", "@msgok a\n@msgok x,y\tz\n", {"@msgok a", "@msgok x,y\tz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File("s.vks", c.bytes);
        Load(path.c_str());
        EXPECT_EQ(ShownLines(c.bytes), c.lines);
    }
    // The 1001st line, refused, is still read; a check reads the lines too.
    std::string big = NumberedLines(MaxRecords + 1);
    std::string path = File("big.vks", big);
    EXPECT_EQ(Load(path.c_str()), 0);
    ASSERT_EQ(workArea->lineCount, MaxRecords + 1);
    EXPECT_EQ(ShownLines(big).back(), "@rem line 1001");
    path = File("check.vks", "@msgok a\n@nosuch\n@msgok b\n");
    Check(path.c_str(), [](int, const char*, void*) {}, nullptr);
    EXPECT_EQ(ShownLines("@msgok a\n@nosuch\n@msgok b\n"), (std::vector<std::string>{"@msgok a", "@nosuch", "@msgok b"}));
    // A file that cannot be opened leaves the lines of the script loaded.
    path = File("kept.vks", "@msgok kept\n");
    ASSERT_EQ(Load(path.c_str()), 1);
    Load((dir + "/missing.vks").c_str());
    EXPECT_EQ(ShownLines("@msgok kept\n"), std::vector<std::string>{"@msgok kept"});
}

// A faulty line stops the load there and names its line.
TEST_F(Loader, FirstFaultyLineIsReported) {
    std::string pool;
    for (int i = 0; i < MaxSlots - FirstLiteralSlot; ++i) pool += "@msgok t" + std::to_string(i) + "\n";
    const int full = MaxSlots - FirstLiteralSlot; // lines that filled the slot table
    std::string tooMany = "@rem";
    for (int i = 0; i < 60; ++i) tooMany += " w";
    const FileCase cases[] = {
        {"unknown word", "@msgok a\n@msgok b\n@msgbox c\n@msgok d\n", 0, {}, {LineError(1, 3)}},
        {"bad arguments", "@msgok a\n\n\n\n@msgok two words\n", 0, {}, {LineError(2, 5)}},
        {"label in a block", "@if @num1 == 1\n@label x\n@endif\n", 0, {}, {LineError(3, 2)}},
        {"too many tokens", "@rem\n" + tooMany + "\n", 0, {}, {LineError(2, 2)}},
        {"text finds the slots full", pool + "@msgok new\n", 0, {}, {LineError(2, full + 1)}},
        {"assignment finds the slots full", pool + "@var1 = new\n", 0, {}, {LineError(4, full + 1)}},
        {"text already interned", pool + "@msgok t5\n", 1, {}, {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        EXPECT_EQ(Load(File("bad.vks", c.bytes).c_str()), c.result);
        EXPECT_EQ(Shown(), c.shown);
        if (c.result == 0) {
            EXPECT_EQ(workArea->recordCount, workArea->pc);
        }
    }
}

TEST_F(Loader, ThousandLinesAtMost) {
    struct Case {
        std::string bytes;
        int result;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {NumberedLines(1000), 1, {}},
        {NumberedLines(1000) + "@rem one more\n", 0, {LineError(4, 1001)}},
        {NumberedLines(1000) + "@nosuch\n", 0, {LineError(1, 1001)}},
    };
    for (const Case& c : cases) {
        fake::Reset();
        EXPECT_EQ(Load(File("big.vks", c.bytes).c_str()), c.result);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(workArea->recordCount, MaxRecords);
    }
}

// The 1001st line is compiled before it is refused: its @waitscript counts.
TEST_F(Loader, WaitScriptPastTheLimitStillCounts) {
    EXPECT_EQ(Load(File("w.vks", NumberedLines(1000) + "@waitscript \"Drop\"\n").c_str()), 0);
    EXPECT_EQ(workArea->waitScript, 1);
    EXPECT_STREQ(workArea->waitCaption, "Drop");
}

TEST_F(Loader, LoadFailingOnLine5KeepsTheNewFilesFirstLines) {
    std::string old = File("old.vks", "@waitscript old\n@msgok o1\n@msgok o2\n@msgok o3\n@msgok o4\n@msgok o5\n@stop\n");
    ASSERT_EQ(Load(old.c_str()), 1);
    std::string path = File("new.vks", "@msgok n1\n@msgok n2\n@msgok n3\n@msgok n4\n@bad\n@msgok n6\n");
    EXPECT_EQ(Load(path.c_str()), 0);
    EXPECT_EQ(Shown(), std::vector<std::string>{LineError(1, 5)});
    EXPECT_EQ(RecordTexts(), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
    // scriptPath names the last script that loaded whole, the one a reload loads.
    EXPECT_STREQ(workArea->scriptPath, old.c_str());
    EXPECT_EQ(workArea->waitScript, 0);
    EXPECT_STREQ(workArea->waitCaption, "");
}

// A file that cannot be opened changes nothing: records, path and encoding
// stay as the last load left them.
TEST_F(Loader, UnopenableFileLeavesTheLoadedScript) {
    std::string good = File("good.vks", "@msgok \xE3\x81\x82\n@stop\n");
    ASSERT_EQ(Load(good.c_str()), 1);
    ASSERT_EQ(scriptEncoding, ScriptEncoding::Utf8);
    std::vector<std::string> texts = RecordTexts();
    for (const std::string& path : {dir + "/missing.vks", std::string(""), dir}) {
        SCOPED_TRACE(path);
        fake::Reset();
        EXPECT_EQ(Load(path.c_str()), 0);
        EXPECT_EQ(Shown(), std::vector<std::string>{CannotOpen});
        EXPECT_EQ(RecordTexts(), texts);
        EXPECT_STREQ(workArea->scriptPath, good.c_str());
        EXPECT_EQ(scriptEncoding, ScriptEncoding::Utf8);
    }
    EXPECT_EQ(Load(good.c_str()), 1);
}

// Bytes held in memory stand for their path alone: that path loads them
// (and reloads them, the file gone), any other path its file.
TEST_F(Loader, HeldBytesStandForTheirPathAlone) {
    std::string other = File("other.vks", "@msgok other\n@stop\n");
    std::string heldPath = dir + "/held.vks"; // no such file
    const std::string bytes = "@msgok \xE3\x81\x82\n@msgok b\n@stop\n";
    HoldScriptBytes(heldPath.c_str(), bytes.data(), bytes.size());
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Load(heldPath.c_str()), 1);
        EXPECT_EQ(RecordTexts(), (std::vector<std::string>{"\xE3\x81\x82", "b", ""}));
        EXPECT_EQ(scriptEncoding, ScriptEncoding::Utf8);
        EXPECT_STREQ(workArea->scriptPath, heldPath.c_str());
        EXPECT_EQ(std::string(LineText(*workArea, 2).text, LineText(*workArea, 2).length), "@msgok b");
    }
    ASSERT_EQ(Load(other.c_str()), 1);
    EXPECT_EQ(RecordTexts(), (std::vector<std::string>{"other", ""}));
    // Forgotten, the path names its (missing) file again.
    HoldScriptBytes(heldPath.c_str(), nullptr, 0);
    fake::Reset();
    EXPECT_EQ(Load(heldPath.c_str()), 0);
    EXPECT_EQ(Shown(), std::vector<std::string>{CannotOpen});
}

struct EncodingCase {
    const char* name;
    EncodingChoice choice;
    std::string bytes;
    ScriptEncoding encoding;
    std::string firstText; // text of record 1
};

// "@msgok hi" and comment lines, at bytes in all: what comes next lies at
// that offset of the file.
std::string AsciiUpTo(size_t at) {
    std::string s = "@msgok hi\n";
    while (s.size() + 100 < at) s += "@rem " + std::string(94, 'a') + "\n";
    s += "@rem ";
    return s + std::string(at - s.size(), 'a');
}

TEST_F(Loader, EncodingIsDecidedBeforeCompiling) {
    const std::string bom = "\xEF\xBB\xBF";
    const EncodingCase cases[] = {
        {"ascii", EncodingChoice::Auto, "@msgok hi\n", DefaultEncoding(), "hi"},
        {"utf-8", EncodingChoice::Auto, "@msgok hi\n@msgok \xE3\x81\x82\n", ScriptEncoding::Utf8, "hi"},
        {"bom", EncodingChoice::Auto, bom + "@msgok hi\n", ScriptEncoding::Utf8, "hi"},
        {"bom, then shift-jis", EncodingChoice::Auto, bom + "@msgok \x82\xa0\n", ScriptEncoding::Utf8, "\x82\xa0"},
        {"shift-jis", EncodingChoice::Auto, "@msgok \x82\xa0\n", ScriptEncoding::Cp932, "\x82\xa0"},
        {"half-width kana", EncodingChoice::Auto, "@msgok \xB1\xB2\n", ScriptEncoding::Cp932, "\xB1\xB2"},
        {"utf-8 cut off at the end", EncodingChoice::Auto, "@msgok \xE3\x81", ScriptEncoding::Cp932, "\xE3\x81"},
        {"high bytes after Ctrl-Z", EncodingChoice::Auto, "@msgok hi\n\x1a\x82\xa0", DefaultEncoding(), "hi"},
        {"shift-jis after Ctrl-Z", EncodingChoice::Auto, "@msgok \xE3\x81\x82\n\x1a\x82\xa0", ScriptEncoding::Utf8,
         "\xE3\x81\x82"},
        {"fixed cp932", EncodingChoice::Cp932, "@msgok \xE3\x81\x82\n", ScriptEncoding::Cp932, "\xE3\x81\x82"},
        {"fixed utf-8", EncodingChoice::Utf8, "@msgok \x82\xa0\n", ScriptEncoding::Utf8, "\x82\xa0"},
        {"fixed utf-8 skips the bom", EncodingChoice::Utf8, bom + "@msgok hi\n", ScriptEncoding::Utf8, "hi"},
        // Long ASCII runs before the first byte above 0x7F.
        {"utf-8 across two pieces", EncodingChoice::Auto, AsciiUpTo(4094) + "\xE3\x81\x82\n", ScriptEncoding::Utf8,
         "hi"},
        {"shift-jis after a long ascii run", EncodingChoice::Auto, AsciiUpTo(4101) + "\x82\xa0\n",
         ScriptEncoding::Cp932, "hi"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        encodingChoice = c.choice;
        scriptEncoding = c.encoding == ScriptEncoding::Utf8 ? ScriptEncoding::Cp932 : ScriptEncoding::Utf8;
        ASSERT_EQ(Load(File("e.vks", c.bytes).c_str()), 1) << Shown().front();
        EXPECT_EQ(scriptEncoding, c.encoding);
        EXPECT_EQ(RecordTexts().front(), c.firstText);
    }
    // A fixed CP932 script keeps the mark: line 1 then starts with no command word.
    encodingChoice = EncodingChoice::Cp932;
    EXPECT_EQ(Load(File("e.vks", bom + "@msgok hi\n").c_str()), 0);
    EXPECT_EQ(Shown(), std::vector<std::string>{LineError(1, 1)});
}

// The lines are read before the whole text is looked at: a line that
// needs the encoding (one with a byte above 0x7F) has it decided on the
// whole text before it is read, and a load that stops early still gets
// the whole text's.
TEST_F(Loader, EncodingIsTheWholeTextsWhereverItShows) {
    std::string kana, sjis;
    for (int i = 0; i < 100; ++i) kana += "\xE3\x81\x82"; // あ, 300 bytes measuring 200
    for (int i = 0; i < 150; ++i) sjis += "\x82\xa0";      // 300 bytes
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        ScriptEncoding encoding;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"long utf-8 line after ascii", "@msgok a\n@var1 = " + kana + "\n", 1, ScriptEncoding::Utf8,
         {"a", "@var1 = " + kana}},
        // Read as CP932 the line is two pieces, and the second has no command word.
        {"long shift-jis line after ascii", "@msgok a\n@var1 = " + sjis + "\n", 0, ScriptEncoding::Cp932, {}},
        {"utf-8 past a faulty line", "@msgok a\n@nosuch\n@msgok \xE3\x81\x82\n", 0, ScriptEncoding::Utf8, {}},
        {"shift-jis past a faulty line", "@msgok a\n@nosuch\n@msgok \x82\xa0\n", 0, ScriptEncoding::Cp932, {}},
        {"utf-8 in the #! line", "#!/home/jos\xC3\xA9/velkor-cli\n@msgok a\n", 1, ScriptEncoding::Utf8, {"", "a"}},
        {"utf-8 #!, shift-jis after it", "#!/jos\xC3\xA9\n@msgok \x82\xa0\n", 1, ScriptEncoding::Cp932,
         {"", "\x82\xa0"}},
        {"Ctrl-Z in the #! line", "#!ab\x1a\x82\xa0\n@msgok a\n", 1, DefaultEncoding(), {""}},
        {"Ctrl-Z after ascii lines", "@msgok a\n@msgok b\x1a\x82\xa0\n", 1, DefaultEncoding(), {"a", "b"}},
        {"ascii to the end without LF", "@msgok a\n@msgok b", 1, DefaultEncoding(), {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        scriptEncoding = c.encoding == ScriptEncoding::Utf8 ? ScriptEncoding::Cp932 : ScriptEncoding::Utf8;
        EXPECT_EQ(Load(File("w.vks", c.bytes).c_str()), c.result);
        EXPECT_EQ(scriptEncoding, c.encoding);
        if (c.result == 1) {
            EXPECT_EQ(RecordTexts(), c.texts) << DumpRecords();
        }
    }
}

// The mark is skipped before the 254 bytes of line 1 are counted.
TEST_F(Loader, ByteOrderMarkIsNoPartOfLineOne) {
    ASSERT_EQ(Load(File("b.vks", "\xEF\xBB\xBF" + A254 + "\n").c_str()), 1);
    EXPECT_EQ(RecordTexts(), (std::vector<std::string>{A254, ""}));
}

TEST_F(Loader, LineErrorBoxNamesLinePcPlusOne) {
    struct Case {
        int16_t pc;
        const char* shown;
    };
    const Case cases[] = {
        {11, "stop: 演算式に誤りがあります 行番号:12"},
        {0, "stop: 演算式に誤りがあります 行番号:1"},
        {32767, "stop: 演算式に誤りがあります 行番号:-32768"},
    };
    for (const Case& c : cases) {
        fake::Reset();
        workArea->pc = c.pc;
        EXPECT_EQ(ReportLineError("演算式に誤りがあります"), StepStop);
        EXPECT_EQ(Shown(), std::vector<std::string>{c.shown});
    }
}

struct Reported {
    std::vector<std::string> lines;
    static void Add(int line, const char* message, void* ctx) {
        static_cast<Reported*>(ctx)->lines.push_back(std::to_string(line) + ": " + message);
    }
};

std::string Report(int line, int code) { return std::to_string(line) + ": " + LoadErrorMessage(LoadError(code)); }

// What a load derives (the targets of jumps and scans, the assignment
// forms, the step loop's records) belongs to the script loaded last: a
// script run after another was loaded and run finds its own labels and
// blocks, in the step loop and step by step alike.
TEST_F(Loader, TargetsBelongToTheScriptLoadedLast) {
    struct Case {
        const char* name;
        std::string first;  // loaded and run before
        std::string second; // then loaded and run
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a label moved", "@goto there\n@label there\n@msgok first\n@stop nomsg\n",
         "@goto there\n@msgok skipped\n@rem\n@label there\n@msgok second\n@stop nomsg\n",
         {"information: second"}},
        {"a label gone", "@goto there\n@label there\n@stop nomsg\n", "@goto there\n@stop nomsg\n",
         {"stop: ﾗﾍﾞﾙがありません(@goto) 行番号:1"}},
        {"a block end moved", "@if 1 == 2\n@endif\n@msgok after\n@stop nomsg\n",
         "@if 1 == 2\n@msgok skipped\n@msgok skipped\n@else\n@msgok else\n@endif\n@stop nomsg\n",
         {"information: else"}},
        {"a block end gone", "@if 1 == 2\n@endif\n@stop nomsg\n", "@if 1 == 2\n@stop nomsg\n",
         {"stop: @else,@endがありません(@if) 行番号:1"}},
        {"a loop moved", "@loop\n@num1 = @num1 + 1\n@if @num1 == 3\n@break\n@endif\n@endloop\n@stop nomsg\n",
         "@rem\n@loop\n@num1 = @num1 + 2\n@if @num1 > 5\n@cnvstr @num1 @var1\n@msgok @var1\n@stop nomsg\n@endif\n"
         "@endloop\n",
         {"information: 6"}},
        {"an assignment changed in place", "@num1 = 2 + 3\n@cnvstr @num1 @var1\n@msgok @var1\n@stop nomsg\n",
         "@num1 = 2 * 3\n@cnvstr @num1 @var1\n@msgok @var1\n@stop nomsg\n", {"information: 6"}},
    };
    auto run = [](bool stepLoop) {
        ResetRun("");
        fake::Transcript().clear();
        // With the hint set the step loop hands back after each step, so a
        // wrong jump cannot hold the test in an endless loop.
        uint16_t running = 1;
        int16_t result = StepContinue;
        for (int i = 0; i < 10000 && result == StepContinue; ++i) {
            int16_t at = -1;
            result = stepLoop ? ExecuteSteps(&running, &at) : ExecuteStep();
        }
        return Shown();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stepLoop : {false, true}) {
            SCOPED_TRACE(stepLoop ? "step loop" : "step by step");
            std::string path = File("s.vks", c.first);
            ASSERT_EQ(Load(path.c_str()), 1);
            run(stepLoop);
            File("s.vks", c.second);
            ASSERT_EQ(Load(path.c_str()), 1);
            EXPECT_EQ(run(stepLoop), c.shown);
        }
    }
}

TEST_F(Loader, CheckGoesOnPastFaultyLines) {
    struct Case {
        const char* name;
        std::string bytes;
        int errors;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"clean", "@msgok a\n@stop\n", 0, {}},
        {"two faults", "@msgok a\n@nosuch\n@msgok\n@if @num1 == 1\n@label in\n@endif\n", 3,
         {Report(2, 1), Report(3, 2), Report(5, 3)}},
        {"piece of a long line", A254 + "xyz\n@stop\n", 1, {Report(2, 1)}},
        {"1001 lines", NumberedLines(1000) + "@rem\n@nosuch\n", 1, {Report(1001, 4)}},
        {"faulty 1001st line", "@nosuch\n" + NumberedLines(999) + "@msgok\n@nosuch\n", 2,
         {Report(1, 1), Report(1001, 2)}},
        {"empty file", "", 1, {"0: 実行するｽｸﾘﾌﾟﾄがありません"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r;
        EXPECT_EQ(Check(File("c.vks", c.bytes).c_str(), Reported::Add, &r), c.errors);
        EXPECT_EQ(r.lines, c.reported);
        EXPECT_EQ(workArea->recordCount, 0);
    }
    Reported r;
    EXPECT_EQ(Check((dir + "/missing.vks").c_str(), Reported::Add, &r), -1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"0: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません"});
    EXPECT_TRUE(Shown().empty()) << "a check shows no box";
}

// What a load leaves: its result, the boxes shown, the records, the lines
// as LineText gives them and the encoding; and where its text lies.
struct LoadedState {
    int result;
    std::vector<std::string> shown;
    std::string records;
    std::vector<std::string> lines;
    ScriptEncoding encoding;
    const char* text;

    bool operator==(const LoadedState& o) const {
        return result == o.result && shown == o.shown && records == o.records && lines == o.lines &&
               encoding == o.encoding;
    }
};

LoadedState LoadOneWay(const std::string& path, bool mapped) {
    mapNextLoad = mapped;
    LoadedState s;
    s.result = Load(path.c_str());
    s.shown = fake::Transcript();
    fake::Transcript().clear();
    s.records = DumpRecords();
    for (int line = 1; line <= workArea->lineCount; ++line) {
        LineBytes b = LineText(*workArea, line);
        s.lines.emplace_back(b.text, b.length);
    }
    s.encoding = scriptEncoding;
    s.text = workArea->loadedText;
    return s;
}

// A large file reads the same whether the first load of a process maps it
// or a later one reads it: every way a text ends, near a page's end or
// past the read limit, Ctrl-Z, pieces, the encodings and the "#!" line.
TEST_F(Loader, MappedFilesReadAsReadOnes) {
    const std::string Comment = "@rem " + std::string(60, 'x') + "\n";
    std::string block;
    while (block.size() < 4200) block += Comment;
    // Comment lines and tail, size bytes in all.
    auto upTo = [&](size_t size, const std::string& tail) {
        std::string padding;
        while (padding.size() + 2 * Comment.size() + tail.size() <= size) padding += Comment;
        padding += "@rem" + std::string(size - padding.size() - tail.size() - 5, ' ') + "\n";
        return padding + tail;
    };
    std::string wide = "@rem ";
    for (int i = 0; i < 90; ++i) wide += "\xE3\x81\x82"; // 275 bytes, 185 in CP932
    std::string endless;
    while (endless.size() < 800 * 1024) endless += "\xE3\x81\x82";
    std::string literals;
    for (int i = 0; i < MaxRecords; ++i) literals += "@msgok \"" + std::string(240, 'x') + "\"\r\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"final LF", block + "@msgok a\n@msgok b\n"},
        {"no final LF", block + "@msgok a\n@msgok b"},
        {"CR at the end", block + "@var1 = a\r"},
        {"Ctrl-Z", block + "@msgok 1\n@msgok fo\x1aur\n@nosuch\n"},
        {"NUL inside a line", block + std::string("@msgok a\0b\n@msgok c\n", 20)},
        {"two pages, no final LF", upTo(8192, "@msgok end")},
        {"two pages, ending in CR", upTo(8192, "@var1 = a\r")},
        {"two pages, ending in CR LF", upTo(8192, "@msgok a\r\n")},
        {"pieces at the end", block + A254 + B46},
        {"UTF-8 after the first page", block + wide + "\n@msgok z\n"},
        {"CP932 after the first page", block + "@msgok \x82\xa0\x82\xa2\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + block + wide + "\n"},
        {"#! line alone", "#!" + std::string(5000, 'x')},
        {"#! line and lines", "#!" + std::string(5000, 'x') + "\n@msgok a\n"},
        {"faulty line", block + "@msgok a\n@nosuch x\n"},
        {"1001 lines", NumberedLines(MaxRecords + 1)},
        {"past the read limit", endless},
        {"1000 literals", literals},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File("s.vks", c.bytes);
        LoadedState read = LoadOneWay(path, false);
        LoadedState mapped = LoadOneWay(path, true);
        EXPECT_TRUE(read == mapped) << "read:\n" << read.records << "mapped:\n" << mapped.records;
        EXPECT_FALSE(read.lines.empty());
#ifndef _WIN32
        EXPECT_NE(read.text, mapped.text) << "the file was not mapped";
#endif
    }
    mapNextLoad = false;
}

#ifndef _WIN32
// A mapped script that someone cuts short or rewrites in place while it is
// loaded: its lines are no longer shown, and a read of what is gone finds
// zeros rather than ending the program.
TEST_F(Loader, MappedScriptChangedUnderItsLoad) {
    std::string bytes = NumberedLines(900);
    std::string path = File("s.vks", bytes);
    const std::string Line600 = "@rem line 600";
    for (const char* change : {"cut", "rewritten"}) {
        SCOPED_TRACE(change);
        mapNextLoad = true;
        ASSERT_EQ(Load(path.c_str()), 1);
        LineBytes before = LineText(*workArea, 600);
        ASSERT_EQ(std::string(before.text, before.length), Line600);
        // The times of a change move by the system's tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (std::string(change) == "cut") {
            ASSERT_EQ(truncate(path.c_str(), 100), 0);
            // The view itself: its bytes past the file's new end read as zeros.
            EXPECT_EQ(before.text[0], '\0');
        } else {
            std::string other = bytes;
            other.replace(before.offset, 4, "@REM");
            File("s.vks", other);
        }
        EXPECT_EQ(LineText(*workArea, 600).length, 0u);
        EXPECT_EQ(LineText(*workArea, 1).length, 0u);
        File("s.vks", bytes);
    }
    mapNextLoad = false;
}
#endif

// A 1000-line script of every kind of line loads in well under a
// millisecond a line, again and again, with the same records each time.
TEST_F(Loader, ThousandMixedLinesLoadFast) {
    const char* kinds[] = {
        "@msgok \"Hello, world\"", "@var1 = @var2 + \"x\"", "@if @num1 == 5", "@else", "@endif",
        "@fileopen1 data.txt input", "@substr @var1 @num2 3 @var4", "", "@rem a comment, with words",
        "@label l", "@iniread @var1 a.ini sec key",
    };
    std::string script;
    for (int i = 0; i < MaxRecords; ++i) {
        std::string line = kinds[static_cast<size_t>(i) % (sizeof kinds / sizeof kinds[0])];
        if (line == "@label l") line += std::to_string(i);
        script += line + "\r\n";
    }
    std::string path = File("mixed.vks", script);
    ASSERT_EQ(Load(path.c_str()), 1) << Shown().front();
    std::string first = DumpRecords();
    const int loads = 50;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loads; ++i) ASSERT_EQ(Load(path.c_str()), 1);
    double perLoad = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / loads;
    EXPECT_EQ(workArea->recordCount, MaxRecords);
    EXPECT_EQ(DumpRecords(), first);
    EXPECT_LT(perLoad, 100.0) << "ms per load";
    RecordProperty("ms_per_load", std::to_string(perLoad));
    printf("LoadScript of %d mixed lines: %.3f ms\n", MaxRecords, perLoad);
}

} // namespace
} // namespace vk::test
