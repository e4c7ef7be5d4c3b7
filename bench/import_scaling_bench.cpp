// Guards the importer against time quadratic in the size of a file: each kind
// of large, unusual file is imported at two sizes, the second twice the first,
// and the ratio of their times is printed. Linear work gives about 2; the
// quadratic paths these files once took gave about 4.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "import/importer_json.h"

namespace {

namespace fs = std::filesystem;

// Every kind of file opens with this one line, ahead of its repeated pattern.
const char kSystem[] = R"([{"Hostname":"h","DorvakID":"d","objectVersion":"1","CarrierVersion":"1","PSUVersion":"1"}])";

// Declares one sensor of class GPS with the given eID, an empty sensorConfig and a single measure
// label.
std::string sensorLine(const std::string& eId, const std::string& label) {
  return R"([{"classID":"GPS","eID":")" + eId + R"(","sensorConfig":{},"sensorMeasures":[{"measureLabel":")" +
         label + R"("}]}])";
}

// The kinds of file, each written with `n` repetitions of its pattern.
const std::map<std::string, std::function<std::string(int n)>>& kinds() {
  // Built once on first call. Being a std::map, it is walked in name order, so benchmarks are
  // registered and ratios printed alphabetically.
  static const std::map<std::string, std::function<std::string(int)>> all = {
      {"calibration_lines",
       [](int n) {
         std::string text = std::string(kSystem) + "\n";
         for (int i = 0; i < n; ++i) {
           // Each line carries a different string, i.e. n distinct entries.
           text += R"([{"encrypted_dcf_string":"text number )" + std::to_string(i) + "\"}]\n";
         }
         return text;
       }},
      {"unknown_sensors",
       [](int n) {
         std::string text = std::string(kSystem) + "\n";
         for (int i = 0; i < n; ++i) {
           // Each line names a new eID (S0, S1, …) that no line declares.
           text += R"([{"eID":"S)" + std::to_string(i) + R"(","vT":1,"v":{"x":1}}])" "\n";
         }
         return text;
       }},
      {"unknown_values",
       [](int n) {
         std::string text = std::string(kSystem) + "\n" + sensorLine("GPS_1", "Lat") + "\n";
         for (int i = 0; i < n; ++i) {
           // GPS_1 declares only "Lat", so each of these keys (v0, v1, …) is one it does not
           // declare.
           text += R"([{"eID":"GPS_1","vT":1,"v":{"v)" + std::to_string(i) + R"(":1}}])" "\n";
         }
         return text;
       }},
      {"gps_between_sensors",
       [](int n) {
         std::string text = std::string(kSystem) + "\n";
         for (int i = 0; i < n; ++i) {
           text += sensorLine("S" + std::to_string(i), "x") + "\n";
           text += R"([{"eID":"GPS_external","vT":1,"v":{"Lat":52.1}}])" "\n";
         }
         return text;
       }},
      {"many_quantities",
       [](int n) {
         std::string text = std::string(kSystem) + "\n" +
                            R"([{"classID":"GPS","eID":"G","sensorConfig":{},"sensorMeasures":[)";
         for (int i = 0; i < n; ++i) {
           // The comma goes before every label but the first, so n = 2 gives
           // {"measureLabel":"q0"},{"measureLabel":"q1"}.
           text += std::string(i ? "," : "") + R"({"measureLabel":"q)" + std::to_string(i) + "\"}";
         }
         text += "]}]\n";
         for (int i = 0; i < n; ++i) {
           text += R"([{"eID":"G","vT":1,"v":{"q)" + std::to_string(i) + R"(":1}}])" "\n";
         }
         return text;
       }},
  };
  return all;
}

// Counts the CPU time of all the process's threads, including the importer's own thread.
double processCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string fileOf(const std::string& kind, int n) {
  const fs::path path = fs::temp_directory_path() / ("ostra_scaling_" + kind + "_" + std::to_string(n) + ".json");
  // A file is written only when no file of that name exists, so later runs reuse it and writing is
  // never timed.
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << kinds().at(kind)(n);
  return path.string();
}

void BM_Import(benchmark::State& state, const std::string& kind) {
  const std::string path = fileOf(kind, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh project with one record set per iteration, so no run imports on top of the previous
    // one's data.
    ostra::TVeltanProject project;
    project.sets().push_back(std::make_unique<ostra::TRecordSet>());
    const double start = processCpuSeconds();
    ostra::TImporterJSON importer(project);
    importer.setMaxLineErrorCount(2147483647);
    importer.start(path);
    // The clock is read only after waitFor, so the importer's work on its thread is counted.
    importer.waitFor();
    state.SetIterationTime(processCpuSeconds() - start);
  }
}

constexpr int kSmall = 10000;
// The ratio is about 2 for linear work: 50 ms at 10000 and 100 ms at 20000. Quadratic work would
// take 200 ms, giving 4.
constexpr int kLarge = 2 * kSmall;

class ScalingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With UseManualTime this is the time set by SetIterationTime, keyed by names such as
    // "import_<kind>/10000/manual_time".
    for (const auto& run : runs) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [kind, write] : kinds()) {
    benchmark::RegisterBenchmark(("import_" + kind).c_str(), BM_Import, kind)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // Called after registration so command-line flags such as a filter apply to these benchmarks.
  benchmark::Initialize(&argc, argv);
  ScalingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\ntime at " << kLarge << " / time at " << kSmall << " (linear about 2, quadratic about 4):\n";
  for (const auto& entry : kinds()) {
    const std::string name = "import_" + entry.first;
    const double small = reporter.seconds[name + "/" + std::to_string(kSmall) + "/manual_time"];
    const double large = reporter.seconds[name + "/" + std::to_string(kLarge) + "/manual_time"];
    // operator[] yields 0 for a run that was filtered out, and the check skips it instead of
    // dividing by zero.
    if (small > 0) std::cout << "  " << entry.first << ": " << large / small << "\n";
  }
  return 0;
}
