// Compiling one line: the command table, its argument rules and the levels.
#include <cstring>

#include "compiler/compiler.h"

namespace vk {
namespace {

struct Rule {
    const char* word;
    uint8_t minTokens; // the command word included
    uint8_t maxTokens;
    const char* kinds; // one letter per argument, as commands.def describes
};

constexpr Rule Rules[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds) {word, minTokens, maxTokens, kinds},
#include "compiler/commands.def"
#undef COMMAND
};
static_assert(sizeof Rules / sizeof Rules[0] == CommandCount, "one rule per command code");

constexpr int16_t Codes[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds) code,
#include "compiler/commands.def"
#undef COMMAND
};
constexpr bool CodesInOrder() {
    for (int i = 0; i < CommandCount; ++i) {
        if (Codes[i] != i) return false;
    }
    return true;
}
static_assert(CodesInOrder(), "commands.def lists the codes 0..71 in order");

// The command words by a hash of their folded bytes, so that a line finds
// its command in a probe or two instead of trying every word in turn.
constexpr uint8_t FoldConst(char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : uint8_t(c); }
constexpr uint32_t FoldedHash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s != '\0'; ++s) h = (h ^ FoldConst(*s)) * 16777619u;
    return h;
}
constexpr uint32_t WordTableSize = 256; // more than three times the words

struct WordTable {
    int16_t codes[WordTableSize]; // -1 where no word hashes
};

constexpr WordTable BuildWordTable() {
    WordTable t{};
    for (int16_t& c : t.codes) c = -1;
    for (int code = 0; code < CommandCount; ++code) {
        if (Rules[code].word[0] == '\0') continue; // the assignment code has no word
        uint32_t i = FoldedHash(Rules[code].word) % WordTableSize;
        while (t.codes[i] != -1) i = (i + 1) % WordTableSize;
        t.codes[i] = int16_t(code);
    }
    return t;
}
constexpr WordTable WordCodes = BuildWordTable();
constexpr bool WordsInLowerCase() {
    for (const Rule& rule : Rules) {
        for (const char* c = rule.word; *c != '\0'; ++c) {
            if (FoldConst(*c) != uint8_t(*c)) return false;
        }
    }
    return true;
}
static_assert(WordsInLowerCase(), "command words are written in lower case");

// True when word, in any ASCII letter case, is the table's lower-case command.
bool IsCommandWord(const char* command, const char* word) {
    while (*command != '\0' && uint8_t(*command) == FoldConst(*word)) {
        ++command;
        ++word;
    }
    return *command == '\0' && *word == '\0';
}

// The code of a command word in any ASCII letter case, or -1.
int16_t CommandOf(const char* word) {
    for (uint32_t i = FoldedHash(word) % WordTableSize; WordCodes.codes[i] != -1; i = (i + 1) % WordTableSize) {
        if (IsCommandWord(Rules[WordCodes.codes[i]].word, word)) return WordCodes.codes[i];
    }
    return -1;
}

// The keyword tables; a keyword argument holds first + the word's index.
struct Keywords {
    char kind;
    int16_t first;
    const char* words[6];
};

constexpr Keywords KeywordTables[] = {
    {'o', 0, {"==", "!=", "<", ">", "<=", ">="}},
    {'f', 0, {"input", "output", "append"}},
    {'g', 0, {"all", "file"}},
    {'s', 1, {"quit", "nomsg"}},
};

const Keywords* KeywordsOf(char kind) {
    for (const Keywords& k : KeywordTables) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

int16_t KeywordIndex(const Keywords& table, const char* token) {
    for (int16_t i = 0; i < 6 && table.words[i] != nullptr; ++i) {
        if (EqualsFolded(table.words[i], token)) return int16_t(table.first + i);
    }
    return -1;
}

int16_t* Parameter(ScriptRecord* record, int index) {
    int16_t* p[4] = {&record->p0, &record->p1, &record->p2, &record->p3};
    return p[index];
}

// Converts one argument by its kind; -1 when the token breaks the rule.
// comparisonIsNumeric chooses the kind of the @if operands ('?').
int16_t Convert(char kind, const char* token, bool comparisonIsNumeric) {
    switch (kind) {
    case 't': return StringOperand(token);
    case 'n': return NumericOperandOf(token);
    case 'v': return int16_t(TextVariableOf(token));
    case 'm': return int16_t(NumericVariableOf(token));
    case '?': return comparisonIsNumeric ? NumericOperandOf(token) : StringOperand(token);
    default: {
        const Keywords* k = KeywordsOf(kind);
        return k == nullptr ? int16_t(-1) : KeywordIndex(*k, token);
    }
    }
}

bool IsKeyword(char kind) { return KeywordsOf(kind) != nullptr; }

} // namespace

