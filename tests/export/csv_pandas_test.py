#!/usr/bin/python3
"""The CSV file as pandas reads it, the way the README shows.

Every data line of the CSV file ends with the delimiter, which a reader that
guesses an index column takes for one more field than the header names: the
time stamps then become the index and every column shifts by one. With
index_col=False pandas keeps the header's columns. This converts the sample
survey and checks that reading.

Usage: csv_pandas_test.py OSTRA_PARSER WORK_DIR
"""

import os
import subprocess
import sys

import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    tool, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(work_dir, exist_ok=True)
    csv = os.path.join(work_dir, "survey.csv")
    survey = os.path.join(ROOT, "examples", "survey")
    files = sorted(os.path.join(survey, name) for name in os.listdir(survey) if name.endswith(".json"))
    subprocess.run([tool] + files + ["-t", os.path.join(ROOT, "examples", "survey.parser"), "-q", "-o", csv],
                   check=True)
    with open(csv, encoding="ascii") as f:
        header = f.readline().rstrip("\r\n").split(";")
        rows = [line.rstrip("\r\n").split(";") for line in f]

    table = pd.read_csv(csv, sep=";", index_col=False)
    failures = []
    if table.columns.tolist() != header:
        failures.append(f"columns {table.columns.tolist()} instead of {header}")
    if len(table) != len(rows) or len(rows) == 0:
        failures.append(f"{len(table)} rows instead of {len(rows)}")
    if table["Timestamp"].tolist() != [float(row[0]) for row in rows]:
        failures.append("the Timestamp column is not the first field of each line")
    if table["Livetime (s)"].dtype.kind != "f":
        failures.append("Livetime is not read as numbers")
    if table["Spectrum (cnts)"].iloc[0] != rows[0][1]:
        failures.append("the spectrum is not kept as one text")
    if failures:
        sys.exit("FAIL: " + "; ".join(failures))
    print(f"pandas reads {len(table)} rows of {len(header)} columns")


if __name__ == "__main__":
    main()
