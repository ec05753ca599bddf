// The interpreter's one state block.
//
// Everything a loaded script and its run need lives in one WorkArea: the
// compiled records, the string-slot table and its pool, the variables, the
// if-stack and gosub stack, the menu and file-channel state, the token table
// of the line being compiled or evaluated, and a few flags. There is exactly
// one WorkArea per program. CreateWorkArea obtains it zero-filled in one
// allocation; it never moves until ReleaseWorkArea, so every module may keep
// plain pointers into it (the string slots, the menu captions, the tokens).
//
// A compiled line, ScriptRecord, is six 16-bit words:
//
//   +---------+---------+---------+---------+---------+---------+
//   |  code   |  level  |   p0    |   p1    |   p2    |   p3    |
//   +---------+---------+---------+---------+---------+---------+
//    signed    unsigned   signed operands, -1 where the command takes none
//
//   code   index in the command table (commands.def): 0 empty line or @rem,
//          1 assignment line, 2..71 the commands
//   level  load-time @if nesting level; 1 outside every block
//
// Operand encodings held in p0..p3:
//
//   StringSlot       0..9    @var0..@var9, read when the step runs
//                    10..255 interned literal text in pool
//   NumericOperand   0..32767          a literal
//                    -10*N (N = 1..9)  @numN
//                    -1                invalid / absent
//   variable digit   N of @varN (0..9) or @numN (1..9), for destinations
//   keyword index    position of the word in the command's keyword table
//
// Invariants:
//   - slots[N] == vars[N] for N = 0..9 from creation to release.
//   - slots[10 .. slotCount-1] point into pool at texts that never change
//     until the next load resets slotCount to 10 and poolUsed to 0.
//   - slotCount <= MaxSlots, poolUsed <= PoolSize.
//   - every text field holds a NUL within its size.
//   - nothing is allocated per line or per step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/assert.h"
#include "common/textstream.h"

