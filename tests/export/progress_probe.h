#ifndef OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_
#define OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_

// Collects every progress report of an export. The throttle passes a report
// on only when more than 100 ms have passed on its clock since the last one;
// here the exporter reads a manual clock that moves on by longer than that
// before the start and after each delivered report, so none is dropped and the
// reports show the exporter's own scale. The clock moves from the worker's own
// callback, so the export never waits for time to pass.

#include <chrono>
#include <string>
#include <vector>

#include "export/exporter_generic.h"
#include "util/clock.h"
#include "util/manual_clock.h"

namespace ostra {
namespace testing_support {

inline constexpr std::chrono::milliseconds kLongerThanThrottle{120};

inline std::vector<float> everyProgressReport(TExporterGeneric& exporter, const std::string& path) {
  TManualClock clock;
  exporter.setClock(clock);
  std::vector<float> reports;
  exporter.setOnProgress([&reports, &clock](TExporterGeneric&, float progress) {
    reports.push_back(progress);
    clock.advance(kLongerThanThrottle);
  });
  clock.advance(kLongerThanThrottle);
  exporter.start(path);
  exporter.waitFor();
  // The manual clock ends here; the exporter outlives it.
  exporter.setClock(TClock::real());
  return reports;
}

}  // namespace testing_support
}  // namespace ostra

#endif  // OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_
