#include "results/run_results.h"

#include <utility>

#include "gammatools/text_cipher.h"
#include "results/row_spectra.h"
#include "util/codepage.h"
#include "util/json.h"
#include "util/parallel_parts.h"

namespace ostra {
namespace {

// A calibration from a text that is JSON; none when it is not, or when the
// JSON holds no valid calibration object.
std::unique_ptr<TGammaTools> calibrationFromJson(const std::string& text) {
  json::Document doc;
  if (!json::parse(text, doc)) return nullptr;
  try {
    return TGammaTools::readDcfJson(utf8ToWindows1252(text));
  } catch (const OstraError& error) {
    if (error.kind() != TErrorKind::ekBadInput) throw;  // a fault of ours, not of the text
    return nullptr;
  }
}

// The progress of a part of a call's work, from `from` to `to` of it.
std::function<void(float)> part(const TRunResults::Hooks& hooks, float from, float to) {
  if (!hooks.progress) return nullptr;
  return [&hooks, from, to](float share) { hooks.progress(from + (to - from) * share); };
}

}  // namespace

TRunResults::TRunResults(const TVeltanProject& project, TRowSelection selection, int32_t threads,
                         std::optional<TProcessingProfile> profile)
    : _project(project), _selection(std::move(selection)), _threads(threads), _profile(std::move(profile)) {}

std::unique_ptr<TGammaTools> TRunResults::calibrationFromText(const std::string& text) {
  if (std::unique_ptr<TGammaTools> plain = calibrationFromJson(text)) return plain;
  return calibrationFromJson(windows1252ToUtf8(decryptText(utf8ToWindows1252(text), kStartKey)));
}

TCalibrationState TRunResults::calibrationState() {
  if (!_calibrationRead) {
    _calibrationRead = true;
    const std::vector<std::string>& dcfStrings = _project.DCFStrings();
    if (!dcfStrings.empty()) {
      _calibration = calibrationFromText(dcfStrings.front());
      _calibrationState = _calibration ? TCalibrationState::csReady : TCalibrationState::csUnreadable;
    }
  }
  return _calibrationState;
}

const TGammaTools* TRunResults::calibration() {
  return calibrationState() == TCalibrationState::csReady ? _calibration.get() : nullptr;
}

const TGSF* TRunResults::restabilizedRows(const Hooks& hooks) {
  if (_rowsMade) return _rows.get();
  if (makeRows(hooks) == nullptr) return nullptr;
  try {
    restabilize(hooks, nullptr);
  } catch (...) {
    _rows.reset();  // half re-stabilised rows are no rows to hand out
    throw;
  }
  return _rows.get();
}

TGSF* TRunResults::makeRows(const Hooks& hooks) {
  _rowsMade = true;
  const TGammaTools* tools = calibration();
  if (tools == nullptr || !_selection.rowsAreSpectra()) return nullptr;
  TRowSpectra spectra;
  spectra.addRows(admittedRows(), _selection, _threads, part(hooks, 0.0f, 0.5f));
  _rows = spectra.container(*tools);
  return _rows.get();
}

void TRunResults::restabilize(const Hooks& hooks, const TGSF_RowsSettledNotifier& settled) {
  if (hooks.progress) {
    _rows->setProgress([&hooks](int32_t percentage, const std::string&) {
      hooks.progress(0.5f + static_cast<float>(percentage) / 200);
    });
  }
  _rows->setFitFailureNotifier([&hooks](int32_t firstRow, int32_t lastRow, const std::string& reason) {
    if (hooks.notice)
      hooks.notice(TRowSpectra::fitFailureMessage(firstRow, lastRow, reason), TErrorKind::ekBadInput);
  });
  _rows->setRowsSettledNotifier(settled);
  TRowSpectra::restabilize(*_rows);
  // The hooks belong to this call.
  _rows->setProgress(nullptr);
  _rows->setFitFailureNotifier(nullptr);
  _rows->setRowsSettledNotifier(nullptr);
}

TGSF* TRunResults::restabilizedRowsToLend(const Hooks& hooks) {
  restabilizedRows(hooks);
  return _rows.get();
}

const TRowCounts& TRunResults::rowCounts(const Hooks& hooks) {
  if (_counts) return *_counts;
  // Fewer rows are not worth a thread.
  constexpr size_t kLeastRowsPerThread = 256;
  const std::vector<const TRecordMeasurement*> rows = admittedRows();
  // Counted in parts, one per thread, the parts then added in order: exact
  // for whole counts, which the compact store's widths tell. Rows with other
  // counts would not add up to the bit that way, and are counted again in
  // order.
  std::vector<TRowCounts> parts(partsFor(rows.size(), _threads, kLeastRowsPerThread));
  runInParts(rows.size(), _threads, kLeastRowsPerThread, [&](size_t part, size_t from, size_t to) {
    countRows(rows, from, to, part == 0 ? hooks.progress : nullptr, parts[part]);
  });
  auto counts = std::make_unique<TRowCounts>();
  for (const TRowCounts& part : parts) counts->append(part);
  if (!counts->wholeCounts()) {
    counts = std::make_unique<TRowCounts>();
    countRows(rows, 0, rows.size(), nullptr, *counts);
  }
  _counts = std::move(counts);
  return *_counts;
}

void TRunResults::countRows(const std::vector<const TRecordMeasurement*>& rows, size_t from, size_t to,
                            const std::function<void(float)>& progress, TRowCounts& counts) const {
  constexpr size_t kProgressStep = 1000;
  std::vector<float> buffer;
  for (size_t row = from; row < to; ++row) {
    if (progress && (row - from) % kProgressStep == 0) {
      progress(static_cast<float>(static_cast<double>(row - from) / static_cast<double>(to - from)));
    }
    const TRecordDataArray* channels = _selection.spectrumOf(*rows[row]);
    counts.add(channels, channels != nullptr ? storedChannels(*channels, buffer) : TChannelSpan{});
  }
}

std::vector<const TRecordMeasurement*> TRunResults::admittedRows() const {
  std::vector<const TRecordMeasurement*> rows;
  for (const auto& measurement : _project.measurements()) {
    if (_selection.admits(*measurement)) rows.push_back(measurement.get());
  }
  return rows;
}

const TRowResults* TRunResults::rowResults(const Hooks& hooks) {
  if (_resultsMade) return _results.get();
  _resultsMade = true;
  const Hooks rowsHooks{part(hooks, 0.0f, 0.5f), hooks.notice};
  const std::function<void(float)> fitting = part(hooks, 0.5f, 1.0f);
  if (_rowsMade && _rows == nullptr) return nullptr;
  _conditions = std::make_unique<TRowConditions>(admittedRows(), _selection);
  const TRowProcessing processing{_conditions.get(), profile()};
  if (_rowsMade) {
    _results = std::make_unique<TRowResults>(*_rows, *_calibration, fitting, _threads, processing);
    return _results.get();
  }
  // Rows not re-stabilised yet are fitted on the other threads as their
  // blocks are settled, while this one settles the next.
  if (makeRows(rowsHooks) == nullptr) return nullptr;
  try {
    _results = std::make_unique<TRowResults>(
        *_rows, *_calibration,
        [this, &rowsHooks](const TGSF_RowsSettledNotifier& settled) { restabilize(rowsHooks, settled); }, fitting,
        _threads, processing);
  } catch (...) {
    _rows.reset();  // every thread that read them has ended
    throw;
  }
  return _results.get();
}

const TResolutionTrack* TRunResults::resolution(const Hooks& hooks) {
  if (_resolutionMade) return _resolution.get();
  _resolutionMade = true;
  // Summing the rows takes a moment next to re-stabilising them: the call's
  // progress is theirs.
  const TGSF* rows = restabilizedRows(hooks);
  if (rows == nullptr) return nullptr;
  _resolution = std::make_unique<TResolutionTrack>(*rows, *_calibration);
  return _resolution.get();
}

const TModelCheck* TRunResults::modelCheck(const Hooks& hooks) {
  if (_modelCheckMade) return _modelCheck.get();
  _modelCheckMade = true;
  const TRowResults* results = rowResults(hooks);
  const TResolutionTrack* track = resolution(hooks);
  if (results == nullptr || track == nullptr) return nullptr;
  _modelCheck = std::make_unique<TModelCheck>(*_rows, *results, *_calibration, track->groups());
  return _modelCheck.get();
}

}  // namespace ostra
