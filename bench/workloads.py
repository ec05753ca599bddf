#!/usr/bin/env python3
"""Scripts' everyday work against the tools a user would otherwise take:
line copies through two channels against Lua 5.4, @substr against
LuaJIT's interpreter's string.sub, 300 @run and @sync of /bin/true against
dash, 20 000 @existfile against dash's test -e, 5000 @delfile against
Lua's os.remove, and the processor time of a whole run of 1000 long
literal lines over a one-line script.

  bench/workloads.py BUILD_DIR     (bench/run calls measure() as well)

Each pair runs in alternating rounds, the order changing every round, and
a figure is the median of the rounds' ratios. A figure per line or per call
is a run less the same run without the work (a start-up, or the same loop
without the call), timed in the same round; every pair's outputs are
checked alike before it is timed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROUNDS = 7
HERE = os.path.dirname(os.path.abspath(__file__))
COPY_LINES = 100000
SUBSTR_CALLS = 300000
LAUNCHES = 300


class Mismatch(Exception):
    """The two sides did not do the same work."""


def median_of(values):
    return sorted(values)[(len(values) + 1) // 2 - 1]


def g6(x):
    return float('%.6g' % x)


def hyperfine_round(commands, runs, prepare=None):
    """One round: each (name, command line) run `runs` times with hyperfine;
    the median seconds of each, by name."""
    args = ['hyperfine', '-N', '--style', 'none', '--warmup', '1', '--runs', str(runs), '--export-csv', 'round.csv']
    if prepare:
        args += ['--prepare', prepare]
    for name, command in commands:
        args += ['-n', name, command]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    figures = {}
    with open('round.csv', encoding='utf-8') as f:
        for line in f.readlines()[1:]:
            cells = line.rstrip('\n').split(',')
            figures[cells[0]] = float(cells[3])
    return figures


def alternating(ours, peers, runs, per, prepare=None, say=None, unit=1e-9, label='ns'):
    """Rounds of both sides' commands, the order changing every round. ours
    and peers are (work, without) pairs of command lines; a side's figure
    is (work - without) / per. Returns the medians of our figures, the
    peer's and the rounds' ratios."""
    mine, theirs, ratios = [], [], []
    for r in range(1, ROUNDS + 1):
        a = [('v-work', ours[0]), ('v-base', ours[1])]
        b = [('p-work', peers[0]), ('p-base', peers[1])]
        t = hyperfine_round(a + b if r % 2 else b + a, runs, prepare)
        v = g6((t['v-work'] - t['v-base']) / per)
        p = g6((t['p-work'] - t['p-base']) / per)
        mine.append(v)
        theirs.append(p)
        ratios.append(g6(v / p))
        if say:
            say('round %d: %.1f %s against %.1f %s' % (r, v / unit, label, p / unit, label))
    return median_of(mine), median_of(theirs), median_of(ratios)


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def shown(transcript):
    """The text of the last box in a velkor-cli transcript."""
    return transcript.decode('utf-8').strip().splitlines()[-1].split(': ', 1)[1]


# ---- line copy -------------------------------------------------------------

def copy_figures(cli, say):
    """Per line, against Lua 5.4: lines of 10 and of 250 bytes, in a UTF-8
    and in a CP932 script (the lines are ASCII, read either way)."""
    results = []
    for width in (10, 250):
        name = 'lines%d' % width
        with open(name + '.txt', 'w', newline='') as f:
            f.write(''.join(('%07d ' % i + 'x' * width)[:width] + '\n' for i in range(COPY_LINES)))
        with open(name + '.vks', 'w', newline='') as f:
            f.write(open(os.path.join(HERE, 'linecopy.vks')).read()
                    .replace('lines.txt', name + '.txt').replace('lines.out', name + '.out'))
        with open(name + '.lua', 'w', newline='') as f:
            f.write(open(os.path.join(HERE, 'linecopy.lua')).read()
                    .replace('lines.txt', name + '.txt').replace('lines.out', name + '.lua.out'))
        with open(name + '.txt', 'rb') as f:
            expected = f.read()
        subprocess.run(['lua5.4', name + '.lua'], check=True)
        with open(name + '.lua.out', 'rb') as f:
            if f.read() != expected:
                raise Mismatch('the Lua copy of %s differs' % name)
        for encoding in ('utf-8', 'cp932'):
            say('== line copy, %d lines of %d bytes, %s script, against Lua 5.4 ==' % (COPY_LINES, width, encoding))
            command = '%s --encoding %s' % (cli, encoding)
            subprocess.run(command.split() + [name + '.vks'], check=True)
            with open(name + '.out', 'rb') as f:
                if f.read() != expected.replace(b'\n', b'\r\n'):
                    raise Mismatch("the script's copy of %s differs (%s)" % (name, encoding))
            v, p, ratio = alternating((command + ' ' + name + '.vks', command + ' stop.vks'),
                                      ('lua5.4 ' + name + '.lua', "lua5.4 -e ''"), 5, COPY_LINES, say=say)
            results.append(('line copy of %d-byte lines, %s script, per line against Lua 5.4' % (width, encoding),
                            v, p, ratio))
    return results


# ---- @substr ---------------------------------------------------------------

# A date and a name, with a window of whole characters in both encodings:
# positions 5 to 15 (the measure, as CP932 counts bytes).
SUBSTR_TEXT = '2027年1月4日 月曜日 report.txt'
SUBSTR_START, SUBSTR_LENGTH = 5, 11


def substr_script(text, with_call):
    call = '@substr @var1 %d %d @var2\n' % (SUBSTR_START, SUBSTR_LENGTH) if with_call else ''
    # Loops do not nest: the outer one is a jump back.
    return ('@var1 = "%s"\n@label outer\n@num1 = 0\n@loop\n%s@num1 = @num1 + 1\n@if @num1 >= 30000\n@break\n'
            '@endif\n@endloop\n@num2 = @num2 + 1\n@if @num2 < %d\n@goto outer\n@endif\n@msgok @var2\n@stop nomsg\n'
            % (text, call, SUBSTR_CALLS // 30000))


def lua_substr(text, first, last, with_call):
    call = '  piece = string.sub(text, %d, %d)\n' % (first, last) if with_call else ''
    return ('local text = "%s"\nlocal piece = ""\nfor i = 1, %d do\n%send\nio.write(piece, "\\n")\n'
            % (''.join('\\%d' % b for b in text), SUBSTR_CALLS, call))


def substr_figures(cli, say):
    """Per call, against LuaJIT's interpreter: the same piece of the same
    text, in a UTF-8 and in a CP932 script (Lua given the piece's bytes)."""
    results = []
    piece = SUBSTR_TEXT.encode('cp932')[SUBSTR_START - 1:SUBSTR_START - 1 + SUBSTR_LENGTH].decode('cp932')
    for encoding in ('utf-8', 'cp932'):
        text = SUBSTR_TEXT.encode(encoding)
        at = text.find(piece.encode(encoding))
        first, last = at + 1, at + len(piece.encode(encoding))
        for with_call in (True, False):
            tag = 'work' if with_call else 'base'
            with open('substr-%s-%s.vks' % (encoding, tag), 'wb') as f:
                f.write(substr_script(SUBSTR_TEXT, with_call).encode(encoding))
            with open('substr-%s-%s.lua' % (encoding, tag), 'w') as f:
                f.write(lua_substr(text, first, last, with_call))
        command = '%s --encoding %s substr-%s-' % (cli, encoding, encoding)
        ours = shown(output(*(command + 'work.vks').split()))
        theirs = output('luajit', '-joff', 'substr-%s-work.lua' % encoding).rstrip(b'\n').decode(encoding)
        if ours != piece or theirs != piece:
            raise Mismatch('@substr gave %r and Lua %r, not %r' % (ours, theirs, piece))
        say('== @substr of %r in a %s script against luajit -joff string.sub ==' % (piece, encoding))
        v, p, ratio = alternating((command + 'work.vks', command + 'base.vks'),
                                  ('luajit -joff substr-%s-work.lua' % encoding,
                                   'luajit -joff substr-%s-base.lua' % encoding), 5, SUBSTR_CALLS, say=say)
        results.append(('@substr per call, %s script, against luajit -joff string.sub' % encoding, v, p, ratio))
    return results


# ---- programs --------------------------------------------------------------

def launched_lines(path, want, seconds=10):
    """The lines in path once it holds `want` of them (the programs started
    without a wait may still be running), or after the time."""
    end = time.time() + seconds
    while True:
        n = sum(1 for _ in open(path)) if os.path.exists(path) else 0
        if n >= want or time.time() > end:
            return n


def program_figures(cli, say):
    """Per start, 300 of /bin/true: @run against dash's "&", @sync against
    dash running each to its end."""
    with open('mark.sh', 'w') as f:
        f.write('#!/bin/sh\necho started >> "$(dirname "$0")/marks.txt"\n')
    os.chmod('mark.sh', 0o755)
    mark = os.path.abspath('mark.sh')
    results = []
    for script, peer, what in (('launch', 'dash "&"', '@run'), ('sync', 'dash', '@sync')):
        # Both start every one of the 300.
        for command in ([cli, '/S:%s.vks' % script, mark], ['dash', '%s.sh' % script, mark]):
            if os.path.exists('marks.txt'):
                os.remove('marks.txt')
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            if launched_lines('marks.txt', LAUNCHES) != LAUNCHES:
                raise Mismatch('%s did not start the program %d times' % (' '.join(command), LAUNCHES))
        say('== %d %s of /bin/true against %s ==' % (LAUNCHES, what, peer))
        v, p, ratio = alternating(('%s /S:%s.vks /bin/true' % (cli, script), cli + ' stop.vks'),
                                  ('dash %s.sh /bin/true' % script, 'dash -c exit'), 5, LAUNCHES,
                                  say=say, unit=1e-6, label='us')
        results.append(('%s of /bin/true, per start, against %s' % (what, peer), v, p, ratio))
    return results


# ---- file commands ---------------------------------------------------------

def without(path, word, out):
    """The script with its lines holding word left out: the loop alone."""
    with open(path) as f, open(out, 'w') as g:
        g.write(''.join(line for line in f if word not in line))


MAKE_FILES = 'python3 make_files.py'


def file_figures(cli, say):
    """Per call: @existfile of a file against dash's test -e, @delfile
    against Lua's os.remove."""
    results = []
    with open('present.txt', 'w') as f:
        f.write('here\n')
    without('existfile.vks', '@existfile', 'existbase.vks')
    without('existfile.sh', '  test -e', 'existbase.sh')
    ours = shown(output(cli, '/S:existfile.vks', 'present.txt'))
    theirs = output('dash', 'existfile.sh', 'present.txt').decode().strip()
    if ours != 'true' or theirs != 'true':
        raise Mismatch('@existfile gave %s and test -e %s' % (ours, theirs))
    say('== 20 000 @existfile against dash test -e ==')
    v, p, ratio = alternating(('%s /S:existfile.vks present.txt' % cli, '%s /S:existbase.vks present.txt' % cli),
                              ('dash existfile.sh present.txt', 'dash existbase.sh present.txt'), 10, 20000,
                              say=say)
    results.append(('@existfile of a file, per call, against dash test -e', v, p, ratio))

    without('delfile.vks', '@delfile', 'delbase.vks')
    without('delfile.lua', 'os.remove', 'delbase.lua')
    os.makedirs('del', exist_ok=True)
    with open('make_files.py', 'w') as f:
        f.write('for i in range(5000):\n    open("del/f%d" % i, "w").close()\n')
    for command in ([cli, '/S:delfile.vks', 'del/f'], ['lua5.4', 'delfile.lua', 'del/f']):
        subprocess.run(MAKE_FILES.split(), check=True)
        said = output(*command).decode().strip()
        if os.listdir('del') or said not in ('true', 'information: true'):
            raise Mismatch('%s did not remove all 5000 files' % ' '.join(command))
    say('== 5000 @delfile against Lua os.remove ==')
    mine, theirs_, ratios = [], [], []
    for r in range(1, ROUNDS + 1):
        a = [('v-work', '%s /S:delfile.vks del/f' % cli)]
        b = [('p-work', 'lua5.4 delfile.lua del/f')]
        work = hyperfine_round(a + b if r % 2 else b + a, 5, prepare=MAKE_FILES)
        base = hyperfine_round([('v-base', '%s /S:delbase.vks del/f' % cli), ('p-base', 'lua5.4 delbase.lua del/f')]
                               if r % 2 else
                               [('p-base', 'lua5.4 delbase.lua del/f'), ('v-base', '%s /S:delbase.vks del/f' % cli)], 5)
        v = g6((work['v-work'] - base['v-base']) / 5000)
        p = g6((work['p-work'] - base['p-base']) / 5000)
        mine.append(v)
        theirs_.append(p)
        ratios.append(g6(v / p))
        say('round %d: %.2f us against %.2f us' % (r, v * 1e6, p * 1e6))
    results.append(('@delfile, per file, against Lua os.remove', median_of(mine), median_of(theirs_),
                    median_of(ratios)))
    return results


# ---- the whole run of a long script -----------------------------------------

def processor_time(argv):
    """The processor time of one run, user and system, from its end."""
    with open(os.devnull, 'wb') as null:
        child = subprocess.Popen(argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise Mismatch('%s failed' % ' '.join(argv))
    return usage.ru_utime + usage.ru_stime


def load_figures(cli, say):
    """The processor time a whole run of 1000 lines of 240-byte literals
    takes beyond a one-line script's, in pairs run in strict turns, against
    100 us."""
    with open('literals1000.vks', 'w', newline='') as f:
        f.write('@stop nomsg\r\n' + ''.join('@msgok "%s"\r\n' % ('x' * 240) for _ in range(999)))
    say('== a whole run of 1000 literal lines beyond a one-line script, processor time, %d rounds of 200 pairs =='
        % ROUNDS)
    costs = []
    for r in range(1, ROUNDS + 1):
        pairs = []
        for i in range(200):
            first, second = ('literals1000.vks', 'stop.vks') if i % 2 == 0 else ('stop.vks', 'literals1000.vks')
            t = {first: processor_time([cli, first]), second: processor_time([cli, second])}
            pairs.append(t['literals1000.vks'] - t['stop.vks'])
        costs.append(g6(median_of(pairs)))
        say('round %d: %.1f us beyond the one-line script' % (r, costs[-1] * 1e6))
    cost = median_of(costs)
    return [('a whole run of 1000 literal lines beyond a one-line script, processor time', cost, 100e-6,
             g6(cost / 100e-6))]


# ---- all of them -------------------------------------------------------------

# Target number and limit of each group, in order.
GROUPS = ((11, '0.5', copy_figures), (12, '1', load_figures), (13, '1', substr_figures),
          (14, None, program_figures), (15, None, file_figures))
PROGRAM_LIMITS = ('1.5', '1.1')
FILE_LIMITS = ('1.2', '1.1')


def measure(cli, work, say):
    """Every workload, run in work (with the bench's scripts copied there);
    a list of (target, what, ours, peer's, ratio, limit)."""
    for name in ('linecopy.vks', 'linecopy.lua', 'stop.vks', 'count.lua', 'launch.vks', 'launch.sh', 'sync.vks',
                 'sync.sh', 'existfile.vks', 'existfile.sh', 'delfile.vks', 'delfile.lua'):
        shutil.copy(os.path.join(HERE, name), work)
    here = os.getcwd()
    os.chdir(work)
    try:
        rows = []
        for target, limit, group in GROUPS:
            figures = group(cli, say)
            limits = {14: PROGRAM_LIMITS, 15: FILE_LIMITS}.get(target, (limit,) * len(figures))
            rows += [(target, what, v, p, ratio, lim) for (what, v, p, ratio), lim in zip(figures, limits)]
        return rows
    finally:
        os.chdir(here)


def main(argv):
    if len(argv) != 2:
        print('bench/workloads.py: usage: bench/workloads.py BUILD_DIR', file=sys.stderr)
        return 2
    cli = os.path.join(os.path.abspath(argv[1]), 'velkor-cli')
    work = tempfile.mkdtemp(prefix='velkor-workloads-')
    try:
        rows = measure(cli, work, lambda *w: print(*w, flush=True))
    except Mismatch as e:
        print('bench/workloads.py: %s' % e, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for target, what, v, p, ratio, limit in rows:
        verdict = 'PASS' if ratio <= float(limit) else 'MISS'
        print('%s %d: %s\n       %.4g against %.4g: ratio %.3g (at most %s)' % (verdict, target, what, v, p, ratio,
                                                                               limit))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
