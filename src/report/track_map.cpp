/*
 * Projects every row that has a position onto a flat plane in metres and writes the map as inline
 * SVG, then a script that recolours the circles and shows the value under the pointer. The
 * constructor keeps the marks in row order, turns their latitudes and longitudes into metres from
 * the south-west corner, and builds one quantity per figure (count rate first, then each layer),
 * each with one value per mark and a colour range. write must come before writeScript on the page,
 * since the script looks up the map, the selector and the colour-bar labels by id and numbers the
 * circles in document order. Both sides share the colour steps: fraction() and the script's
 * colour() round to the same 256 palette entries.
 */
#include "report/track_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "report/html_text.h"
#include "report/viridis.h"
#include "util/date_time.h"
#include "util/number_text.h"

namespace ostra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = 111319.49;  // along the equator and a meridian, WGS-84 mean
constexpr int kWidth = 1000;
constexpr int kMargin = 20;
constexpr double kMaxMapHeight = 620;
constexpr double kPadding = 16;  // keeps the marks at the edge whole
constexpr double kLegendHeight = 72;
constexpr double kColourBarLeft = 560;
constexpr double kColourBarWidth = 380;
constexpr double kSmallestExtent = 1e-3;  // metres
// Marks written between two calls of the writer's `written`.
constexpr size_t kMarksPerPiece = 4096;
constexpr int kPaletteSize = 256;         // the script's colours; the marks use the same steps
// The fill of a mark whose value is not finite; the script's NONE is given the same text.
const char kNoValueColour[] = "#999";
// The colour scale spans these percentiles of a quantity's values, so that a
// single noisy second cannot stretch it; values beyond take its end colours.
constexpr double kLowPercentile = 2;
constexpr double kHighPercentile = 98;
// The layer the map opens on when there is one: the figure a survey is made for.
const char kFirstLayer[] = "dose_rate";

// Every SVG coordinate and length here goes out with one decimal, a tenth of a pixel.
void appendPixel(std::string& out, double pixel) { appendFixed(out, pixel, 1); }

// The value below which `percent` of the sorted `values` lie, by the nearest rank.
double percentile(const std::vector<double>& values, double percent) {
  // Example: with 50 sorted values, the 98th percentile takes rank round(0.98 × 49) = round(48.02)
  // = 48, and the 2nd takes rank round(0.98) = 1. The list must not be empty, since size() − 1
  // would wrap.
  const auto rank = static_cast<size_t>(std::lround(percent / 100 * static_cast<double>(values.size() - 1)));
  return values[rank];
}

// "≤ 12.3" and "≥ 45.6": the colour scale's ends, which values beyond share.
std::string endText(const char* sign, double value) {
  std::string text = sign;
  appendQuantity(text, value);
  return text;
}

// 1, 2 or 5 times a power of ten, the largest at most `limit`.
double roundLengthBelow(double limit) {
  // Example: a limit of 192.3 gives a power of 100; 500 and 200 both exceed it, so 100 is
  // returned. A limit of 250 gives 200. The limit must be positive for the logarithm.
  const double power = std::pow(10, std::floor(std::log10(limit)));
  for (double factor : {5.0, 2.0}) {
    if (factor * power <= limit) return factor * power;
  }
  return power;
}

// The text printf gives with "%.<precision>g" or "%.<precision>f", which
// std::to_chars promises, at a fraction of printf's cost per value.
void appendPrinted(std::string& out, double value, std::chars_format format, int precision) {
  char text[400];  // the widest fixed text of a double with 6 decimals, and more
  const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
  out.append(text, result.ptr);
}

}  // namespace

