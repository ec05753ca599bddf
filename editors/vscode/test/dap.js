// The debug adapter of velkor-cli through the editor's own test client of
// the Debug Adapter Protocol (@vscode/debugadapter-testsupport): launch,
// breakpoints checked against the compiled lines, continue, next, stepIn
// into a @gosub and stepOut, the calls as frames, the variables, evaluate,
// the transcript as output, dialogs answered from a file or the debug
// console, pause, terminate, and the exit status; a UTF-8 script and a
// CP932 one.
//
//   node test/dap.js VELKOR_CLI
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const assert = require("assert/strict");
const { test, after } = require("node:test");
const { DebugClient } = require("@vscode/debugadapter-testsupport");

const cli = path.resolve(process.argv[2]);
const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "velkor-dap-")));
const clients = [];
after(() => {
  for (const c of clients) c.stopAdapter(); // those a failed test left running
  fs.rmSync(work, { recursive: true, force: true });
});

async function client() {
  const dc = new DebugClient(cli, "--dap", "velkor", { env: { ...process.env, VELKOR_LANG: "en" } });
  dc.defaultTimeout = 10000;
  clients.push(dc);
  await dc.start();
  return dc;
}

// The initialized event follows the response at once: waited for from before.
async function initialize(dc) {
  const initialized = dc.waitForEvent("initialized");
  await dc.initializeRequest({ adapterID: "velkor", linesStartAt1: true, columnsStartAt1: true });
  await initialized;
}

function write(name, text, encoding = "UTF-8") {
  const file = path.join(work, name);
  fs.writeFileSync(file, spawnSync("iconv", ["-f", "UTF-8", "-t", encoding], { input: text }).stdout);
  return file;
}

// Collects the output events of one category.
function output(dc, category) {
  const seen = { text: "" };
  dc.on("output", (e) => { if (e.body.category === category) seen.text += e.body.output; });
  return seen;
}

async function variables(dc, frameId) {
  const scopes = (await dc.scopesRequest({ frameId })).body.scopes;
  const all = {};
  for (const s of scopes) {
    for (const v of (await dc.variablesRequest({ variablesReference: s.variablesReference })).body.variables) {
      all[v.name] = v.value;
    }
  }
  return all;
}

const script = [
  "@var1 = start",           // 1
  "@num1 = 1",               // 2
  "@gosub count",            // 3
  "@fileopen1 out.txt output", // 4
  "@msgyesno \"go on?\"",    // 5
  "@msgok @var0",            // 6
  "@stop",                   // 7
  "@label count",            // 8
  "@num1 = @num1 + 1",       // 9
  "@gosub deeper",           // 10
  "@return",                 // 11
  "@label deeper",           // 12
  "@var2 = deep",            // 13
  "@return",                 // 14
].join("\n") + "\n";

test("breakpoints, steps, frames, variables and the transcript", { timeout: 30000 }, async () => {
  const file = write("steps.vks", script);
  const answers = write("answers.txt", "yes\n");
  const dc = await client();
  const stdout = output(dc, "stdout");
  await initialize(dc);
  await dc.launchRequest({ program: "steps.vks", cwd: work, answers });
  const set = await dc.setBreakpointsRequest({ source: { path: file }, breakpoints: [{ line: 9 }, { line: 40 }] });
  assert.deepEqual(set.body.breakpoints.map((b) => b.verified), [true, false]);
  const stopped = dc.waitForEvent("stopped");
  await dc.configurationDoneRequest();
  assert.equal((await stopped).body.reason, "breakpoint");

  // In the subroutine: two frames, the call at its line.
  let frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
  assert.deepEqual(frames.map((f) => [f.line, f.name]), [[9, "@gosub count"], [3, "main"]]);
  assert.equal(frames[0].source.path, file);
  let seen = await variables(dc, frames[0].id);
  assert.equal(seen["@var1"], "start");
  assert.equal(seen["@num1"], "1");
  assert.equal(seen["channel 1"], "closed");
  assert.equal(seen["current directory"], work);

  // next runs line 9; stepIn goes into @gosub deeper, stepOut back out of it.
  await Promise.all([dc.nextRequest({ threadId: 1 }), dc.assertStoppedLocation("step", { line: 10 })]);
  assert.equal((await dc.evaluateRequest({ expression: "@NUM1", context: "watch" })).body.result, "2");
  await assert.rejects(dc.evaluateRequest({ expression: "@num0", context: "watch" }));
  await Promise.all([dc.stepInRequest({ threadId: 1 }), dc.assertStoppedLocation("step", { line: 13 })]);
  frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
  assert.deepEqual(frames.map((f) => f.line), [13, 10, 3]);
  await Promise.all([dc.stepOutRequest({ threadId: 1 }), dc.assertStoppedLocation("step", { line: 11 })]);
  // next over the rest: back in the main script, after the @gosub.
  await Promise.all([dc.nextRequest({ threadId: 1 }), dc.assertStoppedLocation("step", { line: 4 })]);
  await Promise.all([dc.nextRequest({ threadId: 1 }), dc.assertStoppedLocation("step", { line: 5 })]);
  seen = await variables(dc, 0);
  assert.equal(seen["@var2"], "deep");
  assert.equal(seen["channel 1"], "open (output)");

  const exited = dc.waitForEvent("exited");
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout.text, "question: go on?\n> yes\ninformation: yes\ninformation: Finished normally\n");
  await dc.disconnectRequest({});
});

