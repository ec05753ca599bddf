// A script as an editor holds it, and its check.
#include "frontend/lsp/document.h"

#include <algorithm>
#include <cstdio>

#include "common/sections.h"
#include "common/texts.h"
#include "compiler/compiler.h"
#include "compiler/lint.h"
#include "compiler/workarea.h"

namespace vk::lsp {

namespace {

// Turns an editor's text into lines, words with UTF-16 columns, label uses and blocks, and loads
// that text to find its errors and warnings. SetText rebuilds all of this from the full text, and
// WordAt, LabelAt and Definition search what it stored, so it has to run before them. Check writes
// the lines to the scratch file, collects messages by loaded line, then maps each through byte
// offsets back to an editor line and its words. It works through the shared lint state, work area
// and encoding choice, so one check must end before the next begins.
bool IsDelimiter(char c) { return c == ' ' || c == ',' || c == '\t'; }

char Folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only the word is folded, so command has to be given in lower case: "@GoTo" matches "@goto", but
// a command written "@Goto" would match nothing.
bool SameWord(const std::string& word, const char* command) {
    size_t n = strlen(command);
    if (word.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (Folded(word[i]) != command[i]) return false;
    }
    return true;
}

// The UTF-16 units of the UTF-8 character that starts with byte c.
int Utf16Units(unsigned char c) {
    if ((c & 0xC0) == 0x80) return 0; // a continuation byte
    // Lead bytes from 0xF0 up start a character above U+FFFF, which takes a surrogate pair in
    // UTF-16.
    return c >= 0xF0 ? 2 : 1;
}

// Runs of delimiters give no empty words, and range ends are exclusive. The line @item 1,"a b"
// gives @item at 0 to 5, 1 at 6 to 7 and "a b" at 8 to 13, its blank kept because it is quoted.
std::vector<Word> SplitWords(const std::string& line, int number) {
    std::vector<Word> words;
    bool quoted = false;
    int column = 0;
    Word word{"", {{number, 0}, {number, 0}}};
    auto finish = [&] {
        if (word.text.empty()) return;
        word.range.end = Position{number, column};
        words.push_back(word);
        word.text.clear();
    };
    for (char c : line) {
        if (!quoted && IsDelimiter(c)) {
            finish();
        } else {
            if (word.text.empty()) word.range.start = Position{number, column};
            if (c == '"') quoted = !quoted;
            word.text += c;
        }
        // Advanced only after the character is handled, so finish sees the column of the delimiter
        // itself, which is the word's exclusive end.
        column += Utf16Units(static_cast<unsigned char>(c));
    }
    finish();
    return words;
}

// Drops the first quote and stops at the second, so "a b"c gives a b; a word without quotes comes
// back unchanged.
std::string Unquoted(const std::string& word) {
    std::string out;
    int quotes = 0;
    for (char c : word) {
        if (c == '"') {
            if (++quotes == 2) break;
            continue;
        }
        out += c;
    }
    return out;
}

// The encoding of the file on disk, as a check of it would take it.
ScriptEncoding EncodingOnDisk(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr) return DefaultEncoding();
    std::string bytes;
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
    fclose(file);
    bool high = false;
    for (char c : bytes) high |= static_cast<unsigned char>(c) >= 0x80;
    // Plain ASCII gives no evidence for either encoding, so the default decides.
    if (!high) return DefaultEncoding();
    // Valid UTF-8 converts from itself exactly; CP932 bytes mostly do not.
    bool utf8 = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (!utf8) {
        size_t i = 0;
        utf8 = true;
        while (i < bytes.size() && utf8) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            // The sequence length comes from the lead byte: 0xE3 >> 4 is 14, so three bytes. The
            // CP932 lead byte 0x82 fits no pattern, gives 0 and rules UTF-8 out.
            int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + size_t(n) > bytes.size()) utf8 = false;
            for (int k = 1; utf8 && k < n; ++k) utf8 = (static_cast<unsigned char>(bytes[i + size_t(k)]) & 0xC0) == 0x80;
            i += size_t(n == 0 ? 1 : n);
        }
    }
    return utf8 ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
}

// The line in the script's encoding.
std::string Encoded(const std::string& line, ScriptEncoding encoding) {
    if (encoding == ScriptEncoding::Utf8) return line;
    // A CP932 character takes at most two bytes and its UTF-8 form at least one, hence twice the
    // line's length.
    std::vector<char> out(line.size() * 2 + 2);
    size_t n = FromUtf8(line.c_str(), out.data(), out.size());
    return std::string(out.data(), n);
}

