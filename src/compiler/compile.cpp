// Compiling one line: the command table, its argument rules and the levels.
#include <bit>
#include <cstddef>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "compiler/split.h"

namespace vk {
namespace {

struct Rule {
    const char* word;
    uint8_t minTokens; // the command word included
    uint8_t maxTokens;
    const char* kinds; // one letter per argument, as commands.def describes
};

constexpr Rule Rules[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, ...) {word, minTokens, maxTokens, kinds},
#include "compiler/commands.def"
#undef COMMAND
};
static_assert(sizeof Rules / sizeof Rules[0] == CommandCount, "one rule per command code");

constexpr int16_t Codes[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, ...) code,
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

using scan::HighBits;
using scan::LoadWord;
using scan::Ones;
using scan::ZeroBytes;

// The eight bytes of x with A..Z turned into a..z, all at once: a byte is
// an upper-case letter when it is ASCII, at least 'A' and not above 'Z'.
constexpr uint64_t FoldWord(uint64_t x) {
    uint64_t low7 = x & (0x7F * Ones);
    uint64_t atLeastA = low7 + (0x80 - 'A') * Ones;
    uint64_t aboveZ = low7 + (0x7F - 'Z') * Ones;
    uint64_t upper = atLeastA & ~aboveZ & ~x & HighBits;
    return x | (upper >> 2);
}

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

// The low n bytes of a word (n at most 8).
inline uint64_t LowBytes(uint64_t x, size_t n) { return n >= sizeof x ? x : x & ((uint64_t(1) << (8 * n)) - 1); }

// The key of the token of length bytes at text, read from the line before
// its NUL is written (KeyBytes bytes are readable there); false when it is
// too long to be a command word.
bool KeyOfToken(const char* text, size_t length, WordKey* key) {
    if (length >= KeyBytes) return false;
    uint64_t lo = LowBytes(LoadWord(text), length);
    uint64_t hi = length > sizeof lo ? LowBytes(LoadWord(text + sizeof lo), length - sizeof lo) : 0;
    *key = WordKey{FoldWord(lo), FoldWord(hi)};
    return true;
}
static_assert(TokenSlack + 1 >= KeyBytes, "a line's first token has a key's room");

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
constexpr int KeywordTableCount = sizeof KeywordTables / sizeof KeywordTables[0];

// The keywords as keys: every keyword is shorter than a word, so its key
// is one word (0 where a table has no more words).
constexpr struct KeywordKeys {
    uint64_t of[KeywordTableCount][6];
    constexpr KeywordKeys() : of{} {
        for (int t = 0; t < KeywordTableCount; ++t) {
            for (int i = 0; i < 6 && KeywordTables[t].words[i] != nullptr; ++i) {
                of[t][i] = KeyOfWord(KeywordTables[t].words[i]).lo;
            }
        }
    }
} KeywordKeysOf;

constexpr bool KeywordsFitAWord() {
    for (const Keywords& k : KeywordTables) {
        for (const char* word : k.words) {
            if (word == nullptr) continue;
            size_t n = 0;
            while (word[n] != '\0') ++n;
            if (n == 0 || n >= sizeof(uint64_t)) return false;
        }
    }
    return true;
}
static_assert(KeywordsFitAWord(), "keywords take one to seven bytes");

// The index of the kind's table in KeywordTables, or -1.
constexpr int KeywordTableOf(char kind) {
    for (int t = 0; t < KeywordTableCount; ++t) {
        if (KeywordTables[t].kind == kind) return t;
    }
    return -1;
}

// The keyword argument of the token in table t, or -1. The token's bytes
// are read a word at a time (a token has that much room in its line).
int16_t KeywordIndex(int t, const char* token, size_t length) {
    if (length >= sizeof(uint64_t)) return -1;
    uint64_t key = FoldWord(LowBytes(LoadWord(token), length));
    const uint64_t* keys = KeywordKeysOf.of[t];
    for (int16_t i = 0; i < 6 && keys[i] != 0; ++i) {
        if (keys[i] == key) return int16_t(KeywordTables[t].first + i);
    }
    return -1;
}

// An argument's kind as ParseArguments converts it: the letters of
// commands.def, with each keyword letter turned into its table.
enum ArgKind : uint8_t { TextKind, NumberKind, TextVarKind, NumVarKind, OperandKind, FirstKeywordKind };

constexpr ArgKind KindOf(char letter) {
    switch (letter) {
    case 't': return TextKind;
    case 'n': return NumberKind;
    case 'v': return TextVarKind;
    case 'm': return NumVarKind;
    case '?': return OperandKind;
    default: return ArgKind(FirstKeywordKind + KeywordTableOf(letter));
    }
}

// What ParseArguments needs to know of each rule's kinds, worked out once.
struct KindShape {
    uint8_t count;      // letters in kinds
    bool comparison;    // kinds hold '?': the operands of a comparison
    ArgKind kind[4];    // the kind of argument i
};

constexpr struct KindShapes {
    KindShape of[CommandCount];
    constexpr KindShapes() : of{} {
        for (int code = 0; code < CommandCount; ++code) {
            KindShape& shape = of[code];
            const char* kinds = Rules[code].kinds;
            if (kinds[0] == '*' || kinds[0] == 'w') continue;
            for (const char* k = kinds; *k != '\0' && shape.count < 4; ++k, ++shape.count) {
                if (*k == '?') shape.comparison = true;
                shape.kind[shape.count] = KindOf(*k);
            }
        }
    }
} Shapes;

// Every rule fits a record, a keyword is only ever the last argument
// (so arguments convert in order), and the one comparison is "?o?".
constexpr bool ShapesHold() {
    for (int code = 0; code < CommandCount; ++code) {
        const char* kinds = Rules[code].kinds;
        size_t n = 0;
        while (kinds[n] != '\0') ++n;
        if (n > 4) return false;
        const KindShape& shape = Shapes.of[code];
        if (shape.comparison) {
            if (n != 3 || kinds[0] != '?' || kinds[1] != 'o' || kinds[2] != '?') return false;
            continue;
        }
        for (size_t i = 0; i + 1 < n; ++i) {
            if (KeywordTableOf(kinds[i]) >= 0) return false;
        }
        for (size_t i = 0; i < n && kinds[0] != '*' && kinds[0] != 'w'; ++i) {
            char k = kinds[i];
            if (KeywordTableOf(k) < 0 && k != 't' && k != 'n' && k != 'v' && k != 'm' && k != '?') return false;
        }
    }
    return true;
}
static_assert(ShapesHold(), "the argument rules keep the shapes ParseArguments takes");

static_assert(VarPrefix == KeyOfWord("@var").lo && NumPrefix == KeyOfWord("@num").lo,
              "the variable prefixes are read as the keys are");

// first is the token's first quoted part, as the split found it.
StringSlot StringOperandOf(const char* token, size_t length, bool quoted, const QuotedPart& first) {
    int n = VariableDigit(token, length, VarPrefix, '0');
    if (n >= 0) return StringSlot(n);
    // A token without quotes is its own text, and so is the part of one
    // that opens with a quote up to the next: either is interned from
    // where it lies.
    if (!quoted) return InternText(token, length, HashWithSlack(token, length));
    if (token[0] == '"') return InternText(token + 1, first.length, first.hash);
    char text[TextSize];
    StripQuotes(token, text);
    size_t textLength = strlen(text);
    return InternText(text, textLength, HashBytes(text, textLength));
}

// Converts argument i (token i + 1) by its kind; -1 when the token breaks
// the rule. comparisonIsNumeric chooses the kind of the @if operands.
int16_t Convert(ArgKind kind, int i, const LineTokens& facts, bool comparisonIsNumeric) {
    const char* token = workArea->tokens[i + 1];
    size_t length = facts.length[i + 1];
    bool quoted = (facts.quoted >> (i + 1)) & 1u;
    switch (kind) {
    case TextKind: return StringOperandOf(token, length, quoted, facts.firstQuoted[i + 1]);
    case NumberKind: return NumericOperandOf(token, length);
    case TextVarKind: return int16_t(VariableDigit(token, length, VarPrefix, '0'));
    case NumVarKind: return int16_t(VariableDigit(token, length, NumPrefix, '1'));
    case OperandKind:
        return comparisonIsNumeric ? NumericOperandOf(token, length)
                                   : StringOperandOf(token, length, quoted, facts.firstQuoted[i + 1]);
    default: return KeywordIndex(kind - FirstKeywordKind, token, length);
    }
}

// Converts the n tokens' arguments into the record by the command's rule;
// 0 when they break it.
int ParseArguments(int16_t code, int n, const LineTokens& facts, ScriptRecord* record) {
    const Rule& rule = Rules[code];
    const char* kinds = rule.kinds;
    if (kinds[0] == '*') return 1;
    if (n < rule.minTokens || n > rule.maxTokens) return 0;
    int arguments = n - 1;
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
    const KindShape& shape = Shapes.of[code];
    // The operands p0..p3, 16 bits each from the low end, -1 where none;
    // kept in a register and stored at once.
    uint64_t operands = ~0ull;
    auto put = [&operands](int i, int16_t value) {
        operands = (operands & ~(0xFFFFull << (16 * i))) | uint64_t(uint16_t(value)) << (16 * i);
    };
    if (shape.comparison) {
        // The left operand decides the kind of both; both are converted
        // before the operator is looked up. p3 tells the kind.
        bool numeric = NumericValue(workArea->tokens[1]) != -1;
        int16_t left = Convert(OperandKind, 0, facts, numeric);
        int16_t right = Convert(OperandKind, 2, facts, numeric);
        if (left == -1 || right == -1) return 0;
        int16_t op = Convert(shape.kind[1], 1, facts, numeric);
        if (op == -1) return 0;
        put(0, left);
        put(1, op);
        put(2, right);
        put(3, numeric ? 0 : 1);
    } else {
        if (kinds[0] == 's') put(0, 0); // @stop without its option
        int given = arguments < shape.count ? arguments : shape.count;
        for (int i = 0; i < given; ++i) {
            int16_t value = Convert(shape.kind[i], i, facts, false);
            if (value == -1) return 0;
            put(i, value);
        }
    }
    static_assert(offsetof(ScriptRecord, p3) == offsetof(ScriptRecord, p0) + 3 * sizeof(int16_t),
                  "the operands lie side by side");
    memcpy(reinterpret_cast<char*>(record) + offsetof(ScriptRecord, p0), &operands, sizeof operands);
    return 1;
}

// Compiles the line once it is split into n tokens whose first is the
// command with this code.
LoadError CompileCommand(int16_t code, int n, const LineTokens& facts, ScriptRecord* record) {
    WorkArea& w = *workArea;
    if (ParseArguments(code, n, facts, record) == 0) return LoadError::BadArguments;
    record->code = code;
    if (code == int16_t(Command::If)) ++w.parseLevel;
    record->level = w.parseLevel;
    if (code == int16_t(Command::Label) && w.parseLevel > 1) return LoadError::LabelInBlock;
    if (code == int16_t(Command::Endif)) --w.parseLevel;
    return LoadError::None;
}

} // namespace

