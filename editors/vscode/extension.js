// The Velkor extension: starts velkor-cli's language server for .vks
// files (`velkor-cli --lsp`: diagnostics as one types, hover, completion,
// labels, folding), runs scripts under the debugger (`velkor-cli --dap`,
// launch configurations of the type "velkor"), and offers two tasks that
// check and run the current script with velkor-cli.
//
// Two tasks of the type "velkor": "check" runs `velkor-cli --check FILE`,
// "run" runs `velkor-cli FILE`; both read velkor-cli's lines
// `PATH:LINE: message` and `PATH:LINE: warning: message` through the
// problem matcher $velkor. FILE is the current file unless the task
// definition names one.
const vscode = require("vscode");

let client = null;

// The language server: velkor-cli of the velkor.cliPath setting, over
// standard input and output.
function startLanguageServer(context) {
  const { LanguageClient, TransportKind } = require("vscode-languageclient/node");
  const cli = vscode.workspace.getConfiguration("velkor").get("cliPath", "velkor-cli");
  const server = { command: cli, args: ["--lsp"], transport: TransportKind.stdio };
  client = new LanguageClient("velkor", "Velkor", { run: server, debug: server },
    { documentSelector: [{ scheme: "file", language: "vks" }, { scheme: "untitled", language: "vks" }] });
  context.subscriptions.push(client);
  return client.start();
}

const actions = {
  check: { label: "check the current script", options: ["--check"] },
  run: { label: "run the current script", options: [] },
};

function makeTask(definition, scope) {
  const action = actions[definition.action];
  if (!action) return undefined;
  const cli = vscode.workspace.getConfiguration("velkor").get("cliPath", "velkor-cli");
  const file = definition.file || "${file}";
  const execution = new vscode.ProcessExecution(cli, [...action.options, file], {
    cwd: "${fileDirname}",
  });
  const task = new vscode.Task(definition, scope, action.label, "velkor", execution, ["$velkor"]);
  task.group = definition.action === "check" ? vscode.TaskGroup.Build : vscode.TaskGroup.Test;
  task.presentationOptions = { reveal: vscode.TaskRevealKind.Always, clear: true };
  return task;
}

function activate(context) {
  const provider = {
    provideTasks() {
      return Object.keys(actions).map((action) =>
        makeTask({ type: "velkor", action }, vscode.TaskScope.Workspace));
    },
    resolveTask(task) {
      return makeTask(task.definition, task.scope || vscode.TaskScope.Workspace);
    },
  };
  context.subscriptions.push(vscode.tasks.registerTaskProvider("velkor", provider));
  // The debugger: velkor-cli --dap for launch configurations of the type velkor.
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory("velkor", {
    createDebugAdapterDescriptor() {
      const cli = vscode.workspace.getConfiguration("velkor").get("cliPath", "velkor-cli");
      return new vscode.DebugAdapterExecutable(cli, ["--dap"]);
    },
  }));
  if (vscode.workspace.getConfiguration("velkor").get("languageServer", true)) {
    startLanguageServer(context).catch((e) =>
      vscode.window.showWarningMessage("velkor-cli --lsp did not start: " + e.message));
  }
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
