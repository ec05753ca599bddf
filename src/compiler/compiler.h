// The script compiler: tokenizer and operands, the command table and its
// argument rules, and the loader that compiles a script file into the
// WorkArea's records.
//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/hash.h"
#include "compiler/workarea.h"

namespace vk {

// Why a line or a script did not compile. The first five are the codes of
// the line compiler, in the order of their messages (LoadErrorMessage);
// the others are the loader's own, tied to no line.
enum class LoadError : int16_t {
    None = 0,           // the line was compiled, the script loaded
    UnknownCommand = 1, // the first word is no command word, the line no assignment
    BadArguments = 2,   // the arguments break the command's rule, a text argument
                        // found the pool or the slot table full, more than 50 tokens
    LabelInBlock = 3,   // @label inside an @if block
    TooLarge = 4,       // an assignment found the pool or slot table full; the 1001st line
    CannotOpen,         // the file cannot be opened
    NothingToRun,       // the file holds no line
    NoWorkArea,         // there is no WorkArea to load into (its creation failed)
};

// The outcome of a load: its first error and the 1-based number of the
// line it belongs to (0 for the loader's own errors); None when loaded.
struct LoadResult {
    LoadError code;
    int16_t line;
};

// The message of a load error in the chosen language (a program text,
// UTF-8); "" for None.
const char* LoadErrorMessage(LoadError code);

enum class Command : int16_t {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, ...) name = code,
#include "compiler/commands.def"
#undef COMMAND
};

constexpr int CommandCount = 0
#define COMMAND(...) +1
#include "compiler/commands.def"
#undef COMMAND
    ;

// True for the commands whose handler in the table is Inert: they do
// nothing when a step reaches them.
constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool CommandIsInert[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, handler, ...) SameName(#handler, "Inert"),
#include "compiler/commands.def"
#undef COMMAND
};

// The command's word in scripts ("@msgok"); "" for the assignment code.
const char* CommandWord(int16_t code);
// The kinds of the command's arguments in order, one letter each, as
// commands.def describes them ("tnnv" for @substr).
const char* CommandKinds(int16_t code);

// ---- Tokenizer and operands ----------------------------------------------

// Splits text at blanks, commas and tabs outside double quotes (the quotes
// stay part of their token) into tokens, which point into a copy of the
// text in tokenText, each ended by a NUL where its delimiter was. Returns
// the count, or MaxTokens + 1 when the line holds more tokens than the
// table takes, or is longer than tokenText holds (TokenTextSize - 1 bytes;
// a line of at most 254 bytes never is); nothing is written past either
// table, and such a line must be refused.
int Tokenize(const char* text);

// What the line compiler knows of each token of the line it splits.
// The text of a token's first quoted part: from after its quote up to the
// next, or to the end of the line.
struct QuotedPart {
    uint32_t hash;   // HashBytes of the text
    uint16_t length; // its bytes
};

struct LineTokens {
    uint16_t length[MaxTokens];      // bytes of token i
    uint64_t quoted;                 // bit i: token i holds a double quote
    QuotedPart firstQuoted[MaxTokens]; // of token i, when it holds a quote
    // The delimiters that the split wrote a NUL over, and what they were.
    int cuts;
    char* cutAt[MaxTokens];
    char cutByte[MaxTokens];
};

// Splits a line as Tokenize does, in place: each token ending at a
// delimiter is ended by a NUL written over it, and tokens point into the
// line, and TokenSlack more bytes after the line's NUL are readable.
// Returns the count, or MaxTokens + 1 for a line of more tokens.
int TokenizeInPlace(char* line, LineTokens* facts);

// N of @varN (first '0') or @numN (first '1') for a token of length bytes,
// else -1. A letter of the prefix matches in either case: setting bit 5
// turns only its two cases into the lower one. The prefixes are read as
// one little-endian word, as the command keys are.
constexpr uint32_t VarPrefix = 0x72617640u; // "@var"
constexpr uint32_t NumPrefix = 0x6D756E40u; // "@num"
inline int VariableDigit(const char* token, size_t length, uint32_t prefix, char first) {
    if (length != 5) return -1;
    uint32_t head;
    memcpy(&head, token, sizeof head);
    char digit = token[4];
    if ((head | 0x20202000u) != prefix || digit < first || digit > '9') return -1;
    return digit - '0';
}

int TextVariableOf(const char* token);      // N of @varN (0..9), else -1
int NumericVariableOf(const char* token);   // N of @numN (1..9), else -1
int16_t LiteralValue(const char* text);     // digits mod 65536 as int16, else -1
int16_t NumericValue(const char* token);    // current value; -1 invalid
NumericOperand NumericOperandOf(const char* token);
// NumericOperandOf for a token of length bytes.
inline NumericOperand NumericOperandOf(const char* token, size_t length) {
    int n = VariableDigit(token, length, NumPrefix, '1');
    if (n > 0) return NumericOperand(-10 * n);
    int16_t v = LiteralValue(token);
    return v < 0 ? NumericOperand(-1) : v;
}
void StripQuotes(const char* token, char* buffer);   // buffer of TextSize
StringSlot InternString(const char* text);
// The slot of the length bytes at text (no NUL needed after them),
// interned now if the pool holds no equal text; -1 when the pool or the
// slot table is full. hash is HashBytes of the bytes (compiler/hash.h).
StringSlot InternText(const char* text, size_t length, uint32_t hash);
void CopyPrefix(char* destination, const char* source, size_t n);
// Copies what a text buffer keeps of source, at most 255 measured
// (common/encoding.h), into a 256-byte destination, ended by a NUL; the
// two may overlap.
void CopyText(char* destination, const char* source);

