// Compiling single lines: the command word, every argument kind, the
// keyword tables, the comparison rule and the nesting levels.
#include "compiler_support.h"

namespace vk::test {
namespace {

using Compile = CompilerTest;

// An expected operand: "-1", "7", "-20" as numbers, or 'text' for the
// interned slot of that text.
bool OperandMatches(const char* expected, int16_t actual) {
    // A leading quote mark selects the text form, so a row can tell the literal '5' from the
    // number 5.
    if (expected[0] == '\'') {
        // Drops both quote marks: "'hi'" has length 4, so 2 characters are taken from index 1.
        // "''" has length 2 and gives the empty text, which the row with a lone opening quote
        // expects.
        std::string text(expected + 1, strlen(expected) - 2);
        // The range tests come first, so SlotText runs just for slots that hold literals of this
        // load. A variable slot or -1 fails here: the quoted "@var2" must be an interned text and
        // may not come out as slot 2, as the bare @VAR2 does.
        return actual >= FirstLiteralSlot && actual < workArea->slotCount && text == SlotText(actual);
    }
    return atoi(expected) == actual;
}

// One source line and the record it must compile to. In rows with an error, code, level and p are
// fillers that the test doesn't read.
struct LineCase {
    const char* line;
    // 0 for success, 1 for a command word that is not known, 2 for arguments that break the
    // command's rule. The level test below adds 3, a label inside a block.
    int error;          // CompileLine's result
    int16_t code;       // on success: the record
    // Each row starts at level 1. An @if record already carries the level of the block it opens,
    // hence 2.
    uint16_t level;
    // A string variable stands as its slot (@VAR2 is 2) and a number variable that is read as
    // minus ten times its number (@num2 is -20), while one that receives a result is its plain
    // number (@num4 is 4). Keywords become their place in their table, as APPEND becomes 2, and -1
    // marks an unused operand.
    const char* p[4];
};

// In the @if rows p0 and p2 are the two sides, p1 is the operator and p3 is 0 for a comparison of
// numbers, 1 for one of texts. The left side has a say in which: @num1 == 5 keeps 5 as a number,
// @var1 == 5 interns '5', and abc == @num1 takes even @num1 as plain text.
const LineCase LineCases[] = {
    {"@MsgOk hi", 0, 10, 1, {"'hi'", "-1", "-1", "-1"}},
    {"@msgok \"Hello, world\"", 0, 10, 1, {"'Hello, world'", "-1", "-1", "-1"}},
    {"@msgok @VAR2", 0, 10, 1, {"2", "-1", "-1", "-1"}},
    {"@msgok \"@var2\"", 0, 10, 1, {"'@var2'", "-1", "-1", "-1"}},
    {"@msgok", 2, 0, 0, {}},
    {"@msgok Hello world", 2, 0, 0, {}},
    {"@msgbox hi", 1, 0, 0, {}},
    {"msgok hi", 1, 0, 0, {}},
    {"@var0 = 1", 1, 0, 0, {}},
    {"@var1 = 1", 0, 1, 1, {"'@var1 = 1'", "-1", "-1", "-1"}},
    {"  @NUM9 = @num1+1  ", 0, 1, 1, {"'  @NUM9 = @num1+1  '", "-1", "-1", "-1"}},
    {"@var1", 0, 1, 1, {"'@var1'", "-1", "-1", "-1"}},
    {"@num0 = 1", 1, 0, 0, {}},
    {"@num1=1", 1, 0, 0, {}},
    {"", 0, 0, 1, {"-1", "-1", "-1", "-1"}},
    {" ,\t, ", 0, 0, 1, {"-1", "-1", "-1", "-1"}},
    {"@REM anything, \"at all\" @goto", 0, 0, 1, {"-1", "-1", "-1", "-1"}},
    {"@if @num1 = 5", 2, 0, 0, {}},
    {"@if @num1 == 5", 0, 5, 2, {"-10", "0", "5", "0"}},
    {"@if @num2 >= @num3", 0, 5, 2, {"-20", "5", "-30", "0"}},
    {"@if @var1 == 5", 0, 5, 2, {"1", "0", "'5'", "1"}},
    {"@if @var1 != \"a b\"", 0, 5, 2, {"1", "1", "'a b'", "1"}},
    {"@if 5 == @var1", 2, 0, 0, {}},
    {"@if abc == @num1", 0, 5, 2, {"'abc'", "0", "'@num1'", "1"}},
    {"@if 65535 == 65535", 0, 5, 2, {"'65535'", "0", "'65535'", "1"}},
    {"@if 40000 == 1", 2, 0, 0, {}},
    {"@if @num1 == 5 6", 2, 0, 0, {}},
    {"@stop", 0, 12, 1, {"0", "-1", "-1", "-1"}},
    {"@stop QUIT", 0, 12, 1, {"1", "-1", "-1", "-1"}},
    {"@stop nomsg", 0, 12, 1, {"2", "-1", "-1", "-1"}},
    {"@stop now", 2, 0, 0, {}},
    {"@stop \"quit\"", 2, 0, 0, {}},
    {"@fileopen1 a.txt Output", 0, 28, 1, {"'a.txt'", "1", "-1", "-1"}},
    {"@fileopen2 @var3 APPEND", 0, 47, 1, {"3", "2", "-1", "-1"}},
    {"@fileopen1 a.txt read", 2, 0, 0, {}},
    {"@fileopen1 a.txt \"input\"", 2, 0, 0, {}},
    {"@getdir list.txt \"c:\\my dir\" FILE", 0, 59, 1, {"'list.txt'", "'c:\\my dir'", "1", "-1"}},
    {"@getdir list.txt dir some", 2, 0, 0, {}},
    {"@pushvar", 0, 26, 1, {"-1", "-1", "-1", "-1"}},
    {"@popvar @VAR3", 0, 27, 1, {"3", "-1", "-1", "-1"}},
    {"@pushvar 3", 2, 0, 0, {}},
    {"@swapvar \"@var1\"", 2, 0, 0, {}},
    {"@cnvnum 123 @num0", 2, 0, 0, {}},
    {"@cnvnum 123 @num4", 0, 65, 1, {"'123'", "4", "-1", "-1"}},
    {"@cnvstr @num9 @var1", 0, 64, 1, {"-90", "1", "-1", "-1"}},
    {"@cnvstr 40000 @var1", 2, 0, 0, {}},
    {"@cnvstr 007 @var0", 0, 64, 1, {"7", "0", "-1", "-1"}},
    {"@substr @var1 @num2 3 @var4", 0, 63, 1, {"1", "-20", "3", "4"}},
    {"@substr abc 1 -1 @var4", 2, 0, 0, {}},
    {"@menu", 0, 14, 1, {"-1", "-1", "-1", "-1"}},
    {"@menu \"Pick one\"", 0, 14, 1, {"'Pick one'", "-1", "-1", "-1"}},
    {"@item First first", 0, 15, 1, {"'First'", "'first'", "-1", "-1"}},
    {"@run notepad.exe", 0, 2, 1, {"'notepad.exe'", "-1", "-1", "-1"}},
    {"@sync a b c", 0, 3, 1, {"'a'", "'b'", "'c'", "-1"}},
    {"@run a b c d", 2, 0, 0, {}},
    {"@winclose Notepad", 0, 16, 1, {"'Notepad'", "-1", "-1", "-1"}},
    {"@inierase f.ini s", 0, 56, 1, {"'f.ini'", "'s'", "-1", "-1"}},
    {"@iniread @var1 f.ini s k", 0, 54, 1, {"1", "'f.ini'", "'s'", "'k'"}},
    {"@iniread v f.ini s k", 2, 0, 0, {}},
    {"@iniwrite v f.ini s k", 0, 55, 1, {"'v'", "'f.ini'", "'s'", "'k'"}},
    {"@input \"Name?\" @var1", 0, 13, 1, {"'Name?'", "1", "-1", "-1"}},
    {"@input \"Name?\" \"@var1\"", 2, 0, 0, {}},
    {"@strlen abc @num3", 0, 71, 1, {"'abc'", "3", "-1", "-1"}},
    {"@else", 0, 6, 1, {"-1", "-1", "-1", "-1"}},
    {"@else extra", 2, 0, 0, {}},
    {"@title", 2, 0, 0, {}},
    {"@CheckUnzip", 0, 67, 1, {"-1", "-1", "-1", "-1"}},
    // Near misses of command words and variables: other bytes, longer words.
    {"`msgok hi", 1, 0, 0, {}},
    {"@msgok\x01 hi", 1, 0, 0, {}},
    {"@fileselectx @var1", 1, 0, 0, {}},
    {"@FileSelect @var1", 0, 23, 1, {"1", "-1", "-1", "-1"}},
    {"@fileselect@fileselect", 1, 0, 0, {}},
    {"@var10 = 1", 1, 0, 0, {}},
    {"@num0 = 1", 1, 0, 0, {}},
    {"@var1= 1", 1, 0, 0, {}},
    {"@nuM7 = 1", 0, 1, 1, {"'@nuM7 = 1'", "-1", "-1", "-1"}},
    // Texts keep what lies before the first quote and between it and the next.
    {"@msgok \"abc\"def", 0, 10, 1, {"'abc'", "-1", "-1", "-1"}},
    {"@msgok ab\"cd\"ef", 0, 10, 1, {"'abcd'", "-1", "-1", "-1"}},
    {"@msgok \"abc", 0, 10, 1, {"'abc'", "-1", "-1", "-1"}},
    {"@msgok \"", 0, 10, 1, {"''", "-1", "-1", "-1"}},
    {"@msgok \"a\"\"b\"", 0, 10, 1, {"'a'", "-1", "-1", "-1"}},
    {"@msgok @vAr2", 0, 10, 1, {"2", "-1", "-1", "-1"}},
    {"@msgok @var2x", 0, 10, 1, {"'@var2x'", "-1", "-1", "-1"}},
    // Keywords and command words of every length up to a key's end.
    {"@stop nomsgx", 2, 0, 0, {}},
    {"@stop NoMsG", 0, 12, 1, {"2", "-1", "-1", "-1"}},
    {"@fileopen1 a.txt appendix", 2, 0, 0, {}},
    {"@fileopen1 a.txt appen", 2, 0, 0, {}},
    {"@getdir l.txt d AlL", 0, 59, 1, {"'l.txt'", "'d'", "0", "-1"}},
    {"@if 1 <== 1", 2, 0, 0, {}},
    {"@checkunzipabcd", 1, 0, 0, {}},
    {"@checkunzipabcde", 1, 0, 0, {}},
    {"@checkunzip\"\"", 1, 0, 0, {}},
};

// Compiles each row on its own and checks the error first, then the code, level and operands of
// the record.
TEST_F(Compile, LinesBecomeTheirRecordsOrTheirErrors) {
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.line);
        // Starts over for each row, so neither the level left by an @if nor the texts of an
        // earlier row reach the next one.
        StartLoad();
        ScriptRecord r{};
        int error = int(CompileLine(c.line, &r));
        // ASSERT leaves the whole test at the first wrong error, so the rows after it are not
        // tried.
        ASSERT_EQ(error, c.error) << Dump(r);
        if (error != 0) {
            EXPECT_EQ(workArea->parseLevel, 1) << "a failed line keeps the level";
            // A failed row has null pointers in p, which OperandMatches would dereference.
            continue;
        }
        EXPECT_EQ(r.code, c.code) << Dump(r);
        EXPECT_EQ(r.level, c.level) << Dump(r);
        const int16_t p[4] = {r.p0, r.p1, r.p2, r.p3};
        for (int i = 0; i < 4; ++i) {
            if (r.code == int16_t(Command::Assign) && i > 0) break; // p1..p3 mean nothing
            EXPECT_TRUE(OperandMatches(c.p[i], p[i])) << "p" << i << " expected " << c.p[i] << ": " << Dump(r);
        }
    }
}

