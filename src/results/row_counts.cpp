#include "results/row_counts.h"

namespace ostra {

namespace {

// The sum of the values in order, one addition after another.
double orderedSum(TChannelSpan channels) {
  double total = 0;
  for (size_t k = 0; k < channels.count; ++k) total += channels.values[k];
  return total;
}

// The same sum of whole counts, which is exact in any order (a spectrum's
// counts stay far below 2^53): four running sums do not wait on each other.
double wholeSum(TChannelSpan channels) {
  double sums[4] = {0, 0, 0, 0};
  size_t k = 0;
  for (; k + 4 <= channels.count; k += 4) {
    for (size_t lane = 0; lane < 4; ++lane) sums[lane] += channels.values[k + lane];
  }
  for (; k < channels.count; ++k) sums[0] += channels.values[k];
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

}  // namespace

void TRowCounts::add(const TRecordDataArray* item, TChannelSpan channels) {
  const bool whole = item == nullptr || item->values().width() != TCompactValues::Width::kFloat;
  _wholeCounts = _wholeCounts && whole;
  if (_sumSpectrum.size() < channels.count) _sumSpectrum.resize(channels.count, 0.0);
  for (size_t k = 0; k < channels.count; ++k) _sumSpectrum[k] += channels.values[k];
  _totals.push_back(whole ? wholeSum(channels) : orderedSum(channels));
}

void TRowCounts::append(const TRowCounts& later) {
  _wholeCounts = _wholeCounts && later._wholeCounts;
  _totals.insert(_totals.end(), later._totals.begin(), later._totals.end());
  if (_sumSpectrum.size() < later._sumSpectrum.size()) _sumSpectrum.resize(later._sumSpectrum.size(), 0.0);
  for (size_t k = 0; k < later._sumSpectrum.size(); ++k) _sumSpectrum[k] += later._sumSpectrum[k];
}

}  // namespace ostra
