#ifndef OSTRA_RESULTS_ROW_SPECTRA_H_
#define OSTRA_RESULTS_ROW_SPECTRA_H_

// The spectra of an export's rows as the GSF file holds them, and the
// re-stabilisation that gives each row its gain. Every export that shows a
// row's gain or fits a row's spectrum takes both from here, so that they
// agree with the GSF file to the bit.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gammatools/gamma_spectra.h"
#include "gammatools/gamma_spectrum.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"
#include "model/record_data_array.h"
#include "model/record_measurement.h"
#include "results/row_selection.h"

namespace ostra {

// The channels of a spectrum item as floats, decoded into `buffer` from the
// record's compact store; valid while `buffer` is unchanged.
TChannelSpan storedChannels(const TRecordDataArray& item, std::vector<float>& buffer);

class TRowSpectra {
 public:
  // The channel count of every row spectrum: the calibration's.
  static constexpr int32_t kChannels = 512;

  // The row's spectrum `channels` (TRowSelection::spectrumOf) brought to
  // kChannels channels, with the measurement's "Livetime" and time stamp; all
  // channels zero without one. The channels are read from the item's store,
  // rebinned, whenever the spectrum is read (TGammaSpectrum::rebinnedFrom):
  // the project must outlive the spectrum.
  std::unique_ptr<TGammaSpectrum> make(const TRecordMeasurement& measurement, const TRecordDataArray* channels);
  // The value of the measurement's last "Livetime" item; NaN without one.
  static double liveTimeOf(const TRecordMeasurement& measurement);
  // Keeps make(measurement, selection.spectrumOf(measurement)) for each of
  // `rows` as the next rows for container(), on up to `threads` threads.
  // `progress`, when set, hears the share of the first thread's rows done.
  void addRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
               int32_t threads, const std::function<void(float)>& progress);
  // The rows added so far, handed over to a container with a copy of
  // `calibration`, ready for restabilize(); nullptr when no row was added.
  std::unique_ptr<TGSF> container(const TGammaTools& calibration);
  // Re-stabilises the spectra of `gsf` block by block: blocks of at least
  // 10000 counts from channel 50 up and a minute of live time, accepted below
  // a fit quality of 3, the first block searched around the calibration's
  // gain. Each row's spectrum keeps its gain, and the gains are added as
  // the column "Stab". A block whose fit fails goes to the container's fit
  // failure notifier.
  static void restabilize(TGSF& gsf);
  // What a block of rows whose re-stabilisation fit failed reports; the
  // export goes on.
  static std::string fitFailureMessage(int32_t firstRow, int32_t lastRow, const std::string& reason);

 private:
  // make()'s rows from..to - 1 into _rows.
  void makeRows(const std::vector<const TRecordMeasurement*>& rows, const TRowSelection& selection,
                size_t from, size_t to, const std::function<void(float)>& progress);

  TSpectra _rows;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_ROW_SPECTRA_H_
