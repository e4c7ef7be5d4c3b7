/*
 * Tests the shared exporter base through ProbeExporter, a subclass whose Execute runs a function
 * supplied by each test and which makes protected helpers public. The tests cover which sets and
 * measurements pass the filters, and how progress reports are throttled against a manual clock.
 * They also check that start runs the body once with the given file name, and how exceptions and
 * reported failures reach the error hook with their message and kind.
 */
#include "export/exporter_generic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "export/export_test_support.h"
#include "util/manual_clock.h"
#include "util/raised_kind.h"

namespace ostra {
namespace {

using testing_support::ExportResult;
using testing_support::runExport;
using testing_support::TestProject;
using testing_support::TManualClock;

// Opens the base's shared operations to the tests; its body is supplied by
// each test.
class ProbeExporter : public TExporterGeneric {
 public:
  explicit ProbeExporter(TVeltanProject& project, std::function<void()> body = {})
      : TExporterGeneric(project), body_(std::move(body)) {}
  // stopThread() is called here, while body_ still exists, because this class's members are
  // destroyed before the base destructor runs.
  ~ProbeExporter() override { stopThread(); }

  using TExporterGeneric::isExportable;
  using TExporterGeneric::isSetExported;
  using TExporterGeneric::notifyProgress;
  using TExporterGeneric::reportExportFailure;

 protected:
  void Execute() override {
    if (body_) body_();
  }

