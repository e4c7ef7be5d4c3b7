#ifndef OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_
#define OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_

// Collects every progress report of an export. The throttle passes a report
// on only when more than 100 ms have passed since the last one; here the first
// report comes after a wait and each delivered report takes longer than that,
// so none is dropped and the reports show the exporter's own scale.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "export/exporter_generic.h"

namespace ostra {
namespace testing_support {

inline constexpr std::chrono::milliseconds kLongerThanThrottle{120};

inline std::vector<float> everyProgressReport(TExporterGeneric& exporter, const std::string& path) {
  std::vector<float> reports;
  exporter.setOnProgress([&reports](TExporterGeneric&, float progress) {
    reports.push_back(progress);
    std::this_thread::sleep_for(kLongerThanThrottle);
  });
  std::this_thread::sleep_for(kLongerThanThrottle);
  exporter.start(path);
  exporter.waitFor();
  return reports;
}

}  // namespace testing_support
}  // namespace ostra

#endif  // OSTRA_TESTS_EXPORT_PROGRESS_PROBE_H_
