/*
 * Execute converts the delimiters and the line end to Windows-1252 once per run and opens the
 * output file. It then writes the header line, followed by one row per exportable measurement.
 * Rows are built in the writer's buffer, which is flushed whenever it fills and once at the end.
 */
#include "export/exporter_csv.h"

#include <algorithm>

#include "gammatools/gamma_spectrum.h"
#include "util/codepage.h"
#include "util/number_text.h"

namespace ostra {
namespace {

constexpr int kTimestampDecimals = 8;
constexpr int kRebinnedDecimals = 3;

// An empty part never counts as contained, so an empty delimiter or line end alone never forces
// quoting.
bool contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// Quotes a heading that a CSV reader would otherwise split or cut short.
void appendHeading(std::string& out, const std::string& text, const std::string& delimiter,
                   const std::string& newLine) {
  // With delimiter ",", the heading `Dose "raw", counts` fails this test and is written as `"Dose
  // ""raw"", counts"`.
  if (!contains(text, delimiter) && !contains(text, newLine) &&
      text.find_first_of("\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

TExporterCSV::TExporterCSV(TVeltanProject& veltanProject) : TExporterGeneric(veltanProject) {}

TExporterCSV::~TExporterCSV() { stopThread(); }

void TExporterCSV::rebinChannels(const std::vector<float>& source, std::vector<float>& target) {
  rebinSpectrum(source, target);
}

void TExporterCSV::Execute() {
  // The rows are written in Windows-1252, so the delimiters must be converted to match the file's
  // bytes.
  _valuesDelimiter = utf8ToWindows1252(FValuesDelimiter);
  _spectrumDelimiter = utf8ToWindows1252(FSpectrumDelimiter);
  _newLine = utf8ToWindows1252(FNewLine);
  TTextFileWriter csvFile;
  // When the file does not open, openOutputFile has already reported it and nothing is written.
  if (!openOutputFile(csvFile)) return;
  openFile(csvFile);
  writeRows(csvFile);
  csvFile.close();
}

void TExporterCSV::openFile(TTextFileWriter& csvFile) {
  std::string& header = csvFile.buffer();
  header = "Timestamp";
  for (const TRecordQuantity* quantity : exportedQuantities()) {
    header += _valuesDelimiter;
    appendHeading(header, utf8ToWindows1252(columnHeading(*quantity)), _valuesDelimiter, _newLine);
  }
  header += _newLine;
  csvFile.flush();
}

void TExporterCSV::writeRows(TTextFileWriter& csvFile) {
  // One set of cells is refilled for every measurement instead of being built anew.
  TRowCells cells(exportedQuantities(), exportedSets());
  forEachExportable(shareWalked, [&](const TRecordMeasurement& measurement) {
    cells.read(measurement);
    appendRow(csvFile.buffer(), measurement.timestamp(), cells);
    csvFile.flushIfFull();
  });
  csvFile.flush();
  // forEachExportable reports only every thousandth measurement, so completion is announced here.
  notifyProgress(1.0f);
}

void TExporterCSV::appendRow(std::string& out, TDateTime timestamp, const TRowCells& cells) {
  appendFixed(out, timestamp, kTimestampDecimals);
  out += _valuesDelimiter;
  // Every column, the last one included, is followed by the delimiter. An empty cell leaves only
  // that delimiter.
  for (size_t column = 0; column < cells.columnCount(); ++column) {
    if (cells[column].filled) formatValue(out, cells[column]);
    out += _valuesDelimiter;
  }
  out += _newLine;
}

void TExporterCSV::formatValue(std::string& out, const TRowCells::Cell& cell) {
  if (cell.array != nullptr) {
    formatChannels(out, *cell.array);
  } else {
    appendFixed(out, cell.value, cell.quantity->floatDecimals());
  }
}

void TExporterCSV::formatChannels(std::string& out, const TRecordDataArray& item) {
  const int32_t stored = item.arrayLength();
  int decimals = FRoundSpectrumChannels ? 0 : item.quantity()->floatDecimals();
  if (FSpectrumlength < 1) {
    item.values().appendTexts(out, decimals, _spectrumDelimiter);
    return;
  }
  // The member buffers keep their capacity between spectra, so equal-sized spectra cause no
  // reallocation.
  _channels.resize(static_cast<size_t>(stored));
  item.values().copyTo(_channels.data());
  _rebinned.resize(static_cast<size_t>(FSpectrumlength));
  rebinChannels(_channels, _rebinned);
  // 1024 channels onto 256 is a whole ratio and keeps the quantity's decimals. 1000 onto 256
  // leaves 232 over, so the rebinned counts get 3 decimals. Rounding always gives 0 decimals.
  if (!FRoundSpectrumChannels && stored % FSpectrumlength != 0) decimals = kRebinnedDecimals;
  appendFixedList(out, _rebinned.data(), _rebinned.size(), decimals, _spectrumDelimiter);
}

}  // namespace ostra
