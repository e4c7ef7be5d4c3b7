#!/usr/bin/python3
"""Simulates an airborne gamma-ray survey with known ground truth.

The survey is flown in parallel lines 40 to 150 m above ground of varying
potassium, uranium and thorium, optionally through air of varying radon, with
a cosmic background that grows with altitude and a constant background of the
aircraft itself. It writes what the acquisition system would record: one data
file with the system line, the descriptions of a spectrometer and a GPS
receiver, the spectrometer's calibration (as plain JSON) and the measurement
lines in order of time: a spectrum every second, a GPS fix every 200 ms.

The detector model here is its own, deliberately unlike the project's survey
generator: the standard spectra are built from the lines of each decay series
with a simple response of a NaI(Tl) crystal (photopeaks, Compton continua,
escape peaks, radiation scattered before it reaches the detector), the cosmic
component is a falling continuum with an annihilation peak, and the energy
scale, resolution, analysis window, attenuation coefficients and aircraft
background all differ from the generator's. A processing chain that only works
on the generator's numbers fails here.

Outputs in DIR:
  survey.json    the data file (import it without a template)
  truth.csv      one row per spectrum: its time stamp (vT, ms since 1970),
                 the height, the ground's concentrations, radon, the cosmic
                 amount, the expected Cosmics count rate and the apparent
                 amounts at the detector (aircraft background included)
  profile.json   the survey's processing profile (nominal height, attenuation
                 coefficients, aircraft background, cosmic correction, units)

Usage: airborne_sim.py --out DIR [--spectra N] [--seed S] [--detector F]
                       [--radon] [--no-cosmics-count] [--channels 512|1024]
                       [--units Bq/kg|ppm]
"""

import argparse
import json
import math
import os
import sys

import numpy as np

# ---------------------------------------------------------------------------
# Survey constants. They go into profile.json, so the processing chain must
# take them from there rather than know them.

NOMINAL_HEIGHT_M = 80.0
# Attenuation of the ground's radiation per metre of air, falling with the
# energy of each series' main lines (1461 keV; 1765 keV; 2615 keV). Values at
# the upper end of what surveys use, so that a chain which applies other
# coefficients than the profile's is off by several percent at 120 m.
ATTENUATION_PER_M = {"40-K": 0.0098, "238-U": 0.0087, "232-Th": 0.0074}
# Radioactivity of the aircraft and the detector pack, in the units of the
# standard spectra; it is not attenuated by the height. A heavy aircraft: some
# 10 % of the potassium and uranium seen at the nominal height. Flights over
# water find some of its uranium series' radiation in the radon component too.
AIRCRAFT_BACKGROUND = {"40-K": 45.0, "238-U": 4.0, "232-Th": 2.6, "222-Rn": 1.5}

# Calibration of the spectrometer: 512 channels of 6.5 keV at nominal gain
# (the library's energy bins are 10 keV, so a1 = 0.65 bins per channel).
MCA_CHANNELS = 512
NOMINAL_GAIN = 0.65
STAB_INTERVAL = (0.55, 0.75)
ANALYSIS_WINDOW = (32, 285)   # bins: 320 to 2860 keV
ENERGY_BINS = 300
# Resolution: 7.5 % FWHM at 662 keV, growing with the square root of the energy.
FWHM_PER_ROOT_KEV = 0.075 * math.sqrt(662.0)

# Sensitivities of a 3" x 3" crystal (detector response 1) in counts per
# second of live time inside the analysis window: per Bq/kg of potassium-40
# in the ground (uranium and thorium follow from their lines with the same
# geometry), per Bq/m3 of radon in the air, per unit of the cosmic component.
K_WINDOW_CPS_PER_BQKG = 1.1
RADON_WINDOW_CPS_PER_BQM3 = 2.6
COSMIC_WINDOW_CPS_PER_UNIT = 85.0
# Counts above the last channel per second of live time per unit of the cosmic
# component and of detector response: cosmic radiation deposits far more than
# the spectrum's top channel holds.
COSMIC_COUNT_CPS_PER_UNIT = 18.0
# Dead time per detected pulse.
DEAD_TIME_S = 4.0e-6
# Factors of the calibration: the K standard is stored per 10 Bq/kg, the other
# per unit, so a reader that ignores them is off tenfold.
SCALING_FACTORS = {"K40": 10.0, "U238": 1.0, "Th232": 1.0, "Cosmics": 1.0, "Rn222": 1.0}