namespace vk {

constexpr int MaxRecords = 1000;     // lines per script
constexpr int MaxSlots = 256;        // string slots, 0..9 are the variables
constexpr int FirstLiteralSlot = 10; // first slot of an interned text
// Limits count the bytes a text takes in CP932; a UTF-8 script measures its
// texts the same way (common/encoding.h), and its characters take up to
// three bytes for one of that measure. The tables hold texts of either.
constexpr int PoolSize = 24000;      // measure of the interned texts, NULs included
constexpr int PoolRoom = 3 * PoolSize; // bytes of the pool
constexpr int MaxTextLength = 255;   // measure of a text
constexpr int TextSize = 3 * MaxTextLength + 4; // a text buffer: 255 measured, a character to spare and a NUL
constexpr int IfStackSize = 20;
constexpr int GosubStackSize = 20;
constexpr int MaxMenuItems = 20;
constexpr int MaxTokens = 50;
constexpr int TokenTextSize = 3 * 384;
constexpr int TokenSlack = 64;       // bytes readable after a split text's NUL
constexpr int LineReadSize = 255;    // a line read in CP932: at most 254 bytes and a NUL
constexpr int MaxLineLength = 254;   // measure of a line read
constexpr int LineRoom = 3 * MaxLineLength + 4; // bytes of a line read in either encoding, and a NUL
constexpr int VarCount = 10;         // @var0..@var9; nums[0] is unused
constexpr int ChannelCount = 2;
constexpr int InternIndexSize = 512; // entries of internIndex: over twice MaxSlots

using StringSlot = int16_t;
using NumericOperand = int16_t;

// The result of one step, read by the run loop, and of a handler, which
// may also give StepNext: the frame then adds one to pc and continues.
enum StepResult : int16_t {
    StepNext = -1,    // a handler's normal end; never the result of a step
    StepContinue = 0, // dispatch one pending message, then step again
    StepStop = 1,     // the run ends
    StepQuit = 2,     // the run ends and the main window closes
    StepWait = 3,     // no step until the program launched by @sync ends
};


struct ScriptRecord {
    int16_t code;   // command code
    uint16_t level; // @if nesting level
    int16_t p0;
    int16_t p1;
    int16_t p2;
    int16_t p3;
};
static_assert(sizeof(ScriptRecord) == 12, "a record is six 16-bit words");

// What a load derives from the records for the interpreter (see the end of
// WorkArea). An assignment line taken apart: what to read, what to compute.
struct AssignPiece {   // one part of a joined text: @varN (var >= 0) or
    uint32_t offset;   // length literal bytes at offset in the form's base
    uint16_t length;
    int8_t var;
};

enum AssignFormKind : uint8_t { FormFaulty, FormText, FormNumber };

struct AssignForm {
    uint8_t kind;        // an AssignFormKind
    uint8_t kept;        // built by this load, its parts in the WorkArea's own store
    uint8_t target;      // digit of the assigned variable
    char op;             // numbers: 0 for a plain copy, else + - * /
    int8_t aVar, bVar;   // numbers: digit of @numN, or -1 for the literal a, b
    int16_t a, b;
    uint8_t pieceCount;  // texts: the parts joined in order
    const char* base;    // texts: where the literal parts lie
    AssignPiece* pieces; // texts: room for MaxTokens parts
};

// Where the scan or search that a record starts ends (WorkArea::targets):
// a record index, or one of these.
enum RecordTarget : int16_t {
    NoTarget = -1,        // the scan finds nothing: the handler's line error
    SearchAtRunTime = -2, // a @label named by a variable may come first: FindLabel
};

// The step loop's own forms of the commonest records, one kind a row of
// compiler/fastkinds.def: the enum, whether a kind jumps and its literal
// twin are made from that list here, the step loop's cases from it there.
enum FastKind : uint8_t {
#define VK_FAST_KIND(name, jumps, twin, form, op) Fast##name,
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
};
constexpr int FastKindCount = 0
#define VK_FAST_KIND(name, jumps, twin, form, op) +1
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
    ;

// Whether a kind may go on at the entry its jump names.
constexpr bool FastKindJumps[] = {
#define VK_FAST_KIND(name, jumps, twin, form, op) jumps != 0,
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
};

// The kind of a record whose right operand is a literal.
constexpr FastKind FastLiteralTwin[] = {
#define VK_FAST_KIND(name, jumps, twin, form, op) Fast##twin,
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
};
static_assert(sizeof FastKindJumps == FastKindCount && sizeof FastLiteralTwin == FastKindCount);

// A record decoded for the step loop: its kind and its operands as pointers
// to the int16 they read (a variable, or the literal held in the entry
// itself). The load sets every field the kind reads (DeriveFromRecords).
struct FastStep {
    union {
        int16_t* target; // assignment: the @numN it stores
        char* var;       // @substr: the @varN it stores
    };
    const int16_t* a;   // left operand (@substr: the start)
    const int16_t* b;   // right operand (@substr: the length)
    int16_t aValue;     // the literals a and b point to
    int16_t bValue;
    uint16_t level;     // the record's level
    uint8_t kind;       // a FastKind
    union {
        // A jumping kind: the entry of the record after its target.
        const FastStep* jump;
        // @substr: the text it cuts, a variable or a literal of the pool,
        // both in place for as long as the load.
        const char* text;
    };
    // Where the fast loop's code for the kind starts, as its distance from
    // the code of FastSlow (fastKindCode[kind]), so that a step goes on to
    // the next through one load; 0 where the loop is a switch. An entry of
    // zeros is a FastSlow one: the load need not write the entry of a slow
    // record that no load wrote before, and the pages of a script of slow
    // commands stay untouched (fastStepsWritten).
    intptr_t code;
};
static_assert(FastSlow == 0, "an entry of zeros goes through Step");

// The fast loop's code for each kind, FastKindCount distances from that
// of FastSlow, which the interpreter gives before main starts
// (interp/executor.cpp); null where the loop is a switch.
extern const intptr_t* fastKindCode;

struct WorkArea {
    // What every run uses comes first, then the first entries of the tables
    // that every load fills: a short script touches few of the block's pages.
    int16_t recordCount;                       // records of the loaded script, 0..1000
    uint16_t slotCount;                        // slots in use; 10 when nothing is interned
    uint16_t ifDepth;                          // depth of the if-stack
    uint16_t gosubDepth;                       // depth of the gosub stack
    int16_t nums[VarCount];                    // nums[N] is @numN; nums[0] stays 0
    uint16_t poolUsed;                         // measure of the pool in use, 0..24000
    uint32_t poolBytes;                        // bytes of pool in use (poolUsed in CP932)
    uint16_t menuCount;                        // items collected by the running @menu
    uint16_t channelOpen[ChannelCount];        // 1 while the channel holds an open file
    uint16_t channelMode[ChannelCount];        // 0 input, 1 output, 2 append, as opened
    int32_t timeStart;                         // calendar seconds of run start or @timestart
    uint16_t parseLevel;                       // load-time @if nesting counter
    int16_t fastStepsWritten;                  // fastSteps from here on hold zeros (FastSlow)
    int16_t pc;                                // loading: lines stored; running: record index
    uint16_t lhaReady;                         // the lha library and its entry are usable
    uint16_t unzipReady;                       // the unzip library and its entry are usable
    uint16_t waitScript;                       // the script holds a @waitscript line
    uint16_t syncInstance;                     // handle of the program launched by @sync
    uint32_t assignLiteralsUsed;               // bytes of assignLiterals in use
    uint16_t savedVarsUsed;                    // a save or swap used savedVars since the last reset
    uint16_t ifStack[IfStackSize];             // levels of @if blocks whose true branch runs
    uint16_t gosubIfDepth[GosubStackSize];     // ifDepth at each @gosub (its frame floor)
    int16_t gosubReturn[GosubStackSize];       // record index of each @gosub
    char vars[VarCount][TextSize];             // @var0..@var9
    const char* tokens[MaxTokens];             // start of each token of the current line
    const char* slots[MaxSlots];               // text of each StringSlot
    char scriptPath[TextSize];                 // path of the script as LoadScript got it
    char waitCaption[TextSize];                // the caption of the @waitscript line
    char tokenText[TokenTextSize + TokenSlack]; // the text split, its tokens ended by NULs, and slack

