// The playground page in headless Chromium, served from 127.0.0.1:
// every example of docs/language.md gives the transcript velkor-cli gives
// for the same script and answers, byte for byte; the dialogs answer
// clicks and keys; Stop ends an endless loop at once; screenshots of each
// dialog go to the artifacts directory.
//
//   node playground.test.mjs BUILD_WEB VELKOR_CLI DOC ARTIFACTS
import {spawn, execFileSync} from "node:child_process";
import {mkdirSync, mkdtempSync, rmSync, writeFileSync} from "node:fs";
import {tmpdir} from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import puppeteer from "puppeteer-core";

const [buildWeb, cli, doc, artifacts] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const HOME = "/home/user";
let failures = 0;

function fail(what, detail = "") {
  failures += 1;
  console.log(`FAIL ${what}${detail ? "\n" + detail : ""}`);
}

function check(condition, what, detail) {
  if (!condition) fail(what, detail);
  return condition;
}

// python3 -m http.server on a free port of 127.0.0.1; resolves to its URL.
function serve(dir) {
  const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir, "0"],
    {stdio: ["ignore", "pipe", "ignore"]});
  return new Promise((resolve, reject) => {
    server.stdout.on("data", (data) => {
      const m = /port (\d+)/.exec(String(data));
      if (m) resolve({server, url: `http://127.0.0.1:${m[1]}/`});
    });
    server.on("exit", () => reject(new Error("the web server ended")));
  });
}

// The page's state after a run: done, stopped, or running while it waits.
async function waitForEnd(page, timeout = 20000) {
  await page.waitForFunction(() => ["done", "stopped"].includes(document.body.dataset.state), {timeout});
}

// The box that ends a run with @stop ("正常終了しました") is answered with
// Enter like any other; then the run is over.
async function acknowledgeEnd(page) {
  await openDialog(page, "box");
  await page.keyboard.press("Enter");
  await waitForEnd(page, 5000);
}

async function transcript(page) {
  return page.$eval("#transcript", (e) => e.textContent);
}

function pageUrl(base, params) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) if (value !== null && value !== undefined) query.set(key, value);
  return `${base}index.html?${query}`;
}

// What keeps an example from running on the page as it runs in the
// terminal, or null.
function unsupported(example) {
  const a = example.attributes;
  if (a.encoding && a.encoding !== "cp932") return `a script in ${a.encoding}`;
  const options = (a.options || "").replace(/--lang (\w+)/, "");
  if (options.trim() !== "") return `velkor-cli options ${a.options}`;
  return null;
}

// Programs and other windows: the browser has none, and says so.
const usesDesktop = (script) => /@(run|sync|winclose|winactive|getactive)\b/i.test(script);

async function checkExamples(browser, base) {
  const examples = JSON.parse(execFileSync("python3", [path.join(here, "examples.py"), cli, doc],
    {maxBuffer: 64 << 20}).toString("utf-8"));
  const page = await browser.newPage();
  let compared = 0;
  for (const example of examples) {
    const where = `${doc}:${example.line}`;
    const reason = unsupported(example);
    if (reason) {
      console.log(`skip ${where}: ${reason}`);
      continue;
    }
    const lang = /--lang (\w+)/.exec(example.attributes.options || "");
    await page.goto(pageUrl(base, {
      script: example.script,
      answers: example.answers ?? "",
      name: example.attributes.name,
      argument: example.attributes.argument,
      lang: lang ? lang[1] : null,
      encoding: example.attributes.encoding,
    }));
    try {
      await waitForEnd(page);
    } catch {
      fail(`${where}: the run did not end`);
      continue;
    }
    const got = (await transcript(page)).split(HOME).join("@WORK@");
    if (usesDesktop(example.script)) {
      check(got.includes("note: the browser runs no programs and has no other windows"),
        `${where}: no line says that the browser has no programs or windows`, got);
      continue;
    }
    compared += 1;
    check(got === example.cli, `${where}: the page's transcript differs from velkor-cli's`,
      `--- velkor-cli\n${example.cli}--- page\n${got}`);
  }
  console.log(`${compared} of ${examples.length} examples compared with velkor-cli`);
  check(compared > examples.length / 2, "most examples were compared");
  await page.close();
}

// A script typed into the editor, run with the Run button.
async function runTyped(page, base, script) {
  await page.goto(`${base}index.html`);
  await page.$eval("#script", (e, text) => { e.value = text; }, script);
  await page.click("#run");
}

async function openDialog(page, id) {
  await page.waitForSelector(`dialog#${id}[open]`, {timeout: 5000});
}

async function shot(page, name) {
  await page.screenshot({path: path.join(artifacts, `${name}.png`)});
}