# Fine energy grid on which every spectrum is built, keV.
GRID_STEP = 2.0
GRID_TOP = 3700.0

# Gamma lines (keV, photons per decay of the series' parent at equilibrium).
K40_LINES = [(1460.8, 0.1066)]
RADON_DAUGHTER_LINES = [  # Pb-214 and Bi-214
    (241.9, 0.073), (295.2, 0.184), (351.9, 0.356),
    (609.3, 0.455), (665.4, 0.015), (768.4, 0.049), (806.2, 0.012), (934.1, 0.031),
    (1120.3, 0.149), (1155.2, 0.016), (1238.1, 0.058), (1281.0, 0.014), (1377.7, 0.040),
    (1401.5, 0.013), (1408.0, 0.024), (1509.2, 0.021), (1661.3, 0.011), (1729.6, 0.029),
    (1764.5, 0.153), (1847.4, 0.020), (2118.6, 0.012), (2204.2, 0.049), (2447.9, 0.015)]
U238_LINES = [(63.3, 0.037), (92.6, 0.056), (186.2, 0.036),  # Th-234, Ra-226
              (766.4, 0.003), (1001.0, 0.0084)] + RADON_DAUGHTER_LINES  # Pa-234m
TL208_BRANCH = 0.3594
TH232_LINES = [  # Ac-228, Pb-212, Ra-224, Bi-212, then Tl-208 weighted by its branch
    (129.1, 0.024), (209.3, 0.039), (270.2, 0.035), (328.0, 0.030), (338.3, 0.113),
    (409.5, 0.019), (463.0, 0.044), (794.9, 0.043), (835.7, 0.016), (911.2, 0.258),
    (964.8, 0.050), (969.0, 0.158), (1588.2, 0.032), (1630.6, 0.016),
    (238.6, 0.436), (300.1, 0.033), (241.0, 0.041),
    (727.3, 0.067), (785.4, 0.011), (1620.5, 0.015)] + [
    (e, y * TL208_BRANCH) for e, y in
    [(583.2, 0.850), (510.8, 0.226), (860.6, 0.125), (277.4, 0.066), (2614.5, 0.998), (763.1, 0.018)]]

COMPONENTS = ["K40", "U238", "Th232", "Cosmics", "Rn222"]
CODES = {"K40": 19040, "U238": 92238, "Th232": 90232, "Cosmics": 99001, "Rn222": 88222}

SPECTROMETER_ID = "SPECTRO_0917"
GPS_ID = "GPS_external"
START_MS = 1717225200000  # 2024-06-01 07:00:00 UTC
ORIGIN_LAT, ORIGIN_LON = 46.9480, 7.4474

# ---------------------------------------------------------------------------
# Detector response


def erf(x):
    """Error function (Abramowitz and Stegun 7.1.26, error below 1.5e-7); numpy has none."""
    x = np.asarray(x, dtype=float)
    s = np.sign(x)
    a = np.abs(x)
    t = 1.0 / (1.0 + 0.3275911 * a)
    y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t
               + 0.254829592) * t * np.exp(-a * a)
    return s * y


def sigma_kev(energy):
    return FWHM_PER_ROOT_KEV * np.sqrt(np.maximum(energy, 1.0)) / 2.3548


EDGES = np.arange(0.0, GRID_TOP + GRID_STEP / 2, GRID_STEP)
CENTRES = 0.5 * (EDGES[:-1] + EDGES[1:])


def gaussian_cells(energy, area):
    """A peak of the given area at energy, integrated over the grid's cells."""
    z = (EDGES - energy) / (math.sqrt(2.0) * sigma_kev(energy))
    return area * 0.5 * np.diff(erf(z))


def blur_matrix():
    """Spreads deposited energy of each cell by the detector's resolution (columns sum to 1)."""
    s = sigma_kev(CENTRES)
    d = CENTRES[:, None] - CENTRES[None, :]
    m = np.exp(-0.5 * (d / s[None, :]) ** 2)
    m[np.abs(d) > 6 * s[None, :]] = 0.0
    return m / m.sum(axis=0, keepdims=True)


