// The warnings of a check, one script each: what is warned of, at which
// line, and the look-alikes that must stay quiet.
#include "compiler/lint.h"

#include "compiler_support.h"
#include "common/texts.h"

namespace vk::test {
namespace {

using Lint = CompilerTest;

struct LintCase {
    const char* name;
    std::string script;
    std::vector<std::string> warnings; // "LINE: message", in the order reported
};

LintState state;

std::vector<std::string> Warnings(const std::string& path) {
    std::vector<std::string> found;
    LintBegin(&state, [](int16_t line, const char* message, void* c) {
        static_cast<std::vector<std::string>*>(c)->push_back(std::to_string(line) + ": " + message);
    }, &found);
    LoadScript(path.c_str(), [](LoadResult, void*) {}, nullptr,
               [](int16_t line, const char* text, const ScriptRecord& r, bool cut, void*) {
                   LintLine(&state, line, text, r, cut);
               });
    LintEnd(&state);
    return found;
}

TEST_F(Lint, WarnsOfWhatWillNotDoWhatItSeems) {
    language = Language::English;
    const std::string open = "1: this @if block is still open at the end of the file (no @endif)";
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
        {"assignment that fails anyway", Lines({"@num1 = 65535", "@num2 = 1 +"}), {}},
        {"text assignment", Lines({"@var1 = 70000"}), {}},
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
        EXPECT_EQ(Warnings(File("s.vks", c.script)), c.warnings);
    }
    language = Language::Japanese;
}

} // namespace
} // namespace vk::test
