#!/usr/bin/env bash
# Converts an archive of survey folders on a Slurm cluster, one array task per
# survey folder, each into an output folder of its own.
#
#   n=$(find archive -mindepth 1 -maxdepth 1 -type d | wc -l)
#   sbatch --array=0-$((n - 1))%50 examples/slurm_survey_array.sh archive out survey.parser
#
# Each task converts the survey folder at its index (folders in name order)
# with the CPUs Slurm gives it: ostra_parser reads the task's CPU affinity
# mask, so --cpus-per-task is the number of threads the run keeps busy.
#SBATCH --job-name=ostra_parser
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=01:00:00
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

archive=$1
out=$2
template=$3
tool=${OSTRA_PARSER:-ostra_parser}

mapfile -t surveys < <(find "$archive" -mindepth 1 -maxdepth 1 -type d | sort)
survey=${surveys[$SLURM_ARRAY_TASK_ID]}
name=$(basename "$survey")
mkdir -p "$out/$name"
"$tool" "$survey"/*.json -t "$template" -q \
  -o "$out/$name/survey.csv" "$out/$name/survey.gsf" "$out/$name/survey.geojson" "$out/$name/survey.html"
