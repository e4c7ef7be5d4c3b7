#include "import/eid_pattern_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/reg_ex.h"

namespace ostra {
namespace {

// What the index stands for: the first pattern, in order, whose regular
// expression finds a non-empty match in the identifier.
size_t firstByTrying(const std::vector<std::string>& patterns, const std::string& eId) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (TRegEx(patterns[i]).search(eId)) return i;
  }
  return TEIdPatternIndex::npos;
}

TEST(EIdPatternIndexTest, FindsTheFirstPatternThatMatchesAsTryingEachInTurnWould) {
  const std::vector<std::string> patterns = {
      "GPS_external", "SPECTRO_2", "", "^SPECTRO_[0-9]{4}$", "PRO", "DEPTH_0815", "^GPS", "a.c",
      "S", "SPECTRO_2716", "x|y", "é", "[", "TEMP_000123"};
  TEIdPatternIndex index;
  for (const std::string& pattern : patterns) index.add(pattern);
  const TEIdPatternIndex::Matcher byRegEx = [](std::string_view eId, const std::string& pattern) {
    return TRegEx(pattern).search(eId);
  };
  const std::string eIds[] = {"GPS_external", "my_GPS_external_2", "SPECTRO_2716", "SPECTRO_3000",
                              "XSPECTRO_3000", "DEPTH_0815", "GPS", "abc", "aXc", "y", "Ré", "", "TEMP_000123",
                              "TEMP_0001234", "temp", "[", "S"};
  for (const std::string& eId : eIds) {
    EXPECT_EQ(index.firstMatching(eId, byRegEx), firstByTrying(patterns, eId)) << eId;
    size_t equal = TEIdPatternIndex::npos;
    for (size_t i = 0; i < patterns.size() && equal == TEIdPatternIndex::npos; ++i) {
      if (patterns[i] == eId) equal = i;
    }
    EXPECT_EQ(index.firstEqual(eId), equal) << eId;
  }
}

// Identifiers longer than the plain patterns are many: the index then tries
// the plain patterns in turn, with the same answers.
TEST(EIdPatternIndexTest, ALongIdentifierGivesTheSameAnswerByTrying) {
  const std::vector<std::string> patterns = {"^x", "needle", "hay", "stack"};
  TEIdPatternIndex index;
  for (const std::string& pattern : patterns) index.add(pattern);
  const auto byRegEx = [](std::string_view eId, const std::string& pattern) { return TRegEx(pattern).search(eId); };
  for (const std::string& eId : {std::string(5000, 'a') + "stack" + std::string(5000, 'h') + "needle",
                                 std::string(10000, 'q'), "x" + std::string(9999, 'h')}) {
    EXPECT_EQ(index.firstMatching(eId, byRegEx), firstByTrying(patterns, eId));
  }
}

}  // namespace
}  // namespace ostra
