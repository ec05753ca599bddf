// Fuzz target: one line compiled by the compiler, which reads its bytes a
// word at a time, and by a plain model of the same rules written here byte
// by byte. Both must agree on the result, the record, the texts its
// operands name, the nesting level and a @waitscript caption.
//
// The first input byte sets the nesting level the line is compiled at; the
// rest, up to its first NUL and at most 254 bytes, is the line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz/harness.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Only ASCII letters change, whatever the locale, so bytes of multibyte text pass through as they
// are.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return out;
}

bool IsDelimiter(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Delimiters between quotes stay in the token, and so do the quotes, which Unquoted strips later:
// a "b c",,d gives a, "b c" and d. Runs of delimiters collapse, so no token is empty; an unclosed
// quote runs to the end of the line.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsDelimiter(line[i])) ++i;
        if (i == line.size()) break;
        size_t start = i;
        bool inQuotes = false;
        for (; i < line.size() && (inQuotes || !IsDelimiter(line[i])); ++i) {
            if (line[i] == '"') inQuotes = !inQuotes;
        }
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// N of @varN (first '0') or @numN (first '1'), else -1.
int Variable(const std::string& token, const char* prefix, char first) {
    // The exact length keeps @num12 from being read as @num1.
    if (token.size() != 5 || Lower(token.substr(0, 4)) != prefix) return -1;
    return token[4] >= first && token[4] <= '9' ? token[4] - '0' : -1;
}

// The literal's value mod 65536 as int16, or -1 (also for 65535).
int Literal(const std::string& token) {
    unsigned v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        // Cut to 16 bits at each digit, so digits of any length cannot overflow: 65537 ends as 1.
        v = (v * 10 + unsigned(c - '0')) & 0xFFFF;
    }
    return int(int16_t(v));
}

// Drops the first quote and stops at the second, keeping what stands before the first: ab"c d"e
// gives abc d.
std::string Unquoted(const std::string& token) {
    std::string text;
    int quotes = 0;
    for (char c : token) {
        if (c == '"') {
            if (++quotes == 2) break;
            continue;
        }
        text += c;
    }
    return text.substr(0, 255);
}

// An operand as the model expects it: a number, or the slot of a text.
struct Operand {
    // Stays -1 for an operand the line does not give, and the compiled record must then hold -1
    // too.
    int16_t value = -1;
    bool isText = false;
    std::string text;
};

struct Model {
    int error = 0;
    int16_t code = 0;
    uint16_t level = 0;
    Operand p[4];
};

int Keyword(char kind, const std::string& token) {
    static const std::vector<std::string> Tables[] = {
        {"==", "!=", "<", ">", "<=", ">="}, {"input", "output", "append"}, {"all", "file"}, {"quit", "nomsg"}};
    int table = kind == 'o' ? 0 : kind == 'f' ? 1 : kind == 'g' ? 2 : 3;
    const std::vector<std::string>& words = Tables[table];
    for (size_t i = 0; i < words.size(); ++i) {
        // Words of kind s count from 1, because 0 means the word was left out.
        if (Lower(token) == words[i]) return int(i) + (kind == 's' ? 1 : 0);
    }
    return -1;
}

// False when the token breaks the kind's rule.
bool Convert(char kind, const std::string& token, bool numeric, Operand* out) {
    // Both sides of a comparison take the type that Compile found from the first operand.
    if (kind == '?') kind = numeric ? 'n' : 't';
    switch (kind) {
    case 't': {
        int v = Variable(token, "@var", '0');
        if (v >= 0) {
            out->value = int16_t(v);
        } else {
            out->isText = true;
            out->text = Unquoted(token);
        }
        return true;
    }
    case 'n': {
        int v = Variable(token, "@num", '1');
        // Variables become negative and literals stay at 0 or more, so the two cannot be confused:
        // @num3 gives -30. A literal of 40000 turns into -25536 and is refused below.
        out->value = int16_t(v > 0 ? -10 * v : Literal(token));
        return out->value != -1 && (v > 0 || out->value >= 0);
    }
    case 'v': out->value = int16_t(Variable(token, "@var", '0')); return out->value >= 0;
    // Here the plain number 1 to 9 is kept, not the -10 * N form of kind n.
    case 'm': out->value = int16_t(Variable(token, "@num", '1')); return out->value >= 0;
    default: out->value = int16_t(Keyword(kind, token)); return out->value >= 0;
    }
}

