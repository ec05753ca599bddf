// Neovim, headless, as a second editor of the language server (its built-in
// language client, test/nvim.lua): a UTF-8 script and its CP932 twin give
// the diagnostics that `velkor-cli --check` lists for the file on disk, and
// a jump to a label's definition lands on its @label.
//
//   node test/nvim.js VELKOR_CLI
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const assert = require("assert/strict");
const { test, after } = require("node:test");

const cli = path.resolve(process.argv[2]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "velkor-nvim-"));
after(() => fs.rmSync(work, { recursive: true, force: true }));
const env = { ...process.env, VELKOR_LANG: "ja", VELKOR_CLI: cli, HOME: work, XDG_CONFIG_HOME: work, XDG_DATA_HOME: work, XDG_STATE_HOME: work };

const script = [
  "@msgok \"ようこそ\"",
  "@goto あと",
  "@num1 = -1",
  "@label あと",
  "@if @var1 == 1",
  "@msgok \"閉じない\" x",
  "@stop",
].join("\n") + "\n";

function check(file) {
  const done = spawnSync(cli, ["--check", file], { env, encoding: "utf8" });
  return done.stdout.split("\n").filter((l) => l).map((l) => {
    const m = /^.*?:(\d+): (warning: )?(.*)$/.exec(l);
    return [Number(m[1]) - 1, m[2] ? "warning" : "error", m[3]];
  }).sort();
}

function edit(file) {
  const out = path.join(work, "out.json");
  const done = spawnSync("nvim", ["--headless", "-u", "NONE", "-i", "NONE", "-c", "luafile " + path.join(__dirname, "nvim.lua")],
    { env: { ...env, VKS_FILE: file, VKS_OUT: out }, cwd: work, timeout: 30000, encoding: "utf8" });
  assert.ok(fs.existsSync(out), "nvim wrote nothing: " + done.stderr + done.stdout);
  return JSON.parse(fs.readFileSync(out, "utf8"));
}

for (const [name, encoding] of [["utf-8", "UTF-8"], ["cp932", "CP932"]]) {
  test("neovim: a " + name + " script", () => {
    const file = path.join(work, name + ".vks");
    fs.writeFileSync(file, spawnSync("iconv", ["-f", "UTF-8", "-t", encoding], { input: script }).stdout);
    const got = edit(file);
    assert.equal(got.encoding, name === "utf-8" ? "utf-8" : "cp932");
    // Neovim's severities: 1 error, 2 warning.
    const findings = got.diagnostics.map((d) => [d.line, d.severity === 1 ? "error" : "warning", d.message]).sort();
    const expected = check(file);
    assert.equal(expected.length, 3);
    assert.deepEqual(findings, expected);
    const definition = Array.isArray(got.definition) ? got.definition[0] : got.definition;
    assert.deepEqual(definition.range.start, { line: 3, character: 7 });
  });
}
