// Steps run back to back: ExecuteSteps goes on while the steps continue,
// and hands back to the run loop as soon as the run is stopped or the front
// end's hint says a message may wait.
#include "common/encoding.h"
#include "interp_script.h"
#include "frontend/window.h"
#include "support/fake_frontend.h"

namespace vk::test {
namespace {

using Steps = ScriptTest;

TEST_F(Steps, RunOnUntilTheRunLoopIsNeeded) {
    struct Case {
        const char* name;
        uint32_t hint;
        uint16_t running;
        int16_t result;
        int16_t lastPc; // record of the last step
        int counted;    // @num1 afterwards
    };
    const Case cases[] = {
        {"to the @stop", 0, 1, StepStop, 3, 5},
        {"a message may wait", 1, 1, StepContinue, 0, 0},
        {"stopped", 0, 0, StepContinue, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load({"@loop", "@num1 = @num1 + 1", "@if @num1 >= 5", "@stop nomsg", "@endif", "@endloop"});
        ResetRun("");
        frontend::messageHint.store(c.hint);
        uint16_t running = c.running;
        int16_t lastPc = -1;
        int16_t result = ExecuteSteps(&running, &lastPc);
        frontend::messageHint.store(1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lastPc, c.lastPc);
        EXPECT_EQ(Num(1), c.counted);
    }
}

} // namespace
} // namespace vk::test

namespace vk::test {
namespace {

// The state a step can change, as the script and the run loop see it, and
// the record of the step (the last one of a run of them).
struct Snapshot {
    int16_t result;
    int16_t at;
    int16_t pc;
    uint64_t steps;
    std::vector<int16_t> nums;
    std::vector<std::string> vars;
    std::vector<uint16_t> ifStack;
    std::vector<int16_t> gosubReturns;
    std::vector<uint16_t> gosubIfDepths;

    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(int16_t result, int16_t at, uint64_t stepsBefore) {
    const WorkArea& wa = *workArea;
    Snapshot s{result, at, wa.pc, stepCount - stepsBefore, {}, {}, {}, {}, {}};
    s.nums.assign(wa.nums, wa.nums + VarCount);
    for (int i = 0; i < VarCount; ++i) {
        s.vars.emplace_back(wa.vars[i]);
    }
    s.ifStack.assign(wa.ifStack, wa.ifStack + wa.ifDepth);
    s.gosubReturns.assign(wa.gosubReturn, wa.gosubReturn + wa.gosubDepth);
    s.gosubIfDepths.assign(wa.gosubIfDepth, wa.gosubIfDepth + wa.gosubDepth);
    return s;
}

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    out << "result " << s.result << " at " << s.at << " pc " << s.pc << " steps " << s.steps << " nums";
    for (int16_t n : s.nums) {
        out << ' ' << n;
    }
    out << " if-stack " << s.ifStack.size() << " gosub " << s.gosubReturns.size() << " var1 " << s.vars[1];
    return out;
}

struct Trace {
    std::vector<Snapshot> states; // after each step, or each return of ExecuteSteps
    std::vector<std::string> boxes;
};

constexpr int MaxTraceSteps = 5000;

// One ExecuteStep at a time.
Trace Plain() {
    fake::Transcript().clear();
    Trace t;
    int16_t result = StepContinue;
    for (int i = 0; i < MaxTraceSteps && result == StepContinue; ++i) {
        uint64_t before = stepCount;
        int16_t at = workArea->pc;
        result = ExecuteStep();
        t.states.push_back(Take(result, at, before));
    }
    t.boxes = fake::Transcript();
    return t;
}

// ExecuteSteps with the message hint set, so that it takes one step, fast
// or through its handler, and hands back, or clear, so that it runs to the
// end in one call.
Trace Fast(uint32_t hint) {
    fake::Transcript().clear();
    frontend::messageHint.store(hint);
    Trace t;
    uint16_t running = 1;
    int16_t result = StepContinue;
    uint64_t start = stepCount;
    int16_t lastPc = -1;
    for (int i = 0; i < MaxTraceSteps && result == StepContinue; ++i) {
        uint64_t before = stepCount;
        result = ExecuteSteps(&running, &lastPc);
        if (hint != 0) {
            t.states.push_back(Take(result, lastPc, before));
        }
    }
    if (hint == 0) {
        t.states.push_back(Take(result, lastPc, start));
    }
    frontend::messageHint.store(1);
    t.boxes = fake::Transcript();
    return t;
}

using FastSteps = ScriptTest;

// The step loop's decoded forms of assignments, @if, @endif and @endloop
// must leave exactly the state the handlers leave, step for step, in the
// cases where a shortcut could go wrong. Each script is loaded anew before
// its fast run, over the forms decoded for the script before it.
TEST_F(FastSteps, LeaveTheStateThePlainStepsLeave) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ScriptEncoding encoding = ScriptEncoding::Cp932;
    };
    const Case cases[] = {
        {"counting loop",
         {"@loop", "@num1 = @num1 + 1", "@if @num1 >= 7", "@break", "@endif", "@endloop",
          "@stop nomsg"}},
        {"16-bit wrap and negative results",
         {"@num1 = 32767", "@num2 = @num1 + 1", "@num3 = 300 * 300", "@num4 = 200 * 200",
          "@num5 = 3 - 5", "@num6 = 7 / 2", "@num7 = @num1 * 2", "@num8 = @num6 - @num6",
          "@num9 = @num3", "@stop nomsg"}},
        {"division by zero on the fourth pass",
         {"@num1 = 3", "@loop", "@num2 = 12 / @num1", "@num3 = @num3 + @num2",
          "@num1 = @num1 - 1", "@endloop"}},
        {"literal right operands, a literal zero divisor last",
         {"@num1 = 9", "@num2 = @num1 - 4", "@num3 = @num1 - 20", "@num4 = @num1 * 4000",
          "@num5 = @num1 / 2", "@num6 = 1 + @num1", "@num7 = @num1 / 0"}},
        {"an operand read after the step before stored it",
         {"@loop", "@num2 = @num1 * 3", "@num1 = @num2 - @num1", "@num1 = @num1 + 1",
          "@if @num1 >= @num2", "@break", "@endif", "@if @num1 > 40", "@stop nomsg", "@endif",
          "@endloop", "@stop nomsg"}},
        {"each operator on less, equal and greater",
         {"@loop", "@if @num1 == 2", "@num2 = @num2 + 1", "@endif", "@if @num1 != 2",
          "@num3 = @num3 + 1", "@endif", "@if @num1 < 2", "@num4 = @num4 + 1", "@endif",
          "@if @num1 > 2", "@num5 = @num5 + 1", "@endif", "@if 2 <= @num1",
          "@num6 = @num6 + 1", "@endif", "@if @num1 >= 2", "@num7 = @num7 + 1", "@endif",
          "@num1 = @num1 + 1", "@if @num1 > 4", "@stop nomsg", "@endif", "@endloop"}},
        {"if-stack overflow in a loop",
         {"@loop", "@num1 = @num1 + 1", "@if @num2 == 0", "@endloop"}},
        {"nested blocks, @else and a @break out of them",
         {"@loop", "@num1 = @num1 + 1", "@if @num1 < 5", "@if @num1 == 3", "@num2 = 9",
          "@else", "@num3 = @num3 + 1", "@endif", "@else", "@break", "@endif", "@endloop",
          "@stop nomsg"}},
        {"@endif inside a subroutine leaves the caller's block",
         {"@if @num1 == 0", "@gosub sub", "@num2 = @num2 + 1", "@endif", "@stop nomsg",
          "@label sub", "@if @num1 == 5", "@num3 = 1", "@else", "@num3 = 2", "@endif",
          "@return"}},
        {"@endif under an inner block's entry leaves it",
         {"@if @num1 == 0", "@loop", "@num1 = @num1 + 1", "@if @num1 == 1", "@endloop",
          "@endif", "@endif", "@stop nomsg"}},
        {"text assignments and a faulty line between numeric ones",
         {"@var1 = a + @var1", "@num1 = @num1 + 1", "@if @num1 < 3", "@goto top", "@endif",
          "@num2 = @num1 +", "@label top"}},
        {"no @if end on the first failing pass",
         {"@loop", "@num1 = @num1 + 1", "@if @num1 > 2", "@num2 = 1", "@endloop"}},
        {"past the last line", {"@num1 = 1", "@if @num1 == 1", "@endif"}},
        {"a failing @if jumps past the last line", {"@num1 = 2", "@if @num1 == 1", "@num2 = 5", "@endif"}},
        // Windows that slide over every kind of character, start before the
        // text, wrap as 16-bit, cut the variable they read, and a literal.
        {"@substr in a UTF-8 script",
         {"@var1 = \"2027年1月4日 ｱｲ月曜日 x\"", "@num2 = 30000", "@num6 = 0 - 3", "@loop", "@substr @var1 @num1 5 @var2",
          "@substr @var2 2 @num1 @var2", "@substr 日本語abc @num6 @num1 @var3", "@substr @var1 @num2 @num2 @var4",
          "@substr @var1 @num1 @num2 @var5", "@num1 = @num1 + 1", "@if @num1 > 24", "@stop nomsg", "@endif",
          "@endloop"},
         ScriptEncoding::Utf8},
        {"@substr in a CP932 script",
         {"@var1 = \"2027\x94\x4e" "1\x8c\x8e \xb1\xb2\x93\xfa x\"", "@num2 = 30000", "@num6 = 0 - 3",
          "@loop", "@substr @var1 @num1 5 @var2", "@substr @var2 2 @num1 @var2", "@substr \x93\xfa\x96\x7b" "abc @num6 @num1 @var3",
          "@substr @var1 @num2 @num2 @var4", "@substr @var1 @num1 @num2 @var5", "@num1 = @num1 + 1",
          "@if @num1 > 20", "@stop nomsg", "@endif", "@endloop"}},
    };
    ScriptEncoding saved = scriptEncoding;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptEncoding = c.encoding;
        Load(c.lines);
        int fastRecords = 0;
        for (int16_t at = 0; at < workArea->recordCount; ++at) fastRecords += workArea->fastSteps[at].kind != FastSlow;
        ASSERT_GT(fastRecords, 0) << "the script must have records in fast forms";
        ResetRun("");
        Trace plain = Plain();
        ASSERT_NE(plain.states.back().result, StepContinue) << "the script must end";
        for (uint32_t hint : {1u, 0u}) {
            SCOPED_TRACE(hint ? "one step per call" : "to the end in one call");
            Load(c.lines);
            ResetRun("");
            Trace fast = Fast(hint);
            EXPECT_EQ(fast.boxes, plain.boxes);
            if (hint != 0) {
                EXPECT_EQ(fast.states, plain.states);
            } else {
                Snapshot end = plain.states.back();
                end.steps = plain.states.size();
                EXPECT_EQ(fast.states.back(), end);
            }
        }
    }
    scriptEncoding = saved;
}

} // namespace
} // namespace vk::test

