// The language server of velkor-cli through the protocol client of the
// editor's own language client (vscode-languageserver-protocol over
// vscode-jsonrpc): its diagnostics against `velkor-cli --check` of the same
// file on disk, a UTF-8 script and a CP932 one; hover, completion, the
// labels and the blocks; columns in UTF-16 units.
//
//   node test/lsp.js VELKOR_CLI
const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const assert = require("assert/strict");
const { test, after } = require("node:test");
const rpc = require("vscode-jsonrpc/node");
const lsp = require("vscode-languageserver-protocol");

const cli = path.resolve(process.argv[2]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "velkor-lsp-"));
const env = { ...process.env, VELKOR_LANG: "en" };
const servers = [];
after(() => {
  for (const s of servers) s.kill(); // those a failed test left running
  fs.rmSync(work, { recursive: true, force: true });
});

// A server and its client connection; diagnostics gathered by URI.
async function start() {
  const server = spawn(cli, ["--lsp"], { env, stdio: ["pipe", "pipe", "inherit"] });
  servers.push(server);
  const connection = lsp.createProtocolConnection(
    new rpc.StreamMessageReader(server.stdout), new rpc.StreamMessageWriter(server.stdin));
  const waiting = new Map();
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    const w = waiting.get(p.uri);
    if (w) { waiting.delete(p.uri); w(p.diagnostics); }
  });
  connection.listen();
  const init = await connection.sendRequest(lsp.InitializeRequest.type,
    { processId: process.pid, rootUri: null, capabilities: {} });
  connection.sendNotification(lsp.InitializedNotification.type, {});
  const diagnostics = (uri) => new Promise((resolve) => waiting.set(uri, resolve));
  async function stop() {
    await connection.sendRequest(lsp.ShutdownRequest.type);
    const exited = new Promise((resolve) => server.on("exit", resolve));
    connection.sendNotification(lsp.ExitNotification.type);
    return exited;
  }
  return { connection, init, diagnostics, stop };
}

async function open(s, file, text) {
  const uri = "file://" + file;
  const got = s.diagnostics(uri);
  s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: "vks", version: 1, text } });
  return { uri, diagnostics: await got };
}

// `velkor-cli --check` of the file: [line, severity, message].
function check(file) {
  const done = spawnSync(cli, ["--check", file], { env, encoding: "utf8" });
  return done.stdout.split("\n").filter((l) => l).map((l) => {
    const m = /^.*?:(\d+): (warning: )?(.*)$/.exec(l);
    return [Number(m[1]) - 1, m[2] ? 2 : 1, m[3]];
  }).sort();
}
const asFindings = (diagnostics) =>
  diagnostics.map((d) => [d.range.start.line, d.severity, d.message]).sort();

const faulty = [
  "@msgok \"日本語\" extra",      // 1: three words
  "@goto nowhere",                // 2: an undefined label
  "@label top",
  "@label TOP",                   // 4: defined twice
  "@bogus",                       // 5: no command
  "@loop",
  "@loop",                        // 7: a loop in a loop
  "@break",
  "@endloop",
  "@endloop",
  "@num1 = 1+2",                  // 11: always fails
  "@var1 = \"n: \" + @num1",      // 12: @num1 in a join
  "@stop",
].join("\n") + "\n";

test("diagnostics are those of --check, for a UTF-8 script and its CP932 twin", async () => {
  const s = await start();
  assert.equal(s.init.capabilities.positionEncoding ?? "utf-16", "utf-16");
  const utf8 = path.join(work, "faulty.vks");
  fs.writeFileSync(utf8, faulty);
  const a = await open(s, utf8, faulty);
  assert.deepEqual(asFindings(a.diagnostics), check(utf8));
  assert.equal(a.diagnostics.length, 7);
  // The unknown command word alone; the rest of a faulty line as a whole.
  const bogus = a.diagnostics.find((d) => d.range.start.line === 4);
  assert.deepEqual(bogus.range, { start: { line: 4, character: 0 }, end: { line: 4, character: 6 } });
  const words = a.diagnostics.find((d) => d.range.start.line === 0);
  assert.deepEqual(words.range.end, { line: 0, character: "@msgok \"日本語\" extra".length });

  const cp932 = path.join(work, "faulty-cp932.vks");
  const converted = spawnSync("iconv", ["-f", "UTF-8", "-t", "CP932"], { input: faulty });
  assert.equal(converted.status, 0);
  fs.writeFileSync(cp932, converted.stdout);
  const text = new TextDecoder("shift_jis").decode(fs.readFileSync(cp932));
  const b = await open(s, cp932, text);
  assert.deepEqual(asFindings(b.diagnostics), check(cp932));
  assert.deepEqual(asFindings(b.diagnostics), asFindings(a.diagnostics));

  // A long line: the loader reads it as two lines, both in the editor's one.
  const long = "@msgok \"" + "あ".repeat(130) + "\"\n@stop\n";
  fs.writeFileSync(cp932, spawnSync("iconv", ["-f", "UTF-8", "-t", "CP932"], { input: long }).stdout);
  const changed = s.diagnostics(b.uri);
  s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri: b.uri, version: 2 }, contentChanges: [{ text: long }] });
  const c = await changed;
  const onDisk = check(cp932);
  assert.ok(onDisk.length > 0);
  assert.deepEqual(c.map((d) => d.message).sort(), onDisk.map((f) => f[2]).sort());
  assert.ok(c.every((d) => d.range.start.line === 0), JSON.stringify(c));
  assert.ok(c.some((d) => d.range.start.character > 100), "the second piece starts inside the line");

  // A change that mends the script clears its diagnostics.
  const mended = s.diagnostics(a.uri);
  s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri: a.uri, version: 2 }, contentChanges: [{ text: "@msgok hi\n@stop\n" }] });
  assert.deepEqual(await mended, []);
  assert.equal(await s.stop(), 0);
});

