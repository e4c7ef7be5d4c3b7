#include "util/overlapping_spans.h"

#include <algorithm>
#include <cmath>

namespace ostra {

std::vector<std::pair<size_t, size_t>> overlappingSpans(const std::vector<TTimeSpan>& spans, size_t most) {
  std::vector<size_t> order;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (!std::isnan(spans[i].first) && !std::isnan(spans[i].last)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&spans](size_t a, size_t b) { return spans[a].first < spans[b].first; });
  // A span overlaps only spans that begin before it ends: the walk from each
  // span stops at the first that begins later, so files that follow one
  // another cost one look each.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t a = 0; a < order.size() && pairs.size() < most; ++a) {
    const TTimeSpan& span = spans[order[a]];
    for (size_t b = a + 1; b < order.size() && spans[order[b]].first < span.last && pairs.size() < most;
         ++b) {
      if (span.first < spans[order[b]].last) {
        pairs.emplace_back(std::min(order[a], order[b]), std::max(order[a], order[b]));
      }
    }
  }
  return pairs;
}

}  // namespace ostra
