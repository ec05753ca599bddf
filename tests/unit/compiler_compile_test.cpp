// Compiling single lines: the command word, every argument kind, the
// keyword tables, the comparison rule and the nesting levels.
#include "compiler_support.h"

namespace vk::test {
namespace {

using Compile = CompilerTest;

// An expected operand: "-1", "7", "-20" as numbers, or 'text' for the
// interned slot of that text.
bool OperandMatches(const char* expected, int16_t actual) {
    // A leading quote marks a text operand. Both quotes are dropped by copying from the second
    // character and taking two less than the length: 'hi' is 4 characters long and gives the 2 of
    // hi, and '' gives the empty text, which also has a slot to be found in.
    if (expected[0] == '\'') {
        std::string text(expected + 1, strlen(expected) - 2);
        // The range is tested before the text is read, so an operand such as -1 is a plain
        // mismatch and SlotText is called only for a slot in use. A variable's own slot is refused
        // here even if it holds the same text.
        return actual >= FirstLiteralSlot && actual < workArea->slotCount && text == SlotText(actual);
    }
    // atoi gives 0 for a word that is no number, so a text written without its quotes in a row
    // would be compared with 0 and could match by accident.
    return atoi(expected) == actual;
}

// A row that expects an error stops after two values. Its remaining fields keep their defaults,
// and the four null pointers in p must then not be handed to OperandMatches.
struct LineCase {
    const char* line;
    LoadError error;                 // CompileLine's result
    Command code = Command::Rem;     // on success: the record
    // Rows start from the level StartLoad sets, 1. A record carries that level, except that an @if
    // already carries the level of the block it opens, 2.
    uint16_t level = 0;
    // These stand for p0 to p3 in order, with "-1" for an operand the command leaves unused. A
    // comparison uses all four: left side, operator, right side, and 1 for a text comparison or 0
    // for a numeric one. So "@if @num2 >= @num3" gives -20, 5, -30, 0.
    const char* p[4] = {};
};

// The table names its commands and errors as the code does.
using enum Command;
using enum LoadError;
constexpr LoadError Ok = LoadError::None;

// A number variable that is read becomes its index times -10, but one that is written to becomes
// the bare index: "@cnvstr @num9 @var1" has -90 in p0, while "@cnvnum 123 @num4" has 4 in p1. Text
// variables give their index either way. Quotes turn a variable or a keyword into plain text,
// which is why "@var2" in quotes is interned and "quit" in quotes is refused.
const LineCase LineCases[] = {
    {"@MsgOk hi", Ok, MsgOk, 1, {"'hi'", "-1", "-1", "-1"}},
    {"@msgok \"Hello, world\"", Ok, MsgOk, 1, {"'Hello, world'", "-1", "-1", "-1"}},
    {"@msgok @VAR2", Ok, MsgOk, 1, {"2", "-1", "-1", "-1"}},
    {"@msgok \"@var2\"", Ok, MsgOk, 1, {"'@var2'", "-1", "-1", "-1"}},
    {"@msgok", BadArguments},
    {"@msgok Hello world", BadArguments},
    {"@msgbox hi", UnknownCommand},
    {"msgok hi", UnknownCommand},
    {"@var0 = 1", UnknownCommand},
    {"@var1 = 1", Ok, Assign, 1, {"'@var1 = 1'", "-1", "-1", "-1"}},
    {"  @NUM9 = @num1+1  ", Ok, Assign, 1, {"'  @NUM9 = @num1+1  '", "-1", "-1", "-1"}},
    {"@var1", Ok, Assign, 1, {"'@var1'", "-1", "-1", "-1"}},
    {"@num0 = 1", UnknownCommand},
    {"@num1=1", UnknownCommand},
    {"", Ok, Rem, 1, {"-1", "-1", "-1", "-1"}},
    {" ,\t, ", Ok, Rem, 1, {"-1", "-1", "-1", "-1"}},
    {"@REM anything, \"at all\" @goto", Ok, Rem, 1, {"-1", "-1", "-1", "-1"}},
    {"@if @num1 = 5", BadArguments},
    {"@if @num1 == 5", Ok, If, 2, {"-10", "0", "5", "0"}},
    {"@if @num2 >= @num3", Ok, If, 2, {"-20", "5", "-30", "0"}},
    {"@if @var1 == 5", Ok, If, 2, {"1", "0", "'5'", "1"}},
    {"@if @var1 != \"a b\"", Ok, If, 2, {"1", "1", "'a b'", "1"}},
    {"@if 5 == @var1", BadArguments},
    {"@if abc == @num1", Ok, If, 2, {"'abc'", "0", "'@num1'", "1"}},
    {"@if 65535 == 65535", Ok, If, 2, {"'65535'", "0", "'65535'", "1"}},
    {"@if 40000 == 1", BadArguments},
    {"@if @num1 == 5 6", BadArguments},
    {"@stop", Ok, Stop, 1, {"0", "-1", "-1", "-1"}},
    {"@stop QUIT", Ok, Stop, 1, {"1", "-1", "-1", "-1"}},
    {"@stop nomsg", Ok, Stop, 1, {"2", "-1", "-1", "-1"}},
    {"@stop now", BadArguments},
    {"@stop \"quit\"", BadArguments},
    {"@fileopen1 a.txt Output", Ok, FileOpen1, 1, {"'a.txt'", "1", "-1", "-1"}},
    {"@fileopen2 @var3 APPEND", Ok, FileOpen2, 1, {"3", "2", "-1", "-1"}},
    {"@fileopen1 a.txt read", BadArguments},
    {"@fileopen1 a.txt \"input\"", BadArguments},
    {"@getdir list.txt \"c:\\my dir\" FILE", Ok, GetDir, 1, {"'list.txt'", "'c:\\my dir'", "1", "-1"}},
    {"@getdir list.txt dir some", BadArguments},
    {"@pushvar", Ok, PushVar, 1, {"-1", "-1", "-1", "-1"}},
    {"@popvar @VAR3", Ok, PopVar, 1, {"3", "-1", "-1", "-1"}},
    {"@pushvar 3", BadArguments},
    {"@swapvar \"@var1\"", BadArguments},
    {"@cnvnum 123 @num0", BadArguments},
    {"@cnvnum 123 @num4", Ok, CnvNum, 1, {"'123'", "4", "-1", "-1"}},
    {"@cnvstr @num9 @var1", Ok, CnvStr, 1, {"-90", "1", "-1", "-1"}},
    {"@cnvstr 40000 @var1", BadArguments},
    {"@cnvstr 007 @var0", Ok, CnvStr, 1, {"7", "0", "-1", "-1"}},
    {"@substr @var1 @num2 3 @var4", Ok, SubStr, 1, {"1", "-20", "3", "4"}},
    {"@substr abc 1 -1 @var4", BadArguments},
    {"@menu", Ok, Menu, 1, {"-1", "-1", "-1", "-1"}},
    {"@menu \"Pick one\"", Ok, Menu, 1, {"'Pick one'", "-1", "-1", "-1"}},
    {"@item First first", Ok, Item, 1, {"'First'", "'first'", "-1", "-1"}},
    {"@run notepad.exe", Ok, Run, 1, {"'notepad.exe'", "-1", "-1", "-1"}},
    {"@sync a b c", Ok, Sync, 1, {"'a'", "'b'", "'c'", "-1"}},
    {"@run a b c d", BadArguments},
    {"@winclose Notepad", Ok, WinClose, 1, {"'Notepad'", "-1", "-1", "-1"}},
    {"@inierase f.ini s", Ok, IniErase, 1, {"'f.ini'", "'s'", "-1", "-1"}},
    {"@iniread @var1 f.ini s k", Ok, IniRead, 1, {"1", "'f.ini'", "'s'", "'k'"}},
    {"@iniread v f.ini s k", BadArguments},
    {"@iniwrite v f.ini s k", Ok, IniWrite, 1, {"'v'", "'f.ini'", "'s'", "'k'"}},
    {"@input \"Name?\" @var1", Ok, Input, 1, {"'Name?'", "1", "-1", "-1"}},
    {"@input \"Name?\" \"@var1\"", BadArguments},
    {"@strlen abc @num3", Ok, StrLen, 1, {"'abc'", "3", "-1", "-1"}},
    {"@else", Ok, Else, 1, {"-1", "-1", "-1", "-1"}},
    {"@else extra", BadArguments},
    {"@title", BadArguments},
    {"@CheckUnzip", Ok, CheckUnzip, 1, {"-1", "-1", "-1", "-1"}},
    // Near misses of command words and variables: other bytes, longer words.
    {"`msgok hi", UnknownCommand},
    {"@msgok\x01 hi", UnknownCommand},
    {"@fileselectx @var1", UnknownCommand},
    {"@FileSelect @var1", Ok, FileSelect, 1, {"1", "-1", "-1", "-1"}},
    {"@fileselect@fileselect", UnknownCommand},
    {"@var10 = 1", UnknownCommand},
    {"@num0 = 1", UnknownCommand},
    {"@var1= 1", UnknownCommand},
    {"@nuM7 = 1", Ok, Assign, 1, {"'@nuM7 = 1'", "-1", "-1", "-1"}},
    // Texts keep what lies before the first quote and between it and the next.
    {"@msgok \"abc\"def", Ok, MsgOk, 1, {"'abc'", "-1", "-1", "-1"}},
    {"@msgok ab\"cd\"ef", Ok, MsgOk, 1, {"'abcd'", "-1", "-1", "-1"}},
    {"@msgok \"abc", Ok, MsgOk, 1, {"'abc'", "-1", "-1", "-1"}},
    {"@msgok \"", Ok, MsgOk, 1, {"''", "-1", "-1", "-1"}},
    {"@msgok \"a\"\"b\"", Ok, MsgOk, 1, {"'a'", "-1", "-1", "-1"}},
    {"@msgok @vAr2", Ok, MsgOk, 1, {"2", "-1", "-1", "-1"}},
    {"@msgok @var2x", Ok, MsgOk, 1, {"'@var2x'", "-1", "-1", "-1"}},
    // Keywords and command words of every length up to a key's end.
    {"@stop nomsgx", BadArguments},
    {"@stop NoMsG", Ok, Stop, 1, {"2", "-1", "-1", "-1"}},
    {"@fileopen1 a.txt appendix", BadArguments},
    {"@fileopen1 a.txt appen", BadArguments},
    {"@getdir l.txt d AlL", Ok, GetDir, 1, {"'l.txt'", "'d'", "0", "-1"}},
    {"@if 1 <== 1", BadArguments},
    {"@checkunzipabcd", UnknownCommand},
    {"@checkunzipabcde", UnknownCommand},
    {"@checkunzip\"\"", UnknownCommand},
};

// The error is compared first, then the record's code and level, then its operands, so a mismatch
// is reported at the earliest stage that shows it.
TEST_F(Compile, LinesBecomeTheirRecordsOrTheirErrors) {
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.line);
        // Each row needs a fresh load: an @if row leaves parseLevel at 2, and the rows after it
        // would then get records one level too deep.
        StartLoad();
        ScriptRecord r{};
        LoadError error = CompileLine(c.line, &r);
        // A wrong result ends the whole test here, because the record of a line that should have
        // failed, or did fail, has no operands worth comparing.
        ASSERT_EQ(error, c.error) << Dump(r);
        if (error != Ok) {
            EXPECT_EQ(workArea->parseLevel, 1) << "a failed line keeps the level";
            // Going on would pass the null operands of an error row to OperandMatches, which reads
            // the first character at once.
            continue;
        }
        EXPECT_EQ(r.code, int16_t(c.code)) << Dump(r);
        EXPECT_EQ(r.level, c.level) << Dump(r);
        const int16_t p[4] = {r.p0, r.p1, r.p2, r.p3};
        for (int i = 0; i < 4; ++i) {
            // The "-1" entries of the Assign rows are therefore placeholders that are not
            // compared; only p0, the slot of the whole line with its blanks, counts.
            if (r.code == int16_t(Command::Assign) && i > 0) break; // p1..p3 mean nothing
            EXPECT_TRUE(OperandMatches(c.p[i], p[i])) << "p" << i << " expected " << c.p[i] << ": " << Dump(r);
        }
    }
}

