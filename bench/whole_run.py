#!/usr/bin/env python3
"""Whole-run benchmark of ostra_parser.

Generates a survey of 20,000 spectra of 1024 channels with GPS at five readings
per spectrum (about 64 MB) and, with --scale, one four times as large, and runs
ostra_parser on it for each run kind: a CSV file with the survey's template and
with the template derived from the first file, CSV + GPX + project file, a
GSF file, a GeoJSON file, the three outputs that need the run's results
(GSF, GeoJSON, HTML) at once, and the HTML report. The baseline is a bare
RapidJSON parse of every line of the same files (bench/bare_parse.cpp); the
GeoJSON run, which fits every row's spectrum on top of the re-stabilisation,
is measured against the GSF run instead, and the three-output, HTML and profile
(--profile examples/airborne.profile.json: the field chain on top of the
fit) runs against the GeoJSON run (the HTML run's peak memory as well).

Each run is paired with a baseline run of its own, one straight after the
other, the order alternating from pair to pair and the run kinds taking turns
within a pair, so that a busy machine slows a run and its baseline alike. A run
kind's figure is the median over the pairs of its CPU time (user + system)
divided by its baseline's, printed with the smallest and largest ratio; peak
resident memory against the input size likewise. With --scale the 4x / 1x
ratios of each run kind's median CPU time and peak memory show whether a run
grows in proportion to its input.

The GeoJSON run's wall time is also shown against its own CPU time: the share
that threads save. The runs use every CPU of the affinity mask; run the script
with OSTRA_THREADS=1 for the figures of one thread.

The targets are printed beside the figures; nothing is asserted. Generated
surveys are kept in the work folder and reused.

Usage: bench/whole_run.py [--pairs N] [--scale] [--spectra N] [--build DIR] [--work DIR]
"""

import argparse
import collections
import glob
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALE = 4
SCALE_TARGET = 4.4

# The targets are multiples of the baseline's CPU time and of the input size; None: no target.
# The baseline is the bare parse, or the run kind named.
# rss_baseline_target: the peak memory against the baseline run's (a run kind baseline only).
# wall_target: the run's wall time against its own CPU time, which threads bring below 1.
RunKind = collections.namedtuple("RunKind",
                                 "label outputs with_template cpu_target rss_target baseline rss_baseline_target "
                                 "wall_target options",
                                 defaults=(None, None, None, ()))
GSF_RUN = RunKind("-o x.gsf -t", (".gsf",), True, 1.6, 1.3)
GEOJSON_RUN = RunKind("-o x.geojson -t", (".geojson",), True, 1.5, None, GSF_RUN, None, 0.65)
RUN_KINDS = (
    RunKind("-o x.csv -t", (".csv",), True, 1.0, 1.0),
    RunKind("-o x.csv (derived template)", (".csv",), False, 1.0, 1.0),
    RunKind("-o x.csv x.gpx x.dvp -t", (".csv", ".gpx", ".dvp"), True, 1.4, None),
    GSF_RUN,
    GEOJSON_RUN,
    # The three outputs that need the run's results share one re-stabilisation and one fit.
    RunKind("-o x.gsf x.geojson x.html -t", (".gsf", ".geojson", ".html"), True, 1.15, None, GEOJSON_RUN),
    RunKind("-o x.html -t", (".html",), True, None, None, GEOJSON_RUN, 1.1),
    # The airborne processing chain of a profile (background, height, units) on top of the fit.
    RunKind("-o x.geojson -t --profile", (".geojson",), True, 1.1, None, GEOJSON_RUN,
            options=("--profile", os.path.join(ROOT, "examples", "airborne.profile.json"))),
)
BARE = "bare RapidJSON parse"

