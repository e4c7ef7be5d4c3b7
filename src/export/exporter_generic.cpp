#include "export/exporter_generic.h"

#include <algorithm>

namespace ostra {

TExporterGeneric::TExporterGeneric(TVeltanProject& veltanProject) : FVeltanProject(veltanProject) {}

void TExporterGeneric::start(const std::string& filename) {
  _filename = filename;
  startThread();
}

void TExporterGeneric::notifyProgress(float progress) {
  if (FOnProgress && _lastOnProgressEvent.admit(progress)) FOnProgress(*this, progress);
}

void TExporterGeneric::reportError(const std::string& message, TErrorKind kind) {
  noteErrorKind(kind);
  if (FOnError) FOnError(*this, message);
}

void TExporterGeneric::reportUnhandledError(const std::string& message, TErrorKind kind) {
  // Whatever stopped the export, the file is not what was asked for.
  reportError(message, failsRun(kind) ? kind : TErrorKind::ekFailedWrite);
}

bool TExporterGeneric::openOutputFile(TTextFileWriter& writer) {
  if (writer.open(_filename)) return true;
  reportError(TTextFileWriter::failureMessage(_filename));
  return false;
}

void TExporterGeneric::forEachExportable(const std::function<float(size_t index, size_t count)>& progressAt,
                                         const std::function<void(const TRecordMeasurement&)>& write) {
  constexpr size_t kProgressStep = 1000;
  const auto& measurements = FVeltanProject.measurements();
  const size_t count = measurements.size();
  for (size_t i = 0; i < count; ++i) {
    if (i % kProgressStep == 0) notifyProgress(progressAt(i, count));
    if (isExportable(*measurements[i])) write(*measurements[i]);
  }
}

bool TExporterGeneric::isSetExported(const TRecordSet* dSet) const {
  return FExportedSets.empty() ||
         std::find(FExportedSets.begin(), FExportedSets.end(), dSet) != FExportedSets.end();
}

bool TExporterGeneric::isExportable(const TRecordMeasurement& measurement) const {
  for (const TRecordQuantity* quantity : FRequiredQuantities) {
    if (!measurement.hasQuantity(quantity)) return false;
  }
  if (FExportedSets.empty()) return true;
  return measurement.anyItem([this](const TRecordData& item) { return isSetExported(item.dSet()); });
}

bool TExporterGeneric::rowsAreSpectra() const {
  return !FRequiredQuantities.empty() && FRequiredQuantities.front()->isSpectrum();
}

void TExporterGeneric::watchRestabilization(TGSF& gsf) {
  gsf.setProgress([this](int32_t percentage, const std::string&) {
    notifyProgress(1.0f / 3 + static_cast<float>(percentage) / 300);
  });
  gsf.setFitFailureNotifier([this](int32_t firstRow, int32_t lastRow, const std::string& reason) {
    reportError(TRowSpectra::fitFailureMessage(firstRow, lastRow, reason), TErrorKind::ekBadInput);
  });
}

std::unique_ptr<TGSF> TExporterGeneric::restabilized(TRowSpectra& rows, const TGammaTools& calibration) {
  std::unique_ptr<TGSF> gsf = rows.container(calibration);
  if (gsf) {
    watchRestabilization(*gsf);
    TRowSpectra::restabilize(*gsf);
  }
  return gsf;
}

}  // namespace ostra
