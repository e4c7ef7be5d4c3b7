#ifndef OSTRA_RESULTS_RESOLUTION_TRACK_H_
#define OSTRA_RESULTS_RESOLUTION_TRACK_H_

// The detector's resolution over a survey: the rows' spectra, each read on
// the energy scale at its re-stabilised gain, summed hour by hour, and the
// 40-K (1461 keV) and 208-Tl (2615 keV) photopeaks of each sum measured by
// TPeakFit. A crystal that warms, cracks or loses its optical coupling shows
// as a width that grows.
//
// Groups: the hours counted from the first row's time, [t0, t0 + 1 h),
// [t0 + 1 h, t0 + 2 h), ...; a row belongs to the hour its time falls in, and
// hours without rows give no group. The rows are taken in their order: a row
// whose time lies before its predecessor's hour (or has no time) stays in the
// group it follows. A survey shorter than an hour is one group. A last hour
// whose rows span less than half an hour is joined to the group before it, so
// that a survey's tail does not end the track with its noisiest point; a
// short group in the middle is never joined (it shows a break in the survey).
//
// Every row counts at the gain it holds, also one whose block's
// re-stabilisation failed and kept the gain before: it is the gain every
// other output shows for it.

#include <cstdint>
#include <limits>
#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/gsf.h"

namespace ostra {

// One group of rows and the widths of its peaks.
struct TResolutionSample {
  static constexpr int kPeaks = 2;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  // The first and last row time of the group, days since 1899-12-30.
  double from = kNaN;
  double to = kNaN;
  // Rows summed: rows firstRow to endRow - 1.
  int64_t spectra = 0;
  size_t firstRow = 0;
  size_t endRow = 0;
  // Per peak, as TResolutionTrack::kPeakKeV orders them: the fitted centroid
  // and FWHM in keV, and the FWHM as a share of the peak's nominal energy in
  // percent; NaN where the fit gives no result.
  double centroidKeV[kPeaks] = {kNaN, kNaN};
  double fwhmKeV[kPeaks] = {kNaN, kNaN};
  double fwhmPercent[kPeaks] = {kNaN, kNaN};
};

class TResolutionTrack {
 public:
  // [0]: 40-K, [1]: 208-Tl.
  static constexpr double kPeakKeV[TResolutionSample::kPeaks] = {1460.8, 2614.5};

  // Groups, sums and fits the rows of `rows` (re-stabilised,
  // TRowSpectra::restabilize) on the energy scale of `calibration`. No rows
  // give no groups.
  TResolutionTrack(const TGSF& rows, const TGammaTools& calibration);

  // In time order.
  const std::vector<TResolutionSample>& groups() const { return _groups; }
  // What the detector gave when it was calibrated: the same fits of the
  // 40-K peak in the calibration's 40-K standard spectrum and of the 208-Tl
  // peak in its 232-Th one. Measured the same way as the survey's widths, the
  // two share the fit's own bias, and their ratio is the detector's change.
  // NaN for a peak whose standard spectrum the calibration lacks, or whose
  // fit gives no result. Only fwhmKeV, fwhmPercent and centroidKeV are set.
  const TResolutionSample& reference() const { return _reference; }
  // Every row's energy spectrum summed (the groups together), on the
  // library's scale of 10 keV bins; the last bin holds what lies above it.
  // All 0 without rows.
  const std::vector<double>& energySum() const { return _energySum; }

  // The width the fit's window is made for: a NaI(Tl) crystal's typical 7 %
  // at 662 keV, growing as the square root of the energy.
  static double typicalFwhmKeV(double energyKeV);

 private:
  std::vector<TResolutionSample> _groups;
  TResolutionSample _reference;
  std::vector<double> _energySum;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_RESOLUTION_TRACK_H_