# Line layouts of other acquisition software: members in another order with an "id", and JSON
# whitespace after every ':' and ','; the run kinds measured on them, with their targets.
LAYOUTS = (
    (("_reordered", ("--member-order", "eID,vT,v", "--ids")),
     (RunKind("-o x.csv -t (eID,vT,v + id)", (".csv",), True, 1.15, None),
      RunKind("-o x.gsf -t (eID,vT,v + id)", (".gsf",), True, 1.6, None))),
    (("_spaced", ("--member-order", "eID,vT,v", "--ids", "--spaces")),
     (RunKind("-o x.csv -t (+ whitespace)", (".csv",), True, 1.3, None),)),
)

Survey = collections.namedtuple("Survey", "spectra files template size")


class Figures:
    """The CPU seconds, peak resident bytes, wall / CPU and (for a run with a baseline) CPU / baseline of every run."""

    def __init__(self):
        self.cpu, self.rss, self.wall, self.ratio, self.rss_ratio = [], [], [], [], []

    def add(self, run, baseline=None):
        cpu, rss, wall = run
        self.cpu.append(cpu)
        self.rss.append(rss)
        self.wall.append(wall / cpu)
        if baseline:
            self.ratio.append(cpu / baseline[0])
            self.rss_ratio.append(rss / baseline[1])


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DOSTRA_BUILD_BENCH=ON", "-DOSTRA_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--parallel", str(os.cpu_count() or 2), "--target",
                    "ostra_parser_tool", "bare_parse", "ostra_survey_gen"], check=True, stdout=subprocess.DEVNULL)


def generate(build_dir, work_dir, spectra, layout=("", ())):
    """The survey of `spectra` spectra in a line layout (name, generator options), generated once and kept.

    The generator writes the template last, so its presence marks a whole survey."""
    name, options = layout
    survey = os.path.join(work_dir, f"survey_{spectra}{name}")
    template = os.path.join(work_dir, f"survey_{spectra}{name}.parser")
    if not os.path.exists(template):
        subprocess.run([os.path.join(build_dir, "tools", "ostra_survey_gen"), "-o", survey, "--spectra", str(spectra),
                        "--channels", "1024", "--files", "4", "--seed", "7", "--template", template] + list(options),
                       check=True, stdout=subprocess.DEVNULL)
    files = sorted(glob.glob(os.path.join(survey, "*.json")))
    return Survey(spectra, files, template, sum(os.path.getsize(f) for f in files))


