#!/usr/bin/python3
"""The airborne chain recovers the ground truth of an independently simulated survey.

airborne_sim.py (next to this file) flies surveys 40 to 150 m above ground of
known potassium, uranium and thorium, through air of known radon, with its
own detector model, calibration, attenuation coefficients and aircraft
background. The tool converts each survey to GeoJSON with the survey's
processing profile; every feature is matched to the spectrum it belongs to by
its time stamp, and its values are compared with the truth:

1. corrected values (background removed, height-corrected to the nominal
   height) against the ground's concentrations and dose rate, separately for
   the rows flown below and above the median height: their means agree, and
   the errors the tool gives are the scatter it has;
2. apparent values (at the detector) against what the detector saw: their
   means, the cosmic term, the errors, and no more outliers than a normal
   distribution gives; radon loses its background and nothing else;
3. without the Cosmics count the cosmic term comes from elsewhere, and the
   corrected means still agree;
4. reporting in % and ppm gives the Bq/kg values divided by the conversion
   factors, errors included;
5. a profile's height range leaves exactly the rows flown outside it without
   corrected values, and the others as they were.

A mean agrees when it is within max(floor, 3 standard errors) of the truth's,
the standard error being the sd of (value - truth) over the rows / sqrt(n):
the truth varies along the track, so the values' own sd would overstate it.
The survey's mean cosmic term cannot be known better than the summed spectrum
and the Cosmics counts tell it (see cosmic_standard_error), so its tolerance is
max(1 %, 3 of that standard error). Every figure is printed as a table,
failures marked, and the exit status is non-zero when any check fails.

Usage: airborne_chain_test.py OSTRA_PARSER WORK_DIR [SEED]
SEED (default 0) is added to every case's seed, to see how the checks fare on
other surveys.
"""

import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "airborne_sim.py")

SPECTRA = 3000
# UNSCEAR 2000: nGy/h per Bq/kg of 40-K, 238-U and 232-Th.
DOSE = {"K": 0.0417, "U": 0.462, "Th": 0.604}
# Bq/kg per 1 % K, 1 ppm eU, 1 ppm eTh.
PPM = {"K": 313.0, "U": 12.35, "Th": 4.06}

# Case a and c are the same flight (same seed, so the same spectra); c has no Cosmics count.
CASES = [
    {"name": "a", "title": "detector 1.0, no radon", "args": ["--detector", "1.0", "--seed", "23"]},
    {"name": "b", "title": "detector 0.3, air radon, 1024 channels",
     "args": ["--detector", "0.3", "--radon", "--channels", "1024", "--seed", "31"]},
    {"name": "c", "title": "as a, without the Cosmics count",
     "args": ["--detector", "1.0", "--seed", "23", "--no-cosmics-count"]},
]

CORRECTED = [("K", "K_Bqkg", "sK_Bqkg"), ("U", "U_Bqkg", "sU_Bqkg"), ("Th", "Th_Bqkg", "sTh_Bqkg"),
             ("dose", "dose_nGyh", "sdose_nGyh")]
APPARENT = [("K", "40-K", "S 40-K"), ("U", "238-U", "S 238-U"), ("Th", "232-Th", "S 232-Th"),
            ("dose", "dose_rate", "S dose_rate"), ("Rn", "222-Rn", "S 222-Rn")]


class Report:
    """Rows of result tables; a failed row is marked and remembered."""

    def __init__(self):
        self.failures = []

    def table(self, title, header, rows):
        print("\n" + title)
        widths = [max(len(str(h)), *(len(str(r[i])) for r in rows)) for i, h in enumerate(header)]
        line = "  ".join(str(h).rjust(w) for h, w in zip(header, widths))
        print(line + "  result")
        print("-" * (len(line) + 8))
        for r in rows:
            ok = r[-1]
            print("  ".join(str(c).rjust(w) for c, w in zip(r[:-1], widths)) + "  " + ("ok" if ok else "FAIL"))
            if not ok:
                self.failures.append(title + ": " + ", ".join("%s %s" % (h, c) for h, c in zip(header, r[:-1])))

    def fail(self, message):
        print("FAIL: " + message)
        self.failures.append(message)


