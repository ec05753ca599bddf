#!/usr/bin/env python3
"""Keeps docs/language.md true to the program.

    check_reference.py examples VELKOR_CLI DOC
    check_reference.py commands COMMANDS_DEF DOC
    check_reference.py messages TEXTS_DEF CLI_SOURCE_DIR DOC

examples: runs every example of the page through velkor-cli and compares
its transcript. An example is a fenced block of kind "vks", optionally
followed by an "answers" block, and then a "transcript" block, which is
the expected standard output, exactly; an "errors" block right after the
transcript is the expected standard error, exactly (otherwise standard
error is not looked at). Attributes in the opening fence:

    ```vks argument="A B"        run as /S:example.vks A B (@var0 = A B)
    ```vks options="--check"     options of velkor-cli before the script
    ```vks encoding=cp932        the script file is written in CP932
    ```vks twins=differ          the example shows how its CP932 and UTF-8
                                 twins differ (tests/scripts/twins.py,
                                 which compares them, leaves it out)
    ```vks name=bin/tool.vks     the script's path in the scratch directory
                                 (default example.vks)
    ```transcript exit=1         the expected exit status (default 0)

Each example runs in a fresh scratch directory, which is its current
directory and its profile directory (VELKOR_WINDIR), without a display
and with standard input empty. In a transcript @WORK@ stands for the
scratch directory.

commands: every command word of the command table must have a section
whose heading is the word in backticks, and the first code span below
the heading, the command's form, must allow the token counts the table
allows: WORDS are required arguments, [WORDS] optional ones, ... any
number; `@varN` stands for a text variable, `@numN` for a numeric one,
and a|b|c for a keyword.

messages: every text of the program's text table, in Japanese and in
English, stands in the page (formats and texts of several lines apart),
and so does every diagnostic of velkor-cli that starts "velkor-cli: ".
"""

import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)(.*)$")
ATTRIBUTE = re.compile(r'(\w+)=("[^"]*"|\S+)')


def read_blocks(doc):
    """Yields (kind, attributes, text, line) for every fenced block."""
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        kind = m.group(1)
        attributes = {k: v.strip('"') for k, v in ATTRIBUTE.findall(m.group(2))}
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{doc}:{start}: the block opened here is never closed")
        yield kind, attributes, "".join(line + "\n" for line in body), start
        i += 1


def examples_of(doc):
    """Groups the blocks into examples: (script block, answers, transcript)."""
    examples = []
    current = None
    for kind, attributes, text, line in read_blocks(doc):
        if kind == "vks":
            if current is not None:
                raise SystemExit(f"{doc}:{current['line']}: example without a transcript")
            current = {"line": line, "attributes": attributes, "script": text, "answers": None}
        elif kind == "answers":
            if current is None:
                raise SystemExit(f"{doc}:{line}: answers without an example")
            current["answers"] = text
        elif kind == "errors":
            if not examples or "errors" in examples[-1] or current is not None:
                raise SystemExit(f"{doc}:{line}: errors block not right after a transcript")
            examples[-1]["errors"] = text
        elif kind == "transcript":
            if current is None:
                raise SystemExit(f"{doc}:{line}: transcript without an example")
            current["transcript"] = text
            current["exit"] = int(attributes.get("exit", "0"))
            examples.append(current)
            current = None
    if current is not None:
        raise SystemExit(f"{doc}:{current['line']}: example without a transcript")
    return examples


def run_example(cli, example, twin=None):
    """Runs the example; twin (cp932 or utf-8) writes and loads it in that
    encoding instead of its own (tests/scripts/twins.py)."""
    attributes = example["attributes"]
    name = attributes.get("name", "example.vks")
    with tempfile.TemporaryDirectory(prefix="velkor-doc-") as work:
        work = os.path.realpath(work)
        encoding = twin or attributes.get("encoding", "utf-8")
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        with open(os.path.join(work, name), "wb") as f:
            f.write(example["script"].encode(encoding))
        args = [cli] + (["--encoding", twin] if twin else []) + shlex.split(attributes.get("options", ""))
        if example["answers"] is not None:
            with open(os.path.join(work, "answers.txt"), "w", encoding="utf-8") as f:
                f.write(example["answers"])
            args += ["--answers", "answers.txt"]
        if "argument" in attributes:
            args += ["/S:" + name] + attributes["argument"].split(" ")
        else:
            args.append(name)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(LC_ALL="C", VELKOR_WINDIR=work)
        env.pop("VELKOR_LANG", None)
        try:
            done = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            return None, None, "timed out", work
        out = done.stdout.decode("utf-8", errors="replace")
        err = done.stderr.decode("utf-8", errors="replace")
        return out.replace(work, "@WORK@"), done.returncode, err.replace(work, "@WORK@"), work


def check_examples(cli, doc):
    cli = os.path.abspath(cli)
    examples = examples_of(doc)
    if not examples:
        print(f"{doc}: no examples")
        return 1
    failures = 0
    for example in examples:
        out, status, err, _ = run_example(cli, example)
        where = f"{doc}:{example['line']}"
        if out is None:
            print(f"{where}: the example did not end")
            failures += 1
            continue
        problems = []
        if out != example["transcript"]:
            diff = difflib.unified_diff(example["transcript"].splitlines(True), out.splitlines(True),
                                        "transcript in the page", "transcript of the run")
            problems.append("".join(diff))
        if "errors" in example and err != example["errors"]:
            diff = difflib.unified_diff(example["errors"].splitlines(True), err.splitlines(True),
                                        "errors in the page", "standard error of the run")
            problems.append("".join(diff))
        if status != example["exit"]:
            problems.append(f"exit status {status}, the page says {example['exit']}\n")
        if problems:
            failures += 1
            print(f"{where}: the example's run differs from the page")
            for p in problems:
                print(p, end="")
            if err:
                print("standard error:\n" + err, end="")
    print(f"{len(examples) - failures} of {len(examples)} examples agree with the program")
    return 1 if failures else 0