def interaction_probability(energy):
    """Chance that a photon interacts in a 3" crystal (NaI attenuation, photoelectric rise below 300 keV)."""
    mu = 0.058 * (energy / 1000.0) ** -0.6 + 0.25 * (energy / 150.0) ** -3
    return 1.0 - np.exp(-mu * 3.67 * 6.0)


def photofraction(energy):
    return 1.0 / (1.0 + (energy / 700.0) ** 1.2)


def threshold(energy):
    """The pack's walls and the discriminator remove the lowest energies."""
    return 1.0 - np.exp(-(energy / 45.0) ** 3)


def line_response(lines, flux_exponent, scatter_ratio):
    """Peak areas and the continuum of a set of lines, per photon per decay.

    flux_exponent: the uncollided flux grows as E^flux_exponent (1/mu of the
    source medium: soil absorbs low energies more than air does).
    scatter_ratio: photons scattered on their way (in soil and air) per
    uncollided one, arriving at lower energies; far more from the ground than
    from the air around the detector.
    """
    peaks = []
    continuum = np.zeros_like(CENTRES)
    for energy, yield_ in lines:
        flux = yield_ * (energy / 1000.0) ** flux_exponent
        detected = flux * interaction_probability(energy)
        pf = photofraction(energy)
        pair = 0.02 * max(energy - 1022.0, 0.0) / 1000.0
        peaks.append((energy, detected * (pf - pair)))
        if pair > 0:
            peaks.append((energy - 511.0, detected * pair * 0.6))
            peaks.append((energy - 1022.0, detected * pair * 0.4))
        # Compton continuum up to the edge, rising towards it, and multiple
        # scattering filling the valley between edge and peak.
        edge = energy * 2 * energy / (511.0 + 2 * energy)
        t = CENTRES / edge
        shape = np.where(t < 1.0, 1.0 + 0.8 * t * t, 0.0)
        continuum += detected * (1 - pf) * 0.9 * shape / shape.sum()
        valley = ((CENTRES >= edge) & (CENTRES < energy)).astype(float)
        if valley.any():
            continuum += detected * (1 - pf) * 0.1 * valley / valley.sum()
        # Scattered photons, seen at energies below the line.
        below = (CENTRES > 30.0) & (CENTRES < energy)
        sc = np.where(below, (np.maximum(CENTRES, 1.0) / energy) ** -1.2
                      * (1 - np.exp(-(CENTRES - 30.0) / 50.0)), 0.0)
        continuum += flux * scatter_ratio * interaction_probability(np.maximum(CENTRES, 30.0)) * sc / sc.sum()
    return peaks, continuum


def deposited_density(peaks, continuum, blur):
    cells = blur @ continuum
    for energy, area in peaks:
        cells += gaussian_cells(energy, area)
    return cells * threshold(CENTRES)


def cosmic_density():
    """Cosmic radiation: a falling continuum reaching beyond the top channel, and the 511 keV peak of
    the positrons it makes in the aircraft."""
    cont = ((CENTRES / 1000.0) ** -1.3 + 0.25) * threshold(CENTRES)
    return cont + gaussian_cells(511.0, 0.03 * cont[(CENTRES > 320) & (CENTRES < 2860)].sum())


def window_sum(cells):
    lo, hi = ANALYSIS_WINDOW[0] * 10.0, (ANALYSIS_WINDOW[1] + 1) * 10.0
    return cells[(CENTRES > lo) & (CENTRES < hi)].sum()


def build_densities():
    """Counts per second of live time per keV cell per unit of each component (detector response 1)."""
    blur = blur_matrix()
    k = deposited_density(*line_response(K40_LINES, 0.45, 0.7), blur)
    u = deposited_density(*line_response(U238_LINES, 0.45, 0.7), blur)
    th = deposited_density(*line_response(TH232_LINES, 0.45, 0.7), blur)
    rn = deposited_density(*line_response(RADON_DAUGHTER_LINES, 0.2, 0.35), blur)
    cos = cosmic_density()
    ground = K_WINDOW_CPS_PER_BQKG / window_sum(k)  # one geometry for the three series
    return {"K40": k * ground, "U238": u * ground, "Th232": th * ground,
            "Cosmics": cos * COSMIC_WINDOW_CPS_PER_UNIT / window_sum(cos),
            "Rn222": rn * RADON_WINDOW_CPS_PER_BQM3 / window_sum(rn)}