const char* CommandWord(int16_t code) {
    return code >= 0 && code < CommandCount ? Rules[code].word : "";
}

const char* CommandKinds(int16_t code) {
    return code >= 0 && code < CommandCount ? Rules[code].kinds : "";
}

LoadError CompileLoadedLine(char* line, ScriptRecord* record) {
    WorkArea& w = *workArea;
    record->p0 = record->p1 = record->p2 = record->p3 = -1;
    char* p = line;
    while (scan::Classes.of[uint8_t(*p)] == scan::Delimiter) ++p;
    if (*p == '\0') {
        record->code = int16_t(Command::Rem);
        record->level = w.parseLevel;
        return LoadError::None;
    }
    // The first word is looked at before anything is written: an
    // assignment keeps its line whole.
    bool quoted = false;
    QuotedPart firstQuoted;
    char* end = scan::TokenEnd(p, &quoted, &firstQuoted);
    size_t length = size_t(end - p);
    WordKey key;
    bool fits = !quoted && KeyOfToken(p, length, &key);
    LineTokens facts;
    facts.quoted = 0;
    if (fits && IsAssignedVariable(key)) {
        if (*end != '\0' && scan::CountTokens(end + 1, 1) > MaxTokens) return LoadError::BadArguments;
        record->code = int16_t(Command::Assign);
        record->level = w.parseLevel;
        size_t lineLength = strlen(line);
        record->p0 = InternText(line, lineLength, HashWithSlack(line, lineLength));
        return record->p0 == -1 ? LoadError::TooLarge : LoadError::None;
    }
    int16_t code = fits ? CommandOf(key) : int16_t(-1);
    if (code == int16_t(Command::Rem)) {
        // A comment's words are never looked at; only a line of too many is refused.
        if (*end != '\0' && scan::CountTokens(end + 1, 1) > MaxTokens) return LoadError::BadArguments;
        record->code = code;
        record->level = w.parseLevel;
        return LoadError::None;
    }
    w.tokens[0] = p;
    facts.length[0] = uint16_t(length);
    facts.cuts = 0;
    int n = 1;
    if (*end != '\0') {
        facts.cutAt[0] = end;
        facts.cutByte[0] = *end;
        facts.cuts = 1;
        *end = '\0';
        n = split::SplitFrom(end + 1, 1, &facts);
    }
    LoadError error = n > MaxTokens ? LoadError::BadArguments
                      : code < 0    ? LoadError::UnknownCommand
                                    : CompileCommand(code, n, facts, record);
    split::Unsplit(facts);
    return error;
}

LoadError CompileLine(const char* line, ScriptRecord* record) {
    size_t length = strnlen(line, LineRoom);
    if (length >= size_t(LineRoom) || MeasureBytes(line, length) > size_t(MaxLineLength)) return LoadError::BadArguments;
    char buffer[LineRoom + TokenSlack] = {};
    memcpy(buffer, line, length);
    return CompileLoadedLine(buffer, record);
}

} // namespace vk