TTrackMap::TTrackMap(const TReportData& data) {
  // Counted first so that each per-mark vector is reserved once, for the marks alone.
  const size_t marks = static_cast<size_t>(
      std::count_if(data.rows.begin(), data.rows.end(), [](const TReportRow& row) { return row.hasPosition(); }));
  for (std::vector<double>* values : {&_times, &_latitudes, &_longitudes, &_x, &_y}) values->reserve(marks);
  _rows.reserve(marks);
  double latitudeSum = 0;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    const TReportRow& row = data.rows[i];
    if (!row.hasPosition()) {
      // Only rows that have finite coordinates and still fail hasPosition are counted for the
      // warning; rows with NaN coordinates are dropped without a word.
      if (std::isfinite(row.latitude) && std::isfinite(row.longitude)) ++_offEarth;
      continue;
    }
    _rows.push_back(i);
    latitudeSum += data.rows[i].latitude;
    _times.push_back(row.time);
    _latitudes.push_back(row.latitude);
    _longitudes.push_back(row.longitude);
  }
  if (_rows.empty()) return;
  // Metres per degree of longitude at the marks' mean latitude. At 60° the cosine is 0.5, so a
  // degree east is about 55.7 km while a degree north stays 111.3 km.
  const double east = std::cos(latitudeSum / _rows.size() * kPi / 180) * kMetresPerDegree;
  for (size_t row : _rows) {
    _x.push_back(data.rows[row].longitude * east);
    _y.push_back(data.rows[row].latitude * kMetresPerDegree);
  }
  // Shifts each axis so that its smallest value is 0, and keeps its span as _width for x or
  // _height for y.
  for (std::vector<double>* axis : {&_x, &_y}) {
    const auto [low, high] = std::minmax_element(axis->begin(), axis->end());
    const double origin = *low;
    // A track narrower than a millimetre is drawn as a point: scaled up, its
    // rounding noise would fill the map.
    const double extent = *high - origin;
    (axis == &_x ? _width : _height) = extent >= kSmallestExtent ? extent : 0;
    for (double& value : *axis) value -= origin;
  }
  std::vector<double> countRates;
  countRates.reserve(data.rows.size());
  // Taken from every row and indexed by row number, so addQuantity can pick each mark's value
  // through _rows, as it does for the layers.
  for (const TReportRow& row : data.rows) countRates.push_back(row.countRate);
  addQuantity("Count rate", "cps", countRates);
  for (const TReportLayer& layer : data.layers) {
    // Set before the push, so _shown becomes the index this layer's quantity is about to take.
    if (layer.name == kFirstLayer) _shown = _quantities.size();
    addQuantity(layer.name == kFirstLayer ? "Dose rate" : layer.name, layer.unit, layer.values);
  }
}

void TTrackMap::addQuantity(std::string name, std::string unit, const std::vector<double>& rowValues) {
  TQuantity quantity{std::move(name), std::move(unit), {}, NAN, NAN};
  std::vector<double> finite;
  quantity.values.reserve(_rows.size());
  finite.reserve(_rows.size());
  for (size_t row : _rows) {
    // A value list shorter than the rows gives NaN for the marks beyond its end, and those marks
    // draw grey.
    const double value = row < rowValues.size() ? rowValues[row] : NAN;
    quantity.values.push_back(value);
    if (std::isfinite(value)) finite.push_back(value);
  }
  // With no finite value, both ends of the range stay NaN.
  if (!finite.empty()) {
    std::sort(finite.begin(), finite.end());
    quantity.low = percentile(finite, kLowPercentile);
    quantity.high = percentile(finite, kHighPercentile);
  }
  _quantities.push_back(std::move(quantity));
}

// The colour step of `value` as a fraction of the range; the script takes
// the same steps from its palette.
double TTrackMap::fraction(const TQuantity& quantity, double value) const {
  // Example: low 10, high 20 and value 15 give 0.5, and 0.5 × 255 = 127.5 rounds to 128, so the
  // step is 128/255. The script's colour() rounds f × 255 the same way and picks P[128], which
  // holds this step's hex. A range of a single value takes the middle colour.
  const double exact =
      quantity.high > quantity.low ? (value - quantity.low) / (quantity.high - quantity.low) : 0.5;
  return std::round(std::clamp(exact, 0.0, 1.0) * (kPaletteSize - 1)) / (kPaletteSize - 1);
}

