#!/usr/bin/env python3
"""velkor-cli --help against the options table of docs/cli.md (which the
manual page is made from): both name the same options.

    check_help.py VELKOR_CLI docs/cli.md
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][a-z-]*)")


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    shown = subprocess.run([argv[1], "--help"], capture_output=True, text=True, check=True).stdout
    # The option column of --help: the words that start its lines.
    in_help = set()
    for line in shown.splitlines():
        m = re.match(r"^\s+(-\S.*?)(\s{2,}|$)", line)
        if m:
            in_help.update(OPTION.findall(m.group(1)))
    with open(argv[2], encoding="utf-8") as f:
        page = f.read()
    table = page.split("## Options", 1)[1].split("\n## ", 1)[0]
    in_page = set()
    for line in table.splitlines():
        if line.startswith("| `"):
            in_page.update(OPTION.findall(line.split(" | ", 1)[0]))
    missing = 0
    for option in sorted(in_help - in_page):
        print(f"{argv[2]}: the options table lacks {option}, which --help shows")
        missing += 1
    for option in sorted(in_page - in_help):
        print(f"velkor-cli --help lacks {option}, which {argv[2]} lists")
        missing += 1
    print(f"{len(in_help)} options of --help and {len(in_page)} of the page compared, {missing} differ")
    return 1 if missing or len(in_help) < 10 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