const char* CommandWord(int16_t code) {
    return code >= 0 && code < CommandCount ? Rules[code].word : "";
}

int ParseArguments(int16_t code, int n, ScriptRecord* record) {
    record->p0 = record->p1 = record->p2 = record->p3 = -1;
    if (code < 0 || code >= CommandCount) return 0;
    const Rule& rule = Rules[code];
    const char* kinds = rule.kinds;
    if (kinds[0] == '*') return 1;
    if (n < rule.minTokens || n > rule.maxTokens) return 0;
    int arguments = n - 1;
    int kindCount = int(strlen(kinds));
    if (kinds[0] == 'w') {
        // @waitscript acts now and keeps no operand: the caption is literal text.
        if (arguments > 0) {
            StripQuotes(workArea->tokens[1], workArea->waitCaption);
        } else {
            workArea->waitCaption[0] = '\0';
        }
        workArea->waitScript = 1;
        return 1;
    }
    if (kinds[0] == 's') record->p0 = 0; // @stop without its option
    // The left operand of a comparison decides its kind.
    bool comparison = memchr(kinds, '?', size_t(kindCount)) != nullptr;
    bool numeric = comparison && NumericValue(workArea->tokens[1]) != -1;
    // Operands first, in order, then the keywords: a comparison converts
    // both operands before it looks its operator up, and every other
    // keyword is the last argument anyway.
    bool comparisonFailed = false;
    unsigned keywordArguments = 0; // bit i: argument i is a keyword
    for (int i = 0; i < arguments && i < kindCount; ++i) {
        char kind = kinds[i];
        if (IsKeyword(kind)) {
            keywordArguments |= 1u << i;
            continue;
        }
        int16_t value = Convert(kind, workArea->tokens[i + 1], numeric);
        if (value == -1 && kind == '?') {
            comparisonFailed = true;
        } else if (value == -1) {
            return 0;
        }
        *Parameter(record, i) = value;
    }
    if (comparisonFailed) return 0;
    for (int i = 0; keywordArguments != 0; ++i, keywordArguments >>= 1) {
        if ((keywordArguments & 1u) == 0) continue;
        int16_t value = Convert(kinds[i], workArea->tokens[i + 1], numeric);
        if (value == -1) return 0;
        *Parameter(record, i) = value;
    }
    if (comparison) record->p3 = numeric ? 0 : 1;
    return 1;
}

int CompileLine(const char* line, ScriptRecord* record) {
    WorkArea& w = *workArea;
    int n = Tokenize(line);
    if (n > MaxTokens) return 2;
    record->p0 = record->p1 = record->p2 = record->p3 = -1;
    if (n == 0) {
        record->code = int16_t(Command::Rem);
        record->level = w.parseLevel;
        return 0;
    }
    const char* first = w.tokens[0];
    if (TextVariableOf(first) > 0 || NumericVariableOf(first) > 0) {
        record->code = int16_t(Command::Assign);
        record->level = w.parseLevel;
        record->p0 = InternString(line);
        return record->p0 == -1 ? 4 : 0;
    }
    int16_t code = CommandOf(first);
    if (code < 0) return 1;
    if (ParseArguments(code, n, record) == 0) return 2;
    record->code = code;
    if (code == int16_t(Command::If)) ++w.parseLevel;
    record->level = w.parseLevel;
    if (code == int16_t(Command::Label) && w.parseLevel > 1) return 3;
    if (code == int16_t(Command::Endif)) --w.parseLevel;
    return 0;
}

} // namespace vk