// Every command word of the table is found in any letter case, and a
// line of the word alone is accepted exactly when the rule allows one token.
TEST_F(Compile, EveryCommandWordIsFoundInAnyCase) {
    // Starts at 2 because codes 0 and 1, the empty line and the assignment, are not found by a
    // command word.
    for (int16_t code = 2; code < CommandCount; ++code) {
        std::string word = CommandWord(code);
        SCOPED_TRACE(word);
        ASSERT_FALSE(word.empty());
        // Raises a to z by 32, so 'g' (103) becomes 'G' (71). The @ and any digits stay as they
        // are.
        for (char& ch : word) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        StartLoad();
        ScriptRecord r{};
        int error = int(CompileLine(word.c_str(), &r));
        // Error 2 is fine here, since a word such as @title needs an argument. Error 1 alone would
        // mean that the word was not found.
        EXPECT_NE(error, 1);
        if (error == 0) {
            EXPECT_EQ(r.code, code);
        }
    }
    EXPECT_STREQ(CommandWord(1), "");
    // The table above has @strlen at 71, so 72 tests the first code after it.
    EXPECT_STREQ(CommandWord(72), "");
}

// Texts interned before the argument that breaks the rule stay in the pool;
// a comparison converts both operands before it looks at its operator.
TEST_F(Compile, ArgumentInterningStaysWhenALaterArgumentFails) {
    struct Case {
        const char* line;
        std::vector<std::string> kept;
    };
    // The first two rows fail on a keyword and on an operator, after texts were interned. The
    // @iniwrite row has three arguments where four are needed and keeps nothing, not even v, so
    // the count must be refused before the first argument is converted.
    const Case cases[] = {
        {"@fileopen1 kept.txt read", {"kept.txt"}},
        {"@if left = right", {"left", "right"}},
        {"@copyfile from @num1x 3", {}},
        {"@iniwrite v f.ini s", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StartLoad();
        ScriptRecord r{};
        ASSERT_EQ(int(CompileLine(c.line, &r)), 2);
        std::vector<std::string> kept;
        // Walks the literal slots upwards, so the comparison checks the order of interning as well
        // as the texts.
        for (int s = FirstLiteralSlot; s < workArea->slotCount; ++s) kept.push_back(SlotText(StringSlot(s)));
        EXPECT_EQ(kept, c.kept);
    }
}

// Both lines belong to one load, with no StartLoad between them. The quotes are no part of the
// text, so the bare and the quoted form must meet in the same slot.
TEST_F(Compile, EqualTextsShareOneSlot) {
    ScriptRecord a{}, b{};
    ASSERT_EQ(int(CompileLine("@msgok same", &a)), 0);
    ASSERT_EQ(int(CompileLine("@goto \"same\"", &b)), 0);
    EXPECT_EQ(a.p0, b.p0);
}

struct LevelStep {
    const char* line;
    int error;
    uint16_t level;      // of the record, when compiled
    // Checked after failed lines too, which must leave it alone.
    uint16_t afterLevel; // parseLevel after the line
};

// The steps run in order within one load, each starting from the level the one before it left.
struct LevelCase {
    const char* name;
    std::vector<LevelStep> steps;
};

// An @if raises the level before its record is made, and an @endif lowers it after. In "both
// branches" the inner @endif thus has level 3 and leaves 2, the outer one has 2 and leaves 1.
// Surplus @endif lines go from 1 to 0 and then wrap in 16 unsigned bits to 65535, where a label is
// refused as if inside a block.
TEST_F(Compile, LevelsFollowTheIfBlocks) {
    const LevelCase cases[] = {
        {"label inside a block",
         {{"@label top", 0, 1, 1}, {"@if @num1 == 1", 0, 2, 2}, {"@label inner", 3, 0, 2}}},
        {"both branches",
         {{"@if @num1 == 1", 0, 2, 2},
          {"@msgok a", 0, 2, 2},
          {"@else", 0, 2, 2},
          {"@if @var1 == x", 0, 3, 3},
          {"@endif", 0, 3, 2},
          {"@endif", 0, 2, 1},
          {"@label after", 0, 1, 1}}},
        {"endif too many",
         {{"@endif", 0, 1, 0},
          {"@label still", 0, 0, 0},
          {"@endif", 0, 0, 65535},
          {"@label refused", 3, 0, 65535},
          {"", 0, 65535, 65535}}},
        {"failed if keeps the level", {{"@if @num1 = 1", 2, 0, 1}, {"@label fine", 0, 1, 1}}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartLoad();
        for (const LevelStep& s : c.steps) {
            SCOPED_TRACE(s.line);
            ScriptRecord r{};
            // Must stop at a wrong result, as the levels of the later steps build on this one.
            ASSERT_EQ(int(CompileLine(s.line, &r)), s.error) << Dump(r);
            if (s.error == 0) {
                EXPECT_EQ(r.level, s.level);
            }
            EXPECT_EQ(workArea->parseLevel, s.afterLevel);
        }
    }
}

// Compiling is enough to set the caption; nothing is run here. So a @waitscript inside an @if
// block counts whatever the condition, @var1 stays as written, and the last of two wins.
TEST_F(Compile, WaitScriptTakesItsCaptionLiterallyAtLoadTime) {
    struct Case {
        const char* lines[3];
        const char* caption;
    };
    const Case cases[] = {
        {{"@waitscript", nullptr}, ""},
        {{"@if @num1 == 2", "@waitscript \"Drop here\"", "@endif"}, "Drop here"},
        {{"@waitscript @var1", nullptr}, "@var1"},
        {{"@waitscript first", "@waitscript second", nullptr}, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        StartLoad();
        for (const char* line : c.lines) {
            // Shorter cases end at a null pointer. The case of three lines has none and ends with
            // the array.
            if (line == nullptr) break;
            ScriptRecord r{};
            ASSERT_EQ(int(CompileLine(line, &r)), 0) << line;
        }
        EXPECT_EQ(workArea->waitScript, 1);
        EXPECT_STREQ(workArea->waitCaption, c.caption);
    }
    // The last case left waitScript at 1. Only after a fresh start does the 0 below show that a
    // refused @waitscript sets nothing.
    StartLoad();
    ScriptRecord r{};
    EXPECT_EQ(int(CompileLine("@waitscript a b", &r)), 2);
    EXPECT_EQ(workArea->waitScript, 0);
}

// The table holds 50 tokens; a line of more is refused, whatever it is.
TEST_F(Compile, LinesOfMoreThanFiftyTokensAreRefused) {
    struct Case {
        const char* head;
        int words;
        int error;
    };
    // The head counts too: "@rem" with 49 words makes 50 tokens and passes, with 50 it makes 51.
    // "@var1 = 1" is three tokens, so its limit is 47 more. Both kinds of line take free text, so
    // their error 2 can come only from the token limit.
    const Case cases[] = {
        {"@rem", 49, 0},
        {"@rem", 50, 2},
        {"@var1 = 1", 47, 0},
        {"@var1 = 1", 48, 2},
        {"@msgok", 60, 2},
    };
    for (const Case& c : cases) {
        std::string line = c.head;
        for (int i = 0; i < c.words; ++i) line += " x";
        SCOPED_TRACE(line);
        StartLoad();
        ScriptRecord r{};
        EXPECT_EQ(int(CompileLine(line.c_str(), &r)), c.error);
    }
}

} // namespace
} // namespace vk::test