def integrate(cells, edges_kev):
    """Counts between consecutive edges (keV) of a density given per grid cell."""
    cdf = np.concatenate([[0.0], np.cumsum(cells)])
    return np.diff(np.interp(edges_kev, EDGES, cdf))


def channel_matrix(densities, names, channels):
    """Expected counts per channel per second of live time per unit of each component, at nominal gain."""
    width = NOMINAL_GAIN * 10.0 * MCA_CHANNELS / channels
    edges = np.arange(channels + 1) * width
    return np.stack([integrate(densities[n], edges) for n in names])


def standard_spectra(densities, names):
    """The calibration's standard spectra in its 300 bins of 10 keV.

    A real calibration is measured through the spectrometer's own channels and
    mapped onto the energy bins as the re-stabilisation maps every spectrum
    (each channel's counts spread evenly over its width), so the standards carry
    the same slight smoothing as the measured spectra. The last bin holds
    everything above 2990 keV up to the top channel, where that mapping puts it.
    """
    channels = channel_matrix(densities, names, MCA_CHANNELS)
    edges = np.arange(MCA_CHANNELS + 1) * NOMINAL_GAIN
    cdf = np.concatenate([np.zeros((len(names), 1)), np.cumsum(channels, axis=1)], axis=1)
    bins = np.concatenate([np.arange(ENERGY_BINS), [edges[-1]]])
    at_edges = np.stack([np.interp(bins, edges, row) for row in cdf])
    return {n: s for n, s in zip(names, np.diff(at_edges, axis=1))}


# ---------------------------------------------------------------------------
# The survey: track, ground, heights, radon, cosmic


class Scene:
    LINE_LENGTH = 3000.0
    LINE_SPACING = 100.0
    SPEED = 32.0  # m/s

    def __init__(self, rng, radon):
        self.radon = radon
        self.patches = {}
        area = (self.LINE_LENGTH, 30 * self.LINE_SPACING)
        for name, base, count in (("K", 400.0, 14), ("U", 35.0, 12), ("Th", 40.0, 12)):
            self.patches[name] = (base, rng.uniform(-200, area[0] + 200, count),
                                  rng.uniform(-200, area[1] + 200, count),
                                  rng.uniform(150, 600, count), rng.uniform(-0.45, 0.7, count))
        self.relief = (rng.uniform(0, 2 * math.pi, 3), rng.uniform(500, 1500, 3), rng.uniform(500, 1500, 3))
        self.height_wave = (rng.uniform(200, 300), rng.uniform(0, 2 * math.pi),
                            rng.uniform(50, 80), rng.uniform(0, 2 * math.pi))
        self.radon_wave = (rng.uniform(1500, 2500), rng.uniform(0, 2 * math.pi),
                           rng.uniform(200, 400), rng.uniform(0, 2 * math.pi))

    def position(self, t):
        """Lines east and west joined by half circles, flown at constant speed."""
        s = self.SPEED * t
        radius = self.LINE_SPACING / 2
        period = self.LINE_LENGTH + math.pi * radius
        n = np.floor(s / period)
        r = s - n * period
        east = (n % 2) == 0
        on_line = r < self.LINE_LENGTH
        angle = (r - self.LINE_LENGTH) / radius
        y0 = n * self.LINE_SPACING
        x = np.where(on_line, np.where(east, r, self.LINE_LENGTH - r),
                     np.where(east, self.LINE_LENGTH + radius * np.sin(angle), -radius * np.sin(angle)))
        y = np.where(on_line, y0, y0 + radius - radius * np.cos(angle))
        return x, y

    def ground(self, x, y):
        out = {}
        for name, (base, px, py, pr, pa) in self.patches.items():
            d2 = (x[..., None] - px) ** 2 + (y[..., None] - py) ** 2
            f = 1.0 + (pa * np.exp(-0.5 * d2 / pr ** 2)).sum(axis=-1)
            out[name] = base * np.maximum(f, 0.25)
        return out

    def elevation(self, x, y):
        phase, lx, ly = self.relief
        z = 260.0
        for i in range(3):
            z = z + 45.0 / (i + 1) * np.sin(x / lx[i] + phase[i]) * np.cos(y / ly[i] - phase[i])
        return z

    def height(self, t):
        p1, f1, p2, f2 = self.height_wave
        return 95.0 + 40.0 * np.sin(2 * np.pi * t / p1 + f1) + 12.0 * np.sin(2 * np.pi * t / p2 + f2)

    def radon_level(self, t):
        if not self.radon:
            return np.zeros_like(t)
        p1, f1, p2, f2 = self.radon_wave
        return np.maximum(14.0 + 7.0 * np.sin(2 * np.pi * t / p1 + f1) + 3.5 * np.sin(2 * np.pi * t / p2 + f2), 2.0)

    @staticmethod
    def cosmic(altitude_msl):
        """Cosmic radiation grows with altitude; about 1.0 to 1.3 over this survey."""
        return 0.85 * np.exp(altitude_msl / 1300.0)


