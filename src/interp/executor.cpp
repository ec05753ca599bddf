// The step frame: fetch the record at pc, dispatch on its code, advance pc.
#include "interp/executor.h"

#include <cstring>

#include "commands/timecmd.h"
#include "compiler/compiler.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "platform/dialogs.h"
#include "platform/mainwindow.h"

namespace vk {

uint64_t stepCount = 0;

int16_t scanTargets[MaxRecords];
uint32_t scanTargetsGeneration = 0;

namespace {

int16_t ExecStop(const ScriptRecord& r) {
    switch (r.p0) {
    case 1:
        return StepQuit;
    case 2:
        return StepStop;
    default:
        platform::ShowBox("正常終了しました", platform::BoxIcon::Information);
        return StepStop;
    }
}

} // namespace

namespace {

// One step; ExecuteStep and the loop of ExecuteSteps share it, the latter
// with it inlined so that a run of steps pays no call per step.
[[gnu::always_inline]] inline int16_t Step() {
    WorkArea& wa = *workArea;
    ++stepCount;
    if (wa.pc >= wa.recordCount) {
        platform::ShowBox("@stopがないままｽｸﾘﾌﾟﾄの終わりに達しました", platform::BoxIcon::Stop);
        return StepStop;
    }
    const ScriptRecord& r = wa.records[wa.pc];
    int16_t result = StepNext;
    switch (static_cast<Command>(r.code)) {
    // Comments, jump targets and lines that act at load time or are read
    // by the scan of another command.
    case Command::Rem:
    case Command::Label:
    case Command::Item:
    case Command::EndMenu:
    case Command::Loop:
    case Command::WaitScript: break;

    case Command::Assign: result = ExecAssign(r); break;
    case Command::Stop: result = ExecStop(r); break;

    case Command::If: result = ExecIf(r); break;
    case Command::Else: result = ExecElse(r); break;
    case Command::Endif: result = ExecEndif(r); break;
    case Command::Goto: result = ExecGoto(r); break;
    case Command::Gosub: result = ExecGosub(r); break;
    case Command::Return: result = ExecReturn(r); break;
    case Command::EndLoop: result = ExecEndLoop(r); break;
    case Command::Break: result = ExecBreak(r); break;

    case Command::RShift: result = ExecShift(r, false); break;
    case Command::LShift: result = ExecShift(r, true); break;
    case Command::RGet: result = ExecByteGet(r, false); break;
    case Command::LGet: result = ExecByteGet(r, true); break;
    case Command::SubStr: result = ExecSubStr(r); break;
    case Command::CnvStr: result = ExecCnvStr(r); break;
    case Command::CnvNum: result = ExecCnvNum(r); break;
    case Command::StrLen: result = ExecStrLen(r); break;
    case Command::PushVar: result = ExecPushVar(r); break;
    case Command::PopVar: result = ExecPopVar(r); break;
    case Command::SwapVar: result = ExecSwapVar(r); break;

    case Command::FileOpen1: result = ExecFileOpen(r, 0); break;
    case Command::FileRead1: result = ExecFileRead(r, 0); break;
    case Command::FileWrite1: result = ExecFileWrite(r, 0); break;
    case Command::FileClose1: result = ExecFileClose(r, 0); break;
    case Command::FileOpen2: result = ExecFileOpen(r, 1); break;
    case Command::FileRead2: result = ExecFileRead(r, 1); break;
    case Command::FileWrite2: result = ExecFileWrite(r, 1); break;
    case Command::FileClose2: result = ExecFileClose(r, 1); break;

    case Command::ExistFile: result = ExecExistFile(r); break;
    case Command::ExistDir: result = ExecDirectory(r, 0); break;
    case Command::MakeDir: result = ExecDirectory(r, 1); break;
    case Command::WinDir: result = ExecWinDir(r); break;
    case Command::SysDir: result = ExecSysDir(r); break;
    case Command::CopyFile: result = ExecCopyFile(r, 0); break;
    case Command::AppendFile: result = ExecCopyFile(r, 1); break;
    case Command::MoveFile: result = ExecMoveFile(r); break;
    case Command::DelFile: result = ExecDelFile(r); break;
    case Command::MyDir: result = ExecMyDir(r); break;
    case Command::GetDir: result = ExecGetDir(r); break;

    case Command::IniRead: result = ExecIniRead(r); break;
    case Command::IniWrite: result = ExecIniWrite(r); break;
    case Command::IniErase: result = ExecIniErase(r); break;

    case Command::Time: result = ExecClockText(r, 0); break;
    case Command::Date: result = ExecClockText(r, 1); break;
    case Command::TimeStart: result = ExecTimeStart(r); break;
    case Command::TimeSpan: result = ExecTimeSpan(r); break;

    case Command::Run: result = ExecRun(r, false); break;
    case Command::Sync: result = ExecRun(r, true); break;
    case Command::Title: result = ExecTitle(r); break;
    case Command::Hide: result = ExecHide(r); break;
    case Command::WinClose: result = ExecWinClose(r); break;
    case Command::WinActive: result = ExecWinActive(r); break;
    case Command::GetActive: result = ExecGetActive(r); break;
    case Command::Version: result = ExecVersion(r); break;

    case Command::MsgOk: result = ExecMsgOk(r); break;
    case Command::MsgYesNo: result = ExecMsgYesNo(r); break;
    case Command::Input: result = ExecInput(r); break;
    case Command::Msg: result = ExecMsg(r); break;
    case Command::MsgClose: result = ExecMsgClose(r); break;
    case Command::Menu: result = ExecMenu(r); break;
    case Command::FileSelect: result = ExecFileSelect(r); break;

    case Command::Lha: result = ExecArchive(r, 0); break;
    case Command::Unzip: result = ExecArchive(r, 1); break;
    case Command::CheckLha: result = ExecCheckArchive(r, 0); break;
    case Command::CheckUnzip: result = ExecCheckArchive(r, 1); break;
    }
    if (result == StepNext) {
        ++wa.pc;
    } else if (result != StepJumped) {
        return result;
    }
    return StepContinue;
}

} // namespace

int16_t ExecuteStep() { return Step(); }

int16_t ExecuteSteps(const uint16_t* running, int16_t* lastPc) {
    for (;;) {
        int16_t at = workArea->pc;
        int16_t result = Step();
        if (result != StepContinue || *running != 1 ||
            platform::messageHint.load(std::memory_order_relaxed) != 0) {
            *lastPc = at;
            return result;
        }
    }
}

void ResetRun(const char* argument) {
    WorkArea& wa = *workArea;
    wa.ifDepth = 0;
    wa.gosubDepth = 0;
    wa.pc = 0;
    wa.timeStart = CurrentCalendarTime();
    for (int c = 0; c < ChannelCount; ++c) {
        wa.channelOpen[c] = 0;
    }
    for (int i = 0; i < VarCount; ++i) {
        wa.vars[i][0] = '\0';
        wa.savedVars[i][0] = '\0';
    }
    for (int i = 0; i < VarCount; ++i) {
        wa.nums[i] = 0;
    }
    SetVar(0, argument);
}

void ForgetScanTargets() {
    memset(scanTargets, 0, sizeof scanTargets);
    scanTargetsGeneration = loadGeneration;
}

bool FindLabel(const char* name) {
    WorkArea& wa = *workArea;
    for (wa.pc = 0; wa.pc < wa.recordCount; ++wa.pc) {
        const ScriptRecord& r = wa.records[wa.pc];
        if (r.code == int16_t(Command::Label) && CompareTexts(name, 0, SlotText(r.p0)) == -1) {
            return true;
        }
    }
    return false;
}

void SetVar(int n, const char* text) {
    size_t length = strnlen(text, MaxTextLength);
    // The source may lie inside the variable itself (a shifted or cut text).
    memmove(workArea->vars[n], text, length);
    workArea->vars[n][length] = '\0';
}

} // namespace vk
