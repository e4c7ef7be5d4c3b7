#include "results/resolution_track.h"

#include <array>
#include <cmath>

#include "gammatools/energy_scale.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/peak_fit.h"
#include "results/row_spectra.h"

namespace ostra {
namespace {

constexpr double kHourDays = 1.0 / 24;
// Rows are stamped to the millisecond; half of one keeps a row stamped on an
// hour's start in that hour, and a last hour of half an hour whole,
// whatever the rounding of days since 1899.
constexpr double kHalfMillisecondDays = 0.0005 / 86400;

// Rows first to end - 1.
struct TRowRange {
  size_t first;
  size_t end;
};

double timeOf(const TGSF& rows, size_t row) { return rows.spectrum(static_cast<int32_t>(row)).timeStamp(); }

// The rows of each hour, as the class comment states them.
std::vector<TRowRange> hourGroups(const TGSF& rows) {
  const auto count = static_cast<size_t>(rows.getSpectra().count());
  std::vector<TRowRange> groups;
  if (count == 0) return groups;
  const double start = timeOf(rows, 0);
  double hour = 0;
  groups.push_back({0, 0});
  for (size_t row = 0; row < count; ++row) {
    const double rowHour = std::floor((timeOf(rows, row) - start + kHalfMillisecondDays) / kHourDays);
    if (std::isfinite(rowHour) && rowHour > hour) {
      groups.push_back({row, row});
      hour = rowHour;
    }
    groups.back().end = row + 1;
  }
  const TRowRange last = groups.back();
  const double lastSpan = timeOf(rows, last.end - 1) - timeOf(rows, last.first) + kHalfMillisecondDays;
  if (groups.size() > 1 && !(lastSpan >= kHourDays / 2)) {
    groups.pop_back();
    groups.back().end = last.end;
  }
  return groups;
}

// The group's rows summed on the energy scale, each read at its own gain.
// The mapping is linear in the channels, and rows of one re-stabilisation
// block share their gain: each run of rows at one gain is summed channel by
// channel and mapped once. `run` is room for a row's channels.
TEnergySpectrum sumOf(const TGSF& rows, const TRowRange& group, const TGammaTools& calibration,
                      TGammaSpectrum& run) {
  std::array<double, kEnergyBins> sum{};
  TEnergySpectrum energy{};
  size_t runRows = 0;
  float runGain = 0;
  const auto mapRun = [&] {
    if (runRows == 0) return;
    mapAtGain(run.MCASpectrum(), calibration.getMCAchannels(), calibration.stabPar(), runGain, energy);
    for (int j = 0; j < kEnergyBins; ++j) sum[j] += energy[j];
    run.clear();
    runRows = 0;
  };
  for (size_t row = group.first; row < group.end; ++row) {
    const TGammaSpectrum& stored = rows.spectrum(static_cast<int32_t>(row));
    if (runRows > 0 && stored.a1() != runGain) mapRun();
    runGain = stored.a1();
    run.add(stored);  // the container's rows stay packed
    ++runRows;
  }
  mapRun();
  for (int j = 0; j < kEnergyBins; ++j) energy[j] = static_cast<float>(sum[j]);
  return energy;
}

}  // namespace

double TResolutionTrack::typicalFwhmKeV(double energyKeV) { return 0.07 * std::sqrt(662.0 * energyKeV); }

TResolutionTrack::TResolutionTrack(const TGSF& rows, const TGammaTools& calibration)
    : _energySum(kEnergyBins, 0.0) {
  constexpr int kPeaks = TResolutionSample::kPeaks;
  TPeakFit fits[kPeaks] = {TPeakFit(kPeakKeV[0], typicalFwhmKeV(kPeakKeV[0])),
                           TPeakFit(kPeakKeV[1], typicalFwhmKeV(kPeakKeV[1]))};
  TGammaSpectrum run(TRowSpectra::kChannels);
  for (const TRowRange& group : hourGroups(rows)) {
    const TEnergySpectrum energy = sumOf(rows, group, calibration, run);
    for (int j = 0; j < kEnergyBins; ++j) _energySum[j] += energy[j];
    TResolutionSample sample;
    sample.from = timeOf(rows, group.first);
    sample.to = timeOf(rows, group.end - 1);
    sample.spectra = static_cast<int64_t>(group.end - group.first);
    for (int peak = 0; peak < kPeaks; ++peak) {
      const TPeak found = fits[peak].fit(energy);
      sample.centroidKeV[peak] = found.centroidKeV;
      sample.fwhmKeV[peak] = found.fwhmKeV;
      sample.fwhmPercent[peak] = found.fwhmKeV / kPeakKeV[peak] * 100;
    }
    _groups.push_back(sample);
  }
}

}  // namespace ostra