def amounts_at(scene, t):
    """The survey's state at times t (s): height, ground, radon, cosmic and the apparent amounts."""
    x, y = scene.position(t)
    h = scene.height(t)
    g = scene.ground(x, y)
    radon = scene.radon_level(t)
    cosmic = scene.cosmic(scene.elevation(x, y) + h)
    apparent = {}
    for key, name in (("K", "40-K"), ("U", "238-U"), ("Th", "232-Th")):
        apparent[key] = g[key] * np.exp(-ATTENUATION_PER_M[name] * (h - NOMINAL_HEIGHT_M)) + AIRCRAFT_BACKGROUND[name]
    apparent["Rn"] = radon + AIRCRAFT_BACKGROUND["222-Rn"]
    return dict(height=h, K=g["K"], U=g["U"], Th=g["Th"], radon=radon, cosmic=cosmic,
                apparent_K=apparent["K"], apparent_U=apparent["U"], apparent_Th=apparent["Th"],
                apparent_Rn=apparent["Rn"], x=x, y=y)


# ---------------------------------------------------------------------------
# Writing


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


def float_list(values):
    """Numbers as the shortest text of their 32-bit value (the reader takes them as 32-bit floats)."""
    return [float(np.float32(v)) for v in values]


def calibration_json(standards, names, detector):
    spectra = [standards[n] * detector * SCALING_FACTORS[n] for n in names]
    calib = {
        "FDetectorID": "NaI-3x3-SIM",
        "FDcfGUID": "5E1A0917-3C2B-4D8E-9F10-A1B0E0917001",
        "FCalibrationData": [
            "Simulated airborne spectrometer, NaI(Tl), %g times a 3x3 inch crystal" % detector,
            "Standard spectra: counts per second of live time per scaling factor of Bq/kg "
            "(Rn222: Bq/m^3 of air; Cosmics: per unit cosmic component) at the nominal height",
            "Energy scale: lower edge of channel k at a0 + a1*k + a2*k^2 bins of 10 keV"],
        "FMCAChannels": MCA_CHANNELS,
        "FStabPar": [0.0, NOMINAL_GAIN, 0.0],
        "FAnalysisWindow": list(ANALYSIS_WINDOW),
        "FNuclideNames": names,
        "FNuclideCodes": [CODES[n] for n in names],
        "FNuclideCts": float_list([s.sum() for s in spectra]),
        "FNuclideSpectra": [{"Counts": float_list(s)} for s in spectra],
        "FLengthES": ENERGY_BINS,
        "FScalingFactors": [SCALING_FACTORS[n] for n in names],
        "FResolution": [0.0, FWHM_PER_ROOT_KEV, 0.0],
        "FDetectorType": 0,
        "FStabInterval": list(STAB_INTERVAL),
        "FToolDiameter": 0,
    }
    return compact(calib)


