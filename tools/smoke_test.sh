#!/usr/bin/env bash
# Smoke test of the generator program: usage text, refusal of a bad option, and
# a small survey whose files are complete JSON lines.
# Usage: smoke_test.sh <path of ostra_survey_gen> <scratch folder>
set -euo pipefail
gen=$1
dir=$2
rm -rf "$dir"

"$gen" --help | grep -q -- '--channels'
if "$gen" --channels 300 2>/dev/null; then
  echo "FAIL: --channels 300 was accepted"; exit 1
fi

"$gen" -o "$dir" --spectra 20 --channels 512 --files 2 --depth --template "$dir/survey.parser"
for f in survey_001.json survey_002.json true_gain.csv survey.parser; do
  [ -s "$dir/$f" ] || { echo "FAIL: $dir/$f missing or empty"; exit 1; }
done
[ "$(wc -l < "$dir/true_gain.csv")" -eq 21 ] || { echo "FAIL: true_gain.csv should have 21 lines"; exit 1; }
if grep -v -E '^\[\{.*\}\]$' "$dir"/survey_00*.json; then
  echo "FAIL: a data line is not a one-object JSON array"; exit 1
fi
echo "1 passed, 0 failed"
