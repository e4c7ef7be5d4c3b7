#ifndef OSTRA_RESULTS_RUN_RESULTS_H_
#define OSTRA_RESULTS_RUN_RESULTS_H_

// What a run computes once for every output that needs it: the calibration
// of the project's first DCF text, the rows' spectra re-stabilised against it
// (blocks and gains, the GSF file's "Stab"), each row's concentration fit, and
// the detector's resolution and the model's fit hour by hour.
// Each is made on first need and kept for the outputs after it, so that
// `-o a.gsf a.geojson a.html` re-stabilises once and fits once.
//
// The results know nothing of the outputs: work in progress is told through
// the hooks of the call that does it, and later calls find it done. The
// project must outlive the results and not change while they live; a run's
// outputs use the results one at a time (the stages run one after another).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/processing_profile.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "model/veltan_project.h"
#include "results/model_check.h"
#include "results/resolution_track.h"
#include "results/row_conditions.h"
#include "results/row_counts.h"
#include "results/row_results.h"
#include "results/row_selection.h"
#include "util/error.h"

namespace ostra {

enum class TCalibrationState { csNone, csUnreadable, csReady };

class TRunResults {
 public:
  // What the caller hears of work done during a call: the share of that work
  // done (0 to 1), and a message of a block of rows whose re-stabilisation
  // failed (the work goes on). Either may be unset.
  struct Hooks {
    std::function<void(float share)> progress;
    std::function<void(const std::string& message, TErrorKind kind)> notice;
  };

  // `threads`: how many threads may work at once (1 or more); `profile`:
  // the processing profile of the rows' field chain, if any.
  TRunResults(const TVeltanProject& project, TRowSelection selection, int32_t threads,
              std::optional<TProcessingProfile> profile = std::nullopt);

  const TRowSelection& selection() const { return _selection; }

  // Whether the project carries a DCF text, and whether the first one reads
  // as a calibration.
  TCalibrationState calibrationState();
  // The calibration; nullptr unless calibrationState() is csReady.
  const TGammaTools* calibration();

  // The rows' spectra (TRowSpectra) in a container with the calibration,
  // re-stabilised block by block: made on the first call. nullptr without a
  // calibration, when the rows are not spectra, or without rows.
  const TGSF* restabilizedRows(const Hooks& hooks);
  // The same rows for an output that holds their spectra in a file of its
  // own while it writes it (TGSF::swapSpectra), rather than copy them; the
  // output gives them back before it ends.
  TGSF* restabilizedRowsToLend(const Hooks& hooks);
  // The rows' raw counts: made on the first call, on every thread.
  const TRowCounts& rowCounts(const Hooks& hooks);
  // The processing profile the rows are fitted with, or nullptr.
  const TProcessingProfile* profile() const { return _profile ? &*_profile : nullptr; }
  // Every row fitted at its re-stabilised gain: made on the first call.
  // nullptr where restabilizedRows() is.
  const TRowResults* rowResults(const Hooks& hooks);
  // The resolution of the re-stabilised rows' sums, hour by hour: made on
  // the first call. nullptr where restabilizedRows() is.
  const TResolutionTrack* resolution(const Hooks& hooks);
  // The deviance of each hour's summed spectrum against its rows' fitted
  // models (the resolution's hours): made on the first call, after the rows'
  // fits. nullptr where restabilizedRows() is.
  const TModelCheck* modelCheck(const Hooks& hooks);

  // The calibration of a DCF text that is JSON, or is JSON once deciphered
  // with the start key; nullptr otherwise, also when the JSON holds no valid
  // calibration object (a text enciphered twice or an object wrapped in an
  // array included).
  static std::unique_ptr<TGammaTools> calibrationFromText(const std::string& text);

 private:
  // Makes the rows' container (restabilizedRows) without re-stabilising it,
  // once; nullptr where restabilizedRows() is. The hooks hear the first
  // half of the work.
  TGSF* makeRows(const Hooks& hooks);
  // Re-stabilises the made rows, `settled` (may be unset) told of the rows
  // settled after each block; the hooks hear the second half of the work.
  // On an error the rows are half re-stabilised: the caller drops them.
  void restabilize(const Hooks& hooks, const TGSF_RowsSettledNotifier& settled);
  // Counts rows from..to - 1 of `rows` into `counts`; `progress` (may be
  // unset) hears the share done.
  void countRows(const std::vector<const TRecordMeasurement*>& rows, size_t from, size_t to,
                 const std::function<void(float)>& progress, TRowCounts& counts) const;
  // The measurements the selection admits as rows, in order.
  std::vector<const TRecordMeasurement*> admittedRows() const;

  const TVeltanProject& _project;
  TRowSelection _selection;
  int32_t _threads;
  std::optional<TProcessingProfile> _profile;
  bool _calibrationRead = false;
  TCalibrationState _calibrationState = TCalibrationState::csNone;
  std::unique_ptr<TGammaTools> _calibration;
  std::unique_ptr<TRowCounts> _counts;
  bool _rowsMade = false;
  std::unique_ptr<TGSF> _rows;
  bool _resultsMade = false;
  std::unique_ptr<TRowResults> _results;
  std::unique_ptr<TRowConditions> _conditions;
  bool _resolutionMade = false;
  std::unique_ptr<TResolutionTrack> _resolution;
  bool _modelCheckMade = false;
  std::unique_ptr<TModelCheck> _modelCheck;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_RUN_RESULTS_H_