struct Collected {
    std::vector<std::pair<int, std::string>> errors;   // loaded line, message
    std::vector<std::pair<int, std::string>> warnings; // loaded line, message
    // Grows in step with errors: the code at an index belongs to the error at the same index.
    std::vector<LoadError> codes;
};

VK_LARGE_BUFFER LintState lint;

// The UTF-16 column of byte `at` of the encoded line.
int ColumnOf(const std::string& encoded, size_t at, ScriptEncoding encoding) {
    std::string prefix = encoded.substr(0, at);
    if (encoding == ScriptEncoding::Utf8) return Utf16Length(prefix);
    // One CP932 byte can become three in UTF-8, as half-width katakana do; the extra byte is for
    // the terminator.
    std::vector<char> utf8(prefix.size() * 3 + 1);
    ToUtf8(prefix.c_str(), utf8.data(), utf8.size());
    return Utf16Length(utf8.data());
}

// The range a finding of a loaded line covers in the editor: the words of
// that line's bytes (a piece of a longer line is a part of it), or the
// first word alone.
Range WordsBetween(const Document& d, int line, int low, int high, bool firstWordOnly) {
    const std::vector<Word>& words = d.words[size_t(line)];
    const Word* first = nullptr;
    const Word* last = nullptr;
    for (const Word& w : words) {
        // A word belongs to the piece in which it starts, so one that runs across a piece's end is
        // not marked again for the next piece.
        if (w.range.start.character < low || w.range.start.character >= high) continue;
        if (first == nullptr) first = &w;
        last = &w;
    }
    // No word starts in this piece, so the whole piece is marked.
    if (first == nullptr) return Range{{line, low}, {line, high}};
    int end = (firstWordOnly ? first : last)->range.end.character;
    // The end is clipped to the piece: with high 10, words at 0 to 5 and 6 to 14 give 0 to 10.
    return Range{first->range.start, {line, end < high ? end : high}};
}

} // namespace

int Utf16Length(const std::string& text) {
    int n = 0;
    for (char c : text) n += Utf16Units(static_cast<unsigned char>(c));
    return n;
}

bool SameLabel(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

void SetText(Document* d, const std::string& path, const std::string& text) {
    d->path = path;
    d->encoding = path.empty() ? DefaultEncoding() : EncodingOnDisk(path);
    d->lines.clear();
    size_t start = 0;
    // Runs one step past the last character, so that a last line without a newline is stored too.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            std::string line = text.substr(start, i - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A newline at the very end adds no empty line, but an empty text still gets one:
            // "a\n" and "a" both give one line, and so does "".
            if (i < text.size() || !line.empty() || d->lines.empty()) d->lines.push_back(line);
            start = i + 1;
        }
    }
    d->words.clear();
    d->labels.clear();
    d->blocks.clear();
    // One stack for each kind of block, so an @endif closes the newest open @if even when a @loop
    // between them is still open.
    std::vector<int> ifs, loops, menus;
    for (size_t n = 0; n < d->lines.size(); ++n) {
        int line = int(n);
        // Stored before blank lines are skipped, because words and lines must keep the same index.
        d->words.push_back(SplitWords(d->lines[n], line));
        const std::vector<Word>& w = d->words.back();
        if (w.empty()) continue;
        const std::string& first = w[0].text;
        // A missing argument, or one that TextVariableOf recognises as a text variable, leaves no
        // label use.
        auto use = [&](size_t index, bool definition) {
            if (index < w.size() && TextVariableOf(w[index].text.c_str()) < 0)
                d->labels.push_back(LabelUse{Unquoted(w[index].text), w[index].range, definition, line});
        };
        // A closing line without an opener is ignored. Blocks are stored as they close, so inner
        // ones come before outer ones.
        auto close = [&](std::vector<int>& open) {
            if (open.empty()) return;
            d->blocks.push_back(Block{open.back(), line});
            open.pop_back();
        };
        if (SameWord(first, "@label")) use(1, true);
        else if (SameWord(first, "@goto") || SameWord(first, "@gosub")) use(1, false);
        else if (SameWord(first, "@item")) use(2, false);
        else if (SameWord(first, "@if")) ifs.push_back(line);
        else if (SameWord(first, "@endif")) close(ifs);
        else if (SameWord(first, "@loop")) loops.push_back(line);
        else if (SameWord(first, "@endloop")) close(loops);
        else if (SameWord(first, "@menu")) menus.push_back(line);
        else if (SameWord(first, "@endmenu")) close(menus);
    }
}

