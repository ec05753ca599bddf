#!/usr/bin/env python3
"""Every tracked shell script of the repository through shellcheck.

A shell script is a tracked file ending in .sh or whose first line starts
sh, bash or dash. Each is checked with the sources it reads (-x), at
shellcheck's default severity, from the folder of the repository.

    check_shell.py SHELLCHECK REPO
"""
import re
import subprocess
import sys

SHEBANG = re.compile(rb'^#!\s*(/usr)?/bin/(env\s+)?(ba|da)?sh\b')


def shell_scripts(repo):
    files = subprocess.run(['git', '-C', repo, 'ls-files', '-z'], check=True,
                           capture_output=True).stdout.decode().split('\0')
    scripts = []
    for name in filter(None, files):
        try:
            with open(f'{repo}/{name}', 'rb') as f:
                first = f.readline()
        except (IsADirectoryError, FileNotFoundError):
            continue  # a submodule, or a file deleted but not yet committed
        if name.endswith('.sh') or SHEBANG.match(first):
            scripts.append(name)
    return scripts


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    shellcheck, repo = argv[1], argv[2]
    try:
        scripts = shell_scripts(repo)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f'shellcheck test: {repo} is no git checkout ({e}); skipped')
        return 77
    if not scripts:
        print('shellcheck test: no shell script found')
        return 1
    result = subprocess.run([shellcheck, '-x', *scripts], cwd=repo)
    print(f'shellcheck test: {len(scripts)} scripts, {"clean" if result.returncode == 0 else "findings above"}')
    return 0 if result.returncode == 0 else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