const script = [
  "@label Start",                   // 0
  "@item \"😀\" target",             // 1: the label after a character of two UTF-16 units
  "@if @num1 == 1",                 // 2
  "@loop",
  "@break",
  "@endloop",                       // 5
  "@endif",
  "@menu",                          // 7
  "@item one start",
  "@endmenu",                       // 9
  "@goto START",
  "@label target",                  // 11
  "@fileopen1 a.txt ",              // 12
  "@stop",
].join("\n") + "\n";

test("hover, completion, labels, symbols and folding", async () => {
  const s = await start();
  const file = path.join(work, "labels.vks");
  fs.writeFileSync(file, script);
  const { uri } = await open(s, file, script);
  const at = (line, character) => ({ textDocument: { uri }, position: { line, character } });

  // Hover: the form and the first sentence of the command's section of the reference.
  const reference = fs.readFileSync(path.join(__dirname, "..", "..", "..", "docs", "language.md"), "utf8");
  const hover = await s.connection.sendRequest(lsp.HoverRequest.type, at(12, 3));
  const [, form, sentence] = /^```vks\n(.*)\n```\n\n(.*)$/s.exec(hover.contents.value);
  assert.equal(form, "@fileopen1 PATH input|output|append");
  assert.ok(reference.includes("#### `@fileopen1`\n\n`" + form + "`\n\n" + sentence.split(" ").slice(0, 4).join(" ")));
  assert.ok(sentence.endsWith("."));
  const onLabel = await s.connection.sendRequest(lsp.HoverRequest.type, at(10, 7));
  assert.match(onLabel.contents.value, /label \*\*Start\*\*, line 1/);
  assert.equal(await s.connection.sendRequest(lsp.HoverRequest.type, at(13, 20)), null);

  // UTF-16 columns: 😀 takes two units.
  const target = { start: { line: 1, character: 11 }, end: { line: 1, character: 17 } };
  const definition = await s.connection.sendRequest(lsp.DefinitionRequest.type, at(1, 12));
  assert.deepEqual(definition, { uri, range: { start: { line: 11, character: 7 }, end: { line: 11, character: 13 } } });
  const references = await s.connection.sendRequest(lsp.ReferencesRequest.type,
    { ...at(11, 8), context: { includeDeclaration: true } });
  assert.deepEqual(references.map((r) => r.range), [target, definition.range]);

  // Rename: every use of the name, letter case aside.
  const edit = await s.connection.sendRequest(lsp.RenameRequest.type, { ...at(0, 8), newName: "begin" });
  assert.deepEqual(edit.changes[uri].map((e) => [e.range.start.line, e.range.start.character, e.newText]),
    [[0, 7, "begin"], [8, 10, "begin"], [10, 6, "begin"]]);
  await assert.rejects(s.connection.sendRequest(lsp.RenameRequest.type, { ...at(0, 8), newName: "two words" }));
  assert.equal(await s.connection.sendRequest(lsp.PrepareRenameRequest.type, at(12, 3)), null);

  // Completion: command words first, labels where a label goes, the modes of @fileopen1.
  const labels = (list) => list.map((i) => i.label);
  const words = labels(await s.connection.sendRequest(lsp.CompletionRequest.type, at(13, 3)));
  assert.ok(words.includes("@msgok") && words.includes("@endloop") && words.includes("@num9"));
  assert.ok(!words.includes("@var0"), "@var0 starts no assignment");
  assert.deepEqual(labels(await s.connection.sendRequest(lsp.CompletionRequest.type, at(10, 8))), ["Start", "target"]);
  assert.deepEqual(labels(await s.connection.sendRequest(lsp.CompletionRequest.type, at(12, 17))),
    ["input", "output", "append"]);

  const symbols = await s.connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: { uri } });
  assert.deepEqual(symbols.map((x) => [x.name, x.selectionRange.start.line]), [["Start", 0], ["target", 11]]);
  const folds = await s.connection.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: { uri } });
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]).sort(), [[2, 6], [3, 5], [7, 9]]);
  assert.equal(await s.stop(), 0);
});
