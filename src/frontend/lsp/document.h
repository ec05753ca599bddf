// A script as an editor holds it: its lines (UTF-8), their words with the
// columns an editor counts (UTF-16 code units), the labels and the jumps
// that name them, the blocks, and the findings of a check of the text.
//
// The findings come from the program's own loader and check: the text is
// written, in the encoding the script has on disk (CP932 or UTF-8), to a
// scratch file that is loaded as `velkor-cli --check` loads a file, so an
// editor shows exactly the errors and warnings that the check of the saved
// file lists. A loaded line is mapped back to the editor's line it is part
// of (a line longer than the loader reads at once is several loaded lines).
#pragma once

#include <string>
#include <vector>

#include "common/encoding.h"

namespace vk::lsp {

struct Position {
    int line;      // from 0
    int character; // UTF-16 code units from the start of the line
};

struct Range {
    Position start;
    Position end;
};

// A word of a line as the tokenizer splits it (blanks, commas and tabs
// outside double quotes), quotes included.
struct Word {
    std::string text;
    Range range;
};

enum class Severity { Error = 1, Warning = 2 };

struct Finding {
    Range range;
    Severity severity;
    std::string message;
};

// Where a label name stands: a @label line, or a @goto, @gosub or @item
// that jumps to it.
struct LabelUse {
    std::string name; // without quotes
    Range range;      // of the word
    bool definition;  // a @label line
    int line;
};

struct Block {
    int first; // the opening line (@if, @loop, @menu)
    int last;  // its closing line
};

struct Document {
    std::string path;                     // of the file on disk, "" for none
    std::vector<std::string> lines;       // UTF-8, without their line ends
    std::vector<std::vector<Word>> words; // of each line
    std::vector<LabelUse> labels;
    std::vector<Block> blocks;
    ScriptEncoding encoding = ScriptEncoding::Utf8;
};

// Splits the text into lines and words and finds its labels and blocks.
// The encoding is the one the file at path has on disk; UTF-8 when there
// is no such file.
void SetText(Document* d, const std::string& path, const std::string& text);

// The load errors and warnings of the text; scratch is the file it is
// written to for the load (the server's own, made when it started).
std::vector<Finding> Check(const Document& d, const std::string& scratch);

// The UTF-16 length of UTF-8 text.
int Utf16Length(const std::string& text);

// The word at a position, or nullptr; index gets its place in the line.
const Word* WordAt(const Document& d, Position p, int* index = nullptr);

// The label use at a position, or nullptr.
const LabelUse* LabelAt(const Document& d, Position p);

// The first @label of the name (ASCII letter case aside), or nullptr.
const LabelUse* Definition(const Document& d, const std::string& name);

// Equal without regard to ASCII letter case.
bool SameLabel(const std::string& a, const std::string& b);

} // namespace vk::lsp
