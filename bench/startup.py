#!/usr/bin/env python3
"""Start-up time and peak memory of the utility against a bare Qt Widgets program.

Runs both programs alternately, several times each, on the same platform (offscreen unless
QT_QPA_PLATFORM says otherwise) and on the simulated board, and prints the medians and their
ratios:  startup ratio: <median>  and  memory ratio: <median>.
Usage: bench/startup.py [BUILD_DIR] [RUNS]   (default build/ and 15 runs)
"""
import os
import statistics
import subprocess
import sys


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.pop("KORVEX_BENCH", None)
    programs = {
        "systemcal": os.path.join(build, "bench", "startup_systemcal"),
        "bare": os.path.join(build, "bench", "startup_bare"),
    }
    times = {name: [] for name in programs}
    peaks = {name: [] for name in programs}
    for program in programs.values():  # warm the file cache
        subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(runs):
        for name, program in programs.items():
            # A wrapper process per run keeps ru_maxrss per program.
            code = (
                "import resource,subprocess,sys,time;t=time.perf_counter();"
                "r=subprocess.run([sys.argv[1]]).returncode;e=time.perf_counter()-t;"
                "print(e, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss);sys.exit(r)"
            )
            out = subprocess.run([sys.executable, "-c", code, program], env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                sys.exit(f"{program} failed: {out.stderr.strip()}")
            elapsed, peak = out.stdout.split()
            times[name].append(float(elapsed))
            peaks[name].append(int(peak))
    for name in programs:
        print(f"{name:10s} start-up median {statistics.median(times[name]) * 1000:7.1f} ms, "
              f"peak memory median {statistics.median(peaks[name]) / 1024:6.1f} MiB")
    ratios_t = [a / b for a, b in zip(times["systemcal"], times["bare"])]
    ratios_m = [a / b for a, b in zip(peaks["systemcal"], peaks["bare"])]
    print(f"startup ratio: {statistics.median(ratios_t):.3f}")
    print(f"memory ratio: {statistics.median(ratios_m):.3f}")


if __name__ == "__main__":
    main()
