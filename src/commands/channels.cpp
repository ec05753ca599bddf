// The two file channels: text files opened for input, output or append,
// read and written a line at a time.
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/files.h"
#include "common/texts.h"

namespace vk {

namespace {

constexpr StreamMode OpenModes[3] = {StreamReadText, StreamWriteText, StreamAppendText};
constexpr uint16_t ModeInput = 0;

// 1 once a lost write of the channel's open file was reported: its close
// then loses nothing more that the user has not been told of.
uint16_t lossReported[ChannelCount] = {0, 0};

// Each operation gives 1 when the step goes on, 0 when the channel is in
// the wrong state for it (the run then ends with the command's message),
// and writing and closing give -1 when written lines were lost.
int OpenChannel(const char* path, int mode, int channel) {
    WorkArea& w = *workArea;
    if (w.channelOpen[channel]) return 0;
    // A path that does not convert exactly opens no file.
    char osPath[1024];
    ToUtf8Exact(path, osPath, sizeof osPath);
    // A directory is no text file, whatever the system lets open; a
    // read-only file is neither emptied nor added to, whoever runs us.
    bool refused = mode == ModeInput ? platform::IsDirectory(osPath) : platform::IsReadOnly(osPath);
    bool opened = mode >= 0 && mode < 3 && !refused && StreamOpen(&w.channelFile[channel], osPath, OpenModes[mode]);
    if (opened) {
        w.channelOpen[channel] = 1;
        w.channelMode[channel] = uint16_t(mode);
        lossReported[channel] = 0;
    }
    SetVar(0, opened ? "true" : "false");
    return 1;
}

// A line of a UTF-8 script's file, read as its CP932 twin would read it
// (at most MaxLineLength measured, common/encoding.h), of whole characters:
// one that the twin's line would split starts the next read.
size_t ReadMeasuredLine(TextStream* s, char* line) {
    size_t n = 0;
    for (size_t measure = 0; measure < size_t(MaxLineLength);) {
        const uint8_t* ahead;
        size_t seen = StreamPeek(s, &ahead, 4);
        if (seen == 0) {
            // The end stays the end, however the file grows after it.
            s->eof = 1;
            break;
        }
        size_t room = size_t(MaxLineLength) - measure;
        if (ahead[0] < 0x80) {
            // A run of ASCII up to the line's end, read as text mode translates it.
            size_t span = seen < room ? seen : room;
            const void* lf = memchr(ahead, '\n', span);
            if (lf != nullptr) span = size_t(static_cast<const uint8_t*>(lf) - ahead) + 1;
            size_t run = AsciiPrefix(reinterpret_cast<const char*>(ahead), span);
            size_t got = StreamReadLine(s, line + n, run + 1);
            if (got == 0) break;
            n += got;
            measure += got;
            if (line[n - 1] == '\n') break;
            continue;
        }
        Utf8Unit u = Utf8UnitAt(reinterpret_cast<const char*>(ahead), seen);
        if (u.measure > room) break;
        // No byte of a character above ASCII is one that text mode translates.
        n += StreamRead(s, line + n, u.bytes);
        measure += u.measure;
    }
    line[n] = '\0';
    return n;
}

int ReadChannel(int n, int channel) {
    WorkArea& w = *workArea;
    if (!w.channelOpen[channel] || w.channelMode[channel] != ModeInput) return 0;
    TextStream* s = &w.channelFile[channel];
    char line[LineRoom];
    size_t length = s->eof                                      ? 0
                    : scriptEncoding == ScriptEncoding::Cp932 ? StreamReadLine(s, line, LineReadSize)
                                                              : ReadMeasuredLine(s, line);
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
    char line[LineRoom + 1];
    size_t n = MeasuredCut(text, MaxLineLength);
    memcpy(line, text, n);
    line[n++] = '\n';
    if (!w.channelOpen[channel] || w.channelMode[channel] == ModeInput) return 0;
    if (StreamWrite(&w.channelFile[channel], line, n)) return 1;
    channelWriteLost = 1;
    lossReported[channel] = 1;
    return -1;
}

// The channel is closed in any case; -1 when buffered lines did not reach
// the file or the system reported the close as failed.
int CloseChannel(int channel) {
    WorkArea& w = *workArea;
    if (!w.channelOpen[channel]) return 0;
    int closed = StreamClose(&w.channelFile[channel]);
    w.channelOpen[channel] = 0;
    if (closed || lossReported[channel]) return 1;
    channelWriteLost = 1;
    return -1;
}

} // namespace

int16_t ExecFileOpen(const ScriptRecord& r, int channel) {
    if (OpenChannel(SlotText(r.p0), r.p1, channel)) return StepNext;
    return ReportLineError(Text(TextId::FileOpenFailed));
}

int16_t ExecFileRead(const ScriptRecord& r, int channel) {
    if (ReadChannel(r.p0, channel)) return StepNext;
    return ReportLineError(Text(TextId::FileReadFailed));
}

int16_t ExecFileWrite(const ScriptRecord& r, int channel) {
    int done = WriteChannel(SlotText(r.p0), channel);
    if (done == 1) return StepNext;
    if (done < 0) return ReportLineError(Text(TextId::FileWriteLost));
    return ReportLineError(Text(TextId::FileWriteFailed));
}

int16_t ExecFileClose(const ScriptRecord& /*r*/, int channel) {
    int done = CloseChannel(channel);
    if (done == 1) return StepNext;
    if (done < 0) return ReportLineError(Text(TextId::FileCloseLost));
    return ReportLineError(Text(TextId::FileCloseFailed));
}

uint16_t channelWriteLost = 0;

int CloseOpenChannels() {
    if (workArea == nullptr) return 1;
    int intact = 1;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (workArea->channelOpen[channel] && CloseChannel(channel) < 0) intact = 0;
    }
    return intact;
}

int16_t CloseChannelsAtEnd() {
    if (CloseOpenChannels()) return StepContinue;
    return ReportLineError(Text(TextId::FileCloseLost));
}

} // namespace vk
