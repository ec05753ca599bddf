// The playground page: the editor, Run and Stop, the transcript, the
// in-memory files and the dialogs a run asks for. A run goes to a fresh
// worker (worker.js); Stop ends the worker at once, whatever it does.
"use strict";

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// The in-memory files beside the script, by path under the home
// directory; a run starts with them and hands back what it left.
let files = {
  "readme.txt": encoder.encode("Files of the playground live in memory, under /home/user.\n"),
  "notes.txt": encoder.encode("first line\nsecond line\nthird line\n"),
  "data.csv": encoder.encode("name,count\napples,3\npears,5\n"),
  "settings.ini": encoder.encode("[Window]\nWidth=640\nHeight=480\n"),
};
let worker = null;
let openDialog = null;

function setState(state, text) {
  document.body.dataset.state = state;
  $("status").textContent = text;
  $("run").disabled = state === "running";
  $("stop").disabled = state !== "running";
}

function showFiles() {
  const list = $("files");
  list.replaceChildren();
  for (const path of Object.keys(files).sort()) {
    const item = document.createElement("li");
    item.textContent = `${path} (${files[path].length} bytes)`;
    list.append(item);
  }
}

function addLine(text) {
  $("transcript").append(text + "\n");
}

function closeDialogs() {
  for (const dialog of document.querySelectorAll("dialog")) if (dialog.open) dialog.close();
  openDialog = null;
}

function answer(text) {
  if (openDialog) openDialog.close();
  openDialog = null;
  if (worker) worker.postMessage({type: "answer", answer: text});
}

// Opens a modal dialog; Esc answers cancelAnswer.
function showModal(id, cancelAnswer) {
  const dialog = $(id);
  dialog.oncancel = (event) => { event.preventDefault(); answer(cancelAnswer); };
  openDialog = dialog;
  dialog.showModal();
  return dialog;
}

function fillList(select, items) {
  select.replaceChildren();
  for (const caption of items) {
    const option = document.createElement("option");
    option.textContent = caption;
    select.append(option);
  }
  select.selectedIndex = items.length > 0 ? 0 : -1;
}

// The dialogs as the worker asks for them; each answers one line, in the
// form an answers file holds it.
const dialogs = {
  ok(m) {
    const dialog = $("box");
    dialog.querySelector(".text").textContent = m.text;
    dialog.querySelector(".text").dataset.icon = m.items;
    dialog.querySelector("button").onclick = () => answer("");
    showModal("box", "");
  },
  yesno(m) {
    const dialog = $("yesno");
    dialog.querySelector(".text").textContent = m.text;
    for (const button of dialog.querySelectorAll("button")) button.onclick = () => answer(button.value);
    dialog.onkeydown = (event) => {
      if (event.key === "y" || event.key === "Y") answer("yes");
      if (event.key === "n" || event.key === "N") answer("no");
    };
    showModal("yesno", "no");
  },
  input(m) {
    const dialog = $("input");
    dialog.querySelector(".text").textContent = m.text;
    const field = dialog.querySelector("input");
    field.value = "";
    dialog.querySelector("form").onsubmit = (event) => { event.preventDefault(); answer(field.value); };
    dialog.querySelector("button[value=cancel]").onclick = () => answer(":cancel");
    showModal("input", ":cancel");
    field.focus();
  },
  menu(m) {
    const dialog = $("menu");
    dialog.querySelector(".text").textContent = m.text;
    const select = dialog.querySelector("select");
    fillList(select, m.items === "" ? [] : m.items.split("\n"));
    const choose = () => answer(select.selectedIndex >= 0 ? String(select.selectedIndex + 1) : "");
    dialog.querySelector("button[value=ok]").onclick = choose;
    dialog.querySelector("button[value=cancel]").onclick = () => answer(":cancel");
    select.ondblclick = choose;
    select.onkeydown = (event) => { if (event.key === "Enter") { event.preventDefault(); choose(); } };
    showModal("menu", ":cancel");
    select.focus();
  },
  file(m) {
    const dialog = $("file");
    const select = dialog.querySelector("select");
    fillList(select, m.files);
    const choose = () => answer(select.selectedIndex >= 0 ? m.files[select.selectedIndex] : ":cancel");
    dialog.querySelector("button[value=ok]").onclick = choose;
    dialog.querySelector("button[value=cancel]").onclick = () => answer(":cancel");
    select.ondblclick = choose;
    select.onkeydown = (event) => { if (event.key === "Enter") { event.preventDefault(); choose(); } };
    showModal("file", ":cancel");
    select.focus();
  },
};

function onWorkerMessage(event) {
  const m = event.data;
  if (m.type === "ready") {
    worker.postMessage(worker.request);
  } else if (m.type === "line") {
    $("transcript").append(m.text); // ends in its line feed
  } else if (m.type === "note") {
    addLine(m.text);
  } else if (m.type === "ask") {
    dialogs[m.kind](m);
  } else if (m.type === "msg") {
    const dialog = $("msg");
    dialog.querySelector(".caption").textContent = m.a;
    dialog.querySelector(".text").textContent = m.b;
    if (!dialog.open) dialog.show();
  } else if (m.type === "msgclose") {
    $("msg").close();
  } else if (m.type === "title") {
    document.title = `${m.a} - Velkor playground`;
  } else if (m.type === "console") {
    console.log(m.text);
  } else if (m.type === "failed") {
    addLine(`(the interpreter failed: ${m.text})`);
    stop(true);
  } else if (m.type === "done") {
    files = m.files;
    showFiles();
    worker.terminate();
    worker = null;
    closeDialogs();
    setState("done", `ended (exit status ${m.status})`);
  }
}

// Runs the editor's script; answers (an answers file's text, or null)
// answer its dialogs instead of the page's dialogs. The script is
// example.vks (or name) in the home directory; argument, when given, is
// the run's argument (@var0), as velkor-cli's /S:NAME WORD...; encoding
// "cp932" writes the script in CP932 instead of UTF-8.
function run(answers, {lang = "", name = "example.vks", argument = null, encoding = ""} = {}) {
  stop(false);
  $("transcript").textContent = "";
  closeDialogs();
  worker = new Worker("worker.js");
  worker.request = {
    type: "run", name, commandLine: argument === null ? name : `/S:${name} ${argument}`,
    script: encoder.encode($("script").value), answers, lang, files, encoding,
  };
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => { addLine(`(the interpreter failed: ${event.message})`); stop(true); };
  setState("running", "running");
}

function stop(say) {
  if (!worker) return;
  worker.terminate();
  worker = null;
  closeDialogs();
  if (say) setState("stopped", "stopped");
}

async function upload() {
  for (const file of $("upload").files) files[file.name] = new Uint8Array(await file.arrayBuffer());
  $("upload").value = "";
  showFiles();
}

$("run").onclick = () => run(null);
$("stop").onclick = () => stop(true);
$("upload").onchange = upload;
showFiles();
setState("idle", "");

const params = new URLSearchParams(location.search);
if (params.has("script")) {
  $("script").value = params.get("script");
  run(params.has("answers") ? params.get("answers") : null, {
    lang: params.get("lang") || "",
    name: params.get("name") || "example.vks",
    argument: params.get("argument"),
    encoding: params.get("encoding") || "",
  });
}
