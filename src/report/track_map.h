#ifndef OSTRA_REPORT_TRACK_MAP_H_
#define OSTRA_REPORT_TRACK_MAP_H_

// The report's map of the track: one circle of class "mark" per row with a
// position (TReportRow::hasPosition; rows with other finite coordinates are
// counted in a warning above the map), in the order of the rows, coloured with
// viridis by the dose rate when the report has it, else by the count rate
// (grey where the value is NaN), with a scale bar, a north arrow and a colour
// bar that spans the 2nd to the 98th percentile of the values, as it says. The projection is
// equirectangular, longitudes scaled by the cosine of the mean latitude, so
// that a metre measures the same across and along a survey block.
//
// The circles are written once. The script recolours them for another
// quantity (the report's layers) from one compact array of values per
// quantity, and one mousemove handler on the map shows the value under the
// pointer with the time and position of its row, so neither a circle per
// layer nor a title per circle is written.

#include <functional>
#include <string>
#include <vector>

#include "report/report_data.h"

namespace ostra {

class TTrackMap {
 public:
  explicit TTrackMap(const TReportData& data);

  // Both writers call `written` (when set) after each large piece, where
  // the caller may take what `out` holds to a file, so that thousands of
  // marks never sit in memory whole.
  //
  // The map, its quantity selector when there are layers; a sentence saying
  // why there is no map when no row has a position.
  void write(std::string& out, const std::function<void()>& written = {}) const;
  // The inline <script> for hover values and switching quantities; nothing
  // when there is no map.
  void writeScript(std::string& out, const std::function<void()>& written = {}) const;

 private:
  struct TQuantity {
    std::string name;
    std::string unit;
    std::vector<double> values;  // one per mark
    double low;                  // the finite range, NaN when there is none
    double high;
  };

  void addQuantity(std::string name, std::string unit, const std::vector<double>& rowValues);
  double fraction(const TQuantity& quantity, double value) const;
  void writeOffEarth(std::string& out) const;
  void writeSelector(std::string& out) const;
  void writeMarks(std::string& out, double scale, double left, double top,
                  const std::function<void()>& written) const;
  void writeScaleBar(std::string& out, double scale, double y) const;
  void writeNorthArrow(std::string& out, double y) const;
  void writeColourBar(std::string& out, double y) const;
  void writeQuantities(std::string& out, const std::function<void()>& written) const;
  void writePlaces(std::string& out, const std::function<void()>& written) const;

  std::vector<double> _x;      // metres east of the westernmost mark
  std::vector<double> _y;      // metres north of the southernmost mark
  std::vector<size_t> _rows;   // the row of each mark
  std::vector<double> _times;  // of each mark
  std::vector<double> _latitudes;
  std::vector<double> _longitudes;
  size_t _offEarth = 0;  // rows whose finite coordinates are no place on the Earth
  double _width = 0;     // the extent in metres
  double _height = 0;
  std::vector<TQuantity> _quantities;  // the count rate first
  size_t _shown = 0;                   // the quantity the map opens on
};

}  // namespace ostra

#endif  // OSTRA_REPORT_TRACK_MAP_H_
