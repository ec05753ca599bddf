#!/usr/bin/env python3
"""The folders of src/ in their order, checked over every #include.

The subsystems stand in layers; a folder includes only its own files and
those of the layers below it:

    0  common/, platform/ and the services a front end provides
       (frontend/*.h): the bottom, whose folders may include each other
    1  compiler/
    2  interp/
    3  commands/, dialogs/, archive/: the command modules, apart from each
       other
    4  shell/
    5  frontend/bundle/: the script a program carries inside itself, which
       every front end opens at its start
    6  the front ends: frontend/cli/, frontend/win32/, frontend/qt/, the
       browser's frontend/web/ and the editors' servers frontend/lsp/,
       apart from each other

The host folders platform/linux/, platform/win32/ and platform/web/ are apart from each
other, and a host's own headers are for its folder and its front end only
(platform/win32/wide.h for frontend/win32/). A quoted include names a file
below src/ (or beside the file that includes it); one that names no file is
reported too, as a moved header leaves such includes behind.

The system's headers are for the host folders and the front ends: anywhere
else only the C++ standard library and the compiler's vector intrinsics
(<emmintrin.h>, <immintrin.h>) may be included.

    check_layers.py SRC        checks the tree; prints each fault, exit 1
    check_layers.py --self     checks the checker on a small tree of cases
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCES = ('.h', '.cpp', '.def')

LAYERS = {
    'common': 0, 'platform': 0, 'frontend': 0,
    'compiler': 1,
    'interp': 2,
    'commands': 3, 'dialogs': 3, 'archive': 3,
    'shell': 4,
    'frontend/bundle': 5,
    'frontend/cli': 6, 'frontend/win32': 6, 'frontend/qt': 6, 'frontend/lsp': 6, 'frontend/web': 6,
}
# Layers whose folders may include each other.
SHARED_LAYERS = {0}
HOSTS = ('linux', 'win32', 'web')
FRONT_ENDS = ('frontend/bundle', 'frontend/cli', 'frontend/win32', 'frontend/qt', 'frontend/lsp', 'frontend/web')

# The C++ standard library's headers.
STANDARD = set('''
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib
cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem
format forward_list fstream functional future initializer_list iomanip ios iosfwd
iostream istream iterator latch limits list locale map memory memory_resource mutex
new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
semaphore set shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
'''.split())
INTRINSICS = re.compile(r'^[a-z0-9]*intrin\.h$')


def module_of(rel):
    """The folder that counts for a file's layer: 'interp', 'frontend/cli',
    'frontend' for a header directly in frontend/, 'platform/linux'..."""
    parts = rel.split('/')
    if parts[0] == 'frontend' and len(parts) > 2:
        return 'frontend/' + parts[1]
    if parts[0] == 'platform' and len(parts) > 2:
        return 'platform/' + parts[1]
    return parts[0]


def layer_of(module):
    return LAYERS.get(module.split('/')[0] if module.startswith('platform') else module)


def host_of(module):
    """'linux' or 'win32' for a host folder or the front end of one host."""
    for host in HOSTS:
        if module in ('platform/' + host, 'frontend/' + host):
            return host
    return None


def system_headers_allowed(module):
    return module.startswith('platform/') or module in FRONT_ENDS


def check_include(src, rel, kind, name):
    """The fault of one include of file rel (below src), or None."""
    module = module_of(rel)
    if kind == '<':
        if system_headers_allowed(module) or name in STANDARD or INTRINSICS.match(name):
            return None
        return f'includes the system header <{name}>, which only the host folders and the front ends may'
    if os.path.isfile(os.path.join(src, name)):
        target = name
    elif os.path.isfile(os.path.join(src, os.path.dirname(rel), name)):
        target = os.path.normpath(os.path.join(os.path.dirname(rel), name))
    else:
        return f'includes "{name}", which names no file'
    other = module_of(target)
    if other == module:
        return None
    if layer_of(module) is None or layer_of(other) is None:
        return f'includes "{name}" across folders that have no layer ({module}, {other})'
    if other.startswith('platform/'):
        if host_of(other) != host_of(module):
            return f'includes "{name}", a header of the {other[9:]} host'
        return None
    mine, theirs = layer_of(module), layer_of(other)
    if theirs < mine or (theirs == mine and mine in SHARED_LAYERS):
        return None
    if theirs == mine:
        return f'includes "{name}" of {other}/, which stands beside {module}/'
    return f'includes "{name}" of {other}/, which stands above {module}/'


def check_tree(src):
    faults = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            path = os.path.join(root, file)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                fault = check_include(src, rel, m.group(1), m.group(2))
                if fault:
                    line = text.count('\n', 0, m.start()) + 1
                    faults.append(f'src/{rel}:{line}: {fault}')
    return faults


# The checker's own cases: a file, what it includes, and whether that is a
# fault. Each case's tree holds the file, and the target when it is quoted.
SELF_CASES = [
    ('interp/run.cpp', '"compiler/workarea.h"', False),     # one layer down
    ('shell/shell.cpp', '"common/texts.h"', False),         # several down
    ('compiler/load.cpp', '"compiler/split.h"', False),     # its own folder
    ('compiler/load.cpp', '"split.h"', False),              # beside it
    ('common/text.cpp', '"platform/files.h"', False),       # the bottom shares
    ('platform/linux/files.cpp', '"common/sections.h"', False),
    ('commands/time.cpp', '"frontend/window.h"', False),    # a front end's service
    ('frontend/win32/main.cpp', '"platform/win32/wide.h"', False),
    ('frontend/cli/main.cpp', '"shell/shell.h"', False),
    ('compiler/workarea.cpp', '"archive/bridge.h"', True),  # up two layers
    ('interp/executor.cpp', '"commands/timecmd.h"', True),  # up one
    ('compiler/loader.cpp', '"dialogs/texts.h"', True),
    ('common/text.cpp', '"compiler/workarea.h"', True),
    ('frontend/window.h', '"shell/shell.h"', True),
    ('commands/files.cpp', '"dialogs/dialogs.h"', True),    # a command module beside it
    ('frontend/qt/main.cpp', '"frontend/cli/console.h"', True),
    ('platform/linux/files.cpp', '"platform/win32/wide.h"', True),
    ('frontend/cli/main.cpp', '"platform/linux/wait.h"', True),
    ('shell/shell.cpp', '"shell/gone.h"', True),            # no such file
    ('compiler/split.h', '<cstring>', False),
    ('compiler/split.h', '<immintrin.h>', False),
    ('platform/linux/files.cpp', '<unistd.h>', False),
    ('frontend/cli/console.cpp', '<signal.h>', False),
    ('frontend/qt/window.cpp', '<QWidget>', False),
    ('compiler/split.h', '<sys/platform/x86.h>', True),
    ('interp/executor.cpp', '<windows.h>', True),
    ('platform/clock.h', '<time.h>', True),                 # a portable header of the layer
    ('commands/programs.cpp', '<xcb/xcb.h>', True),
]


def self_test():
    wrong = []
    for rel, include, fault in SELF_CASES:
        with tempfile.TemporaryDirectory() as src:
            files = [rel]
            name = include[1:-1]
            if include[0] == '"' and not name.endswith('gone.h'):
                files.append(name if '/' in name else os.path.join(os.path.dirname(rel), name))
            for f in files:
                os.makedirs(os.path.join(src, os.path.dirname(f)), exist_ok=True)
                with open(os.path.join(src, f), 'a', encoding='utf-8') as out:
                    out.write('#pragma once\n')
            with open(os.path.join(src, rel), 'a', encoding='utf-8') as out:
                out.write(f'#include {include}\n')
            faults = check_tree(src)
            if bool(faults) != fault:
                wrong.append(f'{rel} including {include}: expected {"a fault" if fault else "none"}, '
                             f'got {faults or "none"}')
    for w in wrong:
        print(w)
    print(f'{len(SELF_CASES) - len(wrong)} of {len(SELF_CASES)} cases as expected')
    return 1 if wrong else 0


def main(argv):
    if argv[1:] == ['--self']:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-2].strip())
        return 2
    faults = check_tree(argv[1])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
