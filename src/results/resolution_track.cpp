#include "results/resolution_track.h"

#include <array>
#include <cmath>

#include "analysis/peak_fit.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/nuclide_codes.h"
#include "results/energy_sum.h"
#include "results/row_spectra.h"
#include "util/date_time.h"

namespace ostra {
namespace {

constexpr double kHourDays = 1.0 / 24;
// The standard spectrum that holds each peak: 40-K's, and 208-Tl's in the
// thorium series.
constexpr int32_t kPeakStandards[TResolutionSample::kPeaks] = {kPotassium40, kThorium232};
// A standard spectrum is counts per second per unit, far below a count a
// bin; the peak fit, made for counts, reads it scaled to this many counts
// (as good as noiseless).
constexpr double kStandardCounts = 1e8;
// Rows are stamped to the millisecond; half of one keeps a row stamped on an
// hour's start in that hour, and a last hour of half an hour whole,
// whatever the rounding of days since 1899.
constexpr double kHalfMillisecondDays = 0.0005 / kSecondsPerDay;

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

// The calibration's standard spectrum of `code` scaled to kStandardCounts;
// false when it has none, or none with positive counts.
bool standardCounts(const TGammaTools& calibration, int32_t code, TEnergySpectrum& counts) {
  const TIntArray& codes = calibration.nuclideCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != code) continue;
    counts = calibration.nuclideSpectra()[i];
    double total = 0;
    for (float bin : counts) total += bin;
    if (!(total > 0)) return false;
    for (float& bin : counts) bin = static_cast<float>(bin * (kStandardCounts / total));
    return true;
  }
  return false;
}

}  // namespace

double TResolutionTrack::typicalFwhmKeV(double energyKeV) { return 0.07 * std::sqrt(662.0 * energyKeV); }

TResolutionTrack::TResolutionTrack(const TGSF& rows, const TGammaTools& calibration)
    : _energySum(kEnergyBins, 0.0) {
  constexpr int kPeaks = TResolutionSample::kPeaks;
  TPeakFit fits[kPeaks] = {TPeakFit(kPeakKeV[0], typicalFwhmKeV(kPeakKeV[0])),
                           TPeakFit(kPeakKeV[1], typicalFwhmKeV(kPeakKeV[1]))};
  TGammaSpectrum run(TRowSpectra::kChannels);
  const auto blockGain = [&rows](size_t row) { return rows.spectrum(static_cast<int32_t>(row)).a1(); };
  for (const TRowRange& group : hourGroups(rows)) {
    const TEnergySpectrum energy = ostra::energySum(rows, group.first, group.end, calibration, blockGain, run);
    for (int j = 0; j < kEnergyBins; ++j) _energySum[j] += energy[j];
    TResolutionSample sample;
    sample.from = timeOf(rows, group.first);
    sample.to = timeOf(rows, group.end - 1);
    sample.spectra = static_cast<int64_t>(group.end - group.first);
    sample.firstRow = group.first;
    sample.endRow = group.end;
    for (int peak = 0; peak < kPeaks; ++peak) {
      const TPeak found = fits[peak].fit(energy);
      sample.centroidKeV[peak] = found.centroidKeV;
      sample.fwhmKeV[peak] = found.fwhmKeV;
      sample.fwhmPercent[peak] = found.fwhmKeV / kPeakKeV[peak] * 100;
    }
    _groups.push_back(sample);
  }
  for (int peak = 0; peak < kPeaks; ++peak) {
    TEnergySpectrum standard;
    if (!standardCounts(calibration, kPeakStandards[peak], standard)) continue;
    const TPeak found = fits[peak].fit(standard);
    _reference.centroidKeV[peak] = found.centroidKeV;
    _reference.fwhmKeV[peak] = found.fwhmKeV;
    _reference.fwhmPercent[peak] = found.fwhmKeV / kPeakKeV[peak] * 100;
  }
}

}  // namespace ostra
