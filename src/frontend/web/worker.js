// The page's worker: one run of the interpreter (velkor-web.wasm). The
// page makes a worker for each run and ends it for Stop.
"use strict";

// Top-level names here stay clear of the loader's own (run, ENV, FS...).
const HOME = "/home/user";
let answerWaiting = null;

function askThePage(kind, text, items) {
  const message = {type: "ask", kind, text, items};
  if (kind === "file") message.files = homeFiles(HOME);
  postMessage(message);
  return new Promise((resolve) => { answerWaiting = resolve; });
}

var Module = {
  noInitialRun: true,
  askPage: askThePage,
  print: (text) => postMessage({type: "console", text}),
  printErr: (text) => postMessage({type: "console", text}),
  // The environment is read once, before main's constructors run.
  preRun: [() => {
    ENV.HOME = HOME;
    ENV.VELKOR_WINDIR = HOME;
    ENV.VELKOR_SYSDIR = "/usr/lib/velkor";
  }],
  onRuntimeInitialized: () => postMessage({type: "ready"}),
};

function homeFiles(dir) {
  const found = [];
  for (const name of FS.readdir(dir)) {
    if (name === "." || name === "..") continue;
    const path = dir + "/" + name;
    const mode = FS.lstat(path).mode; // a link is not followed
    if (FS.isDir(mode)) found.push(...homeFiles(path));
    else if (FS.isFile(mode)) found.push(path);
  }
  return found;
}

function putFile(path, bytes) {
  FS.mkdirTree(path.substring(0, path.lastIndexOf("/")) || "/");
  FS.writeFile(path, bytes);
}

async function runRequest(request) {
  FS.mkdirTree("/usr/lib/velkor");
  // A device that is always full, as scripts use to try a failing write.
  if (!FS.analyzePath("/dev/full").exists)
    FS.createDevice("/dev", "full", () => 0, () => { throw new FS.ErrnoError(28); });
  FS.mkdirTree(HOME);
  for (const [path, bytes] of Object.entries(request.files)) putFile(HOME + "/" + path, bytes);
  putFile(HOME + "/" + request.name, request.script);
  if (request.encoding === "cp932" && !Module.ccall("VelkorRecodeToCp932", "number", ["string"], [HOME + "/" + request.name]))
    throw new Error("the script cannot be written in CP932");
  FS.chdir(HOME);
  const status = await Module.ccall("VelkorRun", "number", ["string", "string", "number", "string"],
    [request.commandLine, request.answers || "", request.answers === null ? 0 : 1, request.lang || ""],
    {async: true});
  const files = {};
  for (const path of homeFiles(HOME)) {
    try {
      files[path.substring(HOME.length + 1)] = FS.readFile(path);
    } catch (error) {
      postMessage({type: "console", text: `${path}: ${FS.lstat(path).mode.toString(8)} ${error}`});
    }
  }
  postMessage({type: "done", status, files});
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === "answer") {
    const resolve = answerWaiting;
    answerWaiting = null;
    if (resolve) resolve(message.answer);
  } else if (message.type === "run") {
    runRequest(message).catch((error) => postMessage({type: "failed", text: String(error)}));
  }
};

importScripts("velkor-web.js");