 private:
  std::function<void()> body_;
};

TEST(ExporterGeneric, EmptySetListAdmitsEverySetOtherwiseOnlyListedOnes) {
  TestProject p;
  TRecordSet* other = p.addSet("other");
  ProbeExporter exporter(p.project);
  // An empty set list admits every set, even a null one. Once the list is filled, only listed sets
  // pass, and null does not.
  for (const TRecordSet* set : {p.raw, p.synced, other, static_cast<TRecordSet*>(nullptr)}) {
    EXPECT_TRUE(exporter.isSetExported(set));
  }
  exporter.exportedSets() = {p.synced, other};
  EXPECT_FALSE(exporter.isSetExported(p.raw));
  EXPECT_FALSE(exporter.isSetExported(nullptr));
  EXPECT_TRUE(exporter.isSetExported(p.synced));
  EXPECT_TRUE(exporter.isSetExported(other));
}

TEST(ExporterGeneric, MeasurementFilterByRequiredQuantitiesAndSets) {
  TestProject p;
  TRecordQuantity* spectrum = p.addQuantity(p.spectrometer, "Spectrum");
  TRecordQuantity* lat = p.addQuantity(p.gps, "Lat");
  TRecordMeasurement& empty = p.addMeasurement(1);
  TRecordMeasurement& rawSpectrum = p.addMeasurement(2);
  TestProject::addArray(rawSpectrum, spectrum, {1, 2}, p.raw);
  TRecordMeasurement& rawSpectrumSyncedLat = p.addMeasurement(3);
  TestProject::addArray(rawSpectrumSyncedLat, spectrum, {1, 2}, p.raw);
  TestProject::addValue(rawSpectrumSyncedLat, lat, 52.1, p.synced);
  TRecordMeasurement& latOnly = p.addMeasurement(4);
  TestProject::addValue(latOnly, lat, 52.1, p.synced);

  struct Case {
    std::vector<TRecordQuantity*> required;
    std::vector<TRecordSet*> sets;
    // For empty, rawSpectrum, rawSpectrumSyncedLat, latOnly.
    std::vector<bool> exportable;
  };
  // As the table shows, a measurement passes when it holds every required quantity in any set. If
  // sets are listed, it also needs at least one value in a listed set. With both lists empty, even
  // a measurement without values passes.
  const Case cases[] = {
      {{}, {}, {true, true, true, true}},
      {{spectrum}, {}, {false, true, true, false}},
      {{spectrum, lat}, {}, {false, false, true, false}},
      {{}, {p.synced}, {false, false, true, true}},
      // The required spectrum lies in a set that is not exported; the
      // measurement still passes through its latitude.
      {{spectrum}, {p.synced}, {false, false, true, false}},
      {{spectrum}, {p.raw}, {false, true, true, false}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    // A fresh exporter per case keeps one case's lists out of the next.
    ProbeExporter exporter(p.project);
    exporter.requiredQuantities() = cases[c].required;
    exporter.exportedSets() = cases[c].sets;
    const std::vector<bool> exportable = {exporter.isExportable(empty), exporter.isExportable(rawSpectrum),
                                          exporter.isExportable(rawSpectrumSyncedLat),
                                          exporter.isExportable(latOnly)};
    EXPECT_EQ(exportable, cases[c].exportable) << "case " << c;
  }
}

// Before any time passes, only the two reports of 1.0 are delivered: the final value is never held
// back, and repeats are not merged. After 150 ms one intermediate report gets through, and the
// next, sent at once, is held back again.
TEST(ExporterGeneric, ProgressIsThrottledExceptTheFinalOne) {
  TVeltanProject project;
  TManualClock clock;
  ProbeExporter exporter(project);
  exporter.setClock(clock);
  std::vector<float> delivered;
  exporter.notifyProgress(0.5f);  // no hook: nothing happens
  exporter.setOnProgress([&](TExporterGeneric&, float p) { delivered.push_back(p); });
  exporter.notifyProgress(0.0f);
  exporter.notifyProgress(1.0f);
  exporter.notifyProgress(0.5f);
  exporter.notifyProgress(1.0f);
  EXPECT_EQ(delivered, (std::vector<float>{1.0f, 1.0f}));
  clock.advance(std::chrono::milliseconds(150));
  exporter.notifyProgress(0.5f);
  exporter.notifyProgress(0.6f);
  EXPECT_EQ(delivered, (std::vector<float>{1.0f, 1.0f, 0.5f}));
}

TEST(ExporterGeneric, StartRunsTheBodyOnceWithTheFileName) {
  TVeltanProject project;
  int runs = 0;
  ProbeExporter* self = nullptr;
  std::string seen;
  // The body reads self only when it runs, so self must be set before runExport. filename() gives
  // back the path passed to start unchanged.
  ProbeExporter exporter(project, [&] {
    ++runs;
    seen = self->filename();
  });
  self = &exporter;
  const ExportResult result = runExport(exporter, "/some/folder/out.csv");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, "/some/folder/out.csv");
  EXPECT_TRUE(result.terminated);
  EXPECT_TRUE(result.errors.empty());
}

TEST(ExporterGeneric, ExceptionEscapingTheBodyIsReportedAsError) {
  TVeltanProject project;
  // The exception leaving Execute is caught, its text reaches the error hook as is, and
  // termination is still signalled.
  ProbeExporter exporter(project, [] { throw std::runtime_error("Writing to file x failed."); });
  const ExportResult result = runExport(exporter, "x");
  EXPECT_EQ(result.errors, (std::vector<std::string>{"Writing to file x failed."}));
  EXPECT_TRUE(result.terminated);
}

// Only a write that failed is reported as one; a fault of the tool's own
// that stops an export keeps its message and its kind.
TEST(ExporterGeneric, ExportFailuresKeepTheirKind) {
  struct Case {
    TErrorKind raised;
    std::string message;
    TErrorKind reported;
  };
  // ekFailedWrite, ekInternalFault and ekRefusedRun keep their kind. ekBadInput is reported as
  // ekFailedWrite. Both write kinds get "Writing to file out.geojson failed." before the message,
  // with the name taken from the last part of the path.
  const Case cases[] = {
      {TErrorKind::ekFailedWrite, "Writing to file out.geojson failed. No space left on device.",
       TErrorKind::ekFailedWrite},
      {TErrorKind::ekInternalFault, "No space left on device.", TErrorKind::ekInternalFault},
      {TErrorKind::ekRefusedRun, "No space left on device.", TErrorKind::ekRefusedRun},
      // Data the file cannot hold leave it unwritten.
      {TErrorKind::ekBadInput, "Writing to file out.geojson failed. No space left on device.",
       TErrorKind::ekFailedWrite},
  };
  for (const Case& c : cases) {
    TVeltanProject project;
    ProbeExporter* self = nullptr;
    ProbeExporter exporter(project, [&] {
      try {
        throw OstraError("No space left on device.", c.raised);
      } catch (const OstraError& error) {
        self->reportExportFailure(error);
      }
    });
    self = &exporter;
    std::vector<TErrorKind> kinds;
    std::vector<std::string> messages;
    exporter.setOnError([&](TExporterGeneric&, const std::string& message, TErrorKind kind) {
      messages.push_back(message);
      kinds.push_back(kind);
    });
    // start and waitFor are called directly, so this test's own onError hook receives the kind.
    exporter.start("/some/folder/out.geojson");
    exporter.waitFor();
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(kinds, std::vector<TErrorKind>{c.reported});
  }
}

}  // namespace
}  // namespace ostra