void TTrackMap::write(std::string& out, const std::function<void()>& written) const {
  // The off-Earth warning comes first, even when no mark is left and a sentence replaces the map.
  writeOffEarth(out);
  if (_rows.empty()) {
    out += "<p class=\"warn\">No GPS positions: the map cannot be drawn.</p>";
    return;
  }
  writeSelector(out);
  // The usable width inside the margins and the padding: 1000 − 40 − 32 = 928 pixels.
  const double across = kWidth - 2 * kMargin - 2 * kPadding;
  double scale = 1;  // pixels per metre
  // One scale serves both axes, so a metre stays square. The width fills 928 pixels unless the
  // height would then pass 620. Example: 500 m by 200 m gives 928/500 = 1.856 against 620/200 =
  // 3.1, so 1.856 is used. A track drawn as a point keeps 1 pixel per metre.
  if (_width > 0) scale = across / _width;
  if (_height > 0) scale = std::min(_width > 0 ? scale : across, kMaxMapHeight / _height);
  // Centres the map: the example gives (1000 − 928)/2 = 36, and a zero width puts the single point
  // at 500.
  const double left = (kWidth - _width * scale) / 2;
  const double top = kPadding;
  // Example: 16 + 200 × 1.856 + 16 + 8 = 411.2, so the svg is ceil(411.2 + 72) = 484 pixels high.
  const double legendTop = top + _height * scale + kPadding + 8;
  const int svgHeight = static_cast<int>(std::ceil(legendTop + kLegendHeight));
  out += "<svg id=\"map\" width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(svgHeight) +
         "\" viewBox=\"0 0 " + std::to_string(kWidth) + ' ' + std::to_string(svgHeight) +
         "\"><rect class=\"plot\" x=\"0.5\" y=\"0.5\" width=\"" + std::to_string(kWidth - 1) + "\" height=\"";
  appendPixel(out, legendTop - 4);
  out += "\"/>";
  // The legend parts are placed by offsets from legendTop: the scale bar's base 28 below it and
  // the colour bar 8 below it.
  writeMarks(out, scale, left, top, written);
  writeScaleBar(out, scale, legendTop + 28);
  writeNorthArrow(out, legendTop);
  writeColourBar(out, legendTop + 8);
  out += "</svg>";
  out +=
      "<p class=\"caption\">Each circle is an exported spectrum with a position. "
      "Point at a circle to read its value.</p>";
}

void TTrackMap::writeOffEarth(std::string& out) const {
  if (_offEarth == 0) return;
  out += "<p class=\"warn\">";
  appendCount(out, static_cast<int64_t>(_offEarth));
  out += _offEarth == 1 ? " row has a position" : " rows have positions";
  out += " beyond the ranges of latitude and longitude; the map leaves ";
  out += _offEarth == 1 ? "it" : "them";
  out += " out.</p>";
}

void TTrackMap::writeSelector(std::string& out) const {
  if (_quantities.size() < 2) return;
  out += "<p><label for=\"quantity\">Colour by </label><select id=\"quantity\">";
  for (size_t i = 0; i < _quantities.size(); ++i) {
    out += "<option value=\"" + std::to_string(i) + (i == _shown ? "\" selected>" : "\">");
    appendHtmlEscaped(out, _quantities[i].name);
    out += " (";
    appendHtmlEscaped(out, _quantities[i].unit);
    out += ")</option>";
  }
  out += "</select></p>";
}

void TTrackMap::writeMarks(std::string& out, double scale, double left, double top,
                           const std::function<void()>& written) const {
  // The circles are written in the colours of the quantity the map opens on; from then on, the
  // script does the recolouring.
  const TQuantity& shown = _quantities[_shown];
  for (size_t i = 0; i < _x.size(); ++i) {
    // Fires after every 4096 circles, just before the next one and never before the first, so the
    // caller can flush what out holds.
    if (i % kMarksPerPiece == 0 && i > 0 && written) written();
    out += "<circle class=\"mark\" cx=\"";
    appendPixel(out, left + _x[i] * scale);
    out += "\" cy=\"";
    // SVG y grows downwards, so a mark's metres north are subtracted from the height to put north
    // at the top.
    appendPixel(out, top + (_height - _y[i]) * scale);
    out += "\" r=\"3\" fill=\"";
    const double value = shown.values[i];
    if (std::isfinite(value)) {
      TViridis::appendHex(out, fraction(shown, value));
    } else {
      out += kNoValueColour;
    }
    out += "\"/>";
  }
}

void TTrackMap::writeScaleBar(std::string& out, double scale, double y) const {
  // The bar's length is the largest 1, 2 or 5 × 10ⁿ metres that fits in a fifth of 960 pixels.
  // Example: at 1.856 pixels per metre, 192/1.856 = 103.4 m gives 100 m, drawn 185.6 pixels long.
  const double metres = roundLengthBelow((kWidth - 2 * kMargin) / 5.0 / scale);
  const double length = metres * scale;
  // A bracket that starts 6 pixels above the base, goes down to it, runs across the bar's length
  // and goes back up.
  out += "<path class=\"axis\" d=\"M" + std::to_string(kMargin) + ',';
  appendPixel(out, y - 6);
  out += "v6h";
  appendPixel(out, length);
  out += "v-6\"/><text class=\"tick\" x=\"";
  appendPixel(out, kMargin + length / 2);
  out += "\" y=\"";
  appendPixel(out, y - 10);
  out += "\" text-anchor=\"middle\">";
  // 2000 m reads "2 km"; lengths below 1000 stay in metres.
  appendGeneral(out, metres >= 1000 ? metres / 1000 : metres);
  out += metres >= 1000 ? " km" : " m";
  out += "</text>";
}

