// The warnings of a check, one script each: what is warned of, at which
// line, and the look-alikes that must stay quiet.
#include "compiler/lint.h"

#include "compiler_support.h"
#include "common/texts.h"

namespace vk::test {
namespace {

using Lint = CompilerTest;

// An empty list of warnings is an expectation too: the script is a look-alike that must stay
// quiet.
struct LintCase {
    const char* name;
    std::string script;
    std::vector<std::string> warnings; // "LINE: message", in the order reported
};

// It lives outside the functions so that the line callback below, which captures nothing, can
// reach it by name. All cases share it, so LintBegin has to come before each script.
LintState state;

// The calls must keep this order: begin, one LintLine for each line the loader hands over, end.
// Each message gets its line number in front, and the sequence in which they arrive is kept.
std::vector<std::string> Warnings(const std::string& path) {
    std::vector<std::string> found;
    // The address of found travels as the context pointer and is cast back in the callback, so
    // found has to live until LintEnd has returned.
    LintBegin(&state, [](int16_t line, const char* message, void* c) {
        static_cast<std::vector<std::string>*>(c)->push_back(std::to_string(line) + ": " + message);
    }, &found);
    LoadScript(path.c_str(), [](LoadResult, void*) {}, nullptr,
               [](int16_t line, const char* text, const ScriptRecord& r, bool cut, void*) {
                   // The cut flag is passed on with the line, as it lets a text that ran past the
                   // limit be told from one that just fits.
                   LintLine(&state, line, text, r, cut);
               });
    // Some warnings can't be settled earlier: a @goto may name a label further down, and an @if is
    // open only if no @endif has come by the last line.
    LintEnd(&state);
    return found;
}

// The lists are compared whole, so a surplus warning or another order fails as well. Arguments are
// reduced modulo 65536: 65537 becomes 1, and 70000 becomes 70000 - 65536 = 4464. In an assignment
// with an operator 40000 becomes 40000 - 65536 = -25536, while alone it becomes 0.
TEST_F(Lint, WarnsOfWhatWillNotDoWhatItSeems) {
    // The expected messages are in English, and the language is a global setting, so it is put
    // back at the end of the test.
    language = Language::English;
    const std::string open = "1: this @if block is still open at the end of the file (no @endif)";
    // The rows put their own line numbers before this text. It covers "1+2", which is one word
    // without blanks, as well as -1 and 65535, which lie outside 0 to 32767. A division by a
    // literal 0 is well formed and has a message of its own.
    const std::string failsNumber = "this assignment always fails: write @numN = A or @numN = A OP B, each a word "
                                    "of its own between blanks, A and B numbers from 0 to 32767 or @num1 to @num9";
    const std::string failsText = "this assignment always fails: write @varN = A + B ..., each + a word of its own "
                                  "between blanks";
    // The rows put the variable before this as the script spells it, so @NUM9 keeps its capitals.
    // In the same row @num0 draws no warning, as number variables run from @num1 to @num9.
    const std::string inJoin = "in a text join is that text itself, not the number: convert it with @cnvstr first";
    // The last rows turn on the length of a line: the command, blank and opening quote take 8
    // bytes, so 245 letters and the closing quote make 254, which still fits in one piece. With
    // 300 letters the cut falls inside the text and is warned of, but the same cut in a @rem line
    // is not.
    const LintCase cases[] = {
        {"clean", Lines({"@label a", "@goto A", "@if 1 == 1", "@endif", "@num1 = 32767", "@stop"}), {}},
        // Labels: letter case aside; a label from a variable may be any.
        {"undefined label", Lines({"@goto nowhere", "@gosub elsewhere"}),
         {"1: no @label defines the label nowhere (@goto)", "2: no @label defines the label elsewhere (@gosub)"}},
        {"label of a faulty line", Lines({"@if 1 == 1", "@label x", "@endif", "@goto x"}),
         {"4: no @label defines the label x (@goto)"}},
        {"label from a variable", Lines({"@label @var1", "@goto nowhere"}), {}},
        {"jump to a variable", Lines({"@goto @var1"}), {}},
        {"menu item", Lines({"@menu", "@item one a", "@item two b", "@endmenu", "@label A"}),
         {"3: no @label defines the label b (@item)"}},
        // Blocks: matched as the levels match them.
        {"open @if", Lines({"@if 1 == 1"}), {open}},
        {"open @if with @else", Lines({"@if 1 == 1", "@else"}), {open}},
        {"outer block open", Lines({"@if 1 == 1", "@if 2 == 2", "@endif"}), {open}},
        {"@endif too many, then a block", Lines({"@endif", "@if 1 == 1"}),
         {"2: this @if block is still open at the end of the file (no @endif)"}},
        // Numbers: only where the program reduces them modulo 65536.
        {"argument of 65536 or more", Lines({"@substr abc 65537 000070000 @var1", "@cnvstr 65536 @var1"}),
         {"1: the number 65537 is taken as 1", "1: the number 000070000 is taken as 4464",
          "2: the number 65536 is taken as 0"}},
        {"numeric @if", Lines({"@if @num1 < 131072", "@endif"}), {"1: the number 131072 is taken as 0"}},
        {"text @if", Lines({"@if abc == 70000", "@endif"}), {}},
        {"assignment operands", Lines({"@num1 = 40000", "@num2 = 1 - 40000", "@num3 = 99999999999999999998"}),
         {"1: the number 40000 is taken as 0", "2: the number 40000 is taken as -25536",
          "3: the number 99999999999999999998 is taken as 0"}},
        {"text assignment", Lines({"@var1 = 70000"}), {}},
        // Assignments that fail whenever they run; the valid forms stay quiet.
        {"numeric assignments that fail",
         Lines({"@num1 = 1+2", "@num1 = -1", "@num2 = 65535", "@num1 = @num1 + @var1", "@num2 = 1 +",
                "@num3 = 1 + 2 + 3", "@num4 == 1", "@num5", "@num6 = 4 % 2", "@num7 = 8 / 0"}),
         {"1: " + failsNumber, "2: " + failsNumber, "3: " + failsNumber, "4: " + failsNumber,
          "5: " + failsNumber, "6: " + failsNumber, "7: " + failsNumber, "8: " + failsNumber,
          "9: " + failsNumber, "10: this division by 0 always fails"}},
        {"numeric assignments that work",
         Lines({"@num1 = 1 + 2", "@NUM2 = @num1 * 3", "@num3 = 7 / @num4", "@num4 = 0", "@num5 = 40000 / 1",
                "@num6 = 1, -, 2", "@num7 = 0 / 5"}),
         {"5: the number 40000 is taken as -25536"}},
        {"text assignments that fail", Lines({"@var1 = a - b", "@var2", "@var3 == a", "@var4 = a + b c"}),
         {"1: " + failsText, "2: " + failsText, "3: " + failsText, "4: " + failsText}},
        {"text assignments that work",
         Lines({"@var1 =", "@var1 = abc +", "@var2 = \"@num1\" + @var1", "@var3 = 5 + 3", "@var4=x"}), {}},
        {"a number in a text join", Lines({"@var1 = \"count: \" + @num1", "@var2 = @NUM9 + @num0"}),
         {"1: @num1 " + inJoin, "2: @NUM9 " + inJoin}},
        // Loops: @endloop goes back to the nearest @loop, @break on past the nearest @endloop.
        {"@loop inside a @loop", Lines({"@loop", "@loop", "@break", "@endloop", "@break", "@endloop"}),
         {"2: a @loop inside the @loop of line 1: the @endloop of line 6 goes back to this @loop, not to the "
          "outer one (loops do not nest: put the inner loop in a subroutine)"}},
        {"loops one after another", Lines({"@loop", "@break", "@endloop", "@loop", "@break", "@endloop"}), {}},
        {"loop through a subroutine",
         Lines({"@loop", "@gosub inner", "@break", "@endloop", "@stop", "@label inner", "@loop", "@break",
                "@endloop", "@return"}), {}},
        {"@endloop as a next pass", Lines({"@loop", "@if @var1 == a", "@else", "@endloop", "@endif", "@break",
                                           "@endloop"}), {}},
        {"loop left by a jump, then a loop", Lines({"@loop", "@goto out", "@label out", "@loop", "@break",
                                                    "@endloop"}), {}},
        {"@endloop with no @loop", Lines({"@rem", "@endloop", "@loop", "@break", "@endloop"}),
         {"2: no @loop above this @endloop: the run stops here"}},
        {"@break with no @endloop", Lines({"@loop", "@break", "@endloop", "@break", "@break"}),
         {"4: no @endloop below this @break: the run stops here",
          "5: no @endloop below this @break: the run stops here"}},
        // @else: outside every block, or twice in one.
        {"stray @else", Lines({"@if 1 == 1", "@endif", "@else", "@endif"}),
         {"3: this @else belongs to no open @if block"}},
        {"second @else", Lines({"@if 1 == 1", "@if 2 == 2", "@else", "@endif", "@else", "@else", "@endif"}),
         {"6: this @if block has its @else on line 5 already"}},
        {"label defined twice", Lines({"@label Top", "@label other", "@label TOP", "@label @var1", "@label top"}),
         {"3: the label TOP is defined on line 1 already: every jump goes to the first",
          "5: the label top is defined on line 1 already: every jump goes to the first"}},
        {"@cnvnum", Lines({"@cnvnum \"70000\" @num1", "@cnvnum 40000 @num2", "@cnvnum @var1 @num3"}),
         {"1: the number 70000 is taken as 4464", "2: the number 40000 is taken as 0"}},
        // Texts cut with their line.
        {"text cut", "@msgok \"" + std::string(300, 'a') + "\"\n",
         {"1: the line is longer than 253 bytes: the text is cut there, and the rest is read as line 2"}},
        {"cut outside a text", "@rem " + std::string(300, 'a') + "\n", {}},
        {"254 bytes and its line end", "@msgok \"" + std::string(245, 'a') + "\"\n", {}},
    };
    for (const LintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not end the test, so the remaining scripts are still checked and the
        // language is restored below.
        EXPECT_EQ(Warnings(File("s.vks", c.script)), c.warnings);
    }
    // Tests that compare messages in Japanese, such as those of the loader, rely on this setting
    // when they run in the same process.
    language = Language::Japanese;
}

} // namespace
} // namespace vk::test
