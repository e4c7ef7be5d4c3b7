#ifndef OSTRA_UTIL_OVERLAPPING_SPANS_H_
#define OSTRA_UTIL_OVERLAPPING_SPANS_H_

#include <cstddef>
#include <utility>
#include <vector>

namespace ostra {

// A stretch of time, first to last (any unit, first <= last); NaN at either
// end for none.
struct TTimeSpan {
  double first;
  double last;
};

// The pairs of spans that share time, each as (i, j) with i < j, in order of
// i and then j. Spans without time (NaN) share none, and spans that only
// touch (one ends where the next begins) share none either: consecutive
// recordings of one survey are like that. Two data files whose spans
// overlap hold the same stretch of the survey twice, a copy of a file, say.
std::vector<std::pair<size_t, size_t>> overlappingSpans(const std::vector<TTimeSpan>& spans);

}  // namespace ostra

#endif  // OSTRA_UTIL_OVERLAPPING_SPANS_H_