COMMAND = re.compile(r'^COMMAND\((\d+),\s*\w+,\s*"([^"]*)",\s*(\d+),\s*(\d+),\s*"([^"]*)"[,)]')
HEADING = re.compile(r"^#{2,4} .*`(@\w+)`")
CODE_SPAN = re.compile(r"`([^`]+)`")
MaxTokens = 50  # tokens of a line
# How a form writes each kind of the command table: text and number
# arguments as words in capitals, @if's operands too.
KIND_IN_FORM = {"v": "v", "m": "m", "o": "k", "f": "k", "g": "k", "s": "k"}
KIND_NAMES = {"v": "@varN", "m": "@numN", "k": "a list of keywords a|b", "t": "a word in capitals"}


def command_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = COMMAND.match(line)
            if m and m.group(2):
                table[m.group(2)] = (int(m.group(3)), int(m.group(4)), m.group(5))
    return table


def documented_forms(doc):
    """Maps each command word with a section to the first code span below it."""
    forms = {}
    word = None
    with open(doc, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = HEADING.match(line)
            if m:
                word = m.group(1).lower()
                forms.setdefault(word, (None, number))
                continue
            if word is not None and forms[word][0] is None:
                span = CODE_SPAN.search(line)
                if span:
                    forms[word] = (span.group(1), number)
                    word = None
    return forms


def form_counts(form):
    """Token counts (least, most) and kinds of a form such as @run FILE [PARAMETERS]."""
    words = form.replace("[", " [ ").replace("]", " ] ").split()
    least = most = 1  # the command word
    depth = 0
    kinds = []
    for w in words[1:]:
        if w == "[":
            depth += 1
        elif w == "]":
            depth -= 1
        elif w == "...":
            most = MaxTokens
        else:
            most += 1
            if depth == 0:
                least += 1
            kinds.append("v" if w == "@varN" else "m" if w == "@numN" else "k" if "|" in w else "t")
    return least, min(most, MaxTokens), kinds


def check_commands(definition, doc):
    table = command_table(definition)
    if len(table) < 70:
        print(f"{definition}: only {len(table)} command words read; is the format still COMMAND(...)?")
        return 1
    forms = documented_forms(doc)
    failures = 0
    for word, (least, most, kinds) in sorted(table.items()):
        if word not in forms:
            print(f"{doc}: {word} has no section (a heading with `{word}`)")
            failures += 1
            continue
        form, line = forms[word]
        if form is None or form.split()[0].lower() != word:
            print(f"{doc}:{line}: the section of {word} does not begin with its form `{word} ...`")
            failures += 1
            continue
        f_least, f_most, f_kinds = form_counts(form)
        if (f_least, f_most) != (least, most):
            print(f"{doc}:{line}: `{form}` allows {f_least} to {f_most} tokens, "
                  f"the command table {least} to {most}")
            failures += 1
        for i, (kind, written) in enumerate(zip(kinds, f_kinds)):
            wanted = KIND_IN_FORM.get(kind, "t")
            if wanted != written:
                print(f"{doc}:{line}: argument {i + 1} of `{form}` should be {KIND_NAMES[wanted]}")
                failures += 1
    for word in sorted(set(forms) - set(table)):
        print(f"{doc}:{forms[word][1]}: {word} has a section but is no command word")
        failures += 1
    print(f"{len(table) - failures} of {len(table)} command words documented as the table has them"
          if not failures else f"{failures} problems")
    return 1 if failures else 0


TEXT_ROW = re.compile(r'VK_TEXT\(\s*(\w+),\s*"((?:[^"\\]|\\.)*)",\s*"((?:[^"\\]|\\.)*)"\s*\)')
CLI_FAIL = re.compile(r'Fail\("([^"]+)"')
CLI_DIAGNOSTIC = re.compile(r'"(velkor-cli: [^"%\\]+)')


def check_messages(texts, cli_dir, doc):
    with open(doc, encoding="utf-8") as f:
        page = f.read()
    with open(texts, encoding="utf-8") as f:
        rows = TEXT_ROW.findall(f.read())
    if len(rows) < 40:
        print(f"{texts}: only {len(rows)} texts read; is the format still VK_TEXT(Name, ja, en)?")
        return 1
    missing = []
    for name, japanese, english in rows:
        for text in (japanese, english):
            if "%" in text or "\\" in text:
                continue
            if text not in page:
                missing.append(f"{name}: {text}")
    sources = ""
    for entry in sorted(os.listdir(cli_dir)):
        if entry.endswith(".cpp"):
            with open(os.path.join(cli_dir, entry), encoding="utf-8") as f:
                sources += f.read()
    diagnostics = [f"velkor-cli: {what}: " for what in CLI_FAIL.findall(sources)]
    diagnostics += CLI_DIAGNOSTIC.findall(sources)
    if not diagnostics:
        print(f"{cli_dir}: no diagnostics of velkor-cli found")
        return 1
    for text in diagnostics:
        if text.rstrip(": ") not in page:
            missing.append(text.strip())
    for m in missing:
        print(f"{doc}: the messages do not list {m}")
    print(f"{len(rows)} texts and {len(diagnostics)} diagnostics of velkor-cli looked for, "
          f"{len(missing)} missing")
    return 1 if missing else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "messages":
        return check_messages(argv[2], argv[3], argv[4])
    if len(argv) != 4 or argv[1] not in ("examples", "commands"):
        print(__doc__)
        return 2
    if argv[1] == "examples":
        return check_examples(argv[2], argv[3])
    return check_commands(argv[2], argv[3])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
