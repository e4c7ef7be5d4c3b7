/*
 * Finds the first pattern matching an identifier: add files each pattern by position, and
 * firstMatching takes the best plain candidate, by substring lookups or in order, then lets the
 * caller's matcher try only the non-plain patterns before it.
 */
#include "import/eid_pattern_index.h"

#include <algorithm>

namespace ostra {

void TEIdPatternIndex::add(const std::string& pattern) {
  // Every pattern takes a position, even a duplicate, so positions stay aligned with the caller's
  // list; only the first position of a duplicate is ever found.
  const size_t position = _count++;
  _firstOf.try_emplace(pattern, position);
  if (!isPlain(pattern)) {
    _others.emplace_back(position, pattern);
    return;
  }
  // An empty pattern only ever finds an empty match, which does not count.
  if (pattern.empty()) return;
  const auto [entry, added] = _plainFirstOf.try_emplace(pattern, position);
  if (!added) return;
  _plainLengths.insert(pattern.size());
  _plainInOrder.emplace_back(position, &entry->first);
}

bool TEIdPatternIndex::isPlain(const std::string& pattern) {
  // The explicit length 15 keeps the trailing NUL in the set, so a pattern holding one is not
  // plain.
  return pattern.find_first_of(std::string_view("\\^$.[]|()?*+{}\0", 15)) == std::string::npos;
}

size_t TEIdPatternIndex::firstEqual(std::string_view eId) const {
  const auto found = _firstOf.find(std::string(eId));
  return found == _firstOf.end() ? npos : found->second;
}

size_t TEIdPatternIndex::firstMatching(std::string_view eId, const Matcher& matches) const {
  size_t lookups = 0;
  for (size_t length : _plainLengths) {
    // For example, an eId of 10 characters and plain lengths {4, 6} need 7 + 5 = 12 lookups; with
    // more than 12 plain patterns the substrings are cheaper.
    if (length <= eId.size()) lookups += eId.size() - length + 1;
  }
  const size_t best = lookups < _plainInOrder.size() ? firstPlainBySubstrings(eId) : firstPlainInOrder(eId);
  for (const auto& [position, pattern] : _others) {
    // _others is in ascending position, so no later pattern can beat the plain candidate.
    if (position > best) break;
    if (matches(eId, pattern)) return position;
  }
  return best;
}

size_t TEIdPatternIndex::firstPlainBySubstrings(std::string_view eId) const {
  size_t best = npos;
  std::string piece;
  for (size_t length : _plainLengths) {
    // _plainLengths is ascending, so every longer length is too long as well.
    if (length > eId.size()) break;
    for (size_t at = 0; at + length <= eId.size(); ++at) {
      piece.assign(eId.substr(at, length));
      const auto found = _plainFirstOf.find(piece);
      if (found != _plainFirstOf.end()) best = std::min(best, found->second);
    }
  }
  return best;
}

size_t TEIdPatternIndex::firstPlainInOrder(std::string_view eId) const {
  for (const auto& [position, pattern] : _plainInOrder) {
    if (eId.find(*pattern) != std::string_view::npos) return position;
  }
  return npos;
}

}  // namespace ostra
