// The two file channels: text files opened for input, output or append,
// read and written a line at a time.
#include "common/encoding.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/files.h"

namespace vk {

namespace {

constexpr StreamMode OpenModes[3] = {StreamReadText, StreamWriteText, StreamAppendText};
constexpr uint16_t ModeInput = 0;

// Each operation gives 1 when the step goes on, 0 when the channel is in
// the wrong state for it (the run then ends with the command's message).
int OpenChannel(const char* path, int mode, int channel) {
    WorkArea& w = *workArea;
    if (w.channelOpen[channel]) return 0;
    char osPath[1024];
    ToUtf8(path, osPath, sizeof osPath);
    // A directory is no text file, whatever the system lets open.
    bool opened = mode >= 0 && mode < 3 && !(mode == ModeInput && platform::IsDirectory(osPath)) &&
                  StreamOpen(&w.channelFile[channel], osPath, OpenModes[mode]);
    if (opened) {
        w.channelOpen[channel] = 1;
        w.channelMode[channel] = uint16_t(mode);
    }
    SetVar(0, opened ? "true" : "false");
    return 1;
}

int ReadChannel(int n, int channel) {
    WorkArea& w = *workArea;
    if (!w.channelOpen[channel] || w.channelMode[channel] != ModeInput) return 0;
    TextStream* s = &w.channelFile[channel];
    char line[LineReadSize];
    size_t length = s->eof ? 0 : StreamReadLine(s, line, sizeof line);
    if (length == 0) {
        SetVar(n, "");
        SetVar(0, "eof");
        return 1;
    }
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    SetVar(n, line);
    SetVar(0, "ok");
    return 1;
}

int WriteChannel(const char* text, int channel) {
    WorkArea& w = *workArea;
    char line[LineReadSize + 1];
    size_t n = 0;
    while (n < MaxLineLength && text[n] != '\0') {
        line[n] = text[n];
        ++n;
    }
    line[n++] = '\n';
    if (!w.channelOpen[channel] || w.channelMode[channel] == ModeInput) return 0;
    StreamWrite(&w.channelFile[channel], line, n);
    return 1;
}

int CloseChannel(int channel) {
    WorkArea& w = *workArea;
    if (!w.channelOpen[channel]) return 0;
    StreamClose(&w.channelFile[channel]);
    w.channelOpen[channel] = 0;
    return 1;
}

} // namespace

int16_t ExecFileOpen(const ScriptRecord& r, int channel) {
    if (OpenChannel(SlotText(r.p0), r.p1, channel)) return StepNext;
    return ReportLineError("ﾌｧｲﾙがｵｰﾌﾟﾝできないか、既に使用されています(@fileopen)");
}

int16_t ExecFileRead(const ScriptRecord& r, int channel) {
    if (ReadChannel(r.p0, channel)) return StepNext;
    return ReportLineError("ﾌｧｲﾙがｵｰﾌﾟﾝされていないか、ｵｰﾌﾟﾝﾓｰﾄﾞが違います(@fileread)");
}

int16_t ExecFileWrite(const ScriptRecord& r, int channel) {
    if (WriteChannel(SlotText(r.p0), channel)) return StepNext;
    return ReportLineError("ﾌｧｲﾙがｵｰﾌﾟﾝされていないか、ｵｰﾌﾟﾝﾓｰﾄﾞが違います(@filewrite)");
}

int16_t ExecFileClose(const ScriptRecord& /*r*/, int channel) {
    if (CloseChannel(channel)) return StepNext;
    return ReportLineError("ﾌｧｲﾙがｵｰﾌﾟﾝされていません(@fileclose)");
}

void CloseOpenChannels() {
    if (workArea == nullptr) return;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (workArea->channelOpen[channel]) CloseChannel(channel);
    }
}

} // namespace vk
