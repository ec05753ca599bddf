// Loading a script file: the encoding, the lines, the records and the
// line error box.
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "platform/dialogs.h"

namespace vk {

uint32_t loadGeneration = 0;

const char* const LoadErrorMessages[5] = {
    "",
    "命令に誤りがあります",
    "ﾊﾟﾗﾒｰﾀなど文法に誤りがあります",
    "@labelは@ifなどの途中におくことはできません",
    "ｽｸﾘﾌﾟﾄが大きすぎます。",
};

namespace {

const char* const CannotOpen = "ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません";
const char* const NothingToRun = "実行するｽｸﾘﾌﾟﾄがありません";
const uint8_t ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// The one stream scripts are read through; a load never overlaps a run or
// another load, and it keeps its buffer out of the stack.
TextStream scriptStream;

// How many of the n bytes come before the first one above 0x7F, looked at
// eight at a time.
size_t AsciiPrefix(const uint8_t* bytes, size_t n) {
    size_t i = 0;
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < n && bytes[i] < 0x80) ++i;
    return i;
}

// The compile pass reads at most MaxRecords + 1 lines, each taking at most
// LineReadSize bytes of the file (a CR LF counts two). Nothing past them is
// ever compiled, so the look at the encoding ends there too: an endless
// file (a device) cannot hold a load for good.
constexpr size_t DetectLimit = size_t(MaxRecords + 1) * (LineReadSize + 1);

// The encoding of the file's text up to a Ctrl-Z, read through the stream.
ScriptEncoding DetectEncoding(TextStream* s) {
    if (StreamSkipPrefix(s, ByteOrderMark, sizeof ByteOrderMark)) return ScriptEncoding::Utf8;
    Utf8Check check;
    bool high = false;
    uint8_t chunk[4096];
    size_t seen = 0;
    for (size_t n; seen < DetectLimit &&
                   (n = StreamRead(s, chunk, DetectLimit - seen < sizeof chunk ? DetectLimit - seen : sizeof chunk)) > 0;
         seen += n) {
        // The stream is untranslated: the text ends at a Ctrl-Z (line ends
        // are ASCII and do not matter here).
        const void* ctrlZ = memchr(chunk, 0x1A, n);
        if (ctrlZ != nullptr) n = size_t(static_cast<const uint8_t*>(ctrlZ) - chunk);
        // ASCII is valid UTF-8 and leaves the check as it was: only the
        // bytes from the first one above 0x7F on need checking.
        size_t from = high ? 0 : AsciiPrefix(chunk, n);
        if (from < n) {
            high = true;
            Utf8Feed(&check, chunk + from, n - from);
            if (check.bad) return ScriptEncoding::Cp932; // the answer cannot change
        }
        if (ctrlZ != nullptr) break;
    }
    if (!high) return DefaultEncoding();
    return Utf8Complete(check) ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
}

// Opens the script in text mode, positioned at its first line, and decides
// its encoding. False, with nothing changed, when the file cannot be opened.
bool OpenScript(const char* path, ScriptEncoding* encoding) {
    if (encodingChoice == EncodingChoice::Auto) {
        if (!StreamOpen(&scriptStream, path, StreamReadBinary)) return false;
        *encoding = DetectEncoding(&scriptStream);
        StreamClose(&scriptStream);
    } else {
        *encoding = encodingChoice == EncodingChoice::Utf8 ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
    }
    if (!StreamOpen(&scriptStream, path, StreamReadText)) return false;
    if (*encoding == ScriptEncoding::Utf8) StreamSkipPrefix(&scriptStream, ByteOrderMark, sizeof ByteOrderMark);
    return true;
}

// Reads the next line (at most MaxLineLength bytes) without its line feed;
// false at the end of the file.
bool ReadScriptLine(char* line) {
    size_t n = StreamReadLine(&scriptStream, line, LineReadSize);
    if (n == 0) return false;
    if (line[n - 1] == '\n') line[n - 1] = '\0';
    return true;
}

} // namespace

void BeginLoad(const char* path) {
    WorkArea& w = *workArea;
    ++loadGeneration;
    w.pc = 0;
    // The path as given, cut to a whole UTF-8 character if it is too long.
    size_t n = strlen(path);
    if (n > size_t(MaxTextLength)) {
        n = MaxTextLength;
        while (n > 0 && (uint8_t(path[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(w.scriptPath, path, n);
    w.scriptPath[n] = '\0';
    w.waitScript = 0;
    w.waitCaption[0] = '\0';
    w.slotCount = FirstLiteralSlot;
    w.poolUsed = 0;
    w.recordCount = 0;
    w.parseLevel = 1;
}

int LoadScript(const char* path) {
    // Without a WorkArea (its creation failed and was reported) there is
    // nothing to load into.
    if (workArea == nullptr) return 0;
    ScriptEncoding encoding;
    if (!OpenScript(path, &encoding)) {
        platform::ShowBox(CannotOpen, platform::BoxIcon::Stop);
        return 0;
    }
    scriptEncoding = encoding;
    BeginLoad(path);
    WorkArea& w = *workArea;
    int result = 0;
    char line[LineReadSize];
    ScriptRecord record;
    while (ReadScriptLine(line)) {
        result = CompileLine(line, &record);
        if (result != 0) break;
        if (w.recordCount == MaxRecords) {
            result = 4;
            break;
        }
        w.records[w.recordCount++] = record;
        ++w.pc;
    }
    StreamClose(&scriptStream);
    if (result > 0) {
        ReportLineError(LoadErrorMessages[result]);
        return 0;
    }
    if (w.recordCount == 0) {
        platform::ShowBox(NothingToRun, platform::BoxIcon::Stop);
        return 0;
    }
    return 1;
}

int CheckScript(const char* path, void (*report)(int line, const char* message, void* ctx), void* ctx) {
    if (report == nullptr) report = [](int, const char*, void*) {};
    ScriptEncoding encoding;
    if (workArea == nullptr || !OpenScript(path, &encoding)) {
        report(0, CannotOpen, ctx);
        return -1;
    }
    scriptEncoding = encoding;
    BeginLoad(path);
    WorkArea& w = *workArea;
    int errors = 0;
    int lines = 0;
    char text[LineReadSize];
    ScriptRecord record;
    while (ReadScriptLine(text)) {
        ++lines;
        int result = CompileLine(text, &record);
        if (result == 0 && lines > MaxRecords) result = 4;
        if (result != 0) {
            report(lines, LoadErrorMessages[result], ctx);
            ++errors;
        } else {
            w.records[w.recordCount++] = record;
        }
        if (lines > MaxRecords) break;
    }
    StreamClose(&scriptStream);
    if (lines == 0) {
        report(0, NothingToRun, ctx);
        ++errors;
    }
    // What was compiled is a check's by-product, not a script to run.
    w.recordCount = 0;
    w.pc = 0;
    w.waitScript = 0;
    w.waitCaption[0] = '\0';
    return errors;
}

int16_t ReportLineError(const char* message) {
    // UTF-8 messages are longer than their Shift-JIS originals: room for
    // any of the program's texts.
    char text[2 * TextSize];
    snprintf(text, sizeof text, "%s 行番号:%d", message, int(int16_t(workArea->pc + 1)));
    platform::ShowBox(text, platform::BoxIcon::Stop);
    return StepStop;
}

} // namespace vk