def header_lines(channels, cosmic_count, calibration):
    system = {"CarrierVersion": "3.4.1", "DorvakID": "DVK-0917", "Hostname": "ostra-0917",
              "PSUVersion": "2.1", "objectVersion": "1.2"}
    big = 4294967295

    def measure(label, descriptor, mtype, unit, unit_ex, accuracy=None, low=None, high=None):
        m = {}
        if accuracy is not None:
            m["measureAccuracy"] = accuracy
        m["measureDescriptor"] = descriptor
        if high is not None:
            m["measureHigh"] = high
        m["measureLabel"] = label
        if low is not None:
            m["measureLow"] = low
        if accuracy is not None:
            m["measureResolution"] = accuracy
        m["measureType"] = mtype
        m["measureUnit"] = unit
        if unit_ex is not None:
            m["measureUnitEx"] = unit_ex
        return m

    spectro_measures = [
        measure("Spectrum", "Gamma-ray spectrum", "array", "cnts", "count(s)", 1, 0, big),
        measure("Livetime", "Time the sensor actually measured", "number", "s", "second(s)", 0.001, 0, big),
        measure("Realtime", "Time the measurement took", "number", "s", "second(s)", 0.001, 0, big)]
    if cosmic_count:
        spectro_measures.append(measure("Cosmics", "Detectedcountsabovethelastchannel", "number", "cnts",
                                        "count(s)", 1, 0, big))
    spectro = {"classID": "Spectrometer", "eID": SPECTROMETER_ID, "objectVersion": "1.0",
               "sensorConfig": {"MCAconfig": {"Serial": 917, "Firmware": "19.04", "Hardware": "15.00",
                                              "Highvoltage": 812, "Channels": channels,
                                              "Polarity": "poNegative", "Gain": "31.2500",
                                              "Shapingtime": "1.0", "Flattoptime": "1.2"},
                                "interval": 1000},
               "sensorMeasures": spectro_measures}
    gps = {"classID": "GPS", "eID": GPS_ID, "objectVersion": 1,
           "sensorConfig": {"Enabled": True, "ID": "GPS", "eID": GPS_ID, "interval": 200,
                            "port": "External-serial", "type": "External-Serial"},
           "sensorMeasures": [
               measure("Date", "Date from the GPS", "number", "UTM", "Milliseconds since 1970"),
               measure("Lat", "Latitude", "number", "degree", "degree as seen from the equator", 1e-07),
               measure("Lon", "Longitude", "number", "degree", "degree as seen from Greenwich", 1e-07),
               measure("Height", "Altitude above the ground", "number", "meter", "Meter above the ground", 0.001),
               measure("HeightMSL", "Height above mean sea level", "number", "meter",
                       "Meter above mean sea level", 0.001),
               measure("noSat", "Number of sats used in fix", "number", "", None, 1),
               measure("hDOP", "horizontal dillution of precision", "number", "", None, 0.01)]}
    dcf = {"dcf_name": SPECTROMETER_ID + ".dcf", "encrypted_dcf_string": calibration}
    return [compact([system]), compact([spectro]), compact([gps]), compact([dcf])]


