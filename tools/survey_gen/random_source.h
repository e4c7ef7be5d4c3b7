#ifndef OSTRA_SURVEY_GEN_RANDOM_SOURCE_H_
#define OSTRA_SURVEY_GEN_RANDOM_SOURCE_H_

// Deterministic pseudo-random numbers for the survey generator: xoshiro256**
// seeded through splitmix64, with our own uniform, normal and Poisson samplers.
// The standard library's distributions are avoided on purpose: their output
// differs between library versions, and a seed must always give the same survey.
//
// A generator is identified by a seed and a stream number, so that independent
// parts of a survey (track noise, spectra, ...) draw from separate streams and
// changing one part (say, the channel count) leaves the others as they were.

#include <cstdint>

namespace ostra {

class RandomSource {
 public:
  RandomSource(uint64_t seed, uint64_t stream);

  // The next 64 raw bits.
  uint64_t next();

  // Uniform in [0, 1), 53 bits.
  double uniform();
  // Uniform in [lo, hi).
  double uniform(double lo, double hi);
  // Standard normal (Marsaglia's polar method, one value per call).
  double normal();
  // Poisson-distributed count with the given mean; 0 for a mean <= 0.
  uint32_t poisson(double mean);

 private:
  // Poisson count by inversion of the cumulative distribution; mean <= 16.
  uint32_t poissonSmall(double mean);

  uint64_t state_[4];
};

// The splitmix64 mixing step: a well-spread 64-bit hash of `x`.
uint64_t mix64(uint64_t x);

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_RANDOM_SOURCE_H_
