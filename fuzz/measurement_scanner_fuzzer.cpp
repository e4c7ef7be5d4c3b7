// Sets the measurement scanner against the general path, line by line. The
// input is lines separated by '\n'; one scanner reads them one after
// another, as an importer would, each line from a buffer of exactly its
// length so that the sanitizer sees any read past it.
//
// Each line is tried as it stands and in layouts derived from it: the
// members of its item in other orders (every rotation, forwards and
// backwards), and whitespace between its tokens (a space after every ':' and
// ',', as some writers put it; a run of spaces, tabs, CRs and LFs around
// every bracket, brace, colon and comma; both on a reordered item).
//
// The promises under test: the scanner reads nothing outside the line; it
// takes a line only where the general path reads the same from it:
// json::parse must take the line, and its item must read, through the json::
// conversions, as the scanner read it, numbers bit for bit
// (scanned_line_check.h), and its "id" as a measurement record reads it; and
// where it takes a line it takes every layout derived from it, since neither
// the order of the item's members nor whitespace changes what the line says.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "import/measurement_scanner.h"
#include "import/scanned_line_check.h"
#include "util/error.h"
#include "util/json.h"

namespace ostra {
namespace {

// Items of more members than this are not reordered: a line the scanner
// takes has at most four.
constexpr size_t kMaxReordered = 6;

// The first difference in words between what `scanner` read from `line` and
// what the general path reads from it; empty when they agree. The item's "id"
// is read as a measurement record reads it. scannedLineDifference knows the
// item's members in the acquisition system's order only, so the document's
// are put in that order first.
std::string differenceFromGeneralPath(const TMeasurementScanner& scanner, std::string_view line) {
  json::Document doc;
  if (!json::parse(line, doc)) return "json::parse refuses a scanned line";
  if (!doc.IsArray() || doc.Size() != 1 || !doc[0].IsObject()) return "no array of one object";
  json::Value& item = doc[0];
  try {
    if (json::readInt32(item, "id", -1) != scanner.id()) return "the ids differ";
  } catch (const OstraError& error) {
    return std::string("the general path refuses the id: ") + error.what();
  }
  item.RemoveMember("id");
  static constexpr std::string_view kOrder[] = {"eID", "v", "vT"};
  if (item.MemberCount() != 3) return "the item has other members";
  for (size_t i = 0; i < 3; ++i) {
    auto wanted = item.MemberBegin() + static_cast<ptrdiff_t>(i);
    while (wanted != item.MemberEnd() && scanned_line_check::nameOf(wanted->name) != kOrder[i]) ++wanted;
    if (wanted == item.MemberEnd()) return "the item has other members";
    wanted->name.Swap(item.MemberBegin()[i].name);
    wanted->value.Swap(item.MemberBegin()[i].value);
  }
  return scannedLineDifference(scanner, doc);
}

// Scans `text` from a buffer of exactly its length; a line the scanner takes
// must read as the general path reads it. Whether the scanner took it.
bool check(TMeasurementScanner& scanner, std::string_view text) {
  const auto copy = std::make_unique<char[]>(text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  const std::string_view line(copy.get(), text.size());
  if (!scanner.scan(line)) return false;
  const std::string difference = differenceFromGeneralPath(scanner, line);
  if (!difference.empty()) finding(difference + ": " + std::string(line));
  return true;
}

// A line split around the members of its item: the text up to and including
// the item's '{', each member with the whitespace around it, and the rest
// from the item's '}'.
struct SplitLine {
  std::string_view head;
  std::vector<std::string_view> members;
  std::string_view tail;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// False where the line has no item to split: no "[{" opening it, or no '}'
// closing the item.
bool splitItem(std::string_view line, SplitLine& split) {
  size_t at = 0;
  for (const char opening : {'[', '{'}) {
    while (at < line.size() && isSpace(line[at])) ++at;
    if (at == line.size() || line[at] != opening) return false;
    ++at;
  }
  split.head = line.substr(0, at);
  size_t depth = 0;
  bool inText = false;
  size_t start = at;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (inText) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        inText = false;
      }
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == '}' || (c == ',' && depth == 0)) {
      split.members.push_back(line.substr(start, at - start));
      start = at + 1;
      if (c == '}') {
        split.tail = line.substr(at);
        return true;
      }
    }
  }
  return false;
}

std::string joined(const SplitLine& split, const std::vector<std::string_view>& members) {
  std::string line(split.head);
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) line += ',';
    line += members[i];
  }
  line += split.tail;
  return line;
}

// The item's members in every rotation of their order and of its reverse.
std::vector<std::string> reordered(std::string_view line) {
  SplitLine split;
  std::vector<std::string> lines;
  if (!splitItem(line, split) || split.members.size() < 2 || split.members.size() > kMaxReordered) return lines;
  std::vector<std::string_view> members = split.members;
  for (int direction = 0; direction < 2; ++direction) {
    for (size_t turn = 0; turn < members.size(); ++turn) {
      std::rotate(members.begin(), members.begin() + 1, members.end());
      if (members != split.members) lines.push_back(joined(split, members));
    }
    std::reverse(members.begin(), members.end());
  }
  return lines;
}

// `line` with whitespace outside its texts: after each ':' and ',' when
// `afterSeparators`, else around each bracket, brace, colon and comma, and at
// both ends. The runs come from a fixed list, the line's length choosing
// where to start in it.
std::string respaced(std::string_view line, bool afterSeparators) {
  static constexpr std::string_view kRuns[] = {" ", "\t", "\r\n", "\n", "  ", "\r", " \t\n"};
  constexpr size_t kRunCount = sizeof kRuns / sizeof kRuns[0];
  size_t next = line.size() % kRunCount;
  const auto run = [&next]() { return kRuns[next++ % kRunCount]; };
  std::string out;
  if (!afterSeparators) out += run();
  bool inText = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inText) {
      out += c;
      if (c == '\\' && i + 1 < line.size()) {
        out += line[++i];
      } else if (c == '"') {
        inText = false;
      }
      continue;
    }
    if (c == '"') {
      inText = true;
      out += c;
      continue;
    }
    const bool separator = c == ':' || c == ',';
    const bool structural = separator || c == '[' || c == ']' || c == '{' || c == '}';
    if (structural && !afterSeparators) out += run();
    out += c;
    if ((structural && !afterSeparators) || (separator && afterSeparators)) out += afterSeparators ? " " : run();
  }
  if (!afterSeparators) out += run();
  return out;
}

void checkLayouts(TMeasurementScanner& scanner, std::string_view line) {
  const bool taken = check(scanner, line);
  std::vector<std::string> layouts = reordered(line);
  const std::string reversed = layouts.empty() ? std::string() : layouts.back();
  layouts.push_back(respaced(line, true));
  layouts.push_back(respaced(line, false));
  if (!reversed.empty()) layouts.push_back(respaced(reversed, false));
  for (const std::string& layout : layouts) {
    if (!check(scanner, layout) && taken) {
      finding("a layout of a scanned line fails: " + layout + " (from " + std::string(line) + ")");
    }
  }
}

}  // namespace
}  // namespace ostra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostra::TMeasurementScanner scanner;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t length = std::min(input.find('\n'), input.size());
    ostra::checkLayouts(scanner, input.substr(0, length));
    if (length == input.size()) return 0;
    input.remove_prefix(length + 1);
  }
}
