#!/usr/bin/env python3
"""@lha and @unzip against bsdtar (libarchive): a large file packed with
-lh5- and with -lh7-, and 2000 small files in an LZH and in a ZIP archive,
each extracted by velkor-cli and by bsdtar into an empty folder, in
alternating rounds; every output is checked against the files packed.

  bench/archives.py BUILD_DIR     (bench/run calls measure() as well)

The inputs are made once, from a fixed seed, into
$TMPDIR/velkor-bench-cache/archives (jlha packs the LZH archives, Python's
zipfile the ZIP one).
"""
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROUNDS = 7
RUNS = 5


def median_of(values):
    return sorted(values)[(len(values) + 1) // 2 - 1]


def make_inputs(cache):
    """The packed trees and their archives, made once."""
    os.makedirs(cache, exist_ok=True)
    large = os.path.join(cache, 'large')
    if not os.path.exists(os.path.join(cache, 'large.lh7.lzh')):
        shutil.rmtree(large, ignore_errors=True)
        os.makedirs(large)
        rng = random.Random(7)
        words = ('alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho '
                 'sigma tau upsilon phi chi psi omega the of and to in is was for on with').split()
        with open(os.path.join(large, 'large.bin'), 'wb') as f:
            # 40 MB of text, 8 MB of noise written as text, 8 MB of bytes
            # with a lopsided spread: what real files mix.
            lines = []
            size = 0
            while size < 40_000_000:
                line = '%08d %s\n' % (rng.randrange(10 ** 8), ' '.join(rng.choice(words) for _ in range(rng.randrange(3, 15))))
                lines.append(line)
                size += len(line)
            f.write(''.join(lines).encode())
            f.write(bytes(rng.choice(b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/')
                          for _ in range(8_000_000)))
            f.write(bytes(min(255, int(rng.expovariate(0.05))) for _ in range(8_000_000)))
        for method in ('5', '7'):
            subprocess.run(['jlha', 'ao' + method, '../large.lh%s.lzh' % method, 'large.bin'], cwd=large, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    small = os.path.join(cache, 'small')
    if not os.path.exists(os.path.join(cache, 'small.zip')):
        shutil.rmtree(small, ignore_errors=True)
        rng = random.Random(3)
        names = []
        for d in range(20):
            os.makedirs(os.path.join(small, 'd%02d' % d))
            for n in range(100):
                name = 'd%02d/f%03d.txt' % (d, n)
                with open(os.path.join(small, name), 'w') as f:
                    f.write(''.join('%015d\n' % rng.randrange(10 ** 9) for _ in range(rng.randrange(12, 200))))
                names.append(name)
        subprocess.run(['jlha', 'ao5', '../small.lzh'] + names, cwd=small, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with zipfile.ZipFile(os.path.join(cache, 'small.zip.part'), 'w', zipfile.ZIP_DEFLATED) as z:
            for name in names:
                z.write(os.path.join(small, name), name)
        os.rename(os.path.join(cache, 'small.zip.part'), os.path.join(cache, 'small.zip'))
    return large, small


def same_tree(a, b):
    """True when the two folders hold the same files with the same bytes."""
    c = filecmp.dircmp(a, b)
    if c.left_only or c.right_only or c.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, c.common_files, shallow=False)
    return not mismatch and not errors and all(same_tree(os.path.join(a, s), os.path.join(b, s)) for s in c.common_dirs)


def hyperfine_medians(commands, prepare, csv):
    """The median seconds of each (name, command) of one hyperfine run."""
    # Without a shell (-N) the preparation is a command of its own too.
    args = ['hyperfine', '-N', '--style', 'none', '--warmup', '1', '--runs', str(RUNS), '--prepare',
            "sh -c '%s'" % prepare,
            '--export-csv', csv]
    for name, command in commands:
        args += ['-n', name, command]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    medians = {}
    with open(csv) as f:
        next(f)
        for row in f:
            fields = row.split(',')
            medians[fields[0]] = float(fields[3])
    return medians


def measure(cli, cache, work, say=print):
    """Each workload's figures: (what, velkor-cli's median, bsdtar's, the
    median of the rounds' ratios)."""
    large, small = make_inputs(cache)
    workloads = [
        ('@lha of a 56 MB file packed -lh5-', 'lha', 'x %s v/' % os.path.join(cache, 'large.lh5.lzh'),
         os.path.join(cache, 'large.lh5.lzh'), large),
        ('@lha of a 56 MB file packed -lh7-', 'lha', 'x %s v/' % os.path.join(cache, 'large.lh7.lzh'),
         os.path.join(cache, 'large.lh7.lzh'), large),
        ('@lha of 2000 small files', 'lha', 'x %s v/' % os.path.join(cache, 'small.lzh'),
         os.path.join(cache, 'small.lzh'), small),
        ('@unzip of 2000 small files', 'unzip', '-d v %s' % os.path.join(cache, 'small.zip'),
         os.path.join(cache, 'small.zip'), small),
    ]
    figures = []
    for n, (what, command, line, archive, tree) in enumerate(workloads):
        script = os.path.join(work, 'archive%d.vks' % n)
        with open(script, 'w') as f:
            f.write('@%s "%s"\n@stop nomsg\n' % (command, line))
        os.chdir(work)
        prepare = 'rm -rf v b && mkdir b'
        velkor = ('velkor', '%s %s' % (cli, script))
        bsdtar = ('bsdtar', 'bsdtar -xf %s -C b' % archive)
        # Both make the files packed, and nothing else.
        subprocess.run(prepare, shell=True, check=True)
        subprocess.run(velkor[1].split(), check=True, stdout=subprocess.DEVNULL)
        subprocess.run(bsdtar[1].split(), check=True)
        if not same_tree('v', tree) or not same_tree('b', tree):
            raise RuntimeError('bench/archives: %s: the files made differ from those packed' % what)
        ratios, ours, theirs = [], [], []
        for r in range(ROUNDS):
            order = [velkor, bsdtar] if r % 2 == 0 else [bsdtar, velkor]
            m = hyperfine_medians(order, prepare, os.path.join(work, 'archive.csv'))
            ours.append(m['velkor'])
            theirs.append(m['bsdtar'])
            ratios.append(m['velkor'] / m['bsdtar'])
        figure = (what, median_of(ours), median_of(theirs), median_of(ratios))
        say('%s: velkor-cli %.1f ms, bsdtar %.1f ms, rounds\' ratios %s' %
            (what, figure[1] * 1e3, figure[2] * 1e3, ' '.join('%.3f' % x for x in sorted(ratios))))
        figures.append(figure)
    return figures


# The targets: a large file at most bsdtar's time, small files at most 1.1 of it.
LIMITS = [1.0, 1.0, 1.1, 1.1]


def main(argv):
    if len(argv) != 2:
        print('usage: bench/archives.py BUILD_DIR', file=sys.stderr)
        return 2
    cli = os.path.join(os.path.abspath(argv[1]), 'velkor-cli')
    for tool in ('bsdtar', 'jlha', 'hyperfine'):
        if not shutil.which(tool):
            print('bench/archives: %s is missing (make setup)' % tool, file=sys.stderr)
            return 2
    tmp = os.environ.get('TMPDIR') or '/tmp'
    work = tempfile.mkdtemp(prefix='velkor-archives-', dir=tmp)
    try:
        figures = measure(cli, os.path.join(tmp, 'velkor-bench-cache', 'archives'), work)
    finally:
        os.chdir('/')
        shutil.rmtree(work, ignore_errors=True)
    misses = 0
    for (what, ours, theirs, ratio), limit in zip(figures, LIMITS):
        verdict = 'PASS' if ratio <= limit else 'MISS'
        misses += verdict != 'PASS'
        print('%-4s %s against bsdtar: %.1f ms against %.1f ms, ratio %.3f (at most %s)' %
              (verdict, what, ours * 1e3, theirs * 1e3, ratio, limit))
    return 1 if misses else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