const japanese = [
  "@input \"お名前は?\" @var1",      // 1
  "@msgok \"ようこそ \" ",           // 2 (the text, and a line of its own below)
  "@var2 = \"ようこそ、\" + @var1",   // 3
  "@msgok @var2",                    // 4
  "@stop nomsg",                     // 5
].join("\n") + "\n";

test("a CP932 script, stopped on entry, its dialog answered in the debug console", { timeout: 30000 }, async () => {
  const file = write("japanese.vks", japanese, "CP932");
  const dc = await client();
  const stdout = output(dc, "stdout");
  await initialize(dc);
  await dc.launchRequest({ program: file, stopOnEntry: true });
  const set = await dc.setBreakpointsRequest({ source: { path: file }, breakpoints: [{ line: 4 }, { line: 6 }] });
  assert.deepEqual(set.body.breakpoints.map((b) => b.verified), [true, false]);
  const entry = dc.waitForEvent("stopped");
  await dc.configurationDoneRequest();
  assert.equal((await entry).body.reason, "entry");
  assert.equal((await dc.threadsRequest()).body.threads.length, 1);

  // The answer typed before the dialog waits for it.
  const typed = await dc.evaluateRequest({ expression: "太郎", context: "repl" });
  assert.equal(typed.body.result, "answer: 太郎");
  await Promise.all([dc.continueRequest({ threadId: 1 }), dc.assertStoppedLocation("breakpoint", { line: 4 })]);
  assert.equal((await dc.evaluateRequest({ expression: "@var2", context: "hover" })).body.result, "ようこそ、太郎");
  const exited = dc.waitForEvent("exited");
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout.text, "input: お名前は?\n> 太郎\ninformation: ようこそ \ninformation: ようこそ、太郎\n");
  await dc.disconnectRequest({});
});

test("pause, terminate, and a run that ends in an error", { timeout: 30000 }, async () => {
  write("endless.vks", "@loop\n@num1 = @num1 + 1\n@endloop\n");
  let dc = await client();
  await initialize(dc);
  await dc.launchRequest({ program: "endless.vks", cwd: work });
  await dc.configurationDoneRequest();
  const paused = dc.waitForEvent("stopped");
  await dc.pauseRequest({ threadId: 1 });
  assert.equal((await paused).body.reason, "pause");
  const where = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line;
  assert.ok(where >= 1 && where <= 3, "paused in the loop");
  const exited = dc.waitForEvent("exited");
  await dc.terminateRequest({});
  assert.equal((await exited).body.exitCode, 1);
  await dc.disconnectRequest({});

  write("fails.vks", "@msgok one\n@num1 = 1 / 0\n@stop\n");
  dc = await client();
  const stderr = output(dc, "stderr");
  await initialize(dc);
  await dc.launchRequest({ program: "fails.vks", cwd: work });
  const ended = dc.waitForEvent("exited");
  await dc.configurationDoneRequest();
  assert.equal((await ended).body.exitCode, 1);
  assert.match(stderr.text, /fails\.vks:2: Invalid expression/);
  await dc.disconnectRequest({});
});
