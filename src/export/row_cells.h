#ifndef OSTRA_EXPORT_ROW_CELLS_H_
#define OSTRA_EXPORT_ROW_CELLS_H_

// What a table export shows of a measurement: per column (an exported
// quantity) the first data item of that quantity in an exported set. The
// columns are matched to the measurement's items in one pass, each distinct
// quantity looked up once, however many columns repeat it.
//
// The quantities and sets belong to the caller and must outlive the cells;
// a cell describes the measurement last read until the next read.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/record_data_array.h"
#include "model/record_measurement.h"
#include "model/record_quantity.h"
#include "model/record_set.h"

namespace ostra {

class TRowCells {
 public:
  // A column's item, kept as its value (a scalar item may live only while it
  // is visited) or as the array item itself, which lives in the measurement.
  struct Cell {
    bool filled = false;
    const TRecordDataArray* array = nullptr;
    const TRecordQuantity* quantity = nullptr;
    double value = 0;
  };

  // One column per quantity, in order; an empty `sets` admits every set.
  TRowCells(const std::vector<TRecordQuantity*>& columns, const std::vector<TRecordSet*>& sets);

  void read(const TRecordMeasurement& measurement);
  size_t columnCount() const { return _columnSlot.size(); }
  const Cell& operator[](size_t column) const { return _cells[_columnSlot[column]]; }

 private:
  bool admits(const TRecordSet* dSet) const;

  const std::vector<TRecordSet*>& _sets;
  std::unordered_map<const TRecordQuantity*, uint32_t> _slotOfQuantity;
  std::vector<uint32_t> _columnSlot;
  std::vector<Cell> _cells;
};

// A quantity's column heading: its label, plus " (" unit label ")" when the
// unit has a label.
std::string columnHeading(const TRecordQuantity& quantity);

}  // namespace ostra

#endif  // OSTRA_EXPORT_ROW_CELLS_H_
