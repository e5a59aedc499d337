#!/usr/bin/env python3
"""Start-up time and peak memory of the utility against a bare Qt Widgets program.

Runs both programs alternately, several times each, on the same platform (offscreen unless
QT_QPA_PLATFORM says otherwise) and on the simulated board, and prints the medians and the
medians of the pair-by-pair ratios:  startup ratio: <median>  and  memory ratio: <median>,
with the ratio of the processor time they used beside them.
Usage: bench/startup.py [BUILD_DIR] [RUNS]   (default build/ and 21 runs)

The ratios mean something only while the bare program's time is that of a bare window. They
shrink toward 1 whenever something else takes a share of both: other work on the processors
(wall time stretches for both), or fontconfig without its cache, which makes every Qt
program scan each installed font (well over a second each, and both ratios near 1). The
script warns when it sees either. Instruction counts, which no load changes, come from
valgrind --tool=callgrind on the same two programs.
"""
import os
import statistics
import subprocess
import sys
import time

BUSY_LOAD_PER_CPU = 0.25
SLOW_BARE_SECONDS = 0.2


def run_once(program, env):
    """Wall seconds, processor seconds and peak resident KiB of one run of `program`."""
    start = time.perf_counter()
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    errors = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{program} failed ({child.returncode}): {errors.decode(errors='replace').strip()}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.pop("KORVEX_BENCH", None)
    programs = {
        "systemcal": os.path.join(build, "bench", "startup_systemcal"),
        "bare": os.path.join(build, "bench", "startup_bare"),
    }
    load_before = os.getloadavg()[0]
    for program in programs.values():  # warm the file cache
        run_once(program, env)
    walls = {name: [] for name in programs}
    cpus = {name: [] for name in programs}
    peaks = {name: [] for name in programs}
    for _ in range(runs):
        for name, program in programs.items():
            wall, cpu, peak = run_once(program, env)
            walls[name].append(wall)
            cpus[name].append(cpu)
            peaks[name].append(peak)
    load = max(load_before, os.getloadavg()[0])

    for name in programs:
        print(f"{name:10s} start-up median {statistics.median(walls[name]) * 1000:7.1f} ms "
              f"(processor {statistics.median(cpus[name]) * 1000:6.1f} ms), "
              f"peak memory median {statistics.median(peaks[name]) / 1024:6.1f} MiB")
    print(f"startup ratio: {ratio(walls['systemcal'], walls['bare']):.3f}")
    print(f"memory ratio: {ratio(peaks['systemcal'], peaks['bare']):.3f}")
    print(f"processor time ratio: {ratio(cpus['systemcal'], cpus['bare']):.3f}")

    cpu_count = os.cpu_count() or 1
    if load / cpu_count > BUSY_LOAD_PER_CPU:
        print(f"warning: the machine was busy (load {load:.1f} on {cpu_count} processors): "
              "the wall-time ratio shrinks toward 1; measure again when it is idle",
              file=sys.stderr)
    if statistics.median(walls["bare"]) > SLOW_BARE_SECONDS:
        print("warning: the bare program took "
              f"{statistics.median(walls['bare']) * 1000:.0f} ms, far more than a bare window "
              "needs: something both programs do (fontconfig rebuilding its cache?) hides the "
              "difference", file=sys.stderr)


if __name__ == "__main__":
    main()
