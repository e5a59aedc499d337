#!/usr/bin/env python3
"""Whole-process wall times and peak memory of the history's commands at a history's size.

Makes histories of 1,000, 10,000 and 100,000 records with build/bench/history_make in FOLDER
(once; they are kept there for the next run), then runs each command RUNS times and prints
the median wall time, processor time and peak resident memory:
  record   Finish's share, from the open to the commit (history_make --record, into a copy)
  show, which, due, inspect (the inspector's look-up of a file), verify
and the first recording after a migration from version 2 at 100,000 records.
Usage: bench/history_times.py [BUILD_DIR] [FOLDER] [RUNS]   (default build/, /tmp, 5)
HISTORY_TIMES_SIZES=1000,10000 leaves the largest out, with its migration and its contents;
HISTORY_TIMES_EXTRAS=0 leaves out only those two.
FOLDER should be on a local disk: recording syncs to it.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
FOLDER = sys.argv[2] if len(sys.argv) > 2 else "/tmp"
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
MAKE = os.path.join(BUILD, "bench", "history_make")
HISTORY = os.path.join(BUILD, "tools", "systemcal-history")
INSPECT = os.path.join(BUILD, "tools", "systemcal-inspect")


def run_once(args, history):
    """Wall seconds, processor seconds and peak resident MiB of one run."""
    env = dict(os.environ, SYSTEMCAL_HISTORY=history, SYSTEMCAL_LAB="")
    start = time.perf_counter()
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def median_of(args, history, runs=RUNS, before=None):
    times, cpu, peaks = [], [], []
    for _ in range(runs):
        if before:
            before()
        seconds, processor, peak = run_once(args, history)
        times.append(seconds)
        cpu.append(processor)
        peaks.append(peak)
    return statistics.median(times), statistics.median(cpu), statistics.median(peaks)


def made(name, *args):
    path = os.path.join(FOLDER, name)
    if not os.path.exists(path):
        subprocess.run([MAKE, *args[:-2], path, *args[-2:]], check=True)
    return path


def main():
    os.makedirs(FOLDER, exist_ok=True)
    table = os.path.join(FOLDER, "history-times-table.bin")
    sizes = [int(n) for n in os.environ.get("HISTORY_TIMES_SIZES", "1000,10000,100000").split(",")]
    for records in sizes:
        path = made("history-times-%d.sqlite3" % records, str(records), "10")
        if not os.path.exists(table):
            subprocess.run([HISTORY, "restore", "1", table],
                           env=dict(os.environ, SYSTEMCAL_HISTORY=path), check=True,
                           stdout=subprocess.DEVNULL)
        copy = path + ".copy"
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o600)
        results = {
            "record": median_of([MAKE, "--record", copy], copy),
            # The readers read the copy, whose last change was a Finish's, as at a station.
            "show": median_of([HISTORY, "show", str(records // 2)], copy),
            "which": median_of([HISTORY, "which", table], copy),
            "due": median_of([HISTORY, "due"], copy),
            "inspect": median_of([INSPECT, table], copy),
            "verify": median_of([HISTORY, "verify"], copy),
        }
        for stale in (copy, copy + "-checked"):
            if os.path.exists(stale):
                os.remove(stale)
        print("%7d records: " % records +
              ", ".join("%s %.3f s (cpu %.3f) %.0f MiB" % (name, t, c, m)
                        for name, (t, c, m) in results.items()),
              flush=True)
    if 100000 not in sizes or os.environ.get("HISTORY_TIMES_EXTRAS") == "0":
        return
    everyRun = made("history-times-100000-contents.sqlite3", "100000", "1")
    t, c, m = median_of([HISTORY, "verify"], everyRun)
    print("100000 records, 100000 contents: verify %.3f s (cpu %.3f) %.0f MiB" % (t, c, m),
          flush=True)
    old = made("history-times-100000-v2.sqlite3", "--schema", "2", "100000", "10")
    copy = old + ".copy"

    def fresh():
        for stale in (copy, copy + "-checked"):
            if os.path.exists(stale):
                os.remove(stale)
        shutil.copyfile(old, copy)
        os.chmod(copy, 0o600)
        subprocess.run(["sync"], check=True)

    t, c, m = median_of([MAKE, "--record", copy], copy, before=fresh)
    print("100000 records of version 2: first recording %.3f s (cpu %.3f) %.0f MiB" % (t, c, m),
          flush=True)


main()
