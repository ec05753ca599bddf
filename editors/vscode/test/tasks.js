// The task provider of extension.js, run against a stand-in for the
// editor's API: it must offer a check task and a run task for the current
// file with the $velkor problem matcher, resolve a task of tasks.json with
// its own file, and take velkor-cli from the velkor.cliPath setting.
//
//   node test/tasks.js
const Module = require("module");
const path = require("path");

class Task {
  constructor(definition, scope, name, source, execution, problemMatchers) {
    Object.assign(this, { definition, scope, name, source, execution, problemMatchers });
  }
}
class ProcessExecution {
  constructor(process, args, options) {
    Object.assign(this, { process, args, options });
  }
}
let provider = null;
let cliPath = "velkor-cli";
const stand_in = {
  Task,
  ProcessExecution,
  TaskGroup: { Build: "build", Test: "test" },
  TaskRevealKind: { Always: "always" },
  TaskScope: { Workspace: "workspace" },
  tasks: { registerTaskProvider: (type, p) => { provider = { type, p }; return {}; } },
  window: { showWarningMessage: () => {} },
  DebugAdapterExecutable: class { constructor(command, args) { Object.assign(this, { command, args }); } },
  debug: { registerDebugAdapterDescriptorFactory: (type, f) => { debuggers[type] = f; return {}; } },
  workspace: {
    getConfiguration: (section) => ({
      get: (key, fallback) => (section === "velkor" && key === "cliPath" ? cliPath : fallback),
    }),
  },
};
const debuggers = {};
// The language client: what activation starts, with which program.
const started = [];
class LanguageClient {
  constructor(id, name, server, options) {
    Object.assign(this, { id, name, server, options });
  }
  start() { started.push(this); return Promise.resolve(); }
  stop() { return Promise.resolve(); }
}
const client_stand_in = { LanguageClient, TransportKind: { stdio: 0 } };
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === "vscode") return stand_in;
  if (request === "vscode-languageclient/node") return client_stand_in;
  return load.call(this, request, ...rest);
};

let failures = 0;
function expect(ok, what) {
  if (!ok) {
    console.log("not so: " + what);
    failures++;
  }
}

const extension = require(path.join(__dirname, "..", "extension.js"));
const context = { subscriptions: [] };
extension.activate(context);
expect(provider && provider.type === "velkor", "a task provider of the type velkor is registered");
expect(context.subscriptions.length === 3, "the registrations and the client are handed to the context");
const adapter = debuggers.velkor && debuggers.velkor.createDebugAdapterDescriptor({});
expect(adapter && adapter.command === "velkor-cli" && JSON.stringify(adapter.args) === '["--dap"]',
       "the debugger of the type velkor is velkor-cli --dap");
expect(started.length === 1 && started[0].server.run.command === "velkor-cli" &&
       JSON.stringify(started[0].server.run.args) === '["--lsp"]', "the language server is velkor-cli --lsp");
expect(started.length === 1 && started[0].options.documentSelector.every((d) => d.language === "vks"),
       "the language server serves .vks files");

const tasks = provider.p.provideTasks();
const byAction = Object.fromEntries(tasks.map((t) => [t.definition.action, t]));
expect(tasks.length === 2 && byAction.check && byAction.run, "a check task and a run task");
expect(JSON.stringify(byAction.check.execution.args) === JSON.stringify(["--check", "${file}"]),
       "check runs velkor-cli --check on the current file");
expect(JSON.stringify(byAction.run.execution.args) === JSON.stringify(["${file}"]),
       "run runs velkor-cli on the current file");
expect(tasks.every((t) => t.execution.process === "velkor-cli"), "velkor-cli by default");
expect(tasks.every((t) => JSON.stringify(t.problemMatchers) === '["$velkor"]'),
       "both read their output with $velkor");

cliPath = "/opt/velkor/bin/velkor-cli";
const resolved = provider.p.resolveTask(new Task({ type: "velkor", action: "check", file: "a.vks" }));
expect(resolved && resolved.execution.process === cliPath, "velkor.cliPath names the program");
expect(resolved && JSON.stringify(resolved.execution.args) === '["--check","a.vks"]',
       "a task of tasks.json keeps its file");
expect(provider.p.resolveTask(new Task({ type: "velkor", action: "format" })) === undefined,
       "an unknown action gives no task");

const manifest = require(path.join(__dirname, "..", "package.json"));
const definition = manifest.contributes.taskDefinitions.find((d) => d.type === "velkor");
expect(definition && JSON.stringify(definition.properties.action.enum) ===
       JSON.stringify(Object.keys(byAction).sort()), "package.json declares the same actions");

const debuggerEntry = manifest.contributes.debuggers.find((d) => d.type === "velkor");
const snippet = debuggerEntry && debuggerEntry.configurationSnippets[0].body;
expect(snippet && snippet.type === "velkor" && snippet.request === "launch" && "program" in snippet,
       "package.json offers a launch.json snippet for the debugger");
expect(debuggerEntry && Object.keys(debuggerEntry.configurationAttributes.launch.properties).sort().join() ===
       "answers,args,cwd,program,stopOnEntry", "the launch attributes are those the adapter reads");

if (failures) process.exit(1);
console.log("the tasks check and run the current script");