    // Derived from the slots: the interned texts indexed by a hash of their
    // bytes (each entry a slot number, 0 where none), so that interning
    // finds a text already in the pool in a probe or two. Rebuilt with
    // every load and never observable by a script.
    uint16_t internIndex[InternIndexSize];
    uint16_t internLengths[InternIndexSize];   // the length of each entry's text

    // Derived from the records by every load that compiles (DeriveFromRecords,
    // compiler.h); never observable by a script. targets: for each record,
    // where the scan or search it starts ends (a @if's @else or @endif, an
    // @else's @endif, an @endloop's @loop, a @break's @endloop, the @label
    // of a @goto, @gosub or @item), as a record index or a RecordTarget.
    // assignForms: the assignment lines taken apart, by the slot of their
    // text, with their parts and literal bytes. fastSteps: each record
    // decoded for the step loop.
    int16_t targets[MaxRecords];

    // Where each line that the last load read lies among its bytes (ahead
    // of the records, whose first entries then share their pages), set as
    // each line is read (its failing line and the 1001st included): line
    // i + 1 is the lineLengths[i] bytes from lineStarts[i] of loadedText,
    // without its line end. What shows a line takes it from here (LineText,
    // compiler.h).
    const char* loadedText;                    // the loaded bytes, null before the first load
    int16_t lineCount;                         // lines read, 0..1001
    uint32_t lineStarts[MaxRecords + 1];       // offset of each line in loadedText
    uint16_t lineLengths[MaxRecords + 1];      // bytes of each line

    ScriptRecord records[MaxRecords];          // record i is line i + 1; stale past recordCount
    char savedVars[VarCount][TextSize];        // save area of @pushvar/@popvar/@swapvar
    char pool[PoolRoom];                       // interned texts, each with its NUL
    const char* menuCaptions[MaxMenuItems];    // caption of each item (a slot's text)
    const char* menuLabels[MaxMenuItems];      // label name of each item (a slot's text)
    TextStream channelFile[ChannelCount];      // stream of file channel 1 and 2
    TextStream inStream;                       // scratch: existence test, copy source
    TextStream outStream;                      // scratch: copy target, @getdir listing

    // More of what the records derive (see above).
    AssignForm assignForms[MaxSlots];
    AssignPiece assignPieces[MaxSlots][MaxTokens];
    AssignPiece scratchPieces[MaxTokens];      // the parts of a form not kept
    char assignLiterals[PoolRoom];
    FastStep fastSteps[MaxRecords + 1];        // and a FastSlow entry past the last record
};

// The one block, while it exists; null otherwise.
extern WorkArea* workArea;
// 1 from the start of CreateWorkArea until the end of ReleaseWorkArea.
extern uint16_t workAreaCreated;

// Allocates the zero-filled block and points slots 0..9 at the variables.
// 1 on success; 0 when a block exists already or none can be had. The
// archive libraries are the front end's to load and the shell's to release
// (archive/bridge.h).
int CreateWorkArea();

// Frees the block. Does nothing when CreateWorkArea was never called; safe
// after a failed creation.
void ReleaseWorkArea();

// The allocator CreateWorkArea takes its zero-filled block from, with
// calloc's arguments: AllocateWorkArea, or calloc itself. ReleaseWorkArea
// gives a block from the heap back with free. Tests replace it to see a
// failed allocation.
extern void* (*workAreaAllocator)(size_t count, size_t size);

// The first call gives a static block that was never used, later ones
// calloc's.
void* AllocateWorkArea(size_t count, size_t size);

// The invariants above, checked with VK_ASSERT where assertions are on
// (common/assert.h) and compiled out elsewhere.
//
// AssertStepInvariants: what holds whenever a step starts, a few
// comparisons: the table sizes and depths, the variables behind slots
// 0..9, nums[0] at 0, a pc that is not negative, the entry past the last
// record going through its handler, and each subroutine's frame floor at
// or below the if-stack's depth. Every step checks them.
//
// AssertWorkAreaInvariants: those (but pc) and what a load leaves, looked
// at when it ends and when a run is reset: every variable, the script
// path and each literal slot's text ended by a NUL within its room, each
// literal slot inside the pool in use, each record's code in the command
// table.
#if VK_ASSERTIONS
void AssertStepInvariants();
void AssertWorkAreaInvariants();
#else
inline void AssertStepInvariants() {}
inline void AssertWorkAreaInvariants() {}
#endif

} // namespace vk