def simulate(args):
    # One stream of random numbers per purpose: the same seed flies the same
    # survey and draws the same spectra with or without the Cosmics count.
    seeds = np.random.SeedSequence(args.seed).spawn(4)
    scene_rng, spectra_rng, cosmic_rng, timing_rng = (np.random.default_rng(s) for s in seeds)
    scene = Scene(scene_rng, args.radon)
    n = args.spectra

    names = COMPONENTS if args.radon else COMPONENTS[:4]
    densities = build_densities()
    standards = standard_spectra(densities, names)
    per_channel = channel_matrix(densities, names, args.channels) * args.detector  # (components, channels)
    # Everything the detector counts, in and out of the spectrum's range, for the dead time.
    full_range = np.array([densities[c].sum() for c in names]) * args.detector

    # Spectra are stamped at the end of their second; each is the mean over its real time.
    real_time = 1.0
    end_ms = START_MS + 1000 * np.arange(1, n + 1) + timing_rng.integers(0, 7, n)
    t_end = (end_ms - START_MS) / 1000.0
    sub = (np.arange(8) + 0.5) / 8 * real_time
    t_sub = t_end[:, None] - real_time + sub[None, :]
    state = amounts_at(scene, t_sub)
    mean = {k: v.mean(axis=1) for k, v in state.items()}

    amounts = np.stack([mean["apparent_K"], mean["apparent_U"], mean["apparent_Th"], mean["cosmic"],
                        mean["apparent_Rn"]][:len(names)], axis=1)  # (n, components)
    cosmic_cps = COSMIC_COUNT_CPS_PER_UNIT * args.detector * mean["cosmic"]
    rate = amounts @ full_range + cosmic_cps
    live_time = np.round(real_time * (1.0 - DEAD_TIME_S * rate), 3)
    expected = (amounts * live_time[:, None]) @ per_channel
    counts = spectra_rng.poisson(expected)
    cosmic_counts = cosmic_rng.poisson(cosmic_cps * live_time)

    os.makedirs(args.out, exist_ok=True)
    calibration = calibration_json(standards, names, args.detector)

    # GPS fixes every 200 ms of GPS time, received 30 to 60 ms later.
    fix_ms = np.arange(START_MS - 2000, int(end_ms[-1]) + 2001, 200)
    t_fix = (fix_ms - START_MS) / 1000.0
    fx, fy = scene.position(t_fix)
    fh = scene.height(t_fix)
    fz = scene.elevation(fx, fy) + fh
    lat = ORIGIN_LAT + fy / 111320.0
    lon = ORIGIN_LON + fx / (111320.0 * math.cos(math.radians(ORIGIN_LAT)))
    received = fix_ms + timing_rng.integers(30, 61, fix_ms.size)
    sats = timing_rng.integers(9, 13, fix_ms.size)
    hdop = np.round(timing_rng.uniform(0.55, 0.95, fix_ms.size), 2)

    lines = []
    for i in range(fix_ms.size):
        lines.append((int(received[i]), 0,
                      '[{"eID":"%s","v":{"Date":%d,"Height":%.3f,"HeightMSL":%.3f,"Lat":%.7f,"Lon":%.7f,'
                      '"hDOP":%g,"noSat":%d},"vT":%d}]'
                      % (GPS_ID, fix_ms[i], fh[i], fz[i], lat[i], lon[i], hdop[i], sats[i], received[i])))
    for i in range(n):
        cosmics = '"Cosmics":%d,' % cosmic_counts[i] if not args.no_cosmics_count else ""
        lines.append((int(end_ms[i]), 1,
                      '[{"eID":"%s","v":{%s"Livetime":%.3f,"Realtime":%.1f,"Spectrum":[%s]},"vT":%d}]'
                      % (SPECTROMETER_ID, cosmics, live_time[i], real_time,
                         ",".join(map(str, counts[i].tolist())), end_ms[i])))
    lines.sort(key=lambda item: (item[0], item[1]))
    with open(os.path.join(args.out, "survey.json"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(header_lines(args.channels, not args.no_cosmics_count, calibration)) + "\n")
        f.write("\n".join(text for _, _, text in lines) + "\n")

    with open(os.path.join(args.out, "truth.csv"), "w", encoding="ascii", newline="\n") as f:
        f.write("timestamp_ms,height_m,K_ground,U_ground,Th_ground,radon,cosmic,cosmic_count_cps,"
                "K_apparent,U_apparent,Th_apparent,Rn_apparent,live_time\n")
        cols = [mean["height"], mean["K"], mean["U"], mean["Th"], mean["radon"], mean["cosmic"], cosmic_cps,
                mean["apparent_K"], mean["apparent_U"], mean["apparent_Th"], mean["apparent_Rn"]]
        for i in range(n):
            f.write("%d,%s,%.3f\n" % (end_ms[i], ",".join("%.6g" % c[i] for c in cols), live_time[i]))

    profile = {"nominal_height_m": NOMINAL_HEIGHT_M, "attenuation_per_m": ATTENUATION_PER_M,
               "aircraft_background": AIRCRAFT_BACKGROUND, "cosmic": "counts", "units": args.units}
    with open(os.path.join(args.out, "profile.json"), "w", encoding="ascii") as f:
        json.dump(profile, f, indent=1)
        f.write("\n")


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--out", required=True, help="output folder, created when missing")
    p.add_argument("--spectra", type=int, default=3000, help="spectra, one per second")
    p.add_argument("--seed", type=int, default=1, help="seed of the scene and the counts")
    p.add_argument("--detector", type=float, default=1.0,
                   help="response relative to a 3x3 inch crystal (scales standards and counts alike)")
    p.add_argument("--radon", action="store_true", help="radon in the air, and its standard spectrum")
    p.add_argument("--no-cosmics-count", action="store_true",
                   help="leave out the counts above the last channel")
    p.add_argument("--channels", type=int, choices=(512, 1024), default=512)
    p.add_argument("--units", choices=("Bq/kg", "ppm"), default="Bq/kg", help="reporting units of the profile")
    args = p.parse_args(argv)
    if args.spectra < 1 or not 0.01 <= args.detector <= 100:
        p.error("--spectra must be positive and --detector between 0.01 and 100")
    return args


if __name__ == "__main__":
    simulate(parse_args(sys.argv[1:]))
