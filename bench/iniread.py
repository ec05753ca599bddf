# The naive way to read one key of a profile: read the whole file, split
# it into lines and take the first that starts with the key. Runs the read
# RUNS times (first argument) and prints the median seconds per read,
# timed from inside.
import sys
import time

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1
path, wanted = "read.ini", "key5000="
times = []
for _ in range(runs):
    t0 = time.perf_counter()
    value = None
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            if line.startswith(wanted):
                value = line[len(wanted):]
                break
    times.append(time.perf_counter() - t0)
    assert value is not None
times.sort()
print(times[len(times) // 2])