// The dialogs answered by clicks and keys, as a user answers them; each
// case's transcript is what velkor-cli prints for the same answers.
async function checkDialogs(browser, base) {
  const page = await browser.newPage();
  await page.setViewport({width: 1100, height: 700});
  const cases = [
    {
      name: "box",
      script: "@msgok \"Saved. All done\"\n@stop\n",
      answer: async () => { await openDialog(page, "box"); await shot(page, "box"); await page.keyboard.press("Enter"); },
    },
    {
      name: "yesno-click",
      script: "@msgyesno \"Go on?\"\n@msgok @var0\n@stop\n",
      answer: async () => {
        await openDialog(page, "yesno"); await shot(page, "yesno");
        await page.click("dialog#yesno button[value=no]");
        await openDialog(page, "box"); await page.click("dialog#box button");
      },
      answers: "no\n",
    },
    {
      name: "yesno-key",
      script: "@msgyesno \"Go on?\"\n@stop\n",
      answer: async () => { await openDialog(page, "yesno"); await page.keyboard.press("y"); },
      answers: "yes\n",
    },
    {
      name: "input",
      script: "@input \"Your name:\" @var1\n@msgok @var1\n@stop\n",
      answer: async () => {
        await openDialog(page, "input");
        await page.keyboard.type("Hanako");
        await shot(page, "input");
        await page.keyboard.press("Enter");
        await openDialog(page, "box"); await page.keyboard.press("Enter");
      },
      answers: "Hanako\n",
    },
    {
      name: "input-escape",
      script: "@input \"Your name:\" @var1\n@stop\n",
      answer: async () => { await openDialog(page, "input"); await page.keyboard.press("Escape"); },
      answers: ":cancel\n",
    },
    {
      name: "menu",
      script: "@menu \"Pick one\"\n@item \"Apples\" a\n@item \"Pears\" p\n@item \"Plums\" p\n@endmenu\n@stop\n@label a\n@msgok apples\n@stop\n@label p\n@msgok pears\n@stop\n",
      answer: async () => {
        await openDialog(page, "menu"); await shot(page, "menu");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        await openDialog(page, "box"); await page.keyboard.press("Enter");
      },
      answers: "2\n",
    },
    {
      name: "menu-quit",
      script: "@menu \"Pick one\"\n@item \"Apples\" a\n@endmenu\n@stop\n@label a\n@stop\n",
      answer: async () => { await openDialog(page, "menu"); await page.click("dialog#menu button[value=cancel]"); },
      answers: ":cancel\n",
    },
    {
      name: "fileselect",
      script: "@fileselect @var1\n@msgok @var1\n@stop\n",
      answer: async () => {
        await openDialog(page, "file"); await shot(page, "fileselect");
        const options = await page.$$eval("dialog#file option", (list) => list.map((o) => o.textContent));
        const index = options.indexOf(`${HOME}/notes.txt`);
        check(index >= 0, "the file choice lists the in-memory files", options.join("\n"));
        await page.select("dialog#file select", await page.$eval(`dialog#file option:nth-child(${index + 1})`, (o) => o.value));
        await page.click("dialog#file button[value=ok]");
        await openDialog(page, "box"); await page.keyboard.press("Enter");
      },
      answers: `${HOME}/notes.txt\n`,
    },
    {
      name: "msg",
      script: "@msg \"Working...\"\n@msgok \"Half way\"\n@msgclose\n@stop\n",
      answer: async () => {
        await openDialog(page, "box");
        check(await page.$eval("dialog#msg", (d) => d.open && d.textContent.includes("Working...")),
          "the message window shows its text beside a box");
        await shot(page, "msg");
        await page.keyboard.press("Enter");
      },
      answers: "",
    },
  ];
  for (const c of cases) {
    await runTyped(page, base, c.script);
    try {
      await c.answer();
      await acknowledgeEnd(page);
    } catch (error) {
      fail(`dialog ${c.name}: ${error.message}`);
      continue;
    }
    const got = await transcript(page);
    if (c.name === "msg") check(!(await page.$eval("dialog#msg", (d) => d.open)), "@msgclose closes the message window");
    const expected = cliTranscript(c.script, c.answers ?? "");
    check(got === expected, `dialog ${c.name}: the transcript differs from velkor-cli's`,
      `--- velkor-cli\n${expected}--- page\n${got}`);
  }
  await page.close();
}

// velkor-cli's transcript of a script with answers, in a fresh directory
// holding the page's sample files under the page's home directory name.
function cliTranscript(script, answers, extra = []) {
  const work = mkdtempSync(path.join(tmpdir(), "velkor-web-"));
  try {
    return execFileSync("python3", ["-c", `
import os, subprocess, sys
import shutil
work, cli, script, answers = sys.argv[1:5]
for extra in sys.argv[5:]:
    shutil.copy(extra, work)
open(os.path.join(work, "example.vks"), "w").write(script)
open(os.path.join(work, "answers.txt"), "w").write(answers)
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VELKOR_LANG")}
env.update(LC_ALL="C", VELKOR_WINDIR=work)
out = subprocess.run([cli, "--answers", "answers.txt", "example.vks"], cwd=work, env=env,
                     stdin=subprocess.DEVNULL, capture_output=True, timeout=30).stdout
sys.stdout.buffer.write(out.replace(work.encode(), b"${HOME}"))
`, work, path.resolve(cli), script, answers, ...extra]).toString("utf-8");
  } finally {
    rmSync(work, {recursive: true, force: true});
  }
}