Model Compile(const std::string& line, uint16_t* level, std::string* caption) {
    Model m;
    std::vector<std::string> tokens = Split(line);
    int n = int(tokens.size());
    // Comes before the assignment test, so an assignment with too many tokens fails as well.
    if (n > vk::MaxTokens) return m.error = 2, m;
    m.level = *level;
    if (n == 0) return m;
    std::string first = Lower(tokens[0]);
    if (Variable(tokens[0], "@var", '1') > 0 || Variable(tokens[0], "@num", '1') > 0) {
        m.code = int16_t(vk::Command::Assign);
        m.p[0].isText = true;
        // An assignment keeps its whole line as text, quotes and spacing included.
        m.p[0].text = line;
        return m;
    }
    m.code = -1;
    for (int16_t code = 0; code < vk::CommandCount; ++code) {
        if (*vk::CommandWord(code) != '\0' && first == vk::CommandWord(code)) m.code = code;
    }
    if (m.code < 0) return m.error = 1, m;
    const vk::fuzz::CommandRule& rule = vk::fuzz::RuleOf(m.code);
    if (rule.kinds[0] == '*') return m;
    // Both limits count the command word itself.
    if (n < rule.minTokens || n > rule.maxTokens) return m.error = 2, m;
    if (rule.kinds[0] == 'w') {
        *caption = n > 1 ? Unquoted(tokens[1]) : "";
        return m;
    }
    if (rule.kinds[0] == 's') m.p[0].value = 0;
    bool comparison = strchr(rule.kinds, '?') != nullptr;
    // Reading tokens[1] relies on the minimum checked above being at least 2 for every rule with a
    // '?'.
    int v = comparison ? Variable(tokens[1], "@num", '1') : -1;
    bool numeric = comparison && (v > 0 || Literal(tokens[1]) != -1); // @numN reads 0 here
    for (int i = 0; rule.kinds[i] != '\0' && i + 1 < n; ++i) {
        if (!Convert(rule.kinds[i], tokens[size_t(i + 1)], numeric, &m.p[i])) return m.error = 2, m;
    }
    if (comparison) m.p[3].value = numeric ? 0 : 1;
    // If raises the level before it is recorded and Endif lowers it afterwards, so a matching pair
    // carries the same number: from level 1 both record 2, and the level ends at 1 again.
    if (m.code == int16_t(vk::Command::If)) ++*level;
    m.level = *level;
    if (m.code == int16_t(vk::Command::Label) && *level > 1) return m.error = 3, m;
    if (m.code == int16_t(vk::Command::Endif)) --*level;
    return m;
}

void RequireOperand(const Operand& expected, int16_t actual) {
    if (!expected.isText) {
        Require(actual == expected.value);
        return;
    }
    // The range is checked before SlotText uses the slot. Texts are compared by content, since the
    // model does not predict slot numbers.
    Require(actual >= vk::FirstLiteralSlot && actual < int16_t(vk::workArea->slotCount));
    Require(expected.text == vk::SlotText(actual));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (!vk::CreateWorkArea()) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint16_t startLevel = uint16_t(data[0] % 4);
    size_t n = 0;
    while (n + 1 < size && n < size_t(vk::MaxLineLength) && data[n + 1] != 0) ++n;
    std::string line(reinterpret_cast<const char*>(data + 1), n);

    vk::WorkArea& w = *vk::workArea;
    // Texts and the caption left by an earlier input would otherwise make the result depend on the
    // order of inputs.
    w.slotCount = vk::FirstLiteralSlot;
    w.poolUsed = 0;
    w.waitScript = 0;
    w.waitCaption[0] = '\0';
    memset(w.nums, 0, sizeof w.nums);
    w.parseLevel = startLevel;

    uint16_t level = startLevel;
    std::string caption;
    Model m = Compile(line, &level, &caption);
    vk::ScriptRecord r;
    int error = int(vk::CompileLine(line.c_str(), &r));
    Require(error == m.error);
    // Checked for refused lines too: each error return of the model leaves the level where it
    // started.
    Require(w.parseLevel == level);
    if (error != 0) return 0;
    Require(r.code == m.code && r.level == m.level);
    if (vk::fuzz::RuleOf(r.code).kinds[0] == 'w') {
        Require(w.waitScript == 1 && caption == w.waitCaption);
        return 0;
    }
    RequireOperand(m.p[0], r.p0);
    // For an assignment only the line text is compared, not the other three operands.
    if (r.code == int16_t(vk::Command::Assign)) return 0;
    RequireOperand(m.p[1], r.p1);
    RequireOperand(m.p[2], r.p2);
    RequireOperand(m.p[3], r.p3);
    return 0;
}
