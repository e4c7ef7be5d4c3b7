/*
 * Writes the JSON lines of a survey data file by appending straight to a caller's string, and
 * rewrites a finished measurement line into another writer's layout. Each measurement starts with
 * beginMeasurement, adds values through appendValue, which puts a comma before every member but
 * the first, and ends with endMeasurement. relayoutMeasurementLine depends on that exact shape: it
 * cuts the line into its eID, v and vT members at fixed markers, adds an optional id and joins
 * them in the layout's order. It can then space the line out. readMemberOrder checks and reads
 * such an order from a list.
 */
#include "survey_gen/data_lines.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "util/number_text.h"

namespace ostra {
namespace {

template <typename Int>
void appendInt(std::string& out, Int value) {
  // 24 chars hold any 64-bit integer, sign included, so to_chars cannot run out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void beginMeasurement(std::string& out, std::string_view eId) {
  out += "[{\"eID\":\"";
  out += eId;
  out += "\",\"v\":{";
}

void endMeasurement(std::string& out, int64_t vT) {
  out += "},\"vT\":";
  appendInt(out, vT);
  out += "}]";
}

// The name of each LineLayout::Member, in the order of the enumeration.
constexpr std::string_view kMemberNames[] = {"eID", "v", "vT", "id"};

// `line` with a space after every ':' and ',' outside its texts.
std::string spacedOut(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / 3);
  bool inText = false;
  for (const char c : line) {
    out += c;
    // The quote toggle is exact only because no text holds an escaped quote.
    if (c == '"') inText = !inText;  // the generator writes no escapes
    if (!inText && (c == ':' || c == ',')) out += ' ';
  }
  return out;
}

void appendValue(std::string& out, const char* label, double value, int decimals) {
  // The first value follows the opening brace of "v" and takes no comma.
  if (out.back() != '{') out += ',';
  out += '"';
  out += label;
  out += "\":";
  appendDecimal(out, value, decimals);
}

}  // namespace

void appendDecimal(std::string& out, double value, int decimals) {
  const size_t start = out.size();
  appendFixed(out, value, decimals);
  // With 0 decimals there is no point, and the text stays as written.
  const size_t point = out.find('.', start);
  if (point == std::string::npos) return;
  size_t end = out.size();
  while (end > point + 2 && out[end - 1] == '0') --end;
  out.resize(end);
}

std::vector<LineLayout::Member> LineLayout::systemOrder() { return {Member::kEId, Member::kV, Member::kVT}; }

bool LineLayout::isDefault() const { return order == systemOrder() && !ids && !spaces; }

bool readMemberOrder(std::string_view list, std::vector<LineLayout::Member>& order) {
  std::vector<LineLayout::Member> read;
  // Index of each name in kMemberNames is also its Member value, which is why the cast below works
  // and why named[0..2] mean eID, v and vT.
  bool named[std::size(kMemberNames)] = {};
  for (;;) {
    // A missing comma makes the whole rest one name; an empty name, as from an empty list or a
    // trailing comma, is not in the table and fails.
    const size_t comma = std::min(list.find(','), list.size());
    const std::string_view name = list.substr(0, comma);
    const auto* found = std::find(std::begin(kMemberNames), std::end(kMemberNames), name);
    if (found == std::end(kMemberNames)) return false;
    const auto index = static_cast<size_t>(found - std::begin(kMemberNames));
    if (named[index]) return false;
    named[index] = true;
    read.push_back(static_cast<LineLayout::Member>(index));
    if (comma == list.size()) break;
    list.remove_prefix(comma + 1);
  }
  // For example, "vT,eID,v" gives kVT, kEId, kV; "eID,v" fails for lack of vT, and "eID,v,v,vT"
  // fails on the repeated v.
  if (!named[0] || !named[1] || !named[2]) return false;
  order = std::move(read);
  return true;
}