// Every command word of the table is found in any letter case, and a
// line of the word alone is accepted exactly when the rule allows one token.
TEST_F(Compile, EveryCommandWordIsFoundInAnyCase) {
    // The loop takes its words from CommandWord, so a command added to the table is covered
    // without a new row here.
    for (int16_t code = 0; code < CommandCount; ++code) {
        if (code == int16_t(Assign)) continue; // never found by name
        std::string word = CommandWord(code);
        SCOPED_TRACE(word);
        // An empty word would compile as an empty line, which is a valid Rem record, and the check
        // for UnknownCommand below would pass without having looked up any word.
        ASSERT_FALSE(word.empty());
        // Only the ASCII letters a to z move, by 32: m, 109, becomes M, 77, and the leading @
        // stays. The word is a copy, so the table itself is not changed.
        for (char& ch : word) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        StartLoad();
        ScriptRecord r{};
        LoadError error = CompileLine(word.c_str(), &r);
        // BadArguments is an accepted outcome, since a word such as @title needs an argument and
        // stands alone here. It still proves that the word was found.
        EXPECT_NE(error, UnknownCommand);
        if (error == Ok) {
            EXPECT_EQ(r.code, code);
        }
    }
    // The two codes without a word give an empty string and not a null pointer: Assign, which is
    // recognised by its variable, and the first code past the end of the table.
    EXPECT_STREQ(CommandWord(int16_t(Assign)), "");
    EXPECT_STREQ(CommandWord(CommandCount), "");
}