// An archive uploaded into the in-memory files is extracted by @lha or
// @unzip, with the libraries built in; each made by a tool of its own.
const archives = [
  {name: "sample.lzh", command: "@lha \"x sample.lzh\"", tool: "the lha command (jlha-utils)",
    make: (dir) => execFileSync("lha", ["a", "sample.lzh", "inside.txt"], {cwd: dir, stdio: "ignore"})},
  {name: "sample.zip", command: "@unzip \"sample.zip\"", tool: "python3",
    make: (dir) => execFileSync("python3", ["-c", "import zipfile\n" +
      "with zipfile.ZipFile('sample.zip', 'w', zipfile.ZIP_DEFLATED) as z: z.write('inside.txt')"],
    {cwd: dir, stdio: "ignore"})},
];

async function checkArchive(browser, base, archive) {
  const made = mkdtempSync(path.join(tmpdir(), "velkor-archive-"));
  try {
    writeFileSync(path.join(made, "inside.txt"), "packed text\n".repeat(50));
    try {
      archive.make(made);
    } catch {
      console.log(`skip the ${archive.name} check: ${archive.tool} is not installed`);
      return;
    }
    const file = path.join(made, archive.name);
    rmSync(path.join(made, "inside.txt"));
    const page = await browser.newPage();
    await page.goto(`${base}index.html`);
    const input = await page.$("#upload");
    await input.uploadFile(file);
    await page.waitForFunction((name) => document.getElementById("files").textContent.includes(name), {},
      archive.name);
    const script = `${archive.command}\n@fileopen1 inside.txt input\n@fileread1 @var1\n@fileclose1\n` +
      "@msgok @var1\n@stop nomsg\n";
    await page.$eval("#script", (e, text) => { e.value = text; }, script);
    await page.click("#run");
    await openDialog(page, "box");
    await page.keyboard.press("Enter");
    await waitForEnd(page, 5000);
    const expected = cliTranscript(script, "", [file]);
    check(expected === "information: packed text\n", `velkor-cli extracts ${archive.name}`, expected);
    check(await transcript(page) === expected, `${archive.command} extracts an uploaded archive on the page`,
      `--- velkor-cli\n${expected}--- page\n${await transcript(page)}`);
    check((await page.$eval("#files", (e) => e.textContent)).includes("inside.txt"),
      `the file extracted from ${archive.name} stays among the in-memory files`);
    await page.close();
  } finally {
    rmSync(made, {recursive: true, force: true});
  }
}

// An endless loop leaves the page free, and Stop ends it within 100 ms; the
// next run then runs as usual.
async function checkStop(browser, base) {
  const page = await browser.newPage();
  await runTyped(page, base, "@label loop\n@goto loop\n");
  await page.waitForFunction(() => document.body.dataset.state === "running");
  await new Promise((resolve) => setTimeout(resolve, 500));
  const answered = await Promise.race([page.evaluate(() => 1),
    new Promise((resolve) => setTimeout(() => resolve(0), 1000))]);
  check(answered === 1, "the page answers while an endless loop runs");
  const took = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    document.getElementById("stop").click();
    const look = () => (document.body.dataset.state === "stopped" && !document.getElementById("run").disabled
      ? resolve(performance.now() - start) : setTimeout(look, 1));
    look();
  }));
  check(took < 100, `Stop ends the endless loop within 100 ms (took ${took.toFixed(1)} ms)`);
  await page.$eval("#script", (e) => { e.value = "@msgok \"again\"\n@stop\n"; });
  await page.click("#run");
  await openDialog(page, "box");
  await page.keyboard.press("Enter");
  await acknowledgeEnd(page);
  check(await transcript(page) === cliTranscript("@msgok \"again\"\n@stop\n", ""), "a run after Stop runs");
  await page.close();
}

const root = process.getuid && process.getuid() === 0;
const profile = mkdtempSync(path.join(tmpdir(), "velkor-chromium-"));
mkdirSync(artifacts, {recursive: true});
const {server, url} = await serve(buildWeb);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: [...(root ? ["--no-sandbox"] : []), "--headless", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`],
});
try {
  await checkDialogs(browser, url);
  await checkStop(browser, url);
  for (const archive of archives) await checkArchive(browser, url, archive);
  await checkExamples(browser, url);
} finally {
  await browser.close();
  server.kill();
  rmSync(profile, {recursive: true, force: true});
}
console.log(failures === 0 ? "playground: all checks passed" : `playground: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
