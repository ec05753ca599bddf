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

constexpr uint8_t FoldConst(char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : uint8_t(c); }
constexpr bool WordsInLowerCase() {
    for (const Rule& rule : Rules) {
        for (const char* c = rule.word; *c != '\0'; ++c) {
            if (FoldConst(*c) != uint8_t(*c)) return false;
        }
    }
    return true;
}
static_assert(WordsInLowerCase(), "command words are written in lower case");

// A word's key: its bytes with ASCII letters in lower case, eight to a
// word in memory order, zero past its end. Every command word fits one.
struct WordKey {
    uint64_t lo;
    uint64_t hi;
};
constexpr size_t KeyBytes = 2 * sizeof(uint64_t);

constexpr WordKey KeyOfWord(const char* word) {
    WordKey key{0, 0};
    for (size_t i = 0; word[i] != '\0'; ++i) {
        uint64_t byte = uint64_t(FoldConst(word[i])) << (8 * (i % 8));
        (i < 8 ? key.lo : key.hi) |= byte;
    }
    return key;
}

constexpr bool WordsFitKeys() {
    for (const Rule& rule : Rules) {
        size_t n = 0;
        while (rule.word[n] != '\0') ++n;
        if (n >= KeyBytes) return false;
    }
    return true;
}
static_assert(WordsFitKeys(), "command words are shorter than a key");

constexpr uint64_t Ones = 0x0101010101010101ull;
constexpr uint64_t HighBits = 0x80 * Ones;

// The eight bytes of x with A..Z turned into a..z, all at once: a byte is
// an upper-case letter when it is ASCII, at least 'A' and not above 'Z'.
constexpr uint64_t FoldWord(uint64_t x) {
    uint64_t low7 = x & (0x7F * Ones);
    uint64_t atLeastA = low7 + (0x80 - 'A') * Ones;
    uint64_t aboveZ = low7 + (0x7F - 'Z') * Ones;
    uint64_t upper = atLeastA & ~aboveZ & ~x & HighBits;
    return x | (upper >> 2);
}

// The high bit of the first zero byte of x (and maybe of later ones), or 0.
constexpr uint64_t ZeroBytes(uint64_t x) { return (x - Ones) & ~x & HighBits; }
// The bytes of x before the first zero byte its ZeroBytes mark.
constexpr uint64_t BytesBefore(uint64_t x, uint64_t zeros) { return x & (((zeros & (~zeros + 1)) >> 7) - 1); }

