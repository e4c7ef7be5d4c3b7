#!/usr/bin/python3
"""The GeoJSON file as GIS and data tools read it, the way the README shows.

Converts the sample survey to GeoJSON and CSV, with and without the
calibration its data files carry, and checks that GDAL's ogrinfo finds one
layer of Point features, one per CSV row, with the documented properties;
that Python's json module reads every number (no NaN or Infinity); that every
feature has the same properties; and that pandas gets the CSV's time stamps
back from it.

Usage: geojson_readers_test.py OSTRA_PARSER WORK_DIR
"""

import json
import os
import re
import subprocess
import sys

import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SURVEY = os.path.join(ROOT, "examples", "survey")
TEMPLATE = os.path.join(ROOT, "examples", "survey.parser")

RESULTS = ["Stab", "40-K", "238-U", "232-Th", "Cosmics", "S 40-K", "S 238-U", "S 232-Th", "S Cosmics",
           "Countrate", "S Cts", "Chi2", "dose_rate", "S dose_rate"]


def convert(tool, files, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    geojson = os.path.join(out_dir, "survey.geojson")
    csv = os.path.join(out_dir, "survey.csv")
    subprocess.run([tool] + files + ["-t", TEMPLATE, "-q", "-o", geojson, csv], check=True)
    return geojson, csv


def without_calibration(files, out_dir):
    """Copies of the data files without their calibration lines."""
    os.makedirs(out_dir, exist_ok=True)
    copies = []
    for path in files:
        copy = os.path.join(out_dir, os.path.basename(path))
        with open(path, encoding="utf-8") as src, open(copy, "w", encoding="utf-8") as dst:
            dst.writelines(line for line in src if '"dcf_name"' not in line)
        copies.append(copy)
    return copies


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def check(geojson, csv, with_results, failures):
    label = "with" if with_results else "without"
    summary = subprocess.run(["ogrinfo", "-ro", "-so", "-al", geojson], check=True, capture_output=True,
                             text=True).stdout
    layers = re.findall(r"^Layer name: ", summary, re.M)
    geometry = re.search(r"^Geometry: (.*)$", summary, re.M)
    count = re.search(r"^Feature Count: (\d+)$", summary, re.M)
    fields = re.findall(r"^(.+): (?:Real|Integer|Integer64|String|DateTime) ", summary, re.M)
    table = pd.read_csv(csv, sep=";", index_col=False)
    if len(layers) != 1:
        failures.append(f"{label}: {len(layers)} layers")
    if geometry is None or geometry.group(1) not in ("Point", "3D Point"):
        failures.append(f"{label}: geometry {geometry and geometry.group(1)}")
    if count is None or int(count.group(1)) != len(table) or len(table) == 0:
        failures.append(f"{label}: {count and count.group(1)} features for {len(table)} CSV rows")

    with open(geojson, encoding="utf-8") as f:
        collection = json.load(f, parse_constant=reject_constant)
    features = collection["features"]
    names = list(features[0]["properties"])
    expected = ["time", "timestamp"] + [c for c in table.columns if c not in ("Timestamp", "Spectrum (cnts)")]
    expected += ["total_counts"] + (RESULTS if with_results else [])
    if names != expected:
        failures.append(f"{label}: properties {names} instead of {expected}")
    if sorted(fields) != sorted(expected):
        failures.append(f"{label}: ogrinfo's fields {fields}")
    if any(list(feature["properties"]) != names for feature in features):
        failures.append(f"{label}: the features do not all have the same properties")
    frame = pd.json_normalize(features)
    if (frame["properties.timestamp"] - table["Timestamp"]).abs().max() > 5e-9:
        failures.append(f"{label}: time stamps differ from the CSV's")
    if with_results and names == expected and not frame["properties.dose_rate"].between(1, 1000).all():
        failures.append(f"{label}: dose rates from {frame['properties.dose_rate'].min()}"
                        f" to {frame['properties.dose_rate'].max()} nGy/h")


def main():
    tool, work_dir = sys.argv[1], sys.argv[2]
    files = sorted(os.path.join(SURVEY, name) for name in os.listdir(SURVEY) if name.endswith(".json"))
    failures = []
    check(*convert(tool, files, os.path.join(work_dir, "calibrated")), True, failures)
    plain = without_calibration(files, os.path.join(work_dir, "plain_input"))
    check(*convert(tool, plain, os.path.join(work_dir, "plain")), False, failures)
    if failures:
        sys.exit("FAIL: " + "; ".join(failures))
    print("ogrinfo, json and pandas read both GeoJSON files")


if __name__ == "__main__":
    main()
