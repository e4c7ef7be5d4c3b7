#!/usr/bin/env python3
"""An archive of surveys converted with GNU parallel, as the README shows, gives what single runs give.

Generates three surveys into ARCHIVE/day1, day2, day3 (and a template), runs
the README's recipe (one output folder per survey, one thread per process,
GNU parallel over the survey folders), then converts each survey alone in a
plain run and compares every output file byte for byte.

Usage: parallel_archive_test.py OSTRA_PARSER OSTRA_SURVEY_GEN WORK_DIR
"""

import os
import shutil
import subprocess
import sys

OUTPUTS = ("survey.csv", "survey.gpx", "survey.gsf", "survey.geojson", "survey.html")


def main():
    tool, generator, work = (os.path.abspath(path) for path in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    archive = os.path.join(work, "archive")
    template = os.path.join(work, "survey.parser")
    for day in (1, 2, 3):
        subprocess.run([generator, "-o", os.path.join(archive, f"day{day}"), "--spectra", "240", "--files", "2",
                        "--seed", str(day)] + (["--template", template] if day == 1 else []),
                       check=True, stdout=subprocess.DEVNULL)
    outputs = " ".join(f"out/{{/}}/{name}" for name in OUTPUTS)
    # The README's recipe, with the tool's path in place of build/ostra_parser.
    recipe = (f"find archive -mindepth 1 -maxdepth 1 -type d | sort | "
              f"OSTRA_THREADS=1 parallel --halt now,fail=1 "
              f"'mkdir -p out/{{/}} && {tool} {{}}/*.json -t survey.parser -q -o {outputs}'")
    subprocess.run(recipe, shell=True, check=True, cwd=work)
    failures = []
    for day in ("day1", "day2", "day3"):
        single = os.path.join(work, "single", day)
        os.makedirs(single)
        files = sorted(os.path.join(archive, day, f) for f in os.listdir(os.path.join(archive, day))
                       if f.endswith(".json"))
        subprocess.run([tool] + files + ["-t", template, "-q", "-o"] + [os.path.join(single, n) for n in OUTPUTS],
                       check=True)
        for name in OUTPUTS:
            with open(os.path.join(work, "out", day, name), "rb") as a, open(os.path.join(single, name), "rb") as b:
                if a.read() != b.read():
                    failures.append(f"{day}/{name} differs from a single run's")
    if failures:
        sys.exit("FAIL:\n  " + "\n  ".join(failures))
    print(f"{3 * len(OUTPUTS)} outputs of GNU parallel's runs equal single runs'")


if __name__ == "__main__":
    main()
