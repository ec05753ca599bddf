// Loading a script file: the encoding, the lines and the records.
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "dialogs/texts.h"
#include "platform/files.h"

namespace vk {


namespace {

const uint8_t ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// How many of the n bytes come before the first one above 0x7F, looked at
// 32 at a time, then one by one in the block that holds it.
size_t AsciiPrefix(const uint8_t* bytes, size_t n) {
    constexpr size_t Block = 4 * sizeof(uint64_t);
    size_t i = 0;
    for (uint64_t words[4]; i + Block <= n; i += Block) {
        memcpy(words, bytes + i, Block);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
    }
    while (i < n && bytes[i] < 0x80) ++i;
    return i;
}

// The compile pass reads at most MaxRecords + 1 lines, each taking at most
// LineRoom bytes of the file (a CR LF counts two). Nothing past them is
// ever compiled, so the loader reads no further: an endless file (a
// device) cannot hold a load for good.
constexpr size_t ReadLimit = size_t(MaxRecords + 1) * (LineRoom + 1);

// The bytes of the script being loaded, as read, a byte more for the mark
// that ends them, and the slack the tokenizer may read past a line's NUL.
// A load never overlaps a run or another load; the block stays out of the
// stack.
uint8_t scriptBytes[ReadLimit + 1 + TokenSlack];

// The script's text as the compile pass reads it, in place in scriptBytes:
// from next up to end (its first Ctrl-Z, or the end of what was read).
struct ScriptText {
    uint8_t* next;
    uint8_t* end;
};

// The encoding of the text (the bytes before its first Ctrl-Z).
ScriptEncoding DetectEncoding(const uint8_t* bytes, size_t n) {
    if (n >= sizeof ByteOrderMark && memcmp(bytes, ByteOrderMark, sizeof ByteOrderMark) == 0) {
        return ScriptEncoding::Utf8;
    }
    // ASCII is valid UTF-8 and leaves the check as it was: only the bytes
    // from the first one above 0x7F on need checking.
    size_t from = AsciiPrefix(bytes, n);
    if (from == n) return DefaultEncoding();
    Utf8Check check;
    Utf8Feed(&check, bytes + from, n - from);
    return Utf8Complete(check) ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
}

// Reads the script in one go, decides its encoding and sets text to its
// first line (past a UTF-8 byte-order mark). False, with nothing changed,
// when the file cannot be opened.
bool OpenScript(const char* path, ScriptEncoding* encoding, ScriptText* text) {
    platform::FileHandle f = platform::OpenFile(path, platform::OpenFor::Read);
    if (f == platform::NoFile) return false;
    // A failed read ends the text as the end of the file would.
    size_t n = 0;
    for (intptr_t got; n < ReadLimit && (got = platform::ReadFile(f, scriptBytes + n, ReadLimit - n)) > 0;) {
        n += size_t(got);
    }
    platform::CloseFile(f);
    // A read that a stop request cut short leaves part of the script: none of it runs.
    if (platform::StopRequested()) return false;
    // Text mode ends the file at a Ctrl-Z; the mark after the bytes read
    // makes their end one too.
    scriptBytes[n] = 0x1A;
    uint8_t* end = static_cast<uint8_t*>(memchr(scriptBytes, 0x1A, n + 1));
    size_t length = size_t(end - scriptBytes);
    if (encodingChoice == EncodingChoice::Auto) {
        *encoding = DetectEncoding(scriptBytes, length);
    } else {
        *encoding = encodingChoice == EncodingChoice::Utf8 ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
    }
    text->next = scriptBytes;
    text->end = end;
    if (*encoding == ScriptEncoding::Utf8 && length >= sizeof ByteOrderMark &&
        memcmp(scriptBytes, ByteOrderMark, sizeof ByteOrderMark) == 0) {
        text->next += sizeof ByteOrderMark;
    }
    // A first line "#!..." names the program that runs the file: it reads
    // as an empty line 1, from its line feed on. One without a line feed
    // (the whole file) gets one in place of its last byte.
    if (text->end - text->next >= 2 && text->next[0] == '#' && text->next[1] == '!') {
        uint8_t* lf = static_cast<uint8_t*>(memchr(text->next, '\n', size_t(text->end - text->next)));
        if (lf == nullptr) {
            lf = text->end - 1;
            *lf = '\n';
        }
        text->next = lf;
    }
    return true;
}

// How many of the rest bytes at p a UTF-8 line's piece may take: the bytes
// up to and with the first line feed, or those of the whole characters
// that measure at most MaxLineLength, whichever ends first.
size_t Utf8PieceSpan(const uint8_t* p, size_t rest) {
    // ASCII measures its bytes: a line of it needs no walk, only its end.
    constexpr size_t Max = size_t(MaxLineLength);
    size_t look = rest < Max + 2 ? rest : Max + 2;
    if (AsciiPrefix(p, look) == look) {
        const auto* lf = static_cast<const uint8_t*>(memchr(p, '\n', rest < Max + 1 ? rest : Max + 1));
        if (lf == nullptr) return rest < Max ? rest : Max;
        size_t at = size_t(lf - p);
        if (at > 0 && p[at - 1] == '\r') return at + 1;
        return at < Max ? at + 1 : at;
    }
    const char* text = reinterpret_cast<const char*>(p);
    size_t span = 0;
    for (size_t measure = 0; span < rest;) {
        // The line end counts one, as text mode reads a CR LF as an LF.
        size_t end = p[span] == '\n' ? 1 : p[span] == '\r' && span + 1 < rest && p[span + 1] == '\n' ? 2 : 0;
        if (end != 0) return measure < size_t(MaxLineLength) ? span + end : span;
        Utf8Unit u = p[span] < 0x80 ? Utf8Unit{1, 1} : Utf8UnitAt(text + span, rest - span);
        if (measure + u.measure > size_t(MaxLineLength)) break;
        measure += u.measure;
        span += u.bytes;
    }
    return span;
}

// The next line of the text without its line end, as text mode reads it: a
// CR LF pair reads as one LF, a lone CR stays, and a line longer than
// MaxLineLength bytes is read as pieces of that many. A UTF-8 line is
// measured as its CP932 twin (common/encoding.h): its pieces end where the
// twin's do, and a character that the twin's piece would split begins the
// next piece. The line is ended with a NUL in place where its line end
// was, and copied into spare (LineRoom bytes and the slack) otherwise.
// Null at the end of the text.
char* ReadScriptLine(ScriptText* text, char* spare) {
    uint8_t* p = text->next;
    if (p == text->end) return nullptr;
    size_t rest = size_t(text->end - p);
    size_t span = rest < size_t(MaxLineLength) ? rest : size_t(MaxLineLength);
    uint8_t* lf = static_cast<uint8_t*>(memchr(p, '\n', span));
    // A line whose end comes within MaxLineLength bytes measures less in
    // UTF-8 too; only a longer one is measured.
    if (lf == nullptr && scriptEncoding == ScriptEncoding::Utf8 && rest > span) {
        span = Utf8PieceSpan(p, rest);
        lf = static_cast<uint8_t*>(memchr(p, '\n', span));
    }
    if (lf == nullptr && rest > size_t(MaxLineLength) && p[MaxLineLength - 1] == '\r' && p[MaxLineLength] == '\n') {
        lf = p + MaxLineLength; // a CR LF read as the piece's last byte
    }
    if (lf != nullptr) {
        text->next = lf + 1;
        if (lf > p && lf[-1] == '\r') --lf;
        *lf = '\0';
        return reinterpret_cast<char*>(p);
    }
    if (rest <= size_t(MaxLineLength)) {
        // The last line, without a line end: the end mark's place takes the NUL.
        text->next = text->end;
        *text->end = '\0';
        return reinterpret_cast<char*>(p);
    }
    memcpy(spare, p, span);
    spare[span] = '\0';
    text->next = p + span;
    return spare;
}

} // namespace

void BeginLoad() {
    WorkArea& w = *workArea;
    w.pc = 0;
    w.waitScript = 0;
    w.waitCaption[0] = '\0';
    w.slotCount = FirstLiteralSlot;
    w.poolUsed = 0;
    w.poolBytes = 0;
    w.recordCount = 0;
    w.parseLevel = 1;
}

LoadResult LoadScript(const char* path, LoadReport report, void* context, LineReport lines) {
    // Without a WorkArea (its creation failed and was reported) there is
    // nothing to load into.
    ScriptEncoding encoding;
    ScriptText script;
    if (workArea == nullptr || !OpenScript(path, &encoding, &script)) {
        LoadResult failed{workArea == nullptr ? LoadError::NoWorkArea : LoadError::CannotOpen, 0};
        if (report != nullptr) report(failed, context);
        return failed;
    }
    scriptEncoding = encoding;
    BeginLoad();
    WorkArea& w = *workArea;
    LoadResult first{LoadError::None, 0};
    int16_t line = 0;
    char spare[LineRoom + TokenSlack] = {};
    // A line is compiled where its record is kept; the 1001st, refused
    // whatever it holds, into a record of its own. A faulty line still
    // counts as a line; a check keeps no record of it and goes on.
    ScriptRecord beyond;
    if (report == nullptr) lines = nullptr;
    char asRead[LineRoom];
    for (char* text; (text = ReadScriptLine(&script, spare)) != nullptr;) {
        ++line;
        ScriptRecord* record = w.recordCount < MaxRecords ? &w.records[w.recordCount] : &beyond;
        if (lines != nullptr) CopyPrefix(asRead, text, strlen(text));
        LoadError error = CompileLoadedLine(text, record);
        if (error == LoadError::None && line > MaxRecords) error = LoadError::TooLarge;
        if (error != LoadError::None) {
            if (first.code == LoadError::None) first = LoadResult{error, line};
            if (report == nullptr) break;
            report(LoadResult{error, line}, context);
        } else {
            if (lines != nullptr) lines(line, asRead, *record, text == spare, context);
            ++w.recordCount;
            ++w.pc;
        }
        if (line > MaxRecords) break;
    }
    if (line == 0) {
        first = LoadResult{LoadError::NothingToRun, 0};
        if (report != nullptr) report(first, context);
    }
    if (report != nullptr) {
        // What a check compiled is its by-product, not a script to run.
        w.recordCount = 0;
        w.pc = 0;
        w.waitScript = 0;
        w.waitCaption[0] = '\0';
    } else {
        DeriveFromRecords();
        if (first.code == LoadError::None) CopyPrefix(w.scriptPath, path, CutUtf8(path, MaxTextLength));
    }
    return first;
}

const char* LoadErrorMessage(LoadError code) {
    switch (code) {
    case LoadError::None: return "";
    case LoadError::UnknownCommand: return Text(TextId::BadCommand);
    case LoadError::BadArguments: return Text(TextId::BadArguments);
    case LoadError::LabelInBlock: return Text(TextId::LabelInBlock);
    case LoadError::TooLarge: return Text(TextId::ScriptTooLarge);
    case LoadError::CannotOpen: return Text(TextId::CannotOpenScript);
    case LoadError::NothingToRun: return Text(TextId::NothingToRun);
    case LoadError::NoWorkArea: return Text(TextId::NoMemory);
    }
    return "";
}

} // namespace vk
