#ifndef OSTRA_RESULTS_GAIN_STEPS_H_
#define OSTRA_RESULTS_GAIN_STEPS_H_

// The gain each row of a run is fitted at. The re-stabilisation gives all
// rows of a block one gain (the GSF file's "Stab"), which serves while the
// spectrometer's gain drifts with temperature; but when the gain jumps inside
// a block (a fault of the spectrometer), that one gain is wrong for the rows
// on one side of the jump. TGainSteps takes the blocks as the
// re-stabilisation settles them, looks inside every block whose neighbours'
// gains differ by more than drift moves them for the row where the raw
// spectra change from the shape of the block before to that of the block
// after, and gives the rows before that row the gain of the block before and
// the rows from it on the gain of the block after. Every other row keeps its
// own gain.
//
// One thread settles the blocks; a row's gain is final once settle() or
// finish() has counted it, and may then be read from any thread that learns
// so through a synchronising handover. The rows must outlive the object.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gammatools/gamma_tools.h"
#include "gammatools/gamma_types.h"
#include "gammatools/gsf.h"

namespace ostra {

// A jump of the gain found inside a re-stabilisation block.
struct TGainStep {
  int32_t row = 0;       // the first row at the new gain
  double time = 0;       // that row's time stamp, days since 1899-12-30
  float gainBefore = 0;  // the gain of the rows before it
  float gainAfter = 0;   // the gain of the rows from it on
  int32_t firstRow = 0;  // the rows whose gains changed: those of the
  int32_t endRow = 0;    // block, firstRow to endRow - 1
};

class TGainSteps {
 public:
  // For the rows of `rows` (their spectra and gains, TRowSpectra), with the
  // energy scale and analysis window of `calibration`; no block settled yet.
  TGainSteps(const TGSF& rows, const TGammaTools& calibration);

  // The rows below `end` (at most the row count) are settled, the new ones
  // as one block of the re-stabilisation: their gains are read. Returns the
  // number of leading rows whose gains are final: all but the last block's,
  // which wait for the block after them. An end not above the last changes
  // nothing.
  size_t settle(size_t end);
  // No block follows: every row's gain is final, rows of no block keeping
  // their own. Returns the row count.
  size_t finish();

  float gain(size_t row) const { return _gains[row]; }
  // In order of rows.
  const std::vector<TGainStep>& steps() const { return _steps; }

 private:
  struct Block {
    int32_t first;
    int32_t end;
    float gain;  // of its first row
  };

  // Looks for a step inside block `b`, between its neighbours, and when it
  // finds one gives the block's rows their new gains.
  void search(size_t b);
  // Per channel, ln(after / before) of the shapes of the two blocks' summed
  // spectra; 0 outside the channels of the analysis window at either gain.
  std::vector<double> channelWeights(const Block& before, const Block& after) const;
  // The row of `block` from which on its spectra take the shape the weights
  // favour, or -1 when no row stands out from noise.
  int32_t changePoint(const Block& block, const std::vector<double>& weights) const;

  const TGSF& _rows;
  TStabPar _scale;
  TAnalysisWindow _window;
  int32_t _channels;
  std::vector<float> _gains;
  std::vector<Block> _blocks;
  std::vector<TGainStep> _steps;
};

}  // namespace ostra

#endif  // OSTRA_RESULTS_GAIN_STEPS_H_