void TTrackMap::writeNorthArrow(std::string& out, double y) const {
  out += "<g transform=\"translate(330,";
  appendPixel(out, y);
  out +=
      ")\"><path class=\"north\" d=\"M0,0L8,24L0,18L-8,24Z\"/>"
      "<text class=\"axis-title\" x=\"0\" y=\"40\" text-anchor=\"middle\">N</text></g>";
}

void TTrackMap::writeColourBar(std::string& out, double y) const {
  out += "<defs><linearGradient id=\"viridis\">";
  // Each control colour becomes a gradient stop, spaced evenly from offset 0.000 to 1.000.
  for (int i = 0; i < TViridis::kControlColours; ++i) {
    out += "<stop offset=\"";
    appendFixed(out, static_cast<double>(i) / (TViridis::kControlColours - 1), 3);
    out += "\" stop-color=\"";
    TViridis::appendHexOf(out, TViridis::controlColour(i));
    out += "\"/>";
  }
  out += "</linearGradient></defs><rect x=\"" + std::to_string(static_cast<int>(kColourBarLeft)) + "\" y=\"";
  appendPixel(out, y);
  out += "\" width=\"" + std::to_string(static_cast<int>(kColourBarWidth)) +
         "\" height=\"14\" fill=\"url(#viridis)\" stroke=\"#555\"/>";
  const TQuantity& shown = _quantities[_shown];
  // The ids cb-min, cb-unit and cb-max are what the script's show() rewrites when another quantity
  // is chosen.
  const struct {
    const char* id;
    double x;
    const char* anchor;
    std::string text;
  } labels[] = {
      {"cb-min", kColourBarLeft, "start", endText("≤ ", shown.low)},
      {"cb-unit", kColourBarLeft + kColourBarWidth / 2, "middle", shown.name + " (" + shown.unit + ")"},
      {"cb-max", kColourBarLeft + kColourBarWidth, "end", endText("≥ ", shown.high)}};
  for (const auto& label : labels) {
    out += "<text class=\"tick\" id=\"";
    out += label.id;
    out += "\" x=\"";
    appendPixel(out, label.x);
    out += "\" y=\"";
    appendPixel(out, y + 32);
    out += "\" text-anchor=\"";
    out += label.anchor;
    out += "\">";
    appendHtmlEscaped(out, label.text);
    out += "</text>";
  }
  out += "<text class=\"tick\" x=\"";
  appendPixel(out, kColourBarLeft + kColourBarWidth / 2);
  out += "\" y=\"";
  appendPixel(out, y + 50);
  out += "\" text-anchor=\"middle\">colours span the 2nd to the 98th percentile</text>";
}

void TTrackMap::writeQuantities(std::string& out, const std::function<void()>& written) const {
  // Q holds one object per quantity in the order of _quantities, so its index matches the
  // selector's option values and _shown.
  out += "var Q=[";
  for (const TQuantity& quantity : _quantities) {
    const std::string low = endText("≤ ", quantity.low);
    const std::string high = endText("≥ ", quantity.high);
    if (&quantity != &_quantities.front()) out += ',';
    out += "{n:";
    appendScriptString(out, quantity.name);
    out += ",u:";
    appendScriptString(out, quantity.unit);
    out += ",min:";
    appendScriptString(out, low);
    out += ",max:";
    appendScriptString(out, high);
    out += ",lo:";
    // A NaN range goes out as 0 so that the script gets a number; such a quantity has no finite
    // value, so every entry of its v is null and draws NONE.
    appendShortest(out, std::isfinite(quantity.low) ? quantity.low : 0);
    out += ",hi:";
    appendShortest(out, std::isfinite(quantity.high) ? quantity.high : 0);
    out += ",v:[";
    for (double value : quantity.values) {
      if (std::isfinite(value)) {
        // Four significant digits, as printf's %.4g gives them, keep the array short.
        appendPrinted(out, value, std::chars_format::general, 4);
      } else {
        out += "null";
      }
      out += ',';
    }
    // Drops the last separator; with no marks, the bracket is left and the array is empty.
    if (out.back() == ',') out.pop_back();
    out += "]}";
    if (written) written();
  }
  out += "];";
}