constexpr uint32_t WordTableSize = 256; // more than three times the words
constexpr uint32_t KeyHash(const WordKey& key) {
    return uint32_t(((key.lo ^ (key.hi * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull) >> 56);
}
static_assert(WordTableSize == 256, "KeyHash gives eight bits");

struct WordTable {
    WordKey keys[CommandCount]; // the key of each code's word
    int16_t codes[WordTableSize]; // -1 where no word hashes
};

constexpr WordTable BuildWordTable() {
    WordTable t{};
    for (int16_t& c : t.codes) c = -1;
    for (int code = 0; code < CommandCount; ++code) {
        t.keys[code] = KeyOfWord(Rules[code].word);
        if (Rules[code].word[0] == '\0') continue; // the assignment code has no word
        uint32_t i = KeyHash(t.keys[code]);
        while (t.codes[i] != -1) i = (i + 1) % WordTableSize;
        t.codes[i] = int16_t(code);
    }
    return t;
}
constexpr WordTable WordCodes = BuildWordTable();

// The key of the token at text, which has at least KeyBytes bytes of room
// (the first token, at the start of tokenText); false when the token is
// too long to be a command word.
bool KeyOfToken(const char* text, WordKey* key) {
    uint64_t lo;
    uint64_t hi;
    memcpy(&lo, text, sizeof lo);
    memcpy(&hi, text + sizeof lo, sizeof hi);
    if (uint64_t zeros = ZeroBytes(lo)) {
        *key = WordKey{FoldWord(BytesBefore(lo, zeros)), 0};
        return true;
    }
    uint64_t zeros = ZeroBytes(hi);
    if (zeros == 0) return false;
    *key = WordKey{FoldWord(lo), FoldWord(BytesBefore(hi, zeros))};
    return true;
}
static_assert(TokenTextSize >= int(KeyBytes), "the first token has a key's room");

// The code of the command word with this key, or -1.
int16_t CommandOf(const WordKey& key) {
    for (uint32_t i = KeyHash(key); WordCodes.codes[i] != -1; i = (i + 1) % WordTableSize) {
        const WordKey& k = WordCodes.keys[WordCodes.codes[i]];
        if (k.lo == key.lo && k.hi == key.hi) return WordCodes.codes[i];
    }
    return -1;
}

// True when the key is that of @varN or @numN with N from 1 to 9: the
// line is an assignment.
bool IsAssignedVariable(const WordKey& key) {
    constexpr uint64_t Var = KeyOfWord("@var").lo;
    constexpr uint64_t Num = KeyOfWord("@num").lo;
    uint64_t prefix = key.lo & 0xFFFFFFFFull;
    uint64_t digit = key.lo >> 32; // the bytes after the prefix: one digit alone
    return key.hi == 0 && (prefix == Var || prefix == Num) && digit >= '1' && digit <= '9';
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

// What ParseArguments needs to know of each rule's kinds, worked out once.
struct KindShape {
    uint8_t count;      // letters in kinds
    bool comparison;    // kinds hold '?': the operands of a comparison
    uint8_t keywords;   // bit i: argument i is a keyword
};

constexpr bool KeywordKind(char kind) {
    for (const Keywords& k : KeywordTables) {
        if (k.kind == kind) return true;
    }
    return false;
}

constexpr struct KindShapes {
    KindShape of[CommandCount];
    constexpr KindShapes() : of{} {
        for (int code = 0; code < CommandCount; ++code) {
            KindShape& shape = of[code];
            for (const char* k = Rules[code].kinds; *k != '\0'; ++k, ++shape.count) {
                if (*k == '?') shape.comparison = true;
                if (KeywordKind(*k)) shape.keywords = uint8_t(shape.keywords | (1u << shape.count));
            }
        }
    }
} Shapes;

constexpr bool AtMostFourKinds() {
    for (const KindShape& shape : Shapes.of) {
        if (shape.count > 4) return false;
    }
    return true;
}
static_assert(AtMostFourKinds(), "a record holds four operands");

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
    const KindShape& shape = Shapes.of[code];
    int kindCount = shape.count;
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
    bool comparison = shape.comparison;
    bool numeric = comparison && NumericValue(workArea->tokens[1]) != -1;
    // Operands first, in order, then the keywords: a comparison converts
    // both operands before it looks its operator up, and every other
    // keyword is the last argument anyway.
    bool comparisonFailed = false;
    int given = arguments < kindCount ? arguments : kindCount;
    unsigned keywordArguments = shape.keywords & ((1u << given) - 1); // bit i: argument i is a keyword
    const char* const* tokens = workArea->tokens + 1;
    int16_t values[4] = {record->p0, -1, -1, -1};
    for (int i = 0; i < given; ++i) {
        if (keywordArguments & (1u << i)) continue;
        char kind = kinds[i];
        int16_t value = Convert(kind, tokens[i], numeric);
        if (value == -1 && kind == '?') {
            comparisonFailed = true;
        } else if (value == -1) {
            return 0;
        }
        values[i] = value;
    }
    if (comparisonFailed) return 0;
    for (int i = 0; keywordArguments != 0; ++i, keywordArguments >>= 1) {
        if ((keywordArguments & 1u) == 0) continue;
        int16_t value = Convert(kinds[i], tokens[i], numeric);
        if (value == -1) return 0;
        values[i] = value;
    }
    record->p0 = values[0];
    record->p1 = values[1];
    record->p2 = values[2];
    record->p3 = values[3];
    if (comparison) record->p3 = numeric ? 0 : 1;
    return 1;
}

namespace {

// Compiles the line once Tokenize has split it into n tokens.
int CompileTokens(const char* line, int n, ScriptRecord* record) {
    WorkArea& w = *workArea;
    if (n > MaxTokens) return 2;
    record->p0 = record->p1 = record->p2 = record->p3 = -1;
    if (n == 0) {
        record->code = int16_t(Command::Rem);
        record->level = w.parseLevel;
        return 0;
    }
    // The first token starts the token table.
    WordKey key;
    bool fits = KeyOfToken(w.tokens[0], &key);
    if (fits && IsAssignedVariable(key)) {
        record->code = int16_t(Command::Assign);
        record->level = w.parseLevel;
        record->p0 = InternString(line);
        return record->p0 == -1 ? 4 : 0;
    }
    int16_t code = fits ? CommandOf(key) : int16_t(-1);
    if (code < 0) return 1;
    if (ParseArguments(code, n, record) == 0) return 2;
    record->code = code;
    if (code == int16_t(Command::If)) ++w.parseLevel;
    record->level = w.parseLevel;
    if (code == int16_t(Command::Label) && w.parseLevel > 1) return 3;
    if (code == int16_t(Command::Endif)) --w.parseLevel;
    return 0;
}

} // namespace

int CompileLine(const char* line, ScriptRecord* record) { return CompileTokens(line, Tokenize(line), record); }

int CompileLineWithSlack(const char* line, size_t length, ScriptRecord* record) {
    return CompileTokens(line, TokenizeWithSlack(line, length), record);
}

} // namespace vk