def measure(command):
    """(CPU seconds, peak resident bytes, wall seconds) of one run of command.

    The kernel carries the memory of this script at the moment it starts a
    child (about 14 MB) into that child's peak, so a peak below that is not the
    child's own: the bare parse's (about 2 MB) is not printed."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, wall


def command_of(kind, tool, survey, out_dir):
    template = ["-t", survey.template] if kind.with_template else []
    outputs = [os.path.join(out_dir, "x" + extension) for extension in kind.outputs]
    return [tool] + survey.files + template + list(kind.options) + ["-q", "-o"] + outputs


def run_pairs(build_dir, survey, out_dir, pairs, kinds=RUN_KINDS):
    """Figures per run kind label, and for BARE, over `pairs` pairs."""
    bare = [os.path.join(build_dir, "bench", "bare_parse")] + survey.files
    tool = os.path.join(build_dir, "ostra_parser")
    figures = {label: Figures() for label in [BARE] + [kind.label for kind in kinds]}
    for pair in range(pairs):
        for kind in kinds:
            command = command_of(kind, tool, survey, out_dir)
            baseline = command_of(kind.baseline, tool, survey, out_dir) if kind.baseline else bare
            if pair % 2 == 0:
                base, run = measure(baseline), measure(command)
            else:
                run, base = measure(command), measure(baseline)
            if not kind.baseline:
                figures[BARE].add(base)
            figures[kind.label].add(run, base)
    return figures


def spread(values):
    """The median with the smallest and largest value: '1.23 (1.20-1.31)'."""
    return f"{statistics.median(values):5.2f} ({min(values):.2f}-{max(values):.2f})"


def against(value, target):
    """The target and whether value meets it."""
    if target is None:
        return f"{'-':>7} {'':4}"
    return f"{'<= ' + format(target, 'g'):>7} {'ok' if value <= target else 'over':4}"


def print_survey(survey, figures, pairs, kinds=RUN_KINDS):
    print(f"\n{survey.spectra} spectra of 1024 channels: {len(survey.files)} files, {survey.size / 1e6:.1f} MB; "
          f"{pairs} pairs")
    print(f"{'run':<30} {'CPU s':>6}  {'CPU / baseline':<18} {'target':>7} {'':4}  "
          f"{'peak RSS / input':<18} {'target':>7}  baseline")
    print(f"{BARE:<30} {statistics.median(figures[BARE].cpu):6.2f}")
    for kind in kinds:
        f = figures[kind.label]
        rss = [r / survey.size for r in f.rss]
        print(f"{kind.label:<30} {statistics.median(f.cpu):6.2f}  {spread(f.ratio):<18} "
              f"{against(statistics.median(f.ratio), kind.cpu_target)}  {spread(rss):<18} "
              f"{against(statistics.median(rss), kind.rss_target)}  "
              f"{kind.baseline.label if kind.baseline else 'bare parse'}")
        if kind.rss_baseline_target is not None:
            print(f"{'':<30} {'':6}  peak RSS / baseline's {spread(f.rss_ratio)} "
                  f"{against(statistics.median(f.rss_ratio), kind.rss_baseline_target)}")
        if kind.wall_target is not None:
            print(f"{'':<30} {'':6}  wall / own CPU {spread(f.wall)} {against(statistics.median(f.wall), kind.wall_target)}")


def median_ratio(large, small):
    return statistics.median(large) / statistics.median(small)


def print_scaling(small, large):
    """The ratios of median CPU time and of median peak memory per run kind, large over small.

    small and large are (Survey, figures) pairs."""
    (small_survey, small_figures), (large_survey, large_figures) = small, large
    print(f"\n{large_survey.spectra} / {small_survey.spectra} spectra "
          f"(input {large_survey.size / small_survey.size:.2f}x)\n{'run':<30} {'CPU':>6} {'target':>7} {'':4}  {'peak RSS':>8} {'target':>7}")
    print(f"{BARE:<30} {median_ratio(large_figures[BARE].cpu, small_figures[BARE].cpu):6.2f}")
    for kind in RUN_KINDS:
        cpu = median_ratio(large_figures[kind.label].cpu, small_figures[kind.label].cpu)
        rss = median_ratio(large_figures[kind.label].rss, small_figures[kind.label].rss)
        print(f"{kind.label:<30} {cpu:6.2f} {against(cpu, SCALE_TARGET)}  {rss:8.2f} {against(rss, SCALE_TARGET)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--spectra", type=int, default=20000, help="spectra of the survey (1x)")
    parser.add_argument("--scale", action="store_true", help=f"also run on a survey {SCALE} times as large")
    parser.add_argument("--pairs", type=int, default=5, help="pairs of a run and its baseline per run kind")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--work", default="/tmp/ostra_whole_run")
    args = parser.parse_args()

    out_dir = os.path.join(args.work, "out")
    os.makedirs(out_dir, exist_ok=True)
    build(args.build)
    sizes = [args.spectra] + ([args.spectra * SCALE] if args.scale else [])
    results = []
    for spectra in sizes:
        survey = generate(args.build, args.work, spectra)
        figures = run_pairs(args.build, survey, out_dir, args.pairs)
        print_survey(survey, figures, args.pairs)
        results.append((survey, figures))
    if args.scale:
        print_scaling(*results)
    for layout, kinds in LAYOUTS:
        survey = generate(args.build, args.work, args.spectra, layout)
        print_survey(survey, run_pairs(args.build, survey, out_dir, args.pairs, kinds), args.pairs, kinds)


if __name__ == "__main__":
    main()