std::vector<Finding> Check(const Document& d, const std::string& scratch) {
    if (FILE* file = fopen(scratch.c_str(), "wbe")) {
        for (const std::string& line : d.lines) {
            // Each line ends in exactly one newline byte here, and the offsets computed after the
            // load count on that.
            std::string bytes = Encoded(line, d.encoding) + '\n';
            fwrite(bytes.data(), 1, bytes.size(), file);
        }
        fclose(file);
    }
    Collected found;
    EncodingChoice choice = encodingChoice;
    // The scratch file is in the document's encoding, so the global choice is set to match for the
    // load and put back afterwards.
    encodingChoice = d.encoding == ScriptEncoding::Cp932 ? EncodingChoice::Cp932 : EncodingChoice::Utf8;
    LintBegin(&lint, [](int16_t line, const char* message, void* c) {
        static_cast<Collected*>(c)->warnings.emplace_back(line, message);
    }, &found);
    LoadScript(
        scratch.c_str(),
        [](LoadResult e, void* c) {
            auto* f = static_cast<Collected*>(c);
            f->errors.emplace_back(e.line, LoadErrorMessage(e.code));
            f->codes.push_back(e.code);
        },
        &found,
        [](int16_t line, const char* text, const ScriptRecord& r, bool cut, void*) { LintLine(&lint, line, text, r, cut); });
    LintEnd(&lint);
    encodingChoice = choice;

    // Loaded line -> its bytes in the scratch file -> the editor's line.
    std::vector<std::string> encoded;
    std::vector<uint32_t> starts;
    uint32_t at = 0;
    for (const std::string& line : d.lines) {
        encoded.push_back(Encoded(line, d.encoding));
        starts.push_back(at);
        // The added 1 is the newline: lines of 5 and 3 encoded bytes start at 0 and 6, and the
        // next at 10.
        at += uint32_t(encoded.back().size() + 1);
    }
    auto rangeOf = [&](int line, bool firstWord) {
        // Reads the work area as the load above left it, so ranges have to be taken before
        // anything else is loaded.
        LineBytes bytes = LineText(*workArea, line);
        // A finding without a usable loaded line is shown at the start of the document.
        if (line <= 0 || bytes.text == nullptr || starts.empty()) return Range{{0, 0}, {0, 0}};
        size_t n = size_t(std::upper_bound(starts.begin(), starts.end(), bytes.offset) - starts.begin()) - 1;
        size_t from = bytes.offset - starts[n];
        const std::string& e = encoded[n];
        size_t to = from + bytes.length < e.size() ? from + bytes.length : e.size();
        int low = ColumnOf(e, from < e.size() ? from : e.size(), d.encoding);
        int high = ColumnOf(e, to, d.encoding);
        return WordsBetween(d, int(n), low, high, firstWord);
    };
    std::vector<Finding> findings;
    for (size_t i = 0; i < found.errors.size(); ++i) {
        // An unknown command marks just the first word; other errors mark all words of the loaded
        // line.
        bool word = found.codes[i] == LoadError::UnknownCommand;
        findings.push_back(Finding{rangeOf(found.errors[i].first, word), Severity::Error, found.errors[i].second});
    }
    for (const auto& [line, message] : found.warnings) findings.push_back(Finding{rangeOf(line, false), Severity::Warning, message});
    return findings;
}

const Word* WordAt(const Document& d, Position p, int* index) {
    if (p.line < 0 || size_t(p.line) >= d.words.size()) return nullptr;
    const std::vector<Word>& words = d.words[size_t(p.line)];
    for (size_t i = 0; i < words.size(); ++i) {
        // The end counts as inside, so a cursor right behind a word still finds it. A delimiter
        // separates neighbours, so two words cannot both match.
        if (p.character >= words[i].range.start.character && p.character <= words[i].range.end.character) {
            if (index != nullptr) *index = int(i);
            return &words[i];
        }
    }
    return nullptr;
}

// Only the name's own range counts; a position on the @goto before it finds nothing.
const LabelUse* LabelAt(const Document& d, Position p) {
    for (const LabelUse& use : d.labels) {
        if (use.line == p.line && p.character >= use.range.start.character && p.character <= use.range.end.character)
            return &use;
    }
    return nullptr;
}

// Uses are stored in line order, so the first of several equal @label names wins.
const LabelUse* Definition(const Document& d, const std::string& name) {
    for (const LabelUse& use : d.labels) {
        if (use.definition && SameLabel(use.name, name)) return &use;
    }
    return nullptr;
}

} // namespace vk::lsp
