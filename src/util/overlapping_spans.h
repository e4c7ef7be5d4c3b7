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

// How many pairs of overlapping data files the console and the report name.
constexpr size_t kMostOverlapsNamed = 20;

// The pairs of spans that share time, each as (i, j) with i < j, in the order
// of the earlier span's start (then of the later's), at most `most` of them:
// a run of thousands of files that all overlap names the first pairs rather
// than millions. Spans without time (NaN) share none, and spans that only
// touch (one ends where the next begins) share none either: consecutive
// recordings of one survey are like that. Two data files whose spans
// overlap hold the same stretch of the survey twice, a copy of a file, say.
std::vector<std::pair<size_t, size_t>> overlappingSpans(const std::vector<TTimeSpan>& spans, size_t most);

}  // namespace ostra

#endif  // OSTRA_UTIL_OVERLAPPING_SPANS_H_
