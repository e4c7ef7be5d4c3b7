#ifndef OSTRA_GAMMATOOLS_MPA_H_
#define OSTRA_GAMMATOOLS_MPA_H_

// TMPA, the table of measured parameters: 64-bit values in named columns,
// one row per measurement, and a tag record per row. It is the base of the
// GSF container (which overrides the section operations and the row and
// column operations that must keep its spectra in step) and the type of the
// GSF's output tables.
//
// Invariants kept by the operations here: every column holds rows() values
// and there is one tag per row. Headers are not tied to columns: callers may
// build both directly (data(), tags(), getHeaders()). Header lookups ignore
// letter case.
//
// Binary section, object version 4098: uint16 version, int32 L, L bytes of
// headers each ending in CR LF (Windows-1252), int32 C, int32 R, C columns
// of R float64, R tag records. Readers also take version 4097 (float32
// cells) and the legacy version 1 layout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gammatools/byte_stream.h"

namespace ostra {

// A row's marks. Set flags are stored as 255; reason bit i means reason 2^i
// (the stabilisation uses reason 4 for a failed fit).
struct TTag {
  uint8_t valid = 0;
  uint8_t tagged = 0;
  uint16_t reason = 0;
};

using TMPA_Column = std::vector<double>;    // one value per row
using TMPA_Grid = std::vector<TMPA_Column>; // column-major: cell (c, r) is [c][r]
using TMPA_Row = std::vector<double>;       // one value per column
using TTag_Column = std::vector<TTag>;      // one tag per row

class TMPA {
 public:
  TMPA() = default;
  TMPA(const TMPA&) = delete;
  TMPA& operator=(const TMPA&) = delete;
  virtual ~TMPA() = default;

  // Clears the file name, takes a copy of `headers` and sizes the grid to one
  // column per header and `rowCount` rows (and as many tags). Cells and tags
  // inside the old size keep their contents; new ones are zero.
  void Initialize(const std::vector<std::string>& headers, int32_t rowCount);

  int32_t cols() const { return static_cast<int32_t>(Data.size()); }
  // The length of column 0; 0 without columns.
  int32_t rows() const { return Data.empty() ? 0 : static_cast<int32_t>(Data[0].size()); }
  double value(int32_t cl, int32_t rw) const { return Data[cl][rw]; }
  void setValue(int32_t cl, int32_t rw, double value) { Data[cl][rw] = value; }

  // The header list itself, not a copy.
  std::vector<std::string>& getHeaders() { return Headers; }
  const std::vector<std::string>& getHeaders() const { return Headers; }
  TMPA_Grid& data() { return Data; }
  const TMPA_Grid& data() const { return Data; }
  TTag_Column& tags() { return Tags; }
  const TTag_Column& tags() const { return Tags; }
  // The file last saved to.
  const std::string& filename() const { return Filename; }

  // The first column whose header contains `headerText`, ignoring case; -1
  // when none does.
  int32_t HeaderToColumnIndex(std::string_view headerText) const;
  // Inserts a header at `index` and a column of -1.0 at `index`. Raises
  // "A column with name <header> already exists" (bad input: headers come
  // from the data) for a header that exists (ignoring case), and OstraError
  // (an internal fault) for an index outside the columns or the headers;
  // nothing changes then.
  void InsertCol(int32_t index, const std::string& header);

  // Sets the row's tagged mark and replaces its reasons.
  void Tag(int32_t row, uint16_t reason);
  void ClearAllTags();
  void SetAllValid(bool valid);
  void SetAllReasons(uint16_t reason);

  // Sets the file name, then Save().
  void SaveAs(const std::string& newFileName);

  // The overridable operations, in their historical slot order.

  virtual void serializeToStream(TByteStream& stream) const;
  // Replaces headers, cells and tags with a stored section. Raises
  // "cannot read objectversion of MPA file: <file name>" without a version,
  // "Memory overflow in TMPA.serializeFromStream" for negative counts and
  // for many columns or tags no byte of the stream backs, and the stream's read
  // error (before sizing anything) when the cells run past the end. Missing
  // tags are tolerated: every row becomes valid, untagged, reason 0. A legacy version 1 table is read and then converted by a write
  // and read of the actual class through a private memory stream.
  virtual void serializeFromStream(TByteStream& stream);
  // Creates or replaces the file filename() and writes the actual class's
  // section into it.
  virtual void Save();
  // Appends a header and a column of -1.0 and returns its index; fails like
  // InsertCol for an existing header.
  virtual int32_t addCol(const std::string& header);
  // Inserts a row of 0.0 and a zero tag at `index` (0 <= index <= rows()).
  virtual void InsertRow(int32_t index);
  // Appends a row (and a zero tag): cell c is aRow[c] while aRow has one,
  // else 0.0.
  virtual void appendRow(const TMPA_Row& aRow);
  // Overwrites row `index` (0 <= index < rows()) the same way; its tag stays.
  virtual void pasteRow(int32_t index, const TMPA_Row& aRow);
  // Append one or `count` rows of 0.0 with zero tags.
  virtual void addRow();
  virtual void addRows(int32_t count);
  // removeRow(index, 1) of the actual class.
  virtual void DeleteRow(int32_t index);
  // Removes rows index .. index + count - 1 and their tags. Raises OstraError
  // (an internal fault) for a range outside the rows, changing nothing.
  virtual void removeRow(int32_t index, int32_t count);

 private:
  void readVersion1MPAfile(TByteStream& stream);
  // The rows of addRow and addRows, without dispatch to a subclass, whose
  // overrides call these.
  void appendZeroRows(int32_t count);
  // Raises the duplicate-header error when `header` exists.
  void checkNewHeader(const std::string& header) const;

  std::string Filename;
  std::vector<std::string> Headers;
  TMPA_Grid Data;
  TTag_Column Tags;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_MPA_H_
