#!/usr/bin/env python3
"""Whole runs against the size of their input: every output format, three kinds of growth.

Each kind of input is written at two sizes, the second four times the first, and
converted to each output format alone (the template derived from the file, as a
user without one would run it). A run's figure is the median CPU time (user +
system) of --runs runs, the two sizes taking turns; the benchmark prints the
ratio large / small per kind and format. Work linear in the input gives a ratio
near 4 (less where a run's fixed cost still counts); work quadratic in it, as
the GeoJSON file's property names once were in the number of sensors, 16.

Kinds:
  sensors     one data file of N sensor descriptions (class Thermometer, two
              quantities each, one reading each) and three spectra;
  quantities  one sensor describing N quantities, one reading each, and three spectra;
  rows        a generated survey of N one-second spectra with GPS.

The targets are printed beside the figures; nothing is asserted.

Usage: bench/export_scaling.py [--runs N] [--build DIR] [--work DIR]
"""

import argparse
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FORMATS = (".csv", ".gpx", ".dvp", ".gsf", ".geojson", ".html")
GROWTH = 4
LINEAR_TARGET = 4.4
# The GeoJSON file's property names once made its run quadratic in the number of sensors.
TARGETS = {("sensors", ".geojson"): 3.0}

SYSTEM = '[{"Hostname":"h","DorvakID":"d","objectVersion":"1","CarrierVersion":"1","PSUVersion":"1"}]'
SPECTROMETER = ('[{"classID":"Spectrometer","eID":"SPECTRO_0001","objectVersion":"1","sensorConfig":{"Channels":4},'
                '"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","measureAccuracy":1,'
                '"measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Livetime",'
                '"measureAccuracy":0.001,"measureUnit":"s","measureUnitEx":"second(s)"}]}]')
T0 = 1577836800000


def spectra_lines():
    return ['[{"eID":"SPECTRO_0001","vT":%d,"v":{"Spectrum":[1,2,3,4],"Livetime":1}}]' % (T0 + 1000 * s) for s in range(3)]


def sensors_file(n):
    lines = [SYSTEM, SPECTROMETER] + spectra_lines()
    for i in range(n):
        lines.append('[{"classID":"Thermometer","eID":"TEMP_%06d","objectVersion":"1","sensorConfig":'
                     '{"Location":"rack %d","Interval":1000},"sensorMeasures":[{"measureLabel":"Temperature",'
                     '"measureAccuracy":0.01,"measureUnit":"degC","measureUnitEx":"degree(s) Celsius"},'
                     '{"measureLabel":"Humidity","measureAccuracy":0.1,"measureUnit":"%%",'
                     '"measureUnitEx":"percent"}]}]' % (i, i))
        lines.append('[{"eID":"TEMP_%06d","vT":%d,"v":{"Temperature":21.5,"Humidity":40}}]' % (i, T0 + 500))
    return "\n".join(lines) + "\n"


def quantities_file(n):
    measures = ",".join('{"measureLabel":"q%d","measureUnit":"u"}' % i for i in range(n))
    lines = [SYSTEM, SPECTROMETER,
             '[{"classID":"Logger","eID":"LOG_1","sensorConfig":{},"sensorMeasures":[%s]}]' % measures]
    lines += ['[{"eID":"LOG_1","vT":%d,"v":{"q%d":%d}}]' % (T0 + 500, i, i) for i in range(n)]
    return "\n".join(lines + spectra_lines()) + "\n"


def written(work, name, text):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(text)
    return [path]


def generated(build, work, spectra):
    folder = os.path.join(work, "rows_%d" % spectra)
    if not os.path.isdir(folder):
        subprocess.run([os.path.join(build, "tools", "ostra_survey_gen"), "-o", folder, "--spectra", str(spectra),
                        "--files", "2", "--seed", "3"], check=True, stdout=subprocess.DEVNULL)
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".json"))


# kind: (small size, files of a size)
KINDS = {
    "sensors": (5000, lambda build, work, n: written(work, "sensors_%d.json" % n, sensors_file(n))),
    "quantities": (5000, lambda build, work, n: written(work, "quantities_%d.json" % n, quantities_file(n))),
    "rows": (2500, generated),
}


def cpu_seconds(command):
    """The CPU time (user + system) of one run of `command`."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("FAIL: %s ended with status %d" % (" ".join(command), os.waitstatus_to_exitcode(status)))
    return usage.ru_utime + usage.ru_stime


def build_tool(build):
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DOSTRA_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "ostra_parser_tool", "ostra_survey_gen"], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--work", default="/tmp/ostra_export_scaling")
    args = parser.parse_args()
    build_tool(args.build)
    os.makedirs(args.work, exist_ok=True)
    tool = os.path.join(args.build, "ostra_parser")
    print("CPU time at %dx the input / at 1x (median of %d runs); linear about %d, quadratic about %d"
          % (GROWTH, args.runs, GROWTH, GROWTH * GROWTH))
    print("%-11s %-9s %9s %9s %7s %7s" % ("kind", "format", "1x (s)", "%dx (s)" % GROWTH, "ratio", "target"))
    for kind, (small, files_of) in KINDS.items():
        sizes = (small, GROWTH * small)
        inputs = {n: files_of(args.build, args.work, n) for n in sizes}
        for extension in FORMATS:
            seconds = {n: [] for n in sizes}
            output = os.path.join(args.work, "out" + extension)
            for run in range(args.runs):
                for n in (sizes if run % 2 == 0 else sizes[::-1]):
                    seconds[n].append(cpu_seconds([tool] + inputs[n] + ["-q", "-o", output]))
            low, high = (statistics.median(seconds[n]) for n in sizes)
            target = TARGETS.get((kind, extension), LINEAR_TARGET)
            ratio = high / low if low > 0 else float("nan")
            print("%-11s %-9s %9.3f %9.3f %7.2f %7.1f%s" % (kind, extension, low, high, ratio, target,
                                                       "" if ratio <= target else "  over"))


if __name__ == "__main__":
    main()
