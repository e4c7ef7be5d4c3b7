#!/usr/bin/env python3
"""Whole-run benchmark of ostra_parser.

Generates a survey of 20,000 spectra of 1024 channels with GPS at five readings
per spectrum (about 64 MB), then, in one run, times a bare RapidJSON parse of
every line of those files (the baseline) and ostra_parser runs that write each
output format, and prints each run's time against the baseline and its peak
resident memory against the input size. Times are CPU seconds (user + system)
of each process, which stay steady on a busy machine; wall-clock seconds are
printed beside them.

Usage: bench/whole_run.py [--spectra N] [--build DIR] [--work DIR]
"""

import argparse
import glob
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DOSTRA_BUILD_BENCH=ON", "-DOSTRA_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--parallel", str(os.cpu_count() or 2), "--target",
                    "ostra_parser_tool", "bare_parse", "ostra_survey_gen"], check=True, stdout=subprocess.DEVNULL)


def generate(build_dir, work_dir, spectra):
    survey = os.path.join(work_dir, f"survey_{spectra}")
    template = os.path.join(work_dir, f"survey_{spectra}.parser")
    if not os.path.exists(template):
        subprocess.run([os.path.join(build_dir, "tools", "ostra_survey_gen"), "-o", survey, "--spectra", str(spectra),
                        "--channels", "1024", "--files", "4", "--seed", "7", "--template", template],
                       check=True, stdout=subprocess.DEVNULL)
    return sorted(glob.glob(os.path.join(survey, "*.json"))), template


def measure_once(command):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss * 1024


def measure(command, repeats):
    """The fastest of `repeats` runs: (CPU seconds, wall seconds, peak resident bytes)."""
    return min(measure_once(command) for _ in range(repeats))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--spectra", type=int, default=20000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--work", default="/tmp/ostra_whole_run")
    parser.add_argument("--repeats", type=int, default=3, help="runs of each command; the fastest counts")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    build(args.build)
    files, template = generate(args.build, args.work, args.spectra)
    size = sum(os.path.getsize(f) for f in files)
    tool = os.path.join(args.build, "ostra_parser")
    out = os.path.join(args.work, "out")
    os.makedirs(out, exist_ok=True)

    runs = [
        ("bare RapidJSON parse", [os.path.join(args.build, "bench", "bare_parse")] + files),
        ("ostra_parser -o out.csv", [tool] + files + ["-t", template, "-q", "-o", os.path.join(out, "out.csv")]),
        ("ostra_parser -o csv gpx dvp", [tool] + files + ["-t", template, "-q", "-o", os.path.join(out, "all.csv"),
                                                          os.path.join(out, "all.gpx"), os.path.join(out, "all.dvp")]),
        ("ostra_parser -o out.gsf", [tool] + files + ["-t", template, "-q", "-o", os.path.join(out, "out.gsf")]),
    ]
    print(f"input: {len(files)} files, {size / 1e6:.1f} MB, {args.spectra} spectra of 1024 channels")
    print(f"{'run':<28} {'CPU s':>7} {'wall s':>7} {'CPU/bare':>9} {'peak RSS MB':>12} {'RSS/input':>10}")
    baseline = None
    for name, command in runs:
        cpu, wall, rss = measure(command, args.repeats)
        baseline = baseline or cpu
        print(f"{name:<28} {cpu:7.2f} {wall:7.2f} {cpu / baseline:9.2f} {rss / 1e6:12.1f} {rss / size:10.2f}")
    print("targets: CSV run at most 3.0 x the bare parse, peak memory at most 1.5 x the input")


if __name__ == "__main__":
    main()
