#ifndef OSTRA_TESTS_IMPORT_SCANNED_LINE_CHECK_H_
#define OSTRA_TESTS_IMPORT_SCANNED_LINE_CHECK_H_

// Sets what a TMeasurementScanner read from a line against what the general
// path reads from the same line's document: the item's eID with
// json::toText, its vT with json::toInt64, each member of "v" in order, a
// number with json::toDouble and each array element with json::toFloat.
// Values must agree bit for bit (a count as the float it converts to), and
// an array must come as counts exactly when every element's number is a
// whole number from +0 to 2^24.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "import/measurement_scanner.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace scanned_line_check {

template <typename Number>
bool sameBits(Number a, Number b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::string_view nameOf(const json::Value& name) { return {name.GetString(), name.GetStringLength()}; }

inline std::string numberDifference(const TMeasurementScanner::Member& member, const json::Value& value) {
  if (!value.IsNumber()) return "the document holds no number";
  if (member.kind != TMeasurementScanner::Kind::kNumber) return "scanned as an array";
  return sameBits(json::toDouble(value), member.number) ? "" : "the numbers differ";
}

inline std::string arrayDifference(const TMeasurementScanner& scanner, const TMeasurementScanner::Member& member,
                                   const json::Value& array) {
  using Kind = TMeasurementScanner::Kind;
  if (member.kind == Kind::kNumber) return "scanned as a number";
  if (array.Size() != member.size) return "the lengths differ";
  bool allCounts = true;
  uint32_t maxCount = 0;
  for (uint32_t i = 0; i < member.size; ++i) {
    const float expected = json::toFloat(array[i]);
    const float scanned = member.kind == Kind::kCounts ? static_cast<float>(scanner.counts(member)[i])
                                                       : scanner.floats(member)[i];
    if (!sameBits(expected, scanned)) return "element " + std::to_string(i) + " differs";
    const double number = json::toDouble(array[i]);
    const bool count =
        !std::signbit(number) && number <= TMeasurementScanner::kMaxCount && number == std::floor(number);
    allCounts = allCounts && count;
    if (count) maxCount = std::max(maxCount, static_cast<uint32_t>(number));
  }
  if (allCounts != (member.kind == Kind::kCounts)) return "counts and floats mixed up";
  if (allCounts && maxCount != member.maxCount) return "the largest count differs";
  return "";
}

}  // namespace scanned_line_check

// The first difference in words; empty when the two agree. `doc` is the
// line's document.
inline std::string scannedLineDifference(const TMeasurementScanner& scanner, const json::Value& doc) {
  using namespace scanned_line_check;
  try {
    if (!doc.IsArray() || doc.Size() != 1 || !doc[0].IsObject()) return "no array of one object";
    const json::Value& item = doc[0];
    static constexpr std::string_view kKeys[] = {"eID", "v", "vT"};
    if (item.MemberCount() != 3) return "the item has other members";
    for (size_t i = 0; i < 3; ++i) {
      if (nameOf(item.MemberBegin()[i].name) != kKeys[i]) return "the item has other members";
    }
    if (json::toText(json::require(item, "eID")) != scanner.eId()) return "the eIDs differ";
    if (json::toInt64(json::require(item, "vT")) != scanner.vT()) return "the vTs differ";
    const json::Value& v = json::require(item, "v");
    if (!v.IsObject() || v.MemberCount() != scanner.members().size()) return "the members of v differ";
    auto member = scanner.members().begin();
    for (const auto& entry : v.GetObject()) {
      const std::string_view label = nameOf(entry.name);
      if (label != member->label) return "the labels differ";
      const std::string difference = entry.value.IsArray() ? arrayDifference(scanner, *member, entry.value)
                                                           : numberDifference(*member, entry.value);
      if (!difference.empty()) return std::string(label) + ": " + difference;
      ++member;
    }
  } catch (const OstraError& error) {
    return std::string("the general path refuses the line: ") + error.what();
  }
  return "";
}

}  // namespace ostra

#endif  // OSTRA_TESTS_IMPORT_SCANNED_LINE_CHECK_H_
