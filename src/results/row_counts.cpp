#include "results/row_counts.h"

namespace ostra {

void TRowCounts::add(TChannelSpan channels) {
  if (_sumSpectrum.size() < channels.count) _sumSpectrum.resize(channels.count, 0.0);
  double total = 0;
  for (size_t k = 0; k < channels.count; ++k) {
    total += channels.values[k];
    _sumSpectrum[k] += channels.values[k];
  }
  _totals.push_back(total);
}

}  // namespace ostra
