/*
 * Gives seeded, repeatable random numbers. The seed and a stream number are mixed into a four-word
 * state, and each next() draw advances that state. Uniform, normal and Poisson values are all
 * derived from those draws.
 */
#include "survey_gen/random_source.h"

#include <cmath>

namespace ostra {
namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Means above this are drawn as a sum of smaller Poisson draws, which keeps the
// inversion search short and its running sums accurate.
constexpr double kInversionLimit = 16.0;

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

uint64_t mix64(uint64_t x) {
  x += kGolden;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

RandomSource::RandomSource(uint64_t seed, uint64_t stream) {
  // Multiplying the stream number spreads the streams apart, so one seed gives different states
  // for different streams.
  uint64_t x = mix64(seed) ^ (stream * kGolden);
  for (uint64_t& word : state_) {
    x += kGolden;
    word = mix64(x);
  }
}

uint64_t RandomSource::next() {
  const uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

// The top 53 bits, times 2^-53, give a double from 0 up to, but not including, 1.
double RandomSource::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double RandomSource::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

double RandomSource::normal() {
  for (;;) {
    const double u = 2.0 * uniform() - 1.0;
    const double v = 2.0 * uniform() - 1.0;
    const double s = u * u + v * v;
    // Draws pairs until they fall strictly inside the unit circle, excluding its centre, where
    // log(s) is undefined, and returns one normal value per accepted pair.
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

uint32_t RandomSource::poisson(double mean) {
  // Also catches a NaN mean, which fails every comparison.
  if (!(mean > 0.0)) return 0;
  uint32_t count = 0;
  // A mean of 40 is drawn as two draws of mean 16 plus one of mean 8, using that a sum of Poisson
  // draws is Poisson.
  while (mean > kInversionLimit) {
    count += poissonSmall(kInversionLimit);
    mean -= kInversionLimit;
  }
  return count + poissonSmall(mean);
}

uint32_t RandomSource::poissonSmall(double mean) {
  const double u = uniform();
  double p = std::exp(-mean);
  double cumulative = p;
  uint32_t k = 0;
  // The bound only guards against u rounding above the summed probabilities.
  while (u > cumulative && k < 200) {
    ++k;
    p *= mean / k;
    cumulative += p;
  }
  return k;
}

}  // namespace ostra
