#!/usr/bin/env python3
"""Every output of whole runs keeps its bytes.

Converts three generated surveys and the sample survey (with and without its
template) to CSV, GPX, project file, GSF, GeoJSON and the HTML report in one
run each, and compares the
SHA-256 of every output file with the value recorded in
tests/fixtures/cli/output_identity.sha256. The surveys between them have 512-
and 1024-channel spectra, runs with a template and with the one derived from
the first file, a depth sensor, paused measurements included, several files
per survey and a short largest gap for the synchroniser.

The project file holds the time of the run in its top-level "date" member, so
that member's value is set to 0 before hashing; nothing else in any output
depends on when the tool runs (the GSF project log holds no entries, so no
dates).

Each run is made twice, on one thread (OSTRA_THREADS=1) and on every CPU the
process may use (files read ahead, rows made, gain searches and fits on
several threads), and both must give the recorded bytes.

The survey files the runs read are hashed too: a changed generator, or a
regenerated sample survey, then shows as a changed input rather than as
outputs that changed on their own. The generator writes numbers with at most
15 significant digits (the calibration's, longer, are read as 32-bit floats),
which every correct reading turns into the same doubles.

Usage: output_identity_test.py OSTRA_PARSER OSTRA_SURVEY_GEN WORK_DIR [--record]

--record writes the hash file from this run instead of comparing. Use it only
when a change of output is intended, and say so in the commit:

    tests/cli/output_identity_test.py build/ostra_parser build/tools/ostra_survey_gen build/output_identity --record
"""

import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HASHES = os.path.join(ROOT, "tests", "fixtures", "cli", "output_identity.sha256")
OUTPUTS = (".csv", ".gpx", ".dvp", ".gsf", ".geojson", ".html")

# name, generator options (None: the sample survey), whether the run names a template, run options
RUNS = (
    ("example", None, True, []),
    ("example_derived", None, False, []),
    ("s512", ["--spectra", "400", "--channels", "512", "--files", "3", "--depth", "--seed", "11"], True, ["-p"]),
    ("s1024", ["--spectra", "300", "--channels", "1024", "--files", "2", "--seed", "12"], True, ["-s", "2"]),
    ("s1024_derived", ["--spectra", "300", "--channels", "1024", "--files", "4", "--depth", "--seed", "13"], False,
     ["-p", "-s", "10"]),
)

RUN_DATE = re.compile(rb'\A(\{\r\n"file_content":"VeltanProject",\r\n"file_version":"[^"\r\n]*",\r\n"date":)'
                      rb'[0-9]+(,\r\n)')


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def survey_files(generator, work_dir, name, options, with_template):
    """The data files and the template (or None) of a run, and the folder they are named from.

    Generated surveys are written afresh."""
    if options is None:
        base = ROOT
        survey = os.path.join(ROOT, "examples", "survey")
        template = os.path.join(ROOT, "examples", "survey.parser")
    else:
        base = work_dir
        survey = os.path.join(work_dir, name)
        template = os.path.join(work_dir, name + ".parser")
        command = [generator, "-o", survey] + options + (["--template", template] if with_template else [])
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return sorted(glob.glob(os.path.join(survey, "*.json"))), template if with_template else None, base


def output_hash(path):
    data = read_bytes(path)
    if path.endswith(".dvp"):
        data, found = RUN_DATE.subn(rb"\g<1>0\g<2>", data, count=1)
        if not found:
            sys.exit(f"FAIL: {path} does not begin with the project header and its run date")
    return sha256(data)


def run(tool, generator, work_dir, entry, threads):
    """Converts one survey on `threads` threads (None: as many as the process may use); answers
    [(key, (hash, what))] for its inputs and outputs."""
    name, options, with_template, run_options = entry
    files, template, base = survey_files(generator, work_dir, name, options, with_template)
    inputs = files + ([template] if template else [])
    outputs = [os.path.join(work_dir, name + extension) for extension in OUTPUTS]
    command = [tool] + files + (["-t", template] if template else []) + run_options + ["-q", "-o"] + outputs
    env = dict(os.environ)
    env.pop("OSTRA_THREADS", None)
    if threads is not None:
        env["OSTRA_THREADS"] = str(threads)
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"FAIL: exit status {result.returncode} of {' '.join(command)}\n{result.stderr}")
    shown = " ".join(([f"OSTRA_THREADS={threads}"] if threads is not None else []) +
                     ["ostra_parser", f"<{name} files>"] + (["-t", "<template>"] if template else []) + run_options)
    return ([(os.path.relpath(path, base), (sha256(read_bytes(path)), "input")) for path in inputs] +
            [(os.path.basename(path), (output_hash(path), shown)) for path in outputs])


def read_recorded():
    recorded = {}
    with open(HASHES, encoding="ascii") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                digest, key = line.split()
                recorded[key] = digest
    return recorded


def record(results):
    with open(HASHES, "w", encoding="ascii") as f:
        f.write("# SHA-256 of the inputs and outputs of tests/cli/output_identity_test.py; the .dvp files with\n"
                "# their run date set to 0. Re-record (--record) only when an output is meant to change.\n")
        for key, (digest, _) in results.items():
            f.write(f"{digest}  {key}\n")
    print(f"recorded {len(results)} hashes in {os.path.relpath(HASHES, ROOT)}")


def compare(results, work_dir, threads):
    recorded = read_recorded()
    failures = []
    for key, (digest, what) in results.items():
        expected = recorded.pop(key, None)
        if expected is None:
            failures.append(f"{key}: no recorded hash")
        elif digest != expected:
            if what == "input":
                failures.append(f"{key}: the survey file differs from the one the hashes were recorded with "
                                "(the generator or the sample survey changed, not the parser)")
            else:
                failures.append(f"{key} differs ({what}; kept in {work_dir})")
    failures += [f"{key}: recorded but no longer produced" for key in recorded]
    if failures:
        sys.exit("FAIL:\n  " + "\n  ".join(failures))
    outputs = sum(1 for _, what in results.values() if what != "input")
    print(f"{outputs} outputs of {len(RUNS)} runs keep their bytes on {threads or 'every available'} thread(s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool")
    parser.add_argument("generator")
    parser.add_argument("work_dir")
    parser.add_argument("--record", action="store_true", help="write the hash file from this run")
    args = parser.parse_args()
    shutil.rmtree(args.work_dir, ignore_errors=True)
    os.makedirs(args.work_dir)
    for threads in (None, 1):
        # Runs on the same survey name its files once.
        results = dict(item for entry in RUNS for item in run(args.tool, args.generator, args.work_dir, entry, threads))
        if args.record:
            record(results)
            return
        compare(results, args.work_dir, threads)


if __name__ == "__main__":
    main()
