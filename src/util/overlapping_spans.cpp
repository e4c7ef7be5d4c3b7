#include "util/overlapping_spans.h"

namespace ostra {

std::vector<std::pair<size_t, size_t>> overlappingSpans(const std::vector<TTimeSpan>& spans) {
  std::vector<std::pair<size_t, size_t>> pairs;
  // Files are few: every pair is looked at.
  for (size_t i = 0; i < spans.size(); ++i) {
    for (size_t j = i + 1; j < spans.size(); ++j) {
      if (spans[i].first < spans[j].last && spans[j].first < spans[i].last) pairs.emplace_back(i, j);
    }
  }
  return pairs;
}

}  // namespace ostra