// Texts interned before the argument that breaks the rule stay in the pool;
// a comparison converts both operands before it looks at its operator.
TEST_F(Compile, ArgumentInterningStaysWhenALaterArgumentFails) {
    // The kept texts are listed in slot order, which is the order they were interned in.
    // "@iniwrite" with three arguments where it takes four keeps nothing, so the count is settled
    // before the first text is interned.
    struct Case {
        const char* line;
        std::vector<std::string> kept;
    };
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
        ASSERT_EQ(CompileLine(c.line, &r), BadArguments);
        std::vector<std::string> kept;
        // Every slot in use from FirstLiteralSlot on is collected, so an extra text or a different
        // order fails as well as a missing one.
        for (int s = FirstLiteralSlot; s < workArea->slotCount; ++s) kept.push_back(SlotText(StringSlot(s)));
        EXPECT_EQ(kept, c.kept);
    }
}

// Both lines belong to one load, with no StartLoad between them, since slot numbers of different
// loads say nothing about each other. The quotes are gone before the text is looked up, so same
// and "same" meet in one slot although the commands differ.
TEST_F(Compile, EqualTextsShareOneSlot) {
    ScriptRecord a{}, b{};
    ASSERT_EQ(CompileLine("@msgok same", &a), Ok);
    ASSERT_EQ(CompileLine("@goto \"same\"", &b), Ok);
    EXPECT_EQ(a.p0, b.p0);
}

