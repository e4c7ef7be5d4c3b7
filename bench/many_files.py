#!/usr/bin/env python3
"""Peak memory of a survey split into many small data files.

Writes N small data files (a system line, a sensor line and a spectrum each)
and the same lines in one file, converts both to CSV, and prints the peak
resident memory of the many-file run against the one-file run. The import
frees each file's worker before the next starts, so the ratio stays near 1
(target: at most 1.3) whatever N is.

Usage: bench/many_files.py [--files N] [--build DIR] [--work DIR]
"""

import argparse
import os
import resource
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "cli"))
from many_files_test import write_survey  # noqa: E402


def peak_rss_mb(command):
    """Runs command in a child of its own and answers that child's peak RSS."""
    probe = ("import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,check=True);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True, capture_output=True, text=True)
    return int(out.stdout) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--work", default="/tmp/ostra_many_files")
    args = parser.parse_args()
    tool = os.path.join(args.build, "ostra_parser")
    many, one = write_survey(args.work, args.files)
    one_mb = peak_rss_mb([tool, one, "-q", "-o", os.path.join(args.work, "one.csv")])
    many_mb = peak_rss_mb([tool, many, "-q", "-o", os.path.join(args.work, "many.csv")])
    print(f"{args.files} files: peak RSS {many_mb:.1f} MB; same lines in one file: {one_mb:.1f} MB; "
          f"ratio {many_mb / one_mb:.2f} (target <= 1.3)")


if __name__ == "__main__":
    main()
