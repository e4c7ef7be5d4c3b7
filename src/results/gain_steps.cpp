#include "results/gain_steps.h"

#include <algorithm>
#include <cmath>

#include "gammatools/gamma_spectrum.h"

namespace ostra {
namespace {

// The least relative difference of the gains around a block that is searched
// for a step. Over the three minutes of three blocks temperature moves the
// gain by a few tenths of a percent, and block gains (found to 0.001, under
// 0.2 %) scatter little more: blocks two apart on generated surveys drifting
// by up to 3.5 % differ by 0.5 % at most, 1 % on a detector a twentieth the
// size. A jump of the high voltage moves the gain by several percent.
constexpr double kLeastStep = 0.02;
// Counts added to every channel of the summed spectra, so that a channel
// empty in one of them does not make a row's spectrum infinitely unlikely.
constexpr double kFloorCounts = 0.5;
// How far, in nats, the log-likelihood ratio summed from the change point on
// must rise above that of no step (all rows as the block before, or all as
// the block after) for a step to be taken. Without a step inside, the sums
// from the block's end (or start) on are a random walk drifting away from
// the step, and the chance that a log-likelihood-ratio walk ever rises x
// above its start is at most exp(-x) (Wald); the shapes are estimates, which
// loosens that a little, but 30 nats still leave a false step to once in far
// more blocks than surveys have. A +5 % step at 3000 counts a second gives
// 100 to 200 nats per one-second row, and about 20 on a detector a fifth
// that size: a side of a row or two is found.
constexpr double kLeastRise = 30.0;

// The lower edge, in energy bins, of channel `k` at gain `gain`.
double channelEdge(const TStabPar& scale, float gain, int32_t k) {
  const double channel = k;
  return scale[0] + gain * channel + scale[2] * channel * channel;
}

// Whether channel `k` at gain `gain` reaches into the analysis window.
bool reachesWindow(const TStabPar& scale, const TAnalysisWindow& window, float gain, int32_t k) {
  return channelEdge(scale, gain, k + 1) > window.LLD && channelEdge(scale, gain, k) < window.ULD + 1;
}

// The summed channels of rows first to end - 1.
std::vector<double> summedChannels(const TGSF& rows, int32_t first, int32_t end, int32_t channels) {
  TGammaSpectrum sum(channels);
  for (int32_t r = first; r < end; ++r) sum.add(rows.spectrum(r));  // reads the row, packed or not
  const TMCASpectrum& counts = sum.MCASpectrum();
  return std::vector<double>(counts.begin(), counts.end());
}

// The counts of `counts`, channels at gain `from`, spread evenly over each
// channel's energy and gathered into the channels at gain `to`; counts
// beyond the last channel at `to` are dropped.
std::vector<double> atGain(const std::vector<double>& counts, const TStabPar& scale, float from, float to) {
  const auto n = static_cast<int32_t>(counts.size());
  int32_t k = 0;
  double below = 0;  // the counts of channels before k
  // Counts below `energy`: the energies asked for only grow.
  auto countsBelow = [&](double energy) {
    while (k < n && channelEdge(scale, from, k + 1) <= energy) below += counts[k++];
    if (k == n) return below;
    const double low = channelEdge(scale, from, k);
    const double high = channelEdge(scale, from, k + 1);
    return energy <= low ? below : below + counts[k] * (energy - low) / (high - low);
  };
  std::vector<double> gathered(counts.size());
  double previous = countsBelow(channelEdge(scale, to, 0));
  for (int32_t j = 0; j < n; ++j) {
    const double next = countsBelow(channelEdge(scale, to, j + 1));
    gathered[j] = next - previous;
    previous = next;
  }
  return gathered;
}

}  // namespace

TGainSteps::TGainSteps(const TGSF& rows, const TGammaTools& calibration)
    : _rows(rows),
      _scale(calibration.stabPar()),
      _window(calibration.analysisWindow()),
      _channels(rows.getSpectra().mcaChannels()),
      _gains(static_cast<size_t>(rows.getSpectra().count())) {}

size_t TGainSteps::settle(size_t end) {
  end = std::min(end, _gains.size());
  const auto first = static_cast<size_t>(_blocks.empty() ? 0 : _blocks.back().end);
  if (end > first) {
    for (size_t r = first; r < end; ++r) _gains[r] = _rows.spectrum(static_cast<int32_t>(r)).a1();
    _blocks.push_back({static_cast<int32_t>(first), static_cast<int32_t>(end), _gains[first]});
    if (_blocks.size() >= 3) search(_blocks.size() - 2);
  }
  return _blocks.size() >= 2 ? static_cast<size_t>(_blocks[_blocks.size() - 2].end) : 0;
}

size_t TGainSteps::finish() {
  const auto first = static_cast<size_t>(_blocks.empty() ? 0 : _blocks.back().end);
  for (size_t r = first; r < _gains.size(); ++r) _gains[r] = _rows.spectrum(static_cast<int32_t>(r)).a1();
  return _gains.size();
}

void TGainSteps::search(size_t b) {
  const Block& before = _blocks[b - 1];
  const Block& block = _blocks[b];
  const Block& after = _blocks[b + 1];
  const bool apart = before.gain > 0 && after.gain > 0 &&
                     std::fabs(static_cast<double>(after.gain) / before.gain - 1.0) > kLeastStep;
  if (!apart) return;
  const int32_t step = changePoint(block, channelWeights(before, after));
  if (step < 0) return;
  std::fill(_gains.begin() + block.first, _gains.begin() + step, before.gain);
  std::fill(_gains.begin() + step, _gains.begin() + block.end, after.gain);
  _steps.push_back({step, _rows.spectrum(step).timeStamp(), before.gain, after.gain, block.first, block.end});
}

std::vector<double> TGainSteps::channelWeights(const Block& before, const Block& after) const {
  const std::vector<double> countsBefore = summedChannels(_rows, before.first, before.end, _channels);
  const std::vector<double> countsAfter = summedChannels(_rows, after.first, after.end, _channels);
  // Each shape holds the counts of both blocks, the other block's brought to
  // its gain: the two shapes then differ by the gain alone and not by the
  // ground under the blocks, so that rows over other ground do not pass for
  // rows at the other gain.
  std::vector<double> shapeBefore = atGain(countsAfter, _scale, after.gain, before.gain);
  std::vector<double> shapeAfter = atGain(countsBefore, _scale, before.gain, after.gain);
  auto counted = [&](int32_t k) {
    return reachesWindow(_scale, _window, before.gain, k) || reachesWindow(_scale, _window, after.gain, k);
  };
  double sumBefore = 0;
  double sumAfter = 0;
  for (int32_t k = 0; k < _channels; ++k) {
    if (!counted(k)) continue;
    shapeBefore[k] += countsBefore[k] + kFloorCounts;
    shapeAfter[k] += countsAfter[k] + kFloorCounts;
    sumBefore += shapeBefore[k];
    sumAfter += shapeAfter[k];
  }
  std::vector<double> weights(static_cast<size_t>(_channels), 0.0);
  for (int32_t k = 0; k < _channels; ++k) {
    if (counted(k)) weights[k] = std::log(shapeAfter[k] / sumAfter) - std::log(shapeBefore[k] / sumBefore);
  }
  return weights;
}

int32_t TGainSteps::changePoint(const Block& block, const std::vector<double>& weights) const {
  // rise[i]: the log-likelihood ratio, after against before, of rows
  // block.first + i to the block's end; rise[size] = 0 is no row after.
  const auto size = static_cast<size_t>(block.end - block.first);
  std::vector<double> rise(size + 1, 0.0);
  TGammaSpectrum row(_channels);
  for (size_t i = size; i-- > 0;) {
    row.copyChannelsOf(_rows.spectrum(block.first + static_cast<int32_t>(i)));
    const TMCASpectrum& counts = row.MCASpectrum();
    double ratio = 0;
    for (int32_t k = 0; k < _channels; ++k) ratio += counts[k] * weights[k];
    rise[i] = rise[i + 1] + ratio;
  }
  // Absurd counts decide nothing.
  if (!std::isfinite(rise[0])) return -1;
  const size_t best = static_cast<size_t>(std::max_element(rise.begin(), rise.end()) - rise.begin());
  const bool inside = best > 0 && best < size;
  if (!inside || !(rise[best] - std::max(rise[0], 0.0) > kLeastRise)) return -1;
  return block.first + static_cast<int32_t>(best);
}

}  // namespace ostra