// The two levels differ for @endif alone: it is recorded at the level of the block it closes and
// lowers parseLevel afterwards, while @if raises it first. The @if, @else and @endif of one block
// thus share a level, as 3 for the inner block below.
struct LevelStep {
    const char* line;
    LoadError error;
    uint16_t level;      // of the record, when compiled
    uint16_t afterLevel; // parseLevel after the line
};

// The level an @endif too many leaves: one below the top, as 16 bits.
constexpr uint16_t BelowTop = 65535;

struct LevelCase {
    const char* name;
    std::vector<LevelStep> steps;
};

// A label is accepted at levels 1 and 0 but refused at 2 and at 65535: after the second surplus
// @endif the level has wrapped from 0, and it counts as deep inside blocks.
TEST_F(Compile, LevelsFollowTheIfBlocks) {
    const LevelCase cases[] = {
        {"label inside a block",
         {{"@label top", Ok, 1, 1}, {"@if @num1 == 1", Ok, 2, 2}, {"@label inner", LabelInBlock, 0, 2}}},
        {"both branches",
         {{"@if @num1 == 1", Ok, 2, 2},
          {"@msgok a", Ok, 2, 2},
          {"@else", Ok, 2, 2},
          {"@if @var1 == x", Ok, 3, 3},
          {"@endif", Ok, 3, 2},
          {"@endif", Ok, 2, 1},
          {"@label after", Ok, 1, 1}}},
        {"endif too many",
         {{"@endif", Ok, 1, 0},
          {"@label still", Ok, 0, 0},
          {"@endif", Ok, 0, BelowTop},
          {"@label refused", LabelInBlock, 0, BelowTop},
          {"", Ok, BelowTop, BelowTop}}},
        {"failed if keeps the level", {{"@if @num1 = 1", BadArguments, 0, 1}, {"@label fine", Ok, 1, 1}}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The load starts once for each case and not for each step, because every step depends on
        // the parseLevel the one before it left.
        StartLoad();
        for (const LevelStep& s : c.steps) {
            SCOPED_TRACE(s.line);
            ScriptRecord r{};
            ASSERT_EQ(CompileLine(s.line, &r), s.error) << Dump(r);
            if (s.error == Ok) {
                EXPECT_EQ(r.level, s.level);
            }
            // This is checked after a refused line too: the label inside the block leaves 2, and
            // the faulty @if leaves 1.
            EXPECT_EQ(workArea->parseLevel, s.afterLevel);
        }
    }
}

// Compiling the line is enough to set the flag and caption, so a @waitscript inside an @if block
// counts without the block being run. A variable's name is taken as the caption itself, and a
// later line replaces an earlier one.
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
            // A null pointer ends a shorter list; the case that fills all three places has none
            // and ends with the array.
            if (line == nullptr) break;
            ScriptRecord r{};
            ASSERT_EQ(CompileLine(line, &r), Ok) << line;
        }
        EXPECT_EQ(workArea->waitScript, 1);
        EXPECT_STREQ(workArea->waitCaption, c.caption);
    }
    // A new load has to clear the flag the last case set to 1, or the 0 expected after the refused
    // line could not show that this line left it alone.
    StartLoad();
    ScriptRecord r{};
    EXPECT_EQ(CompileLine("@waitscript a b", &r), BadArguments);
    EXPECT_EQ(workArea->waitScript, 0);
}

// The table holds 50 tokens; a line of more is refused, whatever it is.
TEST_F(Compile, LinesOfMoreThanFiftyTokensAreRefused) {
    struct Case {
        const char* head;
        int words;
        LoadError error;
    };
    const Case cases[] = {
        {"@rem", 49, Ok},
        {"@rem", 50, BadArguments},
        {"@var1 = 1", 47, Ok},
        {"@var1 = 1", 48, BadArguments},
        {"@msgok", 60, BadArguments},
    };
    for (const Case& c : cases) {
        std::string line = c.head;
        // The blank before each x makes it a token of its own; joined together they would count as
        // one.
        for (int i = 0; i < c.words; ++i) line += " x";
        SCOPED_TRACE(line);
        StartLoad();
        ScriptRecord r{};
        EXPECT_EQ(CompileLine(line.c_str(), &r), c.error);
    }
}

} // namespace
} // namespace vk::test
