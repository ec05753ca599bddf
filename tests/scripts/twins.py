#!/usr/bin/env python3
"""Runs every script case and every example of the reference twice: once
written in CP932 and once converted to UTF-8 with iconv, each loaded in its
own encoding, and requires the same results of both.

    twins.py VELKOR_CLI SCRIPTS_DIR REFERENCE.md

A case passes as both twins (run_case.py with the case and its fixtures
converted), and the twins leave the same files in their scratch
directories, their transcripts and standard error included, once the CP932
twin's files are converted to UTF-8. A case that needs characters CP932
lacks has no CP932 twin and is left out, counted; those have cases of
their own (encoding/utf8_measure.vks, encoding/utf8_channels.vks).
An example of the reference gives the same transcript, standard error and
exit status as both twins.

Cases that show their encoding on purpose are listed in DIFFERENT with the
reason; they must differ, so that the list stays true. Examples that do are
marked twins=differ in their opening fence. Exit status 0 when
all twins agree.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "docs"))
import run_case  # noqa: E402
import check_reference  # noqa: E402

# Cases whose CP932 twin splits a double-byte character, or that are about
# the encoding itself: their twins may not agree.
DIFFERENT = {
    "encoding/utf8_cut": "the CP932 twin takes half characters, the UTF-8 script never does",
    "encoding/utf8_long_line": "the CP932 twin's error shows the half character its line piece starts with",
}


def iconv(data, source, target):
    """data converted by iconv, or None when it does not convert."""
    done = subprocess.run(["iconv", "-f", source, "-t", target], input=data, capture_output=True)
    return done.stdout if done.returncode == 0 else None


def twin_bytes(data):
    """(cp932, utf8) bytes of a script or fixture, or None when its text
    cannot be written in CP932. What follows a Ctrl-Z is converted only
    with a text before it that is not ASCII: the directives of an ASCII
    script are read as UTF-8 (README.md)."""
    head, ctrl_z, tail = data.partition(b"\x1a")
    utf_in = run_case.file_encoding(data) == "utf-8"
    if utf_in and data.startswith(b"\xef\xbb\xbf"):
        return None
    source, target = ("UTF-8", "CP932") if utf_in else ("CP932", "UTF-8")
    other = iconv(head, source, target)
    if other is None:
        return None
    if tail and any(b > 0x7F for b in head):
        other_tail = iconv(tail, source, target)
        if other_tail is None:
            return None
        tail_pair = (other_tail, tail) if utf_in else (tail, other_tail)
    else:
        tail_pair = (tail, tail)
    pair = (other, head) if utf_in else (head, other)
    return pair[0] + ctrl_z + tail_pair[0], pair[1] + ctrl_z + tail_pair[1]


def is_text(data):
    return b"\0" not in data and any(b > 0x7F for b in data)


def copy_converted(source, target, which, program_files=()):
    """Copies a fixture folder, its text files converted for the twin
    (which: 0 CP932, 1 UTF-8); other files as they are, and so are the
    files that velkor-cli reads itself (program_files: answers and
    transcripts, always UTF-8)."""
    shutil.copytree(source, target, symlinks=True)
    for root, _, names in os.walk(target):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path) or os.path.relpath(path, target) in program_files:
                continue
            data = open(path, "rb").read()
            pair = twin_bytes(data) if is_text(data) else None
            if pair is not None:
                with open(path, "wb") as f:
                    f.write(pair[which])


def scratch_files(keep):
    """{relative path: bytes} of a kept scratch directory, its own path
    written as @WORK@."""
    work = open(os.path.join(keep, ".work")).read().encode()
    files = {}
    for root, _, names in os.walk(keep):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, keep)
            if rel == ".work" or os.path.islink(path):
                continue
            files[rel] = open(path, "rb").read().replace(work, b"@WORK@")
    return files


def scratch_differs(cp_keep, utf_keep):
    cp, utf = scratch_files(cp_keep), scratch_files(utf_keep)
    problems = []
    for rel in sorted(set(cp) | set(utf)):
        if rel not in cp or rel not in utf:
            problems.append(f"{rel} left by one twin only")
            continue
        a, b = cp[rel], utf[rel]
        if a != b and iconv(a, "CP932", "UTF-8") != b:
            problems.append(f"{rel} differs")
    return problems


def run_twins(cli, scratch, case, row=None):
    """Runs both twins of a case; returns None when it has none, else the
    list of what went wrong."""
    base, kind = os.path.splitext(case)
    name = os.path.basename(base)
    twins = None
    if kind == ".vks":
        twins = twin_bytes(open(case, "rb").read())
        if twins is None:
            return None
    program_files = set()
    if kind == ".vks":
        args = run_case.parse_script(case).get("args")
        words = run_case.shlex.split(args[0][0].decode()) if args else []
        program_files = {words[i + 1] for i, w in enumerate(words[:-1])
                         if w in ("--answers", "--expect", "--record")}
    problems = []
    keeps = []
    for which, encoding in enumerate(("cp932", "utf-8")):
        # The twin stands where the case stands in the tree, beside the
        # examples it may name (@CASE@/../../../examples).
        root = os.path.join(scratch, encoding)
        folder = os.path.join(root, os.path.relpath(os.path.dirname(case), REPO))
        os.makedirs(folder)
        copy_converted(os.path.join(REPO, "examples"), os.path.join(root, "examples"), which)
        target = os.path.join(folder, name + kind)
        if twins is None:
            shutil.copy(case, target)
        else:
            with open(target, "wb") as f:
                f.write(twins[which])
        for side in (".files", ".expect"):
            if os.path.isdir(base + side):
                copy_converted(base + side, os.path.join(folder, name + side), which, program_files)
        keep = os.path.join(scratch, encoding + ".kept")
        env = dict(os.environ, VELKOR_CASE_ENCODING=encoding, VELKOR_CASE_KEEP=keep)
        args = [sys.executable, os.path.join(HERE, "run_case.py"), cli, target] + ([row] if row else [])
        done = subprocess.run(args, env=env, capture_output=True)
        if done.returncode != 0:
            problems.append(f"the {encoding} twin fails:\n" + done.stdout.decode("utf-8", "replace"))
        keeps.append(keep)
    if not problems:
        problems += scratch_differs(*keeps)
    return problems


def cases_of(scripts):
    for root, dirs, names in os.walk(scripts):
        dirs[:] = sorted(d for d in dirs if not d.endswith((".files", ".expect")))
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.splitext(os.path.relpath(path, scripts))[0]
            if name.endswith(".vks"):
                yield rel, path, None
            elif name.endswith(".table"):
                for row in run_case.table_rows(path):
                    yield f"{rel}/{row}", path, row


def main(argv):
    cli, scripts, reference = os.path.abspath(argv[1]), argv[2], argv[3]
    failed, agreed, left_out = [], 0, []
    for rel, path, row in cases_of(scripts):
        with tempfile.TemporaryDirectory(prefix="velkor-twins-") as scratch:
            problems = run_twins(cli, scratch, path, row)
        if problems is None:
            left_out.append(rel)
        elif rel in DIFFERENT:
            if not problems:
                failed.append(f"{rel}: listed as different ({DIFFERENT[rel]}), yet the twins agree")
        elif problems:
            failed.append(f"{rel}: " + "\n  ".join(problems))
        else:
            agreed += 1
    examples = check_reference.examples_of(reference)
    example_agreed = 0
    for example in examples:
        # An example that shows how its twins differ (twins=differ) is left
        # out, and so is one whose script or answers CP932 cannot hold.
        if example["attributes"].get("twins") == "differ":
            continue
        try:
            (example["script"] + (example["answers"] or "")).encode("cp932")
        except UnicodeEncodeError:
            left_out.append(f"{reference}:{example['line']}")
            continue
        cp = check_reference.run_example(cli, example, "cp932")[:3]
        utf = check_reference.run_example(cli, example, "utf-8")[:3]
        if cp != utf:
            failed.append(f"{reference}:{example['line']}: the twins differ\n  cp932: {cp!r}\n  utf-8: {utf!r}")
        else:
            example_agreed += 1
    for line in failed:
        print(line)
    print(f"{agreed} cases and {example_agreed} examples agree as CP932 and UTF-8; "
          f"{len(left_out)} need characters outside CP932: {', '.join(left_out)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
