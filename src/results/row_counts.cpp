#include "results/row_counts.h"

namespace ostra {

void TRowCounts::add(const TRecordDataArray* item, TChannelSpan channels) {
  _wholeCounts = _wholeCounts && (item == nullptr || item->values().width() != TCompactValues::Width::kFloat);
  if (_sumSpectrum.size() < channels.count) _sumSpectrum.resize(channels.count, 0.0);
  double total = 0;
  for (size_t k = 0; k < channels.count; ++k) {
    total += channels.values[k];
    _sumSpectrum[k] += channels.values[k];
  }
  _totals.push_back(total);
}

void TRowCounts::append(const TRowCounts& later) {
  _wholeCounts = _wholeCounts && later._wholeCounts;
  _totals.insert(_totals.end(), later._totals.begin(), later._totals.end());
  if (_sumSpectrum.size() < later._sumSpectrum.size()) _sumSpectrum.resize(later._sumSpectrum.size(), 0.0);
  for (size_t k = 0; k < later._sumSpectrum.size(); ++k) _sumSpectrum[k] += later._sumSpectrum[k];
}

}  // namespace ostra
