#ifndef OSTRA_IMPORT_MEASUREMENT_SCANNER_H_
#define OSTRA_IMPORT_MEASUREMENT_SCANNER_H_

// Reads a measurement line in one pass, without building a JSON document:
//
//   [{"eID":"<id>","v":{"<label>":<value>,...},"vT":<integer>}]
//
// an array of one item of the members "eID", "v" and "vT" and an optional
// "id", in any order, each once, with JSON whitespace (space, tab, CR, LF)
// anywhere between tokens and around the array; each value of "v" a number
// or a flat array of numbers. The acquisition system writes "eID", "v", "vT"
// without whitespace, and the scanner is fastest on that; other generators
// write other orders, an "id", or spaces. A line scans only when json::parse
// and the json:: conversions (numbers read correctly rounded) would read
// exactly the same from it: the eID as json::toText, vT as json::toInt64, id
// as json::readInt32 (-1 when the line has none), each number of "v" as
// json::toDouble and each array element as json::toFloat. Anything else
// fails the scan and is left to that general path: a missing, repeated or
// unknown member of the item, escapes or bytes above 127 in a text, null,
// flags, texts or nesting among the values, an eID that is no text, an id
// that is no integer or lies beyond 32 bits, numbers outside the JSON
// grammar or refused by a conversion (a vT with a fraction or exponent, an
// element beyond the float range), the integer "-0" among the values (the
// document keeps it as an integer, +0, where a reading of its text gives
// -0), an exponent above 308 or a number longer than 100 characters (the
// document refuses some of those where a plain reading does not), and lines
// past json::parse's limits on values.
//
// The scanner reads the layout only: which kind of item the line holds (a
// marker also has "v") stays the caller's to decide. It never reads outside
// the line, whatever its bytes.
//
// Array elements come in the narrowest form that gives back the floats a
// record stores: as counts when every element reads (correctly rounded, as a
// double) as a whole number from +0 to 2^24, else as floats. Each such count
// is exactly the float of its element, since every whole number up to 2^24
// is a float. Past 2^24 that no longer holds (16777217 is stored as
// 16777216), so such arrays keep floats. The largest count tells whether 16
// bits hold them all.
//
// One scanner serves line after line: its buffers keep their size, so once
// they have grown to the longest line a scan allocates nothing. It counts the
// lines it failed, so that a caller can tell how many took the general path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ostra {

class TMeasurementScanner {
 public:
  enum class Kind : uint8_t {
    kNumber,  // a number, in `number`
    kCounts,  // an array, in counts(member)
    kFloats,  // an array, in floats(member)
  };

  // One member of "v", in the order of the line (a repeated label repeats).
  struct Member {
    std::string_view label;  // points into the scanned line
    Kind kind = Kind::kNumber;
    double number = 0;       // kNumber
    uint32_t first = 0;      // arrays: where its values start in their buffer
    uint32_t size = 0;       // arrays: the number of values, at most 65535
    uint32_t maxCount = 0;   // kCounts: the largest count (0 for an empty array)
  };

  // The largest count: every whole number up to it is a float.
  static constexpr uint32_t kMaxCount = 1u << 24;

  TMeasurementScanner() = default;
  TMeasurementScanner(const TMeasurementScanner&) = delete;
  TMeasurementScanner& operator=(const TMeasurementScanner&) = delete;

  // Reads `line`. True when it has the layout above and reads as the
  // general path reads it; the results below then describe it and stay
  // valid until the next scan, as long as `line`'s bytes do. False
  // otherwise, and the results are then meaningless.
  bool scan(std::string_view line);

  std::string_view eId() const { return _eId; }
  int64_t vT() const { return _vT; }
  // The item's "id", -1 when it has none: what a record read from the line
  // takes as its id.
  int32_t id() const { return _id; }
  const std::vector<Member>& members() const { return _members; }
  // The values of an array member of the matching kind (member.size of them).
  const uint32_t* counts(const Member& member) const { return _counts.data() + member.first; }
  const float* floats(const Member& member) const { return _floats.data() + member.first; }

  // The scans that failed, over the scanner's life.
  uint64_t fallbacks() const { return _fallbacks; }

 private:
  bool scanLine(std::string_view line);
  bool scanItemMember(uint32_t& seen);
  bool scanMembers();
  bool scanArray(Member& member);
  bool scanPlainCounts(Member& member);
  bool scanElement(Member& member);
  bool scanSmallCount(uint32_t& value);
  bool scanNumber(double& value);
  bool scanText(std::string_view& text);
  template <typename Int>
  bool scanInteger(Int& value);
  bool skipSpaces();
  bool skip(char token);
  void addCount(Member& member, uint32_t count);
  void addFloat(Member& member, float value);

  const char* _pos = nullptr;
  const char* _end = nullptr;
  std::string_view _eId;
  int64_t _vT = 0;
  int32_t _id = -1;
  uint64_t _fallbacks = 0;
  std::vector<Member> _members;
  std::vector<uint32_t> _counts;
  std::vector<float> _floats;
  // Where scanPlainCounts writes, uninitialised: room for the longest array
  // a line seen so far could hold.
  std::unique_ptr<uint32_t[]> _plainCounts;
  size_t _plainRoom = 0;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_MEASUREMENT_SCANNER_H_
