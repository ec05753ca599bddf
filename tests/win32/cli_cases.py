#!/usr/bin/env python3
"""Runs every script case of tests/scripts through velkor-cli.exe, with the
Linux expectations, except those that SKIP_FILE names.

    cli_cases.py SKIP_FILE VELKOR_CLI VELKOR_CLI_FOR_ARCHIVES LABEL

VELKOR_CLI and VELKOR_CLI_FOR_ARCHIVES are commands that run velkor-cli.exe
under Wine (the second beside the real archiver libraries, for the cases
in archive/). Each line of SKIP_FILE is a case ("dir/name.vks"), a table
row ("dir/name.table row") or a folder ("dir/"), then "#" and why it cannot
hold on Windows; an entry that matches no case fails the run, so the list
cannot outlive its cases. Prints one line a case; exit status 1 when any
failed.
"""
import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "scripts")
RUN_CASE = os.path.join(SCRIPTS, "run_case.py")
# Wine starts slowly and mostly waits: a few cases at a time, on any machine.
JOBS = 4


def all_cases():
    """[(name, arguments)]: each .vks outside a .files folder, each table row."""
    found = []
    for root, dirs, files in os.walk(SCRIPTS):
        dirs[:] = sorted(d for d in dirs if not d.endswith((".files", ".expect")))
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(root, f), SCRIPTS)
            if f.endswith(".vks"):
                found.append((rel, [rel]))
            elif f.endswith(".table"):
                rows = subprocess.run([sys.executable, RUN_CASE, "--rows", os.path.join(SCRIPTS, rel)],
                                      capture_output=True, text=True, check=True).stdout.split()
                found.extend((f"{rel} {row}", [rel, row]) for row in rows)
    return found


def skipped(path):
    """{entry: why}."""
    entries = {}
    for line in open(path, encoding="utf-8"):
        entry, _, why = line.partition("#")
        entry = " ".join(entry.split())
        if entry:
            entries[entry] = why.strip()
    return entries


def matches(entry, name):
    return name == entry or (entry.endswith("/") and name.startswith(entry))


def run_once(cli, archive_cli, name, args):
    command = archive_cli if name.startswith("archive/") else cli
    args = [os.path.join(SCRIPTS, args[0])] + args[1:]
    r = subprocess.run([sys.executable, RUN_CASE, command] + args, capture_output=True, text=True,
                       errors="replace", env=dict(os.environ, VELKOR_CASE_SYSTEM="windows"))
    return r.returncode == 0, r.stdout + r.stderr


def run(cli, archive_cli, name, args):
    """(passed, output, what the first run gave when only a second passed).
    A case that fails runs once more: on a busy machine Wine now and then
    starts a program that writes nothing at all, which a fault of ours
    would not do twice in a row."""
    ok, out = run_once(cli, archive_cli, name, args)
    if ok:
        return True, out, ""
    again, out_again = run_once(cli, archive_cli, name, args)
    return again, (out_again if again else out), (out if again else "")


def main():
    skip_file, cli, archive_cli, label = sys.argv[1:5]
    entries = skipped(skip_file)
    cases = all_cases()
    unused = [e for e in entries if not any(matches(e, name) for name, _ in cases)]
    for e in unused:
        print(f"FAIL cli: {os.path.basename(skip_file)} names '{e}', which is no case")
    chosen = [(n, a) for n, a in cases if not any(matches(e, n) for e in entries)]
    failed = len(unused)
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        results = pool.map(lambda c: (c[0],) + run(cli, archive_cli, *c), chosen)
        for name, ok, out, first in results:
            if ok and first:
                print(f"ok   cli {name} ({label}) on a second run; the first gave:")
                print("".join("    " + line + "\n" for line in first.splitlines()[:8]), end="")
            elif ok:
                print(f"ok   cli {name} ({label})")
            else:
                failed += 1
                print(f"FAIL cli {name} ({label})")
                print("".join("    " + line + "\n" for line in out.splitlines()[:20]), end="")
    print(f"cli ({label}): {failed} of {len(chosen)} failed, {len(cases) - len(chosen)} not for Windows")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