// Where and when each mark was measured, for the pointer's note: seconds
// from the first mark's time, latitudes and longitudes to a decimetre.
void TTrackMap::writePlaces(std::string& out, const std::function<void()>& written) const {
  // Whole milliseconds, as the data files time their lines.
  const bool dated = isCalendarDate(_times.front());
  // T0 is the first mark's time in Unix milliseconds when that time is a calendar date, and DT
  // holds seconds after it. If the first mark is not dated, every DT entry is null.
  const int64_t first = dated ? timestampToUnixMs(_times.front()) : 0;
  out += "var T0=";
  appendShortest(out, static_cast<double>(first));
  out += ",DT=[";
  for (double time : _times) {
    if (dated && isCalendarDate(time)) {
      appendShortest(out, static_cast<double>(timestampToUnixMs(time) - first) / 1000);
    } else {
      out += "null";
    }
    out += ',';
  }
  // Replaces the trailing comma. writeScript returns before this when there are no marks, so the
  // list is never empty and _times.front() exists.
  out.back() = ']';
  if (written) written();
  // Continues the same var statement with ,LA=[…],LO=[…] and then a closing semicolon.
  for (const auto& [name, values] :
       {std::pair<const char*, const std::vector<double>*>{"LA", &_latitudes},
        std::pair<const char*, const std::vector<double>*>{"LO", &_longitudes}}) {
    out += ',';
    out += name;
    out += "=[";
    for (double value : *values) {
      appendPrinted(out, value, std::chars_format::fixed, 6);
      out += ',';
    }
    out.back() = ']';
    if (written) written();
  }
  out += ';';
}

void TTrackMap::writeScript(std::string& out, const std::function<void()>& written) const {
  if (_rows.empty()) return;
  out += "<script>(function(){var P=\"";
  // The palette is one space-separated string that the script splits: 256 hex colours at steps
  // i/255, the steps fraction() rounds to. The script's colour() clamps its index to 255, which
  // matches kPaletteSize − 1.
  for (int i = 0; i < kPaletteSize; ++i) {
    TViridis::appendHex(out, static_cast<double>(i) / (kPaletteSize - 1));
    if (i + 1 < kPaletteSize) out += ' ';
  }
  out += "\".split(\" \");";
  // The data arrays P, Q, T0, DT, LA and LO are declared before the code that reads them.
  writeQuantities(out, written);
  writePlaces(out, written);
  out += "var NONE=\"";
  out += kNoValueColour;
  out += R"js(",map=document.getElementById("map"),tip=document.getElementById("tip"),
sel=document.getElementById("quantity"),marks=map.querySelectorAll("circle.mark"),cur=)js";
  out += std::to_string(_shown);
  // Each circle gets idx, its place among the marks, which is also its place in every v, DT, LA
  // and LO array, since the circles are written in mark order. Targets without idx, such as the
  // frame, hide the tip.
  out += R"js(,i;
for(i=0;i<marks.length;i++)marks[i].idx=i;
function colour(q,v){if(v===null)return NONE;var f=q.hi>q.lo?(v-q.lo)/(q.hi-q.lo):0.5;
return P[Math.max(0,Math.min(255,Math.round(f*255)))];}
function text(v){if(v===null)return "no value";var a=Math.abs(v);
return a>=100?Math.round(v).toLocaleString("en-US"):String(+v.toPrecision(3));}
function show(k){var q=Q[k];cur=k;for(var j=0;j<marks.length;j++)marks[j].setAttribute("fill",colour(q,q.v[j]));
document.getElementById("cb-min").textContent=q.min;document.getElementById("cb-max").textContent=q.max;
document.getElementById("cb-unit").textContent=q.n+" ("+q.u+")";}
if(sel)sel.addEventListener("change",function(){show(+sel.value);});
map.addEventListener("mousemove",function(e){var t=e.target;if(t.idx===undefined){tip.style.display="none";return;}
var q=Q[cur],k=t.idx,w=DT[k]===null?"time n/a":new Date(T0+DT[k]*1000).toISOString().replace("T"," ").slice(0,19)+" UTC";
tip.textContent=q.n+": "+text(q.v[k])+" "+q.u+" \u00b7 "+w+" \u00b7 "+LA[k].toFixed(5)+"\u00b0, "+LO[k].toFixed(5)+"\u00b0";
tip.style.left=(e.pageX+12)+"px";
tip.style.top=(e.pageY+12)+"px";tip.style.display="block";});
map.addEventListener("mouseleave",function(){tip.style.display="none";});
})();</script>)js";
}

}  // namespace ostra
