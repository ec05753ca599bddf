// Loading a script file: the encoding, the lines and the records.
#include <cstring>

#include "common/encoding.h"
#include "common/sections.h"
#include "compiler/compiler.h"
#include "compiler/scan.h"
#include "common/texts.h"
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
static_assert(scan::ScanSlack >= size_t(TokenSlack), "the tokenizer's slack is kept");
VK_LARGE_BUFFER uint8_t scriptBytes[ReadLimit + 1 + scan::ScanSlack];

// The first load of a process maps a script file of more than its first
// read (MapFile) instead of reading it: reading 250 KB into pages never
// touched costs a new process more than compiling them, while a mapping
// shares the system's cached pages; most processes load once. Later loads
// read into scriptBytes, whose pages then stay warm for the next ones
// (the lines of a view are copied one by one, which costs a little on
// every load). So do a small file and one that maps nowhere (a pipe,
// Windows). The view lasts until the next load, for LineText.
constexpr size_t FirstRead = 4096;
platform::FileView view{};

// The script held in memory (HoldScriptBytes) and the path it stands for;
// the path, which only a program that holds a script uses, apart.
struct HeldScript {
    const uint8_t* bytes;
    size_t length;
};
HeldScript held{};
VK_LARGE_BUFFER char heldPath[4096];

// The script's text as the compile pass reads it, in scriptBytes or the
// view, never written: from next up to end (its first Ctrl-Z, or the end
// of what was read), the bytes from base on. At least ScanSlack bytes
// that may be read follow the end.
// Neither the end nor the encoding is looked for before the lines are
// read: while the lines read end in a line feed and hold only ASCII,
// which reads the same in either encoding, each is passed once, and only
// a line that does not (a Ctrl-Z, a byte above 0x7F, a long line or the
// last one) settles them as a look at the whole text would. Until then
// end is the mark after the bytes read.
struct ScriptText {
    const uint8_t* base;
    uint8_t* inPlace;       // scriptBytes when the text is there, null for a view
    const uint8_t* next;
    const uint8_t* end;
    bool endKnown;
    bool encodingKnown;
    bool emptyLineLeft;     // a "#!" line without a line feed: line 1 is still to come
    const uint8_t* shebang; // the "#!" line read as an empty line 1, or null
    size_t shebangLength;   // its bytes, without its line end
};

// Where the line last read lies in the text, without its line end, and
// whether it was cut: a piece of a longer line, whose rest is read next.
struct LineSpan {
    const uint8_t* start;
    size_t length;
    bool cut;
};

// The encoding of a text without a byte-order mark (OpenScript takes a
// marked one as UTF-8): the n bytes before its first Ctrl-Z, of which the
// first ascii are known to be ASCII.
ScriptEncoding DetectEncoding(const uint8_t* bytes, size_t n, size_t ascii) {
    // ASCII is valid UTF-8 and leaves the check as it was: only the bytes
    // from the first one above 0x7F on need checking.
    size_t from = ascii + AsciiPrefix(bytes + ascii, n - ascii);
    if (from == n) return DefaultEncoding();
    Utf8Check check;
    Utf8Feed(&check, bytes + from, n - from);
    return Utf8Complete(check) ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
}

// Finds the text's end, where not done yet: no byte before text->next is
// a Ctrl-Z (all were read as lines).
void SettleEnd(ScriptText* text) {
    if (text->endKnown) return;
    const void* ctrlZ = memchr(text->next, 0x1A, size_t(text->end - text->next));
    if (ctrlZ != nullptr) text->end = static_cast<const uint8_t*>(ctrlZ);
    text->endKnown = true;
}

// Finds the text's end and decides its encoding, where not done yet. All
// bytes before text->next have been read as lines: while the encoding is
// open, none of them is above 0x7F.
void SettleText(ScriptText* text) {
    SettleEnd(text);
    if (!text->encodingKnown) {
        scriptEncoding = DetectEncoding(text->base, size_t(text->end - text->base), size_t(text->next - text->base));
        text->encodingKnown = true;
    }
}

// The bytes of the lines loaded before go: the text that LineText shows
// is the new one from now on.
void ForgetLoadedText() {
    workArea->loadedText = reinterpret_cast<const char*>(scriptBytes);
    workArea->lineCount = 0;
    platform::UnmapFile(&view);
}

