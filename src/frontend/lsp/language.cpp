// The language server: a document per open file, checked on every change.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "common/version.h"
#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "frontend/lsp/document.h"
#include "frontend/lsp/jsonrpc.h"
#include "frontend/lsp/reference.h"
#include "frontend/servers.h"

namespace vk {

namespace {

using rpc::Json;
using namespace lsp;

// Serves an editor over standard input and output, holding one Document per URI and answering from
// it. RunLanguageServer passes messages with an id to Answer, whose Reply it sends back, and those
// without one to Handle, which updates documents through Open and publishes their findings. The
// initialize request has to come first, since it sets the flag both paths test. Messages are
// handled one at a time, so pointers into a document's words and labels stay good while one
// request is answered, but not past the next change of its text.
const Reference* ReferenceOf(const std::string& word) {
    for (int i = 0; i < ReferenceCount; ++i) {
        if (SameLabel(word, References[i].word)) return &References[i];
    }
    return nullptr;
}

// Error codes of the protocol.
constexpr int MethodNotFound = -32601;
constexpr int InvalidRequest = -32600;
constexpr int ServerNotInitialized = -32002;

// The open documents and the scratch copy's path, made at their first use
// (a start of velkor-cli that serves no editor pays nothing for them).
struct Held {
    std::map<std::string, Document> documents;
    std::string scratch;
};
Held& Kept() {
    static Held held;
    return held;
}
// Set by the shutdown request; the exit message then ends the server with status 0 instead of 1.
bool shutdownAsked = false;
// Until this is set, requests other than initialize get an error, and notifications other than
// exit are dropped.
bool initialized = false;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a file: URI, "" for another scheme.
std::string PathOf(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.rfind(scheme, 0) != 0) return "";
    std::string path;
    for (size_t i = scheme.size(); i < uri.size(); ++i) {
        // Decodes %20 as 2 * 16 + 0 = 32, a blank. A percent sign without two hex digits behind it
        // is copied as it stands.
        if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
            path += char(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

Json ToJson(Position p) { return Json{{"line", p.line}, {"character", p.character}}; }
Json ToJson(const Range& r) { return Json{{"start", ToJson(r.start)}, {"end", ToJson(r.end)}}; }
Json Location(const std::string& uri, const Range& r) { return Json{{"uri", uri}, {"range", ToJson(r)}}; }

// A missing line or character becomes -1, which matches no word or label, so the lookups find
// nothing.
Position PositionOf(const Json& params) {
    const Json& p = rpc::Member(params, "position");
    return Position{int(rpc::Number(p, "line", -1)), int(rpc::Number(p, "character", -1))};
}

std::string UriOf(const Json& params) { return rpc::Text(rpc::Member(params, "textDocument"), "uri"); }

// The pointer goes into the map, whose entries stay in place when others are added; it ends with
// the document's didClose.
Document* DocumentOf(const Json& params) {
    auto it = Kept().documents.find(UriOf(params));
    return it == Kept().documents.end() ? nullptr : &it->second;
}

void Notify(const char* method, Json params) {
    rpc::Write(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// Sends the complete list each time, even when it is empty, because an empty list is what clears
// the editor's earlier marks.
void PublishDiagnostics(const std::string& uri, const Document& d) {
    Json list = Json::array();
    for (const Finding& f : Check(d, Kept().scratch)) {
        list.push_back(Json{{"range", ToJson(f.range)},
                            {"severity", int(f.severity)},
                            {"source", "velkor"},
                            {"message", f.message}});
    }
    Notify("textDocument/publishDiagnostics", Json{{"uri", uri}, {"diagnostics", list}});
}

// Shared by open, change and save: the entry is made if the URI is new, and its content is
// replaced as a whole.
void Open(const std::string& uri, const std::string& text) {
    Document& d = Kept().documents[uri];
    SetText(&d, PathOf(uri), text);
    PublishDiagnostics(uri, d);
}

// The change value 1 asks the editor for the full text on every change, which Handle relies on.
// The utf-16 encoding matches the columns that SplitWords counts.
Json Capabilities() {
    return Json{
        {"positionEncoding", "utf-16"},
        {"textDocumentSync", Json{{"openClose", true}, {"change", 1}, {"save", Json{{"includeText", false}}}}},
        {"hoverProvider", true},
        {"completionProvider", Json{{"triggerCharacters", Json::array({"@"})}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", Json{{"prepareProvider", true}}},
        {"documentSymbolProvider", true},
        {"foldingRangeProvider", true},
    };
}

Json Hover(const Document& d, Position p) {
    int index = -1;
    const Word* word = WordAt(d, p, &index);
    if (word == nullptr) return nullptr;
    std::string text;
    // Labels are tried first; any other word has a hover text only when it is the first of its
    // line and a known command.
    if (const LabelUse* use = LabelAt(d, p)) {
        const LabelUse* def = Definition(d, use->name);
        if (def == nullptr) {
            text = "no `@label` defines the label **" + use->name + "**";
        } else {
            text = "label **" + def->name + "**, line " + std::to_string(def->line + 1) + "\n\n```vks\n" +
                   d.lines[size_t(def->line)] + "\n```";
        }
    } else if (index == 0) {
        const Reference* r = ReferenceOf(word->text);
        if (r == nullptr) return nullptr;
        text = std::string("```vks\n") + r->form + "\n```\n\n" + r->sentence;
    } else {
        return nullptr;
    }
    return Json{{"contents", Json{{"kind", "markdown"}, {"value", text}}}, {"range", ToJson(word->range)}};
}

// The edit replaces the typed part of the word, including a leading @, instead of adding the label
// behind it.
Json Item(const std::string& label, int kind, const std::string& detail, const Range& replace) {
    Json item{{"label", label}, {"kind", kind}, {"textEdit", Json{{"range", ToJson(replace)}, {"newText", label}}}};
    if (!detail.empty()) item["detail"] = detail;
    return item;
}

// Completion kinds of the protocol.
constexpr int KindVariable = 6;
constexpr int KindKeyword = 14;
constexpr int KindReference = 18;
constexpr int KindEnumMember = 20;

Json Complete(const Document& d, Position p) {
    Json items = Json::array();
    if (p.line < 0 || size_t(p.line) >= d.lines.size()) return items;
    const std::vector<Word>& words = d.words[size_t(p.line)];
    // The argument the cursor is in: the words that end before it.
    size_t argument = 0;
    // Empty at the cursor, so the choice is inserted there unless the loop finds a word to
    // replace.
    Range replace{p, p};
    for (const Word& w : words) {
        // A word that ends right at the cursor is still being typed. In "@goto ab" with the cursor
        // at 8, @goto ends at 5 and counts, ab ends at 8 and does not, so the argument is 1 and 6
        // to 8 is replaced.
        if (w.range.end.character < p.character) {
            ++argument;
        } else {
            if (w.range.start.character <= p.character) replace = Range{w.range.start, p};
            break;
        }
    }
    // firstText is the lowest @var offered: 1 at the start of a line, 0 in an argument.
    auto variables = [&](bool textToo, bool numbersToo, int firstText) {
        for (int n = firstText; textToo && n <= 9; ++n) items.push_back(Item("@var" + std::to_string(n), KindVariable, "text variable", replace));
        for (int n = 1; numbersToo && n <= 9; ++n) items.push_back(Item("@num" + std::to_string(n), KindVariable, "number variable", replace));
    };
    if (argument == 0) {
        for (int i = 0; i < ReferenceCount; ++i) items.push_back(Item(References[i].word, KindKeyword, References[i].form, replace));
        variables(true, true, 1); // an assignment line
        return items;
    }
    std::string command = words.empty() ? "" : words[0].text;
    // Folded because the comparisons below are with lower-case names.
    for (char& c : command) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    bool labelPlace = ((command == "@goto" || command == "@gosub") && argument == 1) || (command == "@item" && argument == 2);
    if (labelPlace) {
        for (const LabelUse& use : d.labels) {
            // Of several @label lines with the same name, only the one that Definition finds is
            // offered.
            if (use.definition && Definition(d, use.name) == &use) items.push_back(Item(use.name, KindReference, "label, line " + std::to_string(use.line + 1), replace));
        }
        return items;
    }
    // Stays null when the argument has no fixed set of words; variables are offered then.
    const char* const* modes = nullptr;
    static const char* const open[] = {"input", "output", "append", nullptr};
    static const char* const listing[] = {"all", "file", nullptr};
    static const char* const stop[] = {"quit", "nomsg", nullptr};
    static const char* const operators[] = {"==", "!=", "<", ">", "<=", ">=", nullptr};
    if ((command == "@fileopen1" || command == "@fileopen2") && argument == 2) modes = open;
    if (command == "@getdir" && argument == 3) modes = listing;
    if (command == "@stop" && argument == 1) modes = stop;
    if (command == "@if" && argument == 2) modes = operators;
    for (int i = 0; modes != nullptr && modes[i] != nullptr; ++i) items.push_back(Item(modes[i], KindEnumMember, "", replace));
    if (modes == nullptr) variables(true, true, 0);
    return items;
}

Json Symbols(const Document& d) {
    Json list = Json::array();
    for (const LabelUse& use : d.labels) {
        if (!use.definition) continue;
        // The range spans the whole line, as the protocol wants selectionRange, here the name
        // alone, to lie inside it.
        Range line{{use.line, 0}, {use.line, Utf16Length(d.lines[size_t(use.line)])}};
        list.push_back(Json{{"name", use.name}, {"kind", 12}, {"range", ToJson(line)}, {"selectionRange", ToJson(use.range)}});
    }
    return list;
}

Json Folding(const Document& d) {
    Json list = Json::array();
    for (const Block& b : d.blocks) {
        if (b.last > b.first) list.push_back(Json{{"startLine", b.first}, {"endLine", b.last}, {"kind", "region"}});
    }
    return list;
}

// Matches names without regard to ASCII case; without declarations, the @label lines are left out
// and only the jumps remain.
Json Uses(const Document& d, const std::string& uri, const LabelUse& at, bool declarations) {
    Json list = Json::array();
    for (const LabelUse& use : d.labels) {
        if (SameLabel(use.name, at.name) && (declarations || !use.definition)) list.push_back(Location(uri, use.range));
    }
    return list;
}

// Rename writes the name without quotes, so characters that would split the word, quote it or end
// the line are refused.
bool ValidLabel(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c == ' ' || c == ',' || c == '\t' || c == '"' || c == '\n' || c == '\r') return false;
    }
    // SetText stores no label use for a text variable, so such a name would vanish from the labels
    // after the rename.
    return TextVariableOf(name.c_str()) < 0;
}

// An error of 0 means success and result is sent; otherwise only the code and the message are.
struct Reply {
    Json result;
    int error;
    std::string message;
};

Reply Result(Json result) { return Reply{std::move(result), 0, ""}; }
Reply Error(int code, std::string message) { return Reply{nullptr, code, std::move(message)}; }

Reply Answer(const std::string& method, const Json& params) {
    if (method == "initialize") {
        // Handled ahead of the test below, since this is the request that makes the others
        // acceptable.
        initialized = true;
        return Result(Json{{"capabilities", Capabilities()},
                           {"serverInfo", Json{{"name", "velkor-cli"},
                                               {"version", std::to_string(VersionMajor) + "." + std::to_string(VersionMinor)}}}});
    }
    if (!initialized) return Error(ServerNotInitialized, "initialize first");
    if (method == "shutdown") {
        shutdownAsked = true;
        return Result(nullptr);
    }
    Document* d = DocumentOf(params);
    Position p = PositionOf(params);
    std::string uri = UriOf(params);
    // For a URI that is not open, hover gives null, while the list requests give an empty array.
    if (method == "textDocument/hover") return Result(d ? Hover(*d, p) : Json(nullptr));
    if (method == "textDocument/completion") return Result(d ? Complete(*d, p) : Json::array());
    if (method == "textDocument/documentSymbol") return Result(d ? Symbols(*d) : Json::array());
    if (method == "textDocument/foldingRange") return Result(d ? Folding(*d) : Json::array());
    // Stays null for an unopened document or a position off any label name; the label requests
    // below all start from it.
    const LabelUse* at = d ? LabelAt(*d, p) : nullptr;
    if (method == "textDocument/definition") {
        const LabelUse* def = at ? Definition(*d, at->name) : nullptr;
        return Result(def ? Location(uri, def->range) : Json(nullptr));
    }
    if (method == "textDocument/references") {
        // Definitions are included when the editor does not say.
        bool declarations = rpc::Flag(rpc::Member(params, "context"), "includeDeclaration", true);
        return Result(at ? Uses(*d, uri, *at, declarations) : Json(nullptr));
    }
    if (method == "textDocument/prepareRename") return Result(at ? ToJson(at->range) : Json(nullptr));
    if (method == "textDocument/rename") {
        std::string name = rpc::Text(params, "newName");
        if (at == nullptr) return Error(InvalidRequest, "no label here");
        if (!ValidLabel(name)) return Error(InvalidRequest, "a label is one word: no blanks, commas, tabs or quotes");
        Json edits = Json::array();
        for (const LabelUse& use : d->labels) {
            // Covers the @label lines as well as the jumps. Each range includes the word's quotes,
            // so a quoted name is replaced together with them.
            if (SameLabel(use.name, at->name)) edits.push_back(Json{{"range", ToJson(use.range)}, {"newText", name}});
        }
        return Result(Json{{"changes", Json{{uri, edits}}}});
    }
    return Error(MethodNotFound, "unknown method " + method);
}

void Handle(const std::string& method, const Json& params) {
    if (method == "textDocument/didOpen") {
        const Json& doc = rpc::Member(params, "textDocument");
        Open(rpc::Text(doc, "uri"), rpc::Text(doc, "text"));
    } else if (method == "textDocument/didChange") {
        const Json& changes = rpc::Member(params, "contentChanges");
        // With full-text changes the last entry holds the newest text, so earlier ones can be
        // skipped.
        if (changes.is_array() && !changes.empty()) Open(UriOf(params), rpc::Text(changes.back(), "text"));
    } else if (method == "textDocument/didSave") {
        // The encoding on disk may have changed with the save.
        if (Document* d = DocumentOf(params)) {
            std::string text;
            // Rebuilt as a separate string because SetText clears the lines it comes from. The
            // newline after the last line adds no empty line there.
            for (const std::string& line : d->lines) text += line + "\n";
            Open(UriOf(params), text);
        }
    } else if (method == "textDocument/didClose") {
        std::string uri = UriOf(params);
        Kept().documents.erase(uri);
        // The document is gone, so an empty list takes its marks out of the editor.
        Notify("textDocument/publishDiagnostics", Json{{"uri", uri}, {"diagnostics", Json::array()}});
    }
}

} // namespace

int RunLanguageServer() {
    if (CreateWorkArea() != 1) return 2;
    // The scratch copy is a new file of our own (mkstemps), kept until the
    // end, so that no other user's file can stand in its place.
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkor-lsp-XXXXXX.vks";
    // Fills in the X characters within name itself; 4 is the length of the .vks ending, which
    // stays as it is.
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        ReleaseWorkArea();
        fprintf(stderr, "velkor-cli: no scratch file for the language server in %s\n", tmp && *tmp ? tmp : "/tmp");
        return 2;
    }
    // The descriptor is not needed, as Check opens the file by its path each time.
    close(fd);
    Kept().scratch = name;
    Json message;
    // Kept as 1 when the input ends or a frame is broken before an exit message.
    int status = 1;
    while (rpc::Read(&message)) {
        if (message.is_discarded()) {
            // The id is null because none could be read. The body was consumed whole, so reading
            // can go on with the next message.
            rpc::Write(Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", Json{{"code", -32700}, {"message", "parse error"}}}});
            continue;
        }
        std::string method = rpc::Text(message, "method");
        // May refer into message, so it is good only until the next Read.
        const Json& params = rpc::Member(message, "params");
        // Tested before the id and the initialized flag, so exit ends the server in any state.
        if (method == "exit") {
            status = shutdownAsked ? 0 : 1;
            break;
        }
        // A message that is no object has no id either; it goes on with an empty method, which
        // Handle ignores.
        if (!message.contains("id")) {
            if (initialized) Handle(method, params);
            continue;
        }
        if (method.empty()) continue; // a response to a request of ours
        Reply reply = Answer(method, params);
        // The id goes back exactly as it came, be it a number or a string, so the editor can match
        // the answer to its request.
        Json out{{"jsonrpc", "2.0"}, {"id", message["id"]}};
        if (reply.error != 0) {
            out["error"] = Json{{"code", reply.error}, {"message", reply.message}};
        } else {
            out["result"] = reply.result;
        }
        rpc::Write(out);
    }
    ReleaseWorkArea();
    // Reached by every way out of the loop, so the scratch file does not outlast the server's
    // normal end.
    remove(Kept().scratch.c_str());
    return status;
}

} // namespace vk
