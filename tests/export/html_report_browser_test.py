#!/usr/bin/python3
"""The quick-look HTML report as a person opens it: in a real browser.

Builds a small survey with every kind of trouble the report has to show from
the sample survey: a gap between spectra, a GPS outage, paused spectra, lines
of broken JSON and a gain step of 5 % in the spectra. Converts it to the HTML
report and to CSV, then

- reads the report with Python's html.parser and checks that its summary
  names the line errors with their count, every gap between the CSV's rows
  with its times, the paused spectra and the calibration, and that the map
  holds one circle.mark per CSV row with a position;
- reads the day's verdicts from the JSON block inside the page and finds
  each trouble with its status: the GPS outage and the gap with their times,
  the paused time as intervals, the gain step; and, converted once more with
  a file that breaks off after too many line errors, that file as aborted;
- opens it from a file:// URL in headless Chromium (Debian's chromium and
  chromium-driver, through python3-selenium) and checks that the page logs
  no error or warning, requests nothing but itself (the report is meant to
  open offline, on a laptop in the field), draws one circle.mark per CSV
  row with a position, shows the verdict table's warnings, and does not
  render blank (the screenshot, read with python3-pil);
- given the survey generator, reads in Chromium the verdicts of a generated
  survey and finds the resolution of its 40-K and 208-Tl peaks within 10 %
  of the width the generator drew them with.

Usage: html_report_browser_test.py OSTRA_PARSER WORK_DIR [OSTRA_SURVEY_GEN]
"""

import datetime
import html.parser
import json
import math
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SURVEY = os.path.join(ROOT, "examples", "survey")
TEMPLATE = os.path.join(ROOT, "examples", "survey.parser")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

MAX_GAP_SECONDS = 30
# The spectrometer whose spectra are the rows (the template's synchroniser).
SPECTROMETER = re.compile(r"^SPECTRO_[0-9]{4}$")
# Each sample file covers about 50 s, so the gap is cut out of the middle of
# one file: 40 s of lines, which leaves about 41 s between two rows.
GAP_FILE, GAP_START, GAP_END = 2, 5.0, 45.0
ERROR_FILE, BROKEN_LINES = 1, 3
# The gain is re-stabilised in blocks of a minute of live time or more, so a
# step shows from the last file on, which makes a block of its own.
GAIN_FILE, GAIN_START, GAIN_STRETCH = 2, 0.0, 1.05
# The GPS falls silent for 12 s in the first file while the spectra go on.
OUTAGE_FILE, OUTAGE_START, OUTAGE_END = 0, 10.0, 22.0
# A file the importer gives up on: more broken lines than its limit of 10.
ABORTED_LINES = 12
TDATETIME_UNIX_EPOCH = 25569.0  # 1970-01-01 in days since 1899-12-30


def item_of(line):
    """The first element of a line's JSON array, or None for anything else."""
    try:
        value = json.loads(line)
    except ValueError:
        return None
    return value[0] if isinstance(value, list) and value and isinstance(value[0], dict) else None


def is_measurement(item):
    return item is not None and isinstance(item.get("v"), dict) and "vT" in item


def is_marker(item, value):
    return (item is not None and item.get("eID") == "MARKER" and isinstance(item.get("v"), dict)
            and item["v"].get("type") == "startStop" and item["v"].get("value") == value)


def dump(item):
    return json.dumps([item], separators=(",", ":"))


def first_time(lines):
    return min(item["vT"] for item in map(item_of, lines) if is_measurement(item)) / 1000.0


def edit_measurements(lines, chosen, edit, most=None):
    """Replaces each measurement line for which chosen(item, seconds into the
    file) holds by edit(line, item), or drops it where edit gives None; at most
    `most` lines. The lines and how many were edited."""
    start = first_time(lines)
    edited = 0
    out = []
    for line in lines:
        item = item_of(line)
        if (is_measurement(item) and (most is None or edited < most)
                and chosen(item, item["vT"] / 1000.0 - start)):
            line = edit(line, item)
            edited += 1
        if line is not None:
            out.append(line)
    return out, edited


