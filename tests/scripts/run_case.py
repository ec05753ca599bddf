#!/usr/bin/env python3
"""Runs one script case through velkor-cli and checks what it did.

    run_case.py VELKOR_CLI DIR/NAME.vks
    run_case.py VELKOR_CLI DIR/NAME.table ROW
    run_case.py --rows DIR/NAME.table       (lists the names of its rows)

A .vks case states its expectations in its own "@rem KEY: TEXT" lines; a
.table holds command-line cases, one a row. The format is described in
README.md beside this file. Exit status 0 when the case passed.
"""
import difflib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEYS = ("status", "args", "answer", "stdin", "expect", "stderr", "signal", "readonly")
ONE_LINE = ("status", "args", "signal")
# What a case's directives replace; such a file beside a case is a mistake.
OLD_SIDE_FILES = (".out", ".err", ".status", ".args", ".answers", ".stdin", ".signal")
DIRECTIVE = re.compile(rb"^@rem ([a-z-]+)(\+?):(?: |$)")
# The loader reads at most 254 bytes with the line feed; a longer line
# would go on as a line of its own. A UTF-8 line counts as in CP932.
LONGEST_LINE = 253
RUN_SECONDS = 30


class CaseError(Exception):
    pass


def script_lines(data):
    """The lines as the loader sees them: split at line feeds, CR LF as LF."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def file_encoding(data):
    """The script's encoding as the loader chooses it, from the bytes before
    the first Ctrl-Z: UTF-8 when they are valid UTF-8 (ASCII included),
    CP932 otherwise."""
    try:
        data.split(b"\x1a", 1)[0].decode("utf-8")
        return "utf-8"
    except UnicodeDecodeError:
        return "cp932"


def measure(line, encoding):
    """The line's length as the loader counts it: its bytes in CP932, each
    character that CP932 lacks counting 2 (1 for ASCII and half-width
    katakana)."""
    if encoding == "cp932":
        return len(line)
    return sum(1 if c < "\x80" or "\uff61" <= c <= "\uff9f" else 2
               for c in line.decode("utf-8", "replace"))


def parse_script(path):
    """The directives of a .vks case: {key: [pieces]} with the pieces as
    UTF-8 bytes, each piece (text, ends_line)."""
    data = open(path, "rb").read()
    encoding = file_encoding(data)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    found = {}
    for number, line in enumerate(script_lines(data), 1):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        key, more = m.group(1).decode(), m.group(2) == b"+"
        where = f"{os.path.basename(path)}:{number}"
        if key not in KEYS:
            raise CaseError(f"{where}: unknown directive '{key}:' (known: {', '.join(KEYS)})")
        if measure(line, encoding) > LONGEST_LINE:
            raise CaseError(f"{where}: line of {measure(line, encoding)} bytes, at most {LONGEST_LINE}; "
                            f"go on in a '@rem {key}+:' line")
        if key in ONE_LINE and (more or key in found):
            raise CaseError(f"{where}: '{key}:' stands once, on one line")
        text = line[m.end():].decode(encoding, "replace").encode("utf-8")
        found.setdefault(key, []).append((text, not more))
    return found


def joined(pieces):
    return b"".join(text + (b"\n" if ends else b"") for text, ends in pieces)


ROW_NAME = re.compile(r"^[A-Za-z0-9_-]+$")


# The archiver libraries' files as the English texts name them: Windows
# cases (VELKOR_CASE_SYSTEM=windows, set by tests/win32) have DLLs.
LIBRARY_FILES = ((b"LHA.DLL", b"UNZIP.DLL") if os.environ.get("VELKOR_CASE_SYSTEM") == "windows"
                 else (b"lha.so", b"unzip.so"))


def table_rows(path):
    """The rows of a .table: {name: (status, arguments, standard output)}."""
    rows = {}
    for number, line in enumerate(open(path, "rb").read().decode("utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = [f.strip() for f in line.split("|", 3)]
        if len(fields) != 4 or not ROW_NAME.match(fields[0]) or fields[0] in rows:
            raise CaseError(f"{os.path.basename(path)}:{number}: not a row "
                            "'name | status | arguments | standard output' of a new name")
        rows[fields[0]] = tuple(fields[1:])
    return rows


def exit_status(code):
    return 128 - code if code < 0 else code


def wait_for_line(path, marker, proc):
    for _ in range(1000):
        with open(path, "rb") as f:
            if marker in f.read().split(b"\n"):
                return
        if proc.poll() is not None:
            return
        time.sleep(0.01)


def run(cli, work, args, has_stdin, signal_line):
    """Runs velkor-cli in work without a controlling terminal, its standard
    input work/.stdin when has_stdin; returns (status, stdout, stderr)."""
    out_path, err_path = os.path.join(work, ".stdout"), os.path.join(work, ".stderr")
    env = dict(os.environ, LC_ALL="C", VELKOR_WINDIR=work)
    # The cases are the terminal's: no desktop to point at.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        if not has_stdin:
            stdin_file = subprocess.PIPE if signal_line else subprocess.DEVNULL
        else:
            stdin_file = open(os.path.join(work, ".stdin"), "rb")
        proc = subprocess.Popen([cli] + args, cwd=work, env=env, stdin=stdin_file,
                                stdout=out, stderr=err, start_new_session=True)
        if signal_line:
            name, _, marker = signal_line.partition(b" ")
            wait_for_line(out_path, marker, proc)
            if proc.poll() is None:
                proc.send_signal(getattr(signal, "SIG" + name.decode()))
        try:
            code = proc.wait(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = proc.wait()
            print(f"killed after {RUN_SECONDS} seconds")
        if proc.stdin:
            proc.stdin.close()
        if stdin_file not in (subprocess.PIPE, subprocess.DEVNULL):
            stdin_file.close()
    return exit_status(code), open(out_path, "rb").read(), open(err_path, "rb").read()


def differs(what, expected, actual):
    if expected == actual:
        return False
    lines = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(True),
                                 actual.decode("utf-8", "replace").splitlines(True),
                                 "expected", "actual")
    sys.stdout.writelines(line if line.endswith("\n") else line + "\n" for line in lines)
    print(f"{what} differs (above)")
    return True


def files_differ(expect_dir, work):
    failed = False
    for root, _, names in os.walk(expect_dir):
        for name in names:
            want = os.path.join(root, name)
            rel = os.path.relpath(want, expect_dir)
            got = os.path.join(work, rel)
            if not os.path.isfile(got) or open(got, "rb").read() != open(want, "rb").read():
                print(f"file {rel} differs from {os.path.basename(expect_dir)}/{rel}")
                failed = True
    return failed


def main():
    if sys.argv[1] == "--rows":
        try:
            print("\n".join(table_rows(sys.argv[2])))
            return 0
        except CaseError as e:
            print(e, file=sys.stderr)
            return 1
    cli, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    row = sys.argv[3] if len(sys.argv) > 3 else None
    case_dir = os.path.dirname(case)
    base, kind = os.path.splitext(case)
    name = os.path.basename(base)
    work = os.path.realpath(tempfile.mkdtemp(prefix="velkor-case-"))
    try:
        def sub(text):
            text = text.replace(b"@WORK@", work.encode()).replace(b"@CASE@", case_dir.encode())
            return text.replace(b"@LHAFILE@", LIBRARY_FILES[0]).replace(b"@UNZIPFILE@", LIBRARY_FILES[1])

        if os.path.isdir(base + ".files"):
            shutil.copytree(base + ".files", work, dirs_exist_ok=True, symlinks=True)
        has_stdin, signal_line, expected_err = False, None, None
        if kind == ".table":
            rows = table_rows(case)
            if row not in rows:
                raise CaseError(f"no row '{row}'")
            status, args_text, output = rows[row]
            args = shlex.split(sub(args_text.encode()).decode())
            expected_out = sub(output.encode()) + b"\n" if output else b""
        else:
            old = [base + ext for ext in OLD_SIDE_FILES if os.path.exists(base + ext)]
            if old:
                raise CaseError(f"{os.path.basename(old[0])} beside the case: write it as @rem lines")
            found = parse_script(case)
            if "status" not in found:
                raise CaseError(f"{name}.vks states no '@rem status:' line, so it checks nothing")
            status = found["status"][0][0].decode().strip()
            # The directives stay as written: only they know their length.
            lines = open(case, "rb").read().split(b"\n")
            with open(os.path.join(work, name + ".vks"), "wb") as f:
                f.write(b"\n".join(l if DIRECTIVE.match(l) else sub(l) for l in lines))
            args = [name + ".vks"]
            if "args" in found:
                args = shlex.split(sub(found["args"][0][0]).decode())
            if "answer" in found:
                with open(os.path.join(work, name + ".answers"), "wb") as f:
                    f.write(sub(joined(found["answer"])))
                args = ["--answers", name + ".answers"] + args
            if "stdin" in found:
                has_stdin = True
                with open(os.path.join(work, ".stdin"), "wb") as f:
                    f.write(sub(joined(found["stdin"])))
            if "signal" in found:
                signal_line = sub(found["signal"][0][0])
            for text, _ in found.get("readonly", []):
                target = os.path.join(work, text.decode())
                os.chmod(target, os.stat(target).st_mode & ~0o222)
            expected_out = sub(joined(found.get("expect", [])))
            if "stderr" in found:
                expected_err = sub(joined(found["stderr"]))
        if not status.isdigit():
            raise CaseError(f"exit status '{status}' is no number")

        # The twins' run (twins.py) loads the script in the encoding it names.
        forced = os.environ.get("VELKOR_CASE_ENCODING")
        if forced and "--encoding" not in args:
            args = ["--encoding", forced] + args
        code, out, err = run(cli, work, args, has_stdin, signal_line)
        failed = differs("standard output", expected_out, out)
        if expected_err is not None:
            failed |= differs("standard error", expected_err, err)
        if code != int(status):
            print(f"exit status {code}, expected {status}")
            failed = True
        if os.path.isdir(base + ".expect"):
            failed |= files_differ(base + ".expect", work)
        if failed:
            print("--- standard error:")
            sys.stdout.write(err.decode("utf-8", "replace"))
        return 1 if failed else 0
    except CaseError as e:
        print(f"{name}: {e}")
        return 1
    finally:
        for root, dirs, _ in os.walk(work):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o700)
        # twins.py compares what the twins left behind.
        keep = os.environ.get("VELKOR_CASE_KEEP")
        if keep:
            shutil.copytree(work, keep, symlinks=True)
            with open(os.path.join(keep, ".work"), "w") as f:
                f.write(work)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
