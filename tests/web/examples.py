#!/usr/bin/env python3
"""Prints the examples of docs/language.md as JSON, each with velkor-cli's
transcript for its script and answers (the work directory as @WORK@), for
the playground test to compare the page with.

    examples.py VELKOR_CLI DOC
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import check_reference  # noqa: E402


def main():
    cli, doc = os.path.abspath(sys.argv[1]), sys.argv[2]
    found = []
    for example in check_reference.examples_of(doc):
        out, status, _, _ = check_reference.run_example(cli, example)
        found.append({
            "line": example["line"],
            "attributes": example["attributes"],
            "script": example["script"],
            "answers": example["answers"],
            "cli": out,
            "status": status,
        })
    json.dump(found, sys.stdout)


if __name__ == "__main__":
    main()