void relayoutMeasurementLine(std::string& out, size_t start, const LineLayout& layout, int64_t id) {
  // [{"eID":"<eID>","v":{...},"vT":<vT>}], and no text holds the markers sought.
  const std::string_view line = std::string_view(out).substr(start);
  const size_t v = line.find(",\"v\":{");
  // Taken from the end, so this finds the close of "v" just before vT; marker lines have the same
  // shape, so they are cut the same way.
  const size_t vT = line.rfind("},\"vT\":");
  std::string idMember;
  if (id >= 0) {
    idMember = "\"id\":";
    appendInt(idMember, id);
  }
  // With a line of the form [{"eID":"X","v":{...},"vT":5}], the four members are "eID":"X", then
  // "v":{...} up to its closing brace, then "vT":5 without the final }], then the id text.
  const std::string_view members[] = {line.substr(2, v - 2), line.substr(v + 1, vT - v),
                                      line.substr(vT + 2, line.size() - 2 - (vT + 2)), idMember};
  std::string relaid = "[{";
  for (const LineLayout::Member member : layout.order) {
    const std::string_view text = members[static_cast<size_t>(member)];
    // An empty id, when `id` is negative, is left out together with its comma; an order without
    // kId drops any id given.
    if (text.empty()) continue;
    if (relaid.size() > 2) relaid += ',';
    relaid += text;
  }
  relaid += "}]";
  // The line is cut back to `start` only after `relaid` is built, because `members` points into
  // the old text.
  out.resize(start);
  out += layout.spaces ? spacedOut(relaid) : relaid;
}

std::string systemLine(int serial) {
  return "[{\"CarrierVersion\":\"3.4.1\",\"DorvakID\":\"DVK-" + std::to_string(serial) +
         "\",\"Hostname\":\"ostra-" + std::to_string(serial) +
         "\",\"PSUVersion\":\"2.1\",\"objectVersion\":\"1.2\"}]";
}

void appendSpectrumLine(std::string& out, std::string_view eId, int64_t vT,
                        const std::vector<uint32_t>& counts, double liveTime, double realTime,
                        std::optional<uint32_t> cosmics) {
  beginMeasurement(out, eId);
  // Members in the acquisition system's order, which sorts them by name.
  if (cosmics) appendValue(out, "Cosmics", *cosmics, 0);
  appendValue(out, "Livetime", liveTime, 3);
  appendValue(out, "Realtime", realTime, 3);
  out += ",\"Spectrum\":[";
  // Counts are written straight into the line: this is the bulk of every file.
  const size_t start = out.size();
  // A 32-bit count takes at most 10 digits plus its comma, so 11 bytes each always suffice; for
  // counts {7, 12} it reserves 22 bytes, writes 4 and shrinks to those.
  out.resize(start + counts.size() * 11);
  char* p = out.data() + start;
  char* const end = out.data() + out.size();
  for (size_t k = 0; k < counts.size(); ++k) {
    if (k > 0) *p++ = ',';
    p = std::to_chars(p, end, counts[k]).ptr;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  out += ']';
  endMeasurement(out, vT);
}

void appendGpsLine(std::string& out, std::string_view eId, int64_t vT, const GpsFix& fix) {
  beginMeasurement(out, eId);
  appendValue(out, "Date", static_cast<double>(fix.date), 0);
  appendValue(out, "Height", fix.height, 3);
  appendValue(out, "HeightMSL", fix.heightMsl, 3);
  appendValue(out, "Lat", fix.latitude, 7);
  appendValue(out, "Lon", fix.longitude, 7);
  appendValue(out, "hDOP", fix.hdop, 2);
  appendValue(out, "noSat", fix.satellites, 0);
  endMeasurement(out, vT);
}

void appendDepthLine(std::string& out, std::string_view eId, int64_t vT, double depth) {
  beginMeasurement(out, eId);
  appendValue(out, "Depth", depth, 2);
  endMeasurement(out, vT);
}

void appendMarkerLine(std::string& out, int64_t vT, bool stop) {
  // Markers take no eID argument; their item is always MARKER with a startStop value.
  out += "[{\"eID\":\"MARKER\",\"v\":{\"type\":\"startStop\",\"value\":\"";
  out += stop ? "stop" : "start";
  out += "\"},\"vT\":";
  appendInt(out, vT);
  out += "}]";
}

}  // namespace ostra