def cut_gap(lines):
    """Drops every line measured within the gap's stretch of the file."""
    kept, _ = edit_measurements(lines, lambda item, t: GAP_START <= t < GAP_END, lambda line, item: None)
    return kept


def cut_gps(lines):
    """Drops the GPS lines measured within the outage's stretch of the file."""
    kept, cut = edit_measurements(
        lines, lambda item, t: item.get("eID", "").startswith("GPS") and OUTAGE_START <= t < OUTAGE_END,
        lambda line, item: None)
    if cut == 0:
        raise RuntimeError("no GPS lines to cut")
    return kept


def break_lines(lines):
    """Cuts the first GPS lines after the file's second second in half."""
    out, broken = edit_measurements(lines, lambda item, t: item.get("eID", "").startswith("GPS") and t >= 2.0,
                                    lambda line, item: line[:len(line) // 2], BROKEN_LINES)
    if broken != BROKEN_LINES:
        raise RuntimeError(f"only {broken} GPS lines to break")
    return out


def stretch(counts):
    """Moves each channel's counts to round(k * 1.05), as if the gain rose by 5 %."""
    out = [0] * len(counts)
    for k, c in enumerate(counts):
        j = math.floor(k * GAIN_STRETCH + 0.5)
        if j < len(out):
            out[j] += c
    return out


def stretched(line, item):
    item["v"]["Spectrum"] = stretch(item["v"]["Spectrum"])
    return dump(item)


def step_gain(lines):
    out, stepped = edit_measurements(
        lines, lambda item, t: SPECTROMETER.match(item.get("eID", "")) and t >= GAIN_START, stretched)
    if stepped == 0:
        raise RuntimeError("no spectrum after the gain step")
    return out


def add_pause(lines):
    """A stop and a start marker around 10 s of the file, shaped like the acquisition's own."""
    start = first_time(lines)
    out = []
    stopped = started = False
    for line in lines:
        item = item_of(line)
        if is_measurement(item):
            t = item["vT"]
            if not stopped and t / 1000.0 - start >= 20.0:
                out.append(dump({"eID": "MARKER", "v": {"type": "startStop", "value": "stop"}, "vT": t - 1}))
                stopped = True
            elif stopped and not started and t / 1000.0 - start >= 30.0:
                out.append(dump({"eID": "MARKER", "v": {"type": "startStop", "value": "start"}, "vT": t - 1}))
                started = True
        out.append(line)
    return out


def paused_spectra(lines):
    """Spectra the importer leaves out: those between a stop and a start marker of one file."""
    paused = False
    count = 0
    for line in lines:
        item = item_of(line)
        if is_marker(item, "stop"):
            paused = True
        elif is_marker(item, "start"):
            paused = False
        elif paused and is_measurement(item) and SPECTROMETER.match(item.get("eID", "")):
            count += 1
    return count


def build_survey(work_dir):
    """Copies of the sample's data files with the trouble edited in; returns them and what the report must show."""
    names = sorted(name for name in os.listdir(SURVEY) if name.endswith(".json"))
    contents = []
    for name in names:
        with open(os.path.join(SURVEY, name), encoding="utf-8") as f:
            contents.append(f.read().splitlines())
    outage_start = first_time(contents[OUTAGE_FILE]) + OUTAGE_START
    contents[OUTAGE_FILE] = cut_gps(contents[OUTAGE_FILE])
    contents[GAP_FILE] = cut_gap(contents[GAP_FILE])
    contents[ERROR_FILE] = break_lines(contents[ERROR_FILE])
    contents[GAIN_FILE] = step_gain(contents[GAIN_FILE])
    if not any(is_marker(item_of(line), "stop") for lines in contents for line in lines):
        contents[GAIN_FILE] = add_pause(contents[GAIN_FILE])

    input_dir = os.path.join(work_dir, "survey")
    shutil.rmtree(input_dir, ignore_errors=True)
    os.makedirs(input_dir)
    files = []
    for name, lines in zip(names, contents):
        path = os.path.join(input_dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        files.append(path)

    calibrations = {item["dcf_name"] for lines in contents for item in map(item_of, lines)
                    if item is not None and "dcf_name" in item}
    expected = {
        "error_file": names[ERROR_FILE],
        "gap_file_start": first_time(contents[GAP_FILE]),
        "paused": sum(paused_spectra(lines) for lines in contents),
        "calibrations": sorted(calibrations),
        "outage_start": outage_start,
    }
    return files, expected


def clock(tdatetime, rounding):
    seconds = rounding((tdatetime - TDATETIME_UNIX_EPOCH) * 86400.0)
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%H:%M:%S")


def clocks(tdatetime):
    """The time of day (UTC) as a report may print it, cut or rounded to the second."""
    return {clock(tdatetime, math.floor), clock(tdatetime, round)}


class Document(html.parser.HTMLParser):
    """Collects the tags and, for each text, the text of its nearest enclosing block."""

    BLOCKS = {"tr", "li", "p", "dl", "div", "section", "caption", "figcaption", "h1", "h2", "h3", "h4",
              "h5", "h6", "table", "body", "html"}
    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track",
            "wbr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []  # (tag, attributes) in document order
        self.blocks = []  # texts of the finished blocks
        self.stack = []  # (tag, texts of a block or None)
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        if tag not in self.VOID:
            self.stack.append((tag, [] if tag in self.BLOCKS else None))

    def handle_startendtag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))

    def handle_endtag(self, tag):
        if tag in self.VOID:
            return
        # Tolerates the end tags HTML lets a page leave out: closes up to the matching one.
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                for _, texts in reversed(self.stack[i:]):
                    if texts is not None:
                        self.blocks.append(" ".join(texts))
                del self.stack[i:]
                return

    def handle_data(self, data):
        if not data.strip() or any(t in ("script", "style") for t, _ in self.stack):
            return
        self.text.append(data)
        for _, texts in self.stack:
            if texts is not None:
                texts.append(data)

    def close(self):
        super().close()
        for _, texts in reversed(self.stack):
            if texts is not None:
                self.blocks.append(" ".join(texts))
        self.stack = []

    def marks(self):
        return sum(1 for tag, attrs in self.tags
                   if tag == "circle" and "mark" in attrs.get("class", "").split())

    def block_with(self, *patterns):
        """The smallest block whose text matches every pattern (case-insensitive), or None."""
        found = [b for b in self.blocks if all(re.search(p, b, re.I) for p in patterns)]
        return min(found, key=len) if found else None


def read_csv(csv):
    """The time stamps of the CSV's rows, and how many rows have a position."""
    with open(csv, encoding="ascii") as f:
        header = f.readline().rstrip("\r\n").split(";")
        rows = [line.rstrip("\r\n").split(";") for line in f if line.strip()]
    if header[0] != "Timestamp" or "Lat (degree)" not in header or "Lon (degree)" not in header:
        raise RuntimeError(f"CSV header {header}")
    lat, lon = header.index("Lat (degree)"), header.index("Lon (degree)")
    positioned = sum(1 for row in rows if len(row) > max(lat, lon) and row[lat] and row[lon])
    return [float(row[0]) for row in rows], positioned


def check_document(report, times, positioned, expected, failures):
    with open(report, encoding="utf-8") as f:
        page = f.read()
    doc = Document()
    try:
        doc.feed(page)
        doc.close()
    except Exception as e:  # html.parser raises little, but a report must not make it
        failures.append(f"html.parser: {e!r}")
        return
    if not page.lstrip().lower().startswith("<!doctype html>"):
        failures.append("the report does not begin with <!DOCTYPE html>")

    if doc.block_with(r"Invalid data", rf"(?<![\w.]){BROKEN_LINES}(?![\w.])") is None:
        failures.append(f'nothing in the summary shows "Invalid data" with its count {BROKEN_LINES}')
    if expected["error_file"] not in " ".join(doc.text):
        failures.append(f"the summary does not name {expected['error_file']}")

    gaps = [(a, b) for a, b in zip(times, times[1:]) if (b - a) * 86400.0 > MAX_GAP_SECONDS]
    start = expected["gap_file_start"]
    made = [(a, b) for a, b in gaps
            if (a - TDATETIME_UNIX_EPOCH) * 86400.0 >= start
            and (a - TDATETIME_UNIX_EPOCH) * 86400.0 - start < GAP_START]
    if not made:
        failures.append("the CSV rows show no gap where the survey's lines were cut out")
    if not re.search(r"\bgaps?\b", " ".join(doc.text), re.I):
        failures.append("the summary has no gap entry")
    text = " ".join(doc.text)
    for a, b in gaps:
        if not (clocks(a) & set(re.findall(r"\d\d:\d\d:\d\d", text))
                and clocks(b) & set(re.findall(r"\d\d:\d\d:\d\d", text))):
            failures.append(f"the gap from {min(clocks(a))} to {min(clocks(b))} UTC is not in the summary")

    if expected["paused"] == 0:
        failures.append("the survey has no paused spectra")
    elif doc.block_with(r"paus", rf"(?<![\w.]){expected['paused']}(?![\w.])") is None:
        failures.append(f"nothing in the summary shows the {expected['paused']} paused spectra")

    if not expected["calibrations"]:
        failures.append("the survey carries no calibration")
    for name in expected["calibrations"]:
        stem = re.escape(os.path.splitext(name)[0])
        if doc.block_with(r"calibrat", stem) is None:
            failures.append(f"nothing in the summary names the calibration {name}")

    # Spectra stretched to higher channels take fewer energy bins per channel:
    # the gain falls.
    step = re.search(r"largest gain step [+\u2212](\d+\.\d) %", text)
    if step is None or not 3.0 <= float(step.group(1)) <= 7.0:
        failures.append(f"the summary shows no gain step of about {100 * (GAIN_STRETCH - 1):.0f} %"
                        f" ({step.group(0) if step else 'none'})")
    if ">Re-stabilised gain" not in page:
        failures.append("the report draws no re-stabilised gain")

    if doc.marks() != positioned:
        failures.append(f"{doc.marks()} circle.mark elements in the file for {positioned} CSV rows with a position")


def verdicts_of(report):
    """The day's verdicts from the page's JSON block, by check, and the page's text."""
    with open(report, encoding="utf-8") as f:
        page = f.read()
    block = re.search(r'<script type="application/json" id="qc">(.*?)</script>', page, re.S)
    if block is None:
        return None, page
    return {item["check"]: item for item in json.loads(block.group(1))}, page


def check_verdicts(report, expected, failures):
    verdicts, page = verdicts_of(report)
    if verdicts is None:
        failures.append("the page holds no JSON block of verdicts")
        return
    for item in verdicts.values():
        if set(item) != {"check", "status", "value", "unit", "threshold"} or item["status"] not in ("pass", "warn", "fail"):
            failures.append(f"a verdict that a script cannot read: {item}")
    doc = Document()
    doc.feed(page)
    doc.close()
    wanted = {"GPS outages": "warn", "Gaps between spectra": "warn", "Largest gain step": "warn",
              "Paused time": "pass", "Files aborted": "pass", "Spectra exported": "pass"}
    for check, status in wanted.items():
        found = verdicts.get(check, {}).get("status")
        if found != status:
            failures.append(f'the verdict "{check}" is {found}, not {status}')
    outage = doc.block_with(r"^GPS outages")
    # The outage runs from the last reading before the cut, within a second of it.
    start = expected["outage_start"] / 86400.0 + TDATETIME_UNIX_EPOCH
    if outage is None or not (clocks(start) | clocks(start - 1 / 86400.0)) & set(
            re.findall(r"\d\d:\d\d:\d\d", outage)):
        failures.append(f"the verdict table does not list the GPS outage from {expected['outage_start']}: {outage}")
    paused = doc.block_with(r"^Paused time", r"intervals?")
    if paused is None or not re.search(r"\d\d:\d\d:\d\d\S* to \S+ \(", paused):
        failures.append(f"the paused time is not listed as intervals: {paused}")


def check_aborted(tool, files, work_dir, failures):
    """A second conversion with a file the importer gives up on."""
    broken = os.path.join(work_dir, "survey", "zz_broken.json")
    with open(broken, "w", encoding="utf-8") as f:
        f.write("\n".join("[{\"eID\":" for _ in range(ABORTED_LINES)) + "\n")
    report = os.path.join(work_dir, "aborted.html")
    subprocess.run([tool] + files + [broken, "-t", TEMPLATE, "-q", "-o", report], capture_output=True)
    verdicts, page = verdicts_of(report) if os.path.exists(report) else (None, "")
    aborted = (verdicts or {}).get("Files aborted", {})
    if aborted.get("status") != "fail" or aborted.get("value") != 1:
        failures.append(f"the file broken off after 10 line errors is not a failed verdict: {aborted}")
    if "zz_broken.json" not in page or "reading aborted after too many line errors" not in page:
        failures.append("the report does not name the aborted file as aborted")


def blank(png):
    """True for a screenshot of next to nothing: all white, or only a few colours."""
    from PIL import Image
    with Image.open(png) as image:
        rgb = image.convert("RGB")
        colours = rgb.getcolors(maxcolors=1 << 16)
        distinct = len(colours) if colours is not None else 1 << 16
        extrema = rgb.getextrema()
    return distinct < 8 or all(low == 255 for low, _ in extrema), distinct


def start_chromium(failures):
    """Headless Chromium through chromedriver, or None with the failure noted."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # CI runs as root, where Chromium's sandbox cannot start.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1100,3000"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    try:
        return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except Exception as e:  # a missing or broken browser is a failure to report, not a traceback
        failures.append(f"Chromium does not start: {e}")
        return None


def check_resolution(tool, generator, work_dir, failures):
    """The resolution the browser reads from the verdicts of a generated survey
    of 110 minutes (two hours of the track, the second of 50 minutes) with radon
    in the air: within 10 % of the width the generator drew its peaks with."""
    survey = os.path.join(work_dir, "generated")
    shutil.rmtree(survey, ignore_errors=True)
    subprocess.run([generator, "--spectra", "6600", "--radon", "--seed", "7", "-o", survey],
                   check=True, capture_output=True)
    report = os.path.join(work_dir, "generated.html")
    files = sorted(os.path.join(survey, f) for f in os.listdir(survey) if f.endswith(".json"))
    run = subprocess.run([tool] + files + ["-q", "-o", report], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append(f"the generated survey's run exited with {run.returncode}: {run.stderr}")
        return
    driver = start_chromium(failures)
    if driver is None:
        return
    try:
        driver.get("file://" + os.path.abspath(report))
        verdicts = driver.execute_script("return JSON.parse(document.getElementById('qc').textContent)")
    finally:
        driver.quit()
    found = {v["check"]: v for v in verdicts}
    for check, energy in (("Resolution at 1461 keV (40-K)", 1460.8), ("Resolution at 2615 keV (208-Tl)", 2614.5)):
        drawn = 0.07 * math.sqrt(662.0 * energy) / energy * 100
        verdict = found.get(check)
        if verdict is None:
            failures.append(f"the generated survey's verdicts have no {check}")
        elif verdict["status"] != "pass" or not abs(verdict["value"] - drawn) <= 0.1 * drawn:
            failures.append(f"{check} reads {verdict['value']} % ({verdict['status']}) where the generator "
                            f"drew {drawn:.3f} %")
    change = found.get("Resolution change over the day")
    if change is None or change["status"] != "pass":
        failures.append(f"the resolution of a steady detector changes over the day: {change}")


def check_browser(report, rows, png, failures):
    url = "file://" + os.path.abspath(report)
    driver = start_chromium(failures)
    if driver is None:
        return
    try:
        driver.get(url)
        state = driver.execute_script("return document.readyState")
        if state != "complete":
            failures.append(f"the page is {state}, not complete")
        warned = driver.execute_script(
            "return Array.from(document.querySelectorAll('table.verdicts tr.v-warn td:first-child'))"
            ".map(function(c){return c.textContent;})")
        for check in ("GPS outages", "Gaps between spectra", "Largest gain step"):
            if check not in warned:
                failures.append(f"the browser shows no warning for {check} (warned: {warned})")
        marks = driver.execute_script("return document.querySelectorAll('circle.mark').length")
        if marks != rows:
            failures.append(f"the browser finds {marks} circle.mark elements for {rows} CSV rows with a position")
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.set_window_size(1100, max(3000, min(int(height), 16000)))
        if not driver.save_screenshot(png):
            failures.append("no screenshot")
        console = driver.get_log("browser")
        performance = driver.get_log("performance")
    finally:
        driver.quit()

    for entry in console:
        if entry.get("level") in ("SEVERE", "WARNING"):
            failures.append(f"console {entry['level']}: {entry.get('message')}")
    for entry in performance:
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        requested = message["params"]["request"]["url"]
        if requested != url and not requested.startswith("data:"):
            failures.append(f"the page requests {requested}")
    if os.path.exists(png):
        is_blank, distinct = blank(png)
        if is_blank:
            failures.append(f"the screenshot is blank ({distinct} colours)")


def main():
    tool, work_dir = sys.argv[1], sys.argv[2]
    generator = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(work_dir, exist_ok=True)
    files, expected = build_survey(work_dir)
    report = os.path.join(work_dir, "report.html")
    csv = os.path.join(work_dir, "report.csv")
    png = os.path.join(work_dir, "report.png")
    for path in (report, csv, png):
        if os.path.exists(path):
            os.remove(path)
    # The broken lines are reported as errors, which may make the run exit with 1.
    run = subprocess.run([tool] + files + ["-t", TEMPLATE, "-s", str(MAX_GAP_SECONDS), "-q", "-o", report, csv],
                         capture_output=True, text=True)
    missing = [p for p in (report, csv) if not os.path.exists(p)]
    if run.returncode not in (0, 1) or missing:
        sys.exit(f"FAIL: the run exited with {run.returncode} and wrote no {', '.join(missing) or 'trouble'}:"
                 f" {run.stdout}{run.stderr}")
    times, positioned = read_csv(csv)
    failures = []
    if not times:
        failures.append("the CSV has no rows")
    # The spectra at the edges of the gap and the sample's last one lie more
    # than the limit from a GPS reading on one side, so they have no position
    # and no mark; every other row has one.
    if positioned == 0 or len(times) - positioned > 3:
        failures.append(f"only {positioned} of the {len(times)} CSV rows have a position")
    check_document(report, times, positioned, expected, failures)
    check_verdicts(report, expected, failures)
    check_aborted(tool, files, work_dir, failures)
    check_browser(report, positioned, png, failures)
    if generator:
        check_resolution(tool, generator, work_dir, failures)
    if failures:
        sys.exit("FAIL: " + "\nFAIL: ".join(failures))
    print(f"Chromium shows the report of {len(times)} rows ({positioned} with a position) with its line errors, gaps, "
          f"{expected['paused']} paused spectra and calibration, offline and without console messages; the verdicts "
          f"find the GPS outage, the gap, the pauses, the gain step and an aborted file"
          + ("; a generated survey's resolution is the generator's" if generator else ""))


if __name__ == "__main__":
    main()
