// The problem matcher of package.json against velkor-cli's own lines:
// `velkor-cli --check` of a script with faults must give one problem a
// fault, on the right file and line, and every `warning:` line must be
// read as a warning.
//
//   node test/matcher.js VELKOR_CLI
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const manifest = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "package.json"), "utf8"));
const matcher = manifest.contributes.problemMatchers.find((m) => m.name === "velkor");
const pattern = matcher.pattern;
const regexp = new RegExp(pattern.regexp);

function problems(output) {
  const found = [];
  for (const line of output.split("\n")) {
    const m = regexp.exec(line);
    if (!m) continue;
    found.push({
      file: m[pattern.file],
      line: Number(m[pattern.line]),
      severity: m[pattern.severity] || matcher.severity,
      message: m[pattern.message],
    });
  }
  return found;
}

let failures = 0;
function expect(ok, what) {
  if (!ok) {
    console.log("not so: " + what);
    failures++;
  }
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "velkor-matcher-"));
const script = path.join(work, "faults.vks");
// Line 2: no such command; line 3: a label that no line defines (a
// warning); line 4: a text with blanks not in quotes.
fs.writeFileSync(script, "@msgok fine\n@nosuch\n@goto nowhere\n@msgok two words\n@stop\n");
const run = spawnSync(process.argv[2], ["--check", script], { encoding: "utf8" });
// A run: the error of line 2 on standard error, with the line's text.
const failing = path.join(work, "fails.vks");
fs.writeFileSync(failing, "@msgok one\n@fileclose1\n");
const ran = spawnSync(process.argv[2], [failing], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
fs.rmSync(work, { recursive: true, force: true });
const output = run.stdout + run.stderr;
const ranProblems = problems(ran.stdout + ran.stderr);
expect(ranProblems.length === 1 && ranProblems[0].file === failing && ranProblems[0].line === 2 &&
       ranProblems[0].severity === "error", "a run's error is one problem, on its line");
const found = problems(output);
const errors = found.filter((p) => p.severity !== "warning");
const warnings = found.filter((p) => p.severity === "warning");

expect(run.status === 2, `--check exits with 2 (it gave ${run.status})`);
expect(errors.length === 2, `two errors are read (read: ${JSON.stringify(found)})`);
expect(errors.every((p) => p.file === script), "each error names the script as given");
expect(JSON.stringify(errors.map((p) => p.line)) === "[2,4]", "the errors are on lines 2 and 4");
expect(errors.every((p) => p.message.length > 0 && !/^\d/.test(p.message)), "each error has its message");
expect(warnings.length === 1 && warnings[0].line === 3 && warnings[0].file === script &&
       warnings[0].message.includes("nowhere"), "the warning of line 3 is read as a warning");

// The warning form, as velkor-cli writes it.
const warning = problems(`${script}:7: warning: a label that no @label defines`)[0];
expect(warning && warning.severity === "warning" && warning.line === 7 &&
       warning.message === "a label that no @label defines", "a warning line is a warning");
// Transcript lines are no problems.
expect(problems("stop: 命令に誤りがあります 行番号:2\ninformation: 12:30").length === 0,
       "transcript lines are not read as problems");

if (failures) {
  console.log("velkor-cli printed:\n" + output + ran.stdout + ran.stderr);
  process.exit(1);
}
console.log("the problem matcher reads velkor-cli's lines");
