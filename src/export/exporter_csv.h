#ifndef OSTRA_EXPORT_EXPORTER_CSV_H_
#define OSTRA_EXPORT_EXPORTER_CSV_H_

// Writes the project as a delimited text table in Windows-1252, every line
// ending with newLine. The header is "Timestamp" followed, per exported
// quantity, by the values delimiter D and the quantity's heading (its label,
// plus " (" unit label ")" when the unit has a label). Then one line per
// exportable measurement, in project order: the time stamp in days with 8
// decimals and D, then per exported quantity the value of the measurement's
// first data item of that quantity in an exported set (nothing when there is
// none) and D.
//
// A scalar is written with its quantity's pattern. An array (a spectrum) is
// its channels joined by the spectrum delimiter, with the pattern "0" when
// roundSpectrumChannels is set; with a spectrumlength of 1 or more the
// channels are first redistributed onto that many, and written with "0.000"
// (unless rounded) when the stored count is no whole multiple of it.
//
// A heading that holds D, a double quote, a line break or newLine is enclosed
// in double quotes with its inner quotes doubled, so CSV readers get it back.

#include <cstdint>
#include <string>
#include <vector>

#include "export/exporter_generic.h"
#include "export/row_cells.h"
#include "export/text_file_writer.h"
#include "model/record_data_array.h"
#include "util/date_time.h"

namespace ostra {

class TExporterCSV : public TExporterGeneric {
 public:
  // Delimiters ",", newLine CR LF, all channels, no rounding.
  explicit TExporterCSV(TVeltanProject& veltanProject);
  ~TExporterCSV() override;

  const std::string& valuesDelimiter() const { return FValuesDelimiter; }
  void setValuesDelimiter(std::string value) { FValuesDelimiter = std::move(value); }
  const std::string& spectrumDelimiter() const { return FSpectrumDelimiter; }
  void setSpectrumDelimiter(std::string value) { FSpectrumDelimiter = std::move(value); }
  bool roundSpectrumChannels() const { return FRoundSpectrumChannels; }
  void setRoundSpectrumChannels(bool value) { FRoundSpectrumChannels = value; }
  const std::string& newLine() const { return FNewLine; }
  void setNewLine(std::string value) { FNewLine = std::move(value); }
  // Channels written per spectrum; below 1 means every stored channel.
  int32_t spectrumlength() const { return FSpectrumlength; }
  void setSpectrumlength(int32_t value) { FSpectrumlength = value; }

  // Redistributes the counts of `source` over the channels `target` already
  // has, preserving the total up to rounding (the rule of rebinSpectrum).
  static void rebinChannels(const std::vector<float>& source, std::vector<float>& target);

 protected:
  void Execute() override;

 private:
  // Writes the header line at once.
  void openFile(TTextFileWriter& csvFile);
  void writeRows(TTextFileWriter& csvFile);
  void appendRow(std::string& out, TDateTime timestamp, const TRowCells& cells);
  void formatValue(std::string& out, const TRowCells::Cell& cell);
  void formatChannels(std::string& out, const TRecordDataArray& item);

  std::string FValuesDelimiter = ",";
  std::string FSpectrumDelimiter = ",";
  bool FRoundSpectrumChannels = false;
  std::string FNewLine = "\r\n";
  int32_t FSpectrumlength = -1;

  // State of one run: the texts in the file's code page and buffers reused
  // from measurement to measurement.
  std::string _valuesDelimiter;
  std::string _spectrumDelimiter;
  std::string _newLine;
  std::vector<float> _channels;
  std::vector<float> _rebinned;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_CSV_H_
