#ifndef OSTRA_IMPORT_EID_PATTERN_INDEX_H_
#define OSTRA_IMPORT_EID_PATTERN_INDEX_H_

// An ordered list of sensor-identifier patterns that finds the first pattern
// matching an identifier without trying every pattern in turn: a template
// derived from a file of 20,000 sensors holds 20,000 patterns, and its import
// asks for each of those sensors.
//
// Most patterns are plain identifiers. Taken as regular expressions (an
// unanchored search for a non-empty match) they match exactly the
// identifiers that contain them, so they are found by looking up the
// identifier's substrings of the lengths such patterns have. The other
// patterns, with any character that a regular expression treats specially,
// are tried in order by the caller's matcher, and only those before the best
// plain candidate. Where the substrings of a long identifier would cost more
// than trying the plain patterns, those are tried in order instead.
// Without regular expressions a pattern matches the identifier equal to it.
//
// Patterns are appended; positions count from 0 in the order of adding.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostra {

class TEIdPatternIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  using Matcher = std::function<bool(std::string_view eId, const std::string& pattern)>;

  void add(const std::string& pattern);
  size_t size() const { return _count; }

  // The position of the first pattern equal to `eId`, or npos.
  size_t firstEqual(std::string_view eId) const;
  // The position of the first pattern that, as a regular expression, matches
  // `eId`; `matches` decides for the patterns that are not plain.
  size_t firstMatching(std::string_view eId, const Matcher& matches) const;

 private:
  static bool isPlain(const std::string& pattern);
  size_t firstPlainBySubstrings(std::string_view eId) const;
  size_t firstPlainInOrder(std::string_view eId) const;

  size_t _count = 0;
  std::unordered_map<std::string, size_t> _firstOf;  // every pattern, first position
  // Plain, non-empty patterns: the first position of each, and their
  // lengths (the substring lengths worth looking up).
  std::unordered_map<std::string, size_t> _plainFirstOf;
  std::set<size_t> _plainLengths;
  std::vector<std::pair<size_t, const std::string*>> _plainInOrder;
  std::vector<std::pair<size_t, std::string>> _others;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_EID_PATTERN_INDEX_H_