namespace vk::test {
namespace {

using FastKinds = ScriptTest;

// The kind the load gives a record, with what the kind reads: the operands
// as the record names them, the level, the jump past the target. A record
// whose shortcut could not be taken (a text, no target) goes through its
// handler.
TEST_F(FastKinds, FollowTheRecordsOperands) {
    struct Case {
        std::vector<std::string> lines;
        int16_t at; // the record looked at
        FastKind kind;
        int aVar, bVar; // @numN read as a and b, 0 for a literal or none
        int16_t aValue, bValue;
    };
    const Case cases[] = {
        {{"@rem x"}, 0, FastNop, 0, 0, 0, 0},
        {{"@loop", "@endloop"}, 0, FastNop, 0, 0, 0, 0},
        {{"@num1 = 7"}, 0, FastCopy, 0, 0, 7, 0},
        {{"@num1 = @num2"}, 0, FastCopy, 2, 0, 0, 0},
        {{"@num1 = @num2 + @num3"}, 0, FastAdd, 2, 3, 0, 0},
        {{"@num1 = @num2 + 1"}, 0, FastAddLiteral, 2, 0, 0, 1},
        {{"@num1 = 1 + @num2"}, 0, FastAdd, 0, 2, 1, 0},
        {{"@num1 = @num1 - 1"}, 0, FastSubLiteral, 1, 0, 0, 1},
        {{"@num1 = 6 - @num9"}, 0, FastSub, 0, 9, 6, 0},
        {{"@num1 = @num2 * 300"}, 0, FastMulLiteral, 2, 0, 0, 300},
        {{"@num1 = @num2 / @num3"}, 0, FastDiv, 2, 3, 0, 0},
        {{"@num1 = @num2 / 0"}, 0, FastDivLiteral, 2, 0, 0, 0},
        {{"@var1 = a"}, 0, FastSlow, 0, 0, 0, 0},
        {{"@if @num1 == @num2", "@endif"}, 0, FastIfEq, 1, 2, 0, 0},
        {{"@if @num1 != 3", "@endif"}, 0, FastIfNeLiteral, 1, 0, 0, 3},
        {{"@if 4 < @num1", "@endif"}, 0, FastIfLt, 0, 1, 4, 0},
        {{"@if @num1 > @num1", "@endif"}, 0, FastIfGt, 1, 1, 0, 0},
        {{"@if @num1 <= 0", "@else", "@endif"}, 0, FastIfLeLiteral, 1, 0, 0, 0},
        {{"@if @num3 >= 5", "@endif"}, 0, FastIfGeLiteral, 3, 0, 0, 5},
        {{"@if @num1 == 1"}, 0, FastSlow, 1, 0, 0, 1},
        {{"@if @var1 == a", "@endif"}, 0, FastSlow, 0, 0, 0, 0},
        {{"@if @num1 == 1", "@endif"}, 1, FastEndif, 0, 0, 0, 0},
        {{"@loop", "@num1 = 1", "@endloop"}, 2, FastEndLoop, 0, 0, 0, 0},
        {{"@endloop"}, 0, FastSlow, 0, 0, 0, 0},
        {{"@msgok x"}, 0, FastSlow, 0, 0, 0, 0},
        {{"@substr @var1 2 @num3 @var2"}, 0, FastSubStr, 0, 3, 2, 0},
        {{"@substr abc @num1 4 @var9"}, 0, FastSubStr, 1, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[size_t(c.at)]);
        Load(c.lines);
        const WorkArea& wa = *workArea;
        const FastStep& f = wa.fastSteps[c.at];
        ASSERT_EQ(int(f.kind), int(c.kind));
        EXPECT_EQ(wa.fastSteps[wa.recordCount].kind, FastSlow) << "past the last record";
        if (fastKindCode != nullptr) {
            EXPECT_EQ(f.code, fastKindCode[f.kind]);
            EXPECT_EQ(wa.fastSteps[wa.recordCount].code, fastKindCode[FastSlow]);
        }
        if (c.kind == FastSlow || c.kind == FastNop) continue;
        const ScriptRecord& r = wa.records[c.at];
        if (c.kind == FastEndif || (FastKindJumps[c.kind] && c.kind != FastEndLoop)) {
            EXPECT_EQ(f.level, r.level);
        }
        if (FastKindJumps[c.kind]) {
            EXPECT_EQ(f.jump, &wa.fastSteps[wa.targets[c.at] + 1]);
        }
        if (c.kind == FastEndif || c.kind == FastEndLoop) continue;
        EXPECT_EQ(f.a, c.aVar != 0 ? &wa.nums[c.aVar] : &f.aValue);
        if (c.aVar == 0) {
            EXPECT_EQ(f.aValue, c.aValue);
        }
        if (c.kind == FastCopy) continue;
        if (c.kind == FastSubStr) {
            EXPECT_EQ(f.text, SlotText(r.p0));
            EXPECT_EQ(f.var, wa.vars[r.p3]);
            EXPECT_EQ(f.b, c.bVar != 0 ? &wa.nums[c.bVar] : &f.bValue);
            if (c.bVar == 0) {
                EXPECT_EQ(f.bValue, c.bValue);
            }
            continue;
        }
        bool literal = FastLiteralTwin[c.kind] == c.kind;
        EXPECT_EQ(literal, c.bVar == 0) << "a literal b takes the twin";
        if (c.bVar != 0) {
            EXPECT_EQ(f.b, &wa.nums[c.bVar]);
        } else {
            EXPECT_EQ(f.bValue, c.bValue);
        }
    }
}

// The entries of slow records are left as zeros where no load wrote them:
// a load after one with fast kinds in the same places makes them slow
// again, the one past the last record included, and a run of either
// script steps through them as it should.
TEST_F(FastKinds, EntriesOfAnEarlierLoadDoNotLinger) {
    const std::vector<std::string> Fast = {"@num1 = @num1 + 1", "@if @num1 == 1", "@num2 = 5", "@endif",
                                           "@loop", "@num1 = @num1 + 1", "@if @num1 > 3", "@break", "@endif",
                                           "@endloop", "@stop nomsg"};
    const std::vector<std::string> Slow = {"@rem", "@goto end", "@msgok never", "@label end", "@stop nomsg"};
    for (int round = 0; round < 2; ++round) {
        Load(Fast);
        int fast = 0;
        for (int at = 0; at < workArea->recordCount; ++at) fast += workArea->fastSteps[at].kind != FastSlow;
        EXPECT_GE(fast, 8);
        Load(Slow);
        const WorkArea& wa = *workArea;
        for (int at = 0; at <= wa.recordCount; ++at) {
            SCOPED_TRACE(at);
            FastKind want = at == 0 ? FastNop : at == 3 ? FastNop : FastSlow;
            EXPECT_EQ(int(wa.fastSteps[at].kind), int(want));
            EXPECT_EQ(wa.fastSteps[at].code, fastKindCode != nullptr ? fastKindCode[want] : 0);
        }
        Outcome o = Run();
        EXPECT_EQ(o.result, StepStop);
        EXPECT_TRUE(o.boxes.empty()) << "the @goto went past the box";
    }
}

} // namespace
} // namespace vk::test
