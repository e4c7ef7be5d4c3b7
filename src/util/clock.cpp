/*
 * Supplies the real clock: a single steady_clock reader, created on first use and never deleted.
 */
#include "util/clock.h"

namespace ostra {
namespace {

class TSteadyClock final : public TClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

TClock& TClock::real() {
  static TClock* const clock = new TSteadyClock;
  return *clock;
}

}  // namespace ostra
