#!/usr/bin/env python3
"""How bench/run reads the tools' reports and turns figures into verdicts:
a wrong unit or a wrong rank here would misstate every target."""
import importlib.machinery
import importlib.util
import io
import json
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench', 'run')
loader = importlib.machinery.SourceFileLoader('bench_run', RUN)
loader_spec = importlib.util.spec_from_loader('bench_run', loader)
bench = importlib.util.module_from_spec(loader_spec)
loader.exec_module(bench)


class Reports(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        return path

    def test_google_benchmark_figures_in_seconds(self):
        path = self.write('gb.json', json.dumps({'benchmarks': [
            {'name': 'BM_Load_mean', 'real_time': 9.0, 'cpu_time': 9.0, 'time_unit': 'us'},
            {'name': 'BM_Load_median', 'real_time': 52.5, 'cpu_time': 47.25, 'time_unit': 'us'},
            {'name': 'BM_Loop_median', 'real_time': 3.5, 'cpu_time': 1.5, 'time_unit': 'ms', 'pass': 3.1e-09},
            {'name': 'BM_Step', 'real_time': 812.0, 'cpu_time': 800.0, 'time_unit': 'ns'},
            {'name': 'BM_Whole', 'real_time': 1.25, 'cpu_time': 1.0, 'time_unit': 's'},
        ]}))
        cases = [
            ('BM_Load_median', 'cpu_time', 47.25e-6),
            ('BM_Load_median', 'real_time', 52.5e-6),
            ('BM_Loop_median', 'cpu_time', 1.5e-3),
            ('BM_Loop_median', 'pass', 3.1e-9),     # a counter keeps its seconds
            ('BM_Step', 'real_time', 812e-9),
            ('BM_Whole', 'real_time', 1.25),
        ]
        for name, field, seconds in cases:
            with self.subTest(name=name, field=field):
                self.assertAlmostEqual(bench.gb(path, name, field) / seconds, 1.0, places=6)
        for name, field in [('BM_Load', 'cpu_time'), ('BM_Step', 'pass')]:
            with self.subTest(missing=name + ' ' + field), self.assertRaises(bench.Failure):
                bench.gb(path, name, field)

    def test_figures_keep_six_digits(self):
        path = self.write('gb.json', json.dumps({'benchmarks': [
            {'name': 'BM_X', 'cpu_time': 47.123456789, 'time_unit': 'ns'}]}))
        self.assertEqual(bench.text(bench.gb(path, 'BM_X', 'cpu_time')), '4.71235e-08')

    def test_hyperfine_median_column(self):
        path = self.write('hf.csv', 'command,mean,stddev,median,user,system,min,max\n'
                                    'velkor-stop,0.0007,0.0001,0.00065,0.0003,0.0002,0.0006,0.0011\n'
                                    'dash,0.0006,0.0001,0.00061,0.0002,0.0002,0.0005,0.0009\n')
        self.assertEqual(bench.hf(path, 'velkor-stop'), 0.00065)
        self.assertEqual(bench.hf(path, 'dash'), 0.00061)
        with self.assertRaises(bench.Failure):
            bench.hf(path, 'lua-empty')


class Ranks(unittest.TestCase):
    def test_median_and_quartiles(self):
        cases = [
            ([3.0], 3.0, (3.0, 3.0)),
            ([5.0, 1.0, 3.0], 3.0, (1.0, 5.0)),
            ([7.0, 1.0, 6.0, 2.0, 5.0, 3.0, 4.0], 4.0, (2.0, 6.0)),
            ([float(i) for i in range(31, 0, -1)], 16.0, (8.0, 24.0)),
        ]
        for values, median, quartiles in cases:
            with self.subTest(values=values):
                self.assertEqual(bench.median_of(values), median)
                self.assertEqual(bench.quartiles(values), quartiles)


class Targets(unittest.TestCase):
    def test_limits_hold_inclusively(self):
        cases = [
            ('0.99', '1', False, 'PASS'),
            ('1', '1', False, 'PASS'),
            ('1.00001', '1', False, 'MISS'),
            ('0.9', '0.9', True, 'PASS'),
            ('0.89', '0.9', True, 'MISS'),
            ('1.04', '0.9', True, 'PASS'),
        ]
        for ratio, limit, at_least, verdict in cases:
            with self.subTest(ratio=ratio, limit=limit, at_least=at_least):
                v = bench.Verdicts()
                out = io.StringIO()
                with redirect_stdout(out):
                    v.target(4, 'what', 'ours', 'theirs', ratio, limit, at_least=at_least)
                self.assertEqual(v.verdicts, [verdict])
                bound = 'at least' if at_least else 'at most'
                self.assertEqual(out.getvalue(), f'{verdict} 4: what\n       ours against theirs: ratio {ratio} ({bound} {limit})\n')


if __name__ == '__main__':
    sys.exit(unittest.main())
