#!/usr/bin/env python3
"""A survey split into thousands of small data files converts under a small stack.

Each file holds a system line, a sensor line and one spectrum. The run is
started with a 256 KB stack limit and must convert every file, to the same CSV
file as the same lines in one data file give. The files are named with a
pattern that the tool expands itself, as a shell could not pass that many names
under such a limit.

Usage: many_files_test.py OSTRA_PARSER WORK_DIR [FILES]
"""

import os
import resource
import shutil
import subprocess
import sys

SYSTEM = ('[{"Hostname":"ostra-17","DorvakID":"DV-0042","objectVersion":"2",'
          '"CarrierVersion":"3.1","PSUVersion":"1.4"}]\n')
SENSOR = ('[{"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1","sensorConfig":{"Channels":4},'
          '"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureAccuracy":1,'
          '"measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime",'
          '"measureAccuracy":0.001,"measureUnit":"s","measureUnitEx":"second(s)"}]}]\n')
STACK_LIMIT = 256 * 1024


def spectrum_line(i):
    return '[{"eID":"SPECTRO_2878","v":{"Livetime":0.98,"Spectrum":[%d,2,3,4]},"vT":%d}]\n' % (
        i % 7, 1577836800000 + i * 1000)


def write_survey(work_dir, count):
    """Writes count small files to work_dir/files and their lines to work_dir/one.json."""
    shutil.rmtree(work_dir, ignore_errors=True)
    os.makedirs(os.path.join(work_dir, "files"))
    lines = [SYSTEM]
    for i in range(count):
        with open(os.path.join(work_dir, "files", "f%05d.json" % i), "w") as f:
            f.write(SYSTEM + SENSOR + spectrum_line(i))
        lines += [SENSOR, spectrum_line(i)]
    with open(os.path.join(work_dir, "one.json"), "w") as f:
        f.write("".join(lines))
    return os.path.join(work_dir, "files", "*.json"), os.path.join(work_dir, "one.json")


def limit_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (STACK_LIMIT, STACK_LIMIT))


def convert(tool, data, csv):
    return subprocess.run([tool, data, "-q", "-o", csv], preexec_fn=limit_stack,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode


def main():
    tool, work_dir = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    many, one = write_survey(work_dir, count)
    status = convert(tool, many, os.path.join(work_dir, "many.csv"))
    if status != 0:
        sys.exit(f"FAIL: {count} files under a {STACK_LIMIT // 1024} KB stack: exit status {status}")
    if convert(tool, one, os.path.join(work_dir, "one.csv")) != 0:
        sys.exit("FAIL: the same lines in one file")
    with open(os.path.join(work_dir, "many.csv"), "rb") as f:
        many_csv = f.read()
    with open(os.path.join(work_dir, "one.csv"), "rb") as f:
        one_csv = f.read()
    if many_csv != one_csv or many_csv.count(b"\n") != count + 1:
        sys.exit("FAIL: the files do not give the CSV file of the same lines in one file")
    print(f"{count} files converted under a {STACK_LIMIT // 1024} KB stack")


if __name__ == "__main__":
    main()