// Reading operands at run time.
inline const char* SlotText(StringSlot s) { return workArea->slots[s]; }
inline int16_t OperandValue(NumericOperand v) {
    return v >= 0 ? v : workArea->nums[v / -10];
}

// ASCII-only case folding and comparison, as every keyword and label match uses.
inline uint8_t FoldByte(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
bool EqualsFolded(const char* a, const char* b);

// ---- Command table and argument syntax ------------------------------------

// Compiles a line of at most MaxLineLength bytes (a longer text is refused
// with BadArguments, as the loader never passes one) into *record.
LoadError CompileLine(const char* line, ScriptRecord* record);
// CompileLine for a line the loader read, as TokenizeInPlace takes it. The
// split writes NULs into the line while it compiles; when it returns, the
// line reads as it did before (the loader shows it from there).
LoadError CompileLoadedLine(char* line, ScriptRecord* record);

// ---- Loader ---------------------------------------------------------------

// Compiles the script file at path into the WorkArea and returns its
// first error, LoadError::None when it holds at least one line and every
// line compiled. It shows nothing: the caller decides what to tell.
//
// The path is UTF-8, as the front end gives it (command line, drop, file
// dialog); it opens the file as it stands. A load that succeeds keeps the
// path in scriptPath (cut to 255 bytes as CP932 counts them, in whole
// characters): the one record of which script is loaded. A failed load leaves scriptPath alone.
//
// The file is read once, up to the most bytes the compile pass can take.
// Before compiling, the loader decides the script's encoding (scriptEncoding)
// from those bytes up to a Ctrl-Z: with
// encodingChoice Auto, UTF-8 when the file begins with a UTF-8 byte-order
// mark or is valid UTF-8 holding a byte >= 0x80, otherwise CP932 when it
// holds such a byte, and DefaultEncoding() for an ASCII-only file; a fixed
// choice is taken as it is. A leading byte-order mark of a UTF-8 script is
// skipped and is no part of line 1. A first line that begins with "#!"
// (after such a mark) is an interpreter line: it compiles as an empty line 1,
// however long it is, so that an executable script can name its program.
// A file that cannot be opened changes nothing, the encoding included
// (LoadError::CannotOpen, as NoWorkArea).
//
// A load stops at the first faulty line. Given report, the same pass is a
// check: it goes on past a faulty line (which still counts as a line; its
// record is not kept) and calls report for every error, the loader's own
// included, with the line number a load would give it; at the 1001st line
// it reports once (TooLarge, or the line's own error) and stops. The
// WorkArea then holds no script (recordCount 0).
//
// Given lines too, a check also calls it after every line that compiled,
// with its number, its text as read (before compiling), its record, and
// whether the line was cut: a piece of a longer line, whose rest is read as
// the next line.
using LoadReport = void (*)(LoadResult error, void* context);
using LineReport = void (*)(int16_t line, const char* text, const ScriptRecord& record, bool cut, void* context);
LoadResult LoadScript(const char* path, LoadReport report = nullptr, void* context = nullptr,
                      LineReport lines = nullptr);

// A script held in memory stands for the file at path: while held, a load
// (or check) of exactly that path reads these n bytes in place of the file,
// and every other path opens its file as ever. A program that carries its
// script inside itself holds it under its own path, so that reloading
// reads it again. The bytes must outlive the loads; null forgets them.
void HoldScriptBytes(const char* path, const void* bytes, size_t n);

// Whether the next load of a file of more than a page maps the file (where
// the system can) instead of reading it: true in a new process, false once
// a load has opened a file, so that a program that loads again reads into
// memory that stays warm. The lines are the same either way; tests set it
// to load a text both ways.
extern bool mapNextLoad;

// Line line (from 1) as the last load (or check) read it: its bytes in the
// script's encoding, without its line end, where they lie in the file
// (offset counts from the file's first byte, a byte-order mark included),
// and not ended by a NUL. A piece of a long line is that piece alone; the
// "#!" line is line 1 as it stands in the file. length 0 and text "" for a
// line the load did not read. What shows a script's line under an error,
// in a trace or in an editor takes it from here.
struct LineBytes {
    const char* text;
    size_t length;
    uint32_t offset;
};
LineBytes LineText(const WorkArea& w, int line);

// True when a load that ended so has changed nothing in the WorkArea: the
// script loaded before is still complete.
inline bool LoadChangedNothing(LoadError code) {
    return code == LoadError::CannotOpen || code == LoadError::NoWorkArea;
}

// The state every load starts from, before its first line: pc 0, no
// @waitscript, an empty pool, no records, parseLevel 1. The old records
// and pool texts are not cleared: the new script overwrites them as it
// grows.
void BeginLoad();

// What the interpreter needs of the records, found by every load that
// compiled (LoadScript calls it after its last line, a check does not), in
// one pass over them: WorkArea::targets, the assignment forms (each line
// text taken apart once) and the step loop's decoded records. A scan's
// target depends on the records alone; a @goto, @gosub or @item to a
// literal name gets the first @label of that name (ASCII case folded),
// unless a @label named by a variable lies before it, which only a search
// at run time can judge (SearchAtRunTime, as for a name in a variable).
void DeriveFromRecords();

// ---- Assignment forms -----------------------------------------------------

// Takes apart the assignment line whose n tokens are in the token table
// into *form, whose pieces have room for MaxTokens parts; kind FormFaulty
// when it can never be evaluated. Literal parts point into the token table.
void BuildAssignForm(int n, AssignForm* form);
void BuildTextForm(int n, int digit, AssignForm* form);   // @varN = ...
void BuildNumberForm(int n, int digit, AssignForm* form); // @numN = ...
// Builds the kept form of the assignment text in slot, with its parts in
// the WorkArea's own store, unless this load has built it already.
void KeepAssignForm(StringSlot slot);

} // namespace vk