// Reads (or maps) the script in one go and sets text to its first line
// (past a UTF-8 byte-order mark, and past a first line "#!..."); *encoding
// gets the encoding as far as it is known (the one an ASCII text has,
// unless it is chosen or marked). False, with nothing changed, when the
// file cannot be opened.
bool OpenScript(const char* path, ScriptEncoding* encoding, ScriptText* text) {
    size_t n = 0;
    const uint8_t* base = scriptBytes;
    if (held.bytes != nullptr && strcmp(path, heldPath) == 0) {
        ForgetLoadedText();
        n = held.length < ReadLimit ? held.length : ReadLimit;
        memcpy(scriptBytes, held.bytes, n);
    } else {
        if (platform::IsDeviceName(path)) return false; // COM1, com1.vks: a device, no script
        platform::FileHandle f = platform::OpenFile(path, platform::OpenFor::Read);
        if (f == platform::NoFile) return false;
        ForgetLoadedText();
        // A failed read ends the text as the end of the file would.
        intptr_t got = platform::ReadFile(f, scriptBytes, FirstRead);
        if (got == intptr_t(FirstRead) && mapNextLoad && platform::MapFile(f, ReadLimit, &view)) {
            base = view.bytes;
            n = view.length;
            workArea->loadedText = reinterpret_cast<const char*>(base);
        } else {
            for (n = got > 0 ? size_t(got) : 0;
                 got > 0 && n < ReadLimit && (got = platform::ReadFile(f, scriptBytes + n, ReadLimit - n)) > 0;) {
                n += size_t(got);
            }
        }
        platform::CloseFile(f);
        mapNextLoad = false;
    }
    // A read that a stop request cut short leaves part of the script: none of it runs.
    if (platform::StopRequested()) return false;
    // Text mode ends the file at a Ctrl-Z; the mark after the bytes read
    // makes their end one too (a view's end reads as zeros instead).
    if (base == scriptBytes) scriptBytes[n] = 0x1A;
    text->base = base;
    text->inPlace = base == scriptBytes ? scriptBytes : nullptr;
    text->next = base;
    text->end = base + n;
    text->endKnown = false;
    text->emptyLineLeft = false;
    text->shebang = nullptr;
    text->shebangLength = 0;
    // The mark's bytes hold no Ctrl-Z: a text that starts with them has them.
    bool marked = n >= sizeof ByteOrderMark && memcmp(base, ByteOrderMark, sizeof ByteOrderMark) == 0;
    text->encodingKnown = encodingChoice != EncodingChoice::Auto || marked;
    if (encodingChoice == EncodingChoice::Auto) {
        *encoding = marked ? ScriptEncoding::Utf8 : DefaultEncoding();
    } else {
        *encoding = encodingChoice == EncodingChoice::Utf8 ? ScriptEncoding::Utf8 : ScriptEncoding::Cp932;
    }
    if (*encoding == ScriptEncoding::Utf8 && marked) text->next += sizeof ByteOrderMark;
    // A first line "#!..." names the program that runs the file: it reads
    // as an empty line 1, from its line feed on. One without a line feed
    // is the whole text, and line 1 is still an empty line.
    const uint8_t* p = text->next;
    size_t rest = size_t(text->end - p);
    if (rest >= 2 && p[0] == '#' && p[1] == '!') {
        scan::LineStop first = scan::FindLineStop(p, rest);
        bool lineFeed = first.at < rest && p[first.at] == '\n';
        text->shebang = p;
        text->shebangLength = lineFeed && first.at > 0 && p[first.at - 1] == '\r' ? first.at - 1 : first.at;
        if (lineFeed) {
            text->next = p + first.at;
            // Its bytes are not read as a line: one above 0x7F decides the encoding now.
            if (first.high && !text->encodingKnown) {
                SettleEnd(text);
                *encoding = DetectEncoding(base, size_t(text->end - base), 0);
                text->encodingKnown = true;
            }
        } else {
            text->end = p + first.at;
            if (!text->encodingKnown) {
                *encoding = DetectEncoding(base, size_t(text->end - base), 0);
                text->encodingKnown = true;
            }
            text->next = text->end;
            text->endKnown = true;
            text->emptyLineLeft = true;
        }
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
// next piece. The compile pass may write into the line: in scriptBytes
// it is ended with a NUL in place where its line end (or the end mark)
// was; a piece, or a line of a view, is copied into spare (LineRoom bytes
// and the slack) and ended there. Null at the end of the text.
char* ReadScriptLine(ScriptText* text, char* spare, LineSpan* line) {
    const uint8_t* p = text->next;
    // The line ends at lf (its line feed, taken), or the piece at p + n.
    auto take = [&](const uint8_t* lf, size_t n) {
        text->next = lf != nullptr ? lf + 1 : p + n;
        if (lf != nullptr) n = size_t(lf - p) - (lf > p && lf[-1] == '\r');
        *line = LineSpan{p, n, false};
        char* into = spare;
        if (text->inPlace != nullptr && (lf != nullptr || text->next == text->end)) {
            into = reinterpret_cast<char*>(text->inPlace + (p - text->base));
        } else {
            memcpy(spare, p, n);
        }
        into[n] = '\0';
        return into;
    };
    if (p == text->end) {
        if (!text->emptyLineLeft) return nullptr;
        text->emptyLineLeft = false;
        return take(nullptr, 0);
    }
    // A line feed within MaxLineLength bytes ends the line whatever the
    // encoding; the line must be ASCII only while that is still open.
    size_t look = size_t(text->end - p);
    scan::LineStop stop = scan::FindLineStop(p, look < size_t(MaxLineLength) ? look : size_t(MaxLineLength));
    if (stop.at < look && p[stop.at] == '\n' && stop.at < size_t(MaxLineLength) && (text->encodingKnown || !stop.high)) {
        return take(p + stop.at, 0);
    }
    SettleText(text);
    if (p == text->end) return nullptr;
    size_t rest = size_t(text->end - p);
    size_t span = rest < size_t(MaxLineLength) ? rest : size_t(MaxLineLength);
    const auto* lf = static_cast<const uint8_t*>(memchr(p, '\n', span));
    // A line whose end comes within MaxLineLength bytes measures less in
    // UTF-8 too; only a longer one is measured.
    if (lf == nullptr && scriptEncoding == ScriptEncoding::Utf8 && rest > span) {
        span = Utf8PieceSpan(p, rest);
        lf = static_cast<const uint8_t*>(memchr(p, '\n', span));
    }
    if (lf == nullptr && rest > size_t(MaxLineLength) && p[MaxLineLength - 1] == '\r' && p[MaxLineLength] == '\n') {
        lf = p + MaxLineLength; // a CR LF read as the piece's last byte
    }
    // The last line may end without a line end.
    if (lf != nullptr || rest <= size_t(MaxLineLength)) return take(lf, rest);
    char* piece = take(nullptr, span);
    line->cut = true;
    return piece;
}

} // namespace

bool mapNextLoad = true;

void HoldScriptBytes(const char* path, const void* bytes, size_t n) {
    held.bytes = nullptr;
    if (bytes == nullptr || strlen(path) >= sizeof heldPath) return;
    memcpy(heldPath, path, strlen(path) + 1);
    held.bytes = static_cast<const uint8_t*>(bytes);
    held.length = n;
}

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
    LineSpan span;
    for (char* text; (text = ReadScriptLine(&script, spare, &span)) != nullptr;) {
        if (line == 0 && script.shebang != nullptr) span = LineSpan{script.shebang, script.shebangLength, false};
        w.lineStarts[line] = uint32_t(span.start - script.base);
        w.lineLengths[line] = uint16_t(span.length < LineRoom ? span.length : LineRoom);
        ++line;
        ScriptRecord* record = w.recordCount < MaxRecords ? &w.records[w.recordCount] : &beyond;
        LoadError error = CompileLoadedLine(text, record);
        if (error == LoadError::None && line > MaxRecords) error = LoadError::TooLarge;
        if (error != LoadError::None) {
            if (first.code == LoadError::None) first = LoadResult{error, line};
            if (report == nullptr) break;
            report(LoadResult{error, line}, context);
        } else {
            if (lines != nullptr) lines(line, text, *record, span.cut, context);
            ++w.recordCount;
            ++w.pc;
        }
        if (line > MaxRecords) break;
    }
    w.lineCount = line;
    // A load that stopped before the end still takes the encoding of the whole text.
    if (script.next != script.end) SettleText(&script);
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
        if (first.code == LoadError::None) CopyPrefix(w.scriptPath, path, MeasuredCutUtf8(path, MaxTextLength));
    }
    AssertWorkAreaInvariants();
    return first;
}

LineBytes LineText(const WorkArea& w, int line) {
    if (w.loadedText == nullptr || line < 1 || line > w.lineCount) return LineBytes{"", 0, 0};
    // A mapped file changed in place since its load no longer holds the
    // lines that were loaded: none is shown rather than a wrong one.
    if (view.bytes != nullptr && w.loadedText == reinterpret_cast<const char*>(view.bytes) && !platform::ViewUnchanged(view))
        return LineBytes{"", 0, 0};
    uint32_t start = w.lineStarts[line - 1];
    return LineBytes{w.loadedText + start, w.lineLengths[line - 1], start};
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