def fmt(x, digits=4):
    return "%.*g" % (digits, x) if math.isfinite(x) else str(x)


def simulate(work_dir, case, seed_offset):
    directory = os.path.join(work_dir, case["name"])
    shutil.rmtree(directory, ignore_errors=True)
    args = list(case["args"])
    args[args.index("--seed") + 1] = str(int(args[args.index("--seed") + 1]) + seed_offset)
    subprocess.run([sys.executable, SIMULATOR, "--out", directory, "--spectra", str(SPECTRA)] + args, check=True)
    return directory


def convert(tool, directory, variant="", **changes):
    """Converts the survey in directory with its profile, changed as given; returns (truth, properties)."""
    profile = os.path.join(directory, "profile.json")
    if changes:
        with open(profile, encoding="utf-8") as f:
            content = json.load(f)
        content.update(changes)
        profile = os.path.join(directory, "profile_%s.json" % variant)
        with open(profile, "w", encoding="utf-8") as f:
            json.dump(content, f)
    out = os.path.join(directory, "out%s.geojson" % variant)
    data = sorted(os.path.join(directory, n) for n in os.listdir(directory) if n.startswith("survey")
                  and n.endswith(".json"))
    run = subprocess.run([tool] + data + ["--profile", profile, "-q", "-o", out], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("the tool exited with %d: %s" % (run.returncode, run.stderr.strip()))
    truth = pd.read_csv(os.path.join(directory, "truth.csv"))
    with open(out, encoding="utf-8") as f:
        features = json.load(f)["features"]
    return truth, pd.DataFrame([feat["properties"] for feat in features])


def calibration(directory):
    """The calibration the survey's data file carries (plain JSON)."""
    with open(os.path.join(directory, "survey.json"), encoding="utf-8") as f:
        for line in f:
            if '"dcf_name"' in line:
                return json.loads(json.loads(line)[0]["encrypted_dcf_string"])
    raise ValueError("no calibration line in " + directory)


def cosmic_standard_error(calib, t, counted):
    """Relative standard error of the best estimate of the survey's mean cosmic term.

    The Cosmics counts give the cosmic term only up to a factor, which has to
    come from the spectra: from the cosmic standard's share of the survey's
    summed spectrum in the analysis window, known no better than the inverse
    Fisher information of a Poisson fit of all standards says. The counts
    add their own Poisson error.
    """
    by_code = {19040: "K_apparent", 92238: "U_apparent", 90232: "Th_apparent", 99001: "cosmic",
               88222: "Rn_apparent"}
    codes = calib["FNuclideCodes"]
    lld, uld = calib["FAnalysisWindow"]
    standards = np.array([s["Counts"] for s in calib["FNuclideSpectra"]])[:, lld:uld + 1]
    coefficients = np.array([(t[by_code[c]] * t["live_time"]).sum() / f
                             for c, f in zip(codes, calib["FScalingFactors"])])
    mean = coefficients @ standards
    covariance = np.linalg.inv((standards / mean) @ standards.T)
    i = codes.index(99001)
    variance = covariance[i, i] / coefficients[i] ** 2
    if counted:
        variance += 1.0 / (t["cosmic_count_cps"] * t["live_time"]).sum()
    return math.sqrt(variance)


def match(truth, props, report, label):
    """Truth rows in the order of the features, by time stamp (the spectrum's vT, within 1 ms)."""
    feature_ms = (props["timestamp"].to_numpy(dtype=float) - 25569.0) * 86400000.0
    times = truth["timestamp_ms"].to_numpy(dtype=float)
    idx = np.clip(np.searchsorted(times, feature_ms), 1, len(times) - 1)
    idx = np.where(np.abs(times[idx - 1] - feature_ms) < np.abs(times[idx] - feature_ms), idx - 1, idx)
    off = np.abs(times[idx] - feature_ms)
    matched = off <= 1.0
    print("%s: %d features for %d spectra, %d matched within 1 ms (largest offset %.3f ms)"
          % (label, len(props), len(truth), matched.sum(), off.max() if len(off) else float("nan")))
    if len(props) != len(truth) or not matched.all() or len(np.unique(idx)) != len(idx):
        report.fail("%s: features and spectra do not pair up one to one (%d features, %d spectra, %d matched)"
                    % (label, len(props), len(truth), matched.sum()))
    return truth.iloc[idx].reset_index(drop=True)


def column(props, name, report, label):
    if name not in props:
        report.fail("%s: no property %r" % (label, name))
        return None
    return pd.to_numeric(props[name], errors="coerce").to_numpy(dtype=float)


def ground_truth(t, key):
    if key == "dose":
        return DOSE["K"] * t["K_ground"] + DOSE["U"] * t["U_ground"] + DOSE["Th"] * t["Th_ground"]
    return t[key + "_ground"]


def apparent_truth(t, key):
    if key == "dose":
        return DOSE["K"] * t["K_apparent"] + DOSE["U"] * t["U_apparent"] + DOSE["Th"] * t["Th_apparent"]
    return t[key + "_apparent"]


def mean_row(label, subset, value, truth, floor):
    """A table row comparing the mean of value with the mean of truth."""
    n = len(value)
    mv, mt = value.mean(), truth.mean()
    se = (value - truth).std(ddof=1) / math.sqrt(n) / abs(mt)
    tol = max(floor, 3 * se)
    dev = mv / mt - 1
    return [label, subset, n, fmt(mv, 5), fmt(mt, 5), "%+.2f %%" % (100 * dev), "%.2f %%" % (100 * se),
            "%.2f %%" % (100 * tol), abs(dev) <= tol]


def pull_row(label, value, truth, error, lo, hi, outliers=None):
    z = (value - truth) / error
    sd = z.std(ddof=1)
    beyond = np.mean(np.abs(z) > 4)
    ok = lo <= sd <= hi and (outliers is None or beyond <= outliers)
    return [label, len(z), "%.3f" % sd, "[%g, %g]" % (lo, hi), "%+.3f" % z.mean(), "%.2f %%" % (100 * beyond),
            "-" if outliers is None else "%.1f %%" % (100 * outliers), ok]


def finite_values(props, names, report, label):
    bad = []
    for name in names:
        v = column(props, name, report, label)
        if v is not None and not np.isfinite(v).all():
            bad.append("%s (%d rows)" % (name, (~np.isfinite(v)).sum()))
    if bad:
        report.fail("%s: values not finite: %s" % (label, ", ".join(bad)))


def check_corrected(props, t, report, label, with_pulls):
    """Check 1 (and 3 without the pulls): the corrected values against the ground, by height half."""
    finite_values(props, [n for _, n, _ in CORRECTED] + [s for _, _, s in CORRECTED], report, label)
    height = t["height_m"].to_numpy()
    median = np.median(height)
    halves = [("h < %.0f m" % median, height < median), ("h >= %.0f m" % median, height >= median)]
    means, pulls = [], []
    for key, name, err_name in CORRECTED:
        v, s = column(props, name, report, label), column(props, err_name, report, label)
        if v is None or s is None:
            continue
        truth = ground_truth(t, key).to_numpy()
        ok = np.isfinite(v) & np.isfinite(s)
        for subset, rows in halves:
            means.append(mean_row(name, subset, v[rows & ok], truth[rows & ok], 0.02))
        if with_pulls:
            pulls.append(pull_row(name, v[ok], truth[ok], s[ok], 0.9, 1.15))
    header = ["value", "rows", "n", "mean", "truth", "deviation", "SE", "tolerance"]
    report.table("%s: corrected means against the ground truth" % label, header, means)
    if with_pulls:
        report.table("%s: corrected (value - truth) / error over all rows" % label,
                     ["value", "n", "sd", "allowed", "mean", "beyond 4", "max"], pulls)
    h_eff = column(props, "h_eff_m", report, label)
    if h_eff is not None:
        d = h_eff - height
        print("%s: h_eff_m - true height: mean %+.3f m, sd %.3f m, range %.2f to %.2f m (true height %.1f to %.1f m)"
              % (label, np.nanmean(d), np.nanstd(d), np.nanmin(d), np.nanmax(d), height.min(), height.max()))


def cosmic_row(props, t, report, label, se):
    cosmic = column(props, "Cosmics", report, label)
    if cosmic is None:
        return None
    mv, mt = np.mean(cosmic), t["cosmic"].mean()
    dev = mv / mt - 1
    tol = max(0.01, 3 * se)
    return ["Cosmics", "all", len(cosmic), fmt(mv, 5), fmt(mt, 5), "%+.2f %%" % (100 * dev), "%.2f %%" % (100 * se),
            "%.2f %%" % (100 * tol), bool(np.isfinite(cosmic).all()) and abs(dev) <= tol]


def check_radon(props, t, report, label, background):
    """Radon is in the air around the detector: its background comes off, but no height correction."""
    rn, s_rn = column(props, "222-Rn", report, label), column(props, "S 222-Rn", report, label)
    value, error = column(props, "Rn_Bqm3", report, label), column(props, "sRn_Bqm3", report, label)
    if rn is None or s_rn is None or value is None or error is None:
        return
    shift = np.abs(value - (rn - background)) / np.maximum(np.abs(rn), 1.0)
    spread = np.abs(error - s_rn) / s_rn
    rows = [["Rn_Bqm3", "222-Rn - %g" % background, "%.1e" % shift.max(), shift.max() <= 1e-9],
            ["sRn_Bqm3", "S 222-Rn", "%.1e" % spread.max(), spread.max() <= 1e-9]]
    report.table("%s: radon, background removed and not height-corrected" % label,
                 ["value", "expected", "largest rel. diff."], rows)
    report.table("%s: radon against the air's truth" % label,
                 ["value", "rows", "n", "mean", "truth", "deviation", "SE", "tolerance"],
                 [mean_row("Rn_Bqm3", "all", value, t["radon"].to_numpy(), 0.05)])


def check_apparent(props, t, report, label, radon_background, cosmic_se):
    """Check 2: the apparent values against what the detector saw, and the cosmic term."""
    means, pulls = [], []
    for key, name, err_name in APPARENT:
        if key == "Rn" and radon_background is None:
            continue
        v, s = column(props, name, report, label), column(props, err_name, report, label)
        if v is None or s is None:
            continue
        truth = apparent_truth(t, key).to_numpy()
        means.append(mean_row(name, "all", v, truth, 0.05 if key == "Rn" else 0.01))
        pulls.append(pull_row(name, v, truth, s, 0.9, 1.1, outliers=0.002))
    row = cosmic_row(props, t, report, label, cosmic_se)
    if row is not None:
        means.append(row)
    if radon_background is not None:
        check_radon(props, t, report, label, radon_background)
    report.table("%s: apparent means against the truth at the detector" % label,
                 ["value", "rows", "n", "mean", "truth", "deviation", "SE", "tolerance"], means)
    report.table("%s: apparent (value - truth) / error" % label,
                 ["value", "n", "sd", "allowed", "mean", "beyond 4", "max"], pulls)


def check_units(bq, ppm, report, label):
    """Check 4: % and ppm are the Bq/kg values over the conversion factors, errors included."""
    rows = []
    for key, bq_name, ppm_name in (("K", "K_Bqkg", "K_pct"), ("U", "U_Bqkg", "eU_ppm"),
                                   ("Th", "Th_Bqkg", "eTh_ppm")):
        for b, p in ((bq_name, ppm_name), ("s" + bq_name, "s" + ppm_name)):
            vb, vp = column(bq, b, report, label), column(ppm, p, report, label)
            if vb is None or vp is None:
                continue
            rel = np.abs(vp * PPM[key] - vb) / np.maximum(np.abs(vb), 1e-9)
            worst = np.nanmax(rel) if len(rel) else float("nan")
            rows.append([p, "%s / %g" % (b, PPM[key]), len(rel), "%.1e" % worst,
                         bool(np.isfinite(vp).all()) and worst <= 1e-9])
    vb, vp = column(bq, "dose_nGyh", report, label), column(ppm, "dose_nGyh", report, label)
    if vb is not None and vp is not None:
        worst = np.nanmax(np.abs(vp - vb) / np.maximum(np.abs(vb), 1e-9))
        rows.append(["dose_nGyh", "dose_nGyh in Bq/kg", len(vb), "%.1e" % worst, worst <= 1e-9])
    report.table("%s: reporting in %% and ppm" % label, ["value", "expected", "n", "largest rel. diff."], rows)


def check_height_range(full, ranged, t, report, label, low, high):
    """Check 5: rows whose effective height is outside the range lose their corrected values only."""
    h_eff = column(ranged, "h_eff_m", report, label)
    if h_eff is None:
        return
    outside = ~((h_eff >= low) & (h_eff <= high))
    rows = []
    for name in [n for _, n, _ in CORRECTED] + [s for _, _, s in CORRECTED]:
        v, ref = column(ranged, name, report, label), column(full, name, report, label)
        if v is None or ref is None:
            continue
        null = ~np.isfinite(v)
        same = np.array_equal(v[~outside], ref[~outside])
        rows.append([name, int(outside.sum()), int(null.sum()), int((null != outside).sum()),
                     "yes" if same else "no", bool((null == outside).all()) and same])
    report.table("%s: height range [%g, %g] m (true heights %.1f to %.1f m)"
                 % (label, low, high, t["height_m"].min(), t["height_m"].max()),
                 ["value", "rows outside", "null rows", "rows differing", "inside unchanged"], rows)


def main():
    tool, work_dir = sys.argv[1], sys.argv[2]
    seed_offset = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    os.makedirs(work_dir, exist_ok=True)
    report = Report()
    for case in CASES:
        label = "case %s (%s)" % (case["name"], case["title"])
        print("\n=== " + label)
        try:
            directory = simulate(work_dir, case, seed_offset)
            truth, props = convert(tool, directory)
            calib = calibration(directory)
        except (RuntimeError, subprocess.CalledProcessError, OSError, ValueError, KeyError) as e:
            report.fail("%s: %s" % (label, e))
            continue
        t = match(truth, props, report, label)
        counted = "--no-cosmics-count" not in case["args"]
        cosmic_se = cosmic_standard_error(calib, t, counted)
        if not counted:
            check_corrected(props, t, report, label, with_pulls=False)
            finite_values(props, [n for _, n, _ in APPARENT if n != "222-Rn"], report, label)
            row = cosmic_row(props, t, report, label, cosmic_se)
            if row is not None:
                report.table("%s: the cosmic term from the spectra alone" % label,
                             ["value", "rows", "n", "mean", "truth", "deviation", "SE", "tolerance"], [row])
            continue
        check_corrected(props, t, report, label, with_pulls=True)
        radon_background = None
        if "--radon" in case["args"]:
            with open(os.path.join(directory, "profile.json"), encoding="utf-8") as f:
                radon_background = json.load(f)["aircraft_background"]["222-Rn"]
        check_apparent(props, t, report, label, radon_background, cosmic_se)
        if case["name"] == "a":
            try:
                _, ppm = convert(tool, directory, "ppm", units="ppm")
                _, ranged = convert(tool, directory, "range", height_range_m=[55, 135])
            except (RuntimeError, OSError, ValueError, KeyError) as e:
                report.fail("%s with a changed profile: %s" % (label, e))
                continue
            check_units(props, ppm, report, label)
            check_height_range(props, ranged, t, report, label, 55, 135)

    print()
    if report.failures:
        print("%d check(s) failed:" % len(report.failures))
        for f in report.failures:
            print("  " + f)
        return 1
    print("All checks passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
