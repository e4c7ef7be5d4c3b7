/*
 * Tests TWorkerThread through RecordingWorker, which logs each call of Execute and of
 * reportUnhandledError into `events` and runs a body given by each test. The tests check that
 * Execute runs on a thread other than the test's, and that OnTerminate runs inside waitFor on the
 * calling thread, once. They check that an escaped exception is reported with its kind before that
 * completion, and that terminate() reaches Execute through terminated(). They also check that
 * destroying a started worker does not run its completion.
 */
#include "util/worker_thread.h"

#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace ostra {
namespace {

class RecordingWorker : public TWorkerThread {
 public:
  explicit RecordingWorker(std::function<void()> body) : body_(std::move(body)) {}
  // Stops the thread in this class's own destructor, so Execute, which uses `body_` and `events`,
  // has ended before these members are destroyed.
  ~RecordingWorker() override { stopThread(); }

  std::vector<std::string> events;
  std::thread::id executeThread;

 protected:
  void Execute() override {
    executeThread = std::this_thread::get_id();
    events.push_back("execute");
    body_();
  }
  void reportUnhandledError(const std::string& message, TErrorKind kind) override {
    events.push_back("error: " + message);
    reportedKind = kind;
  }

 public:
  // Kind passed to the last reportUnhandledError call; it keeps this initial value when nothing is
  // reported.
  TErrorKind reportedKind = TErrorKind::ekBadInput;

 private:
  std::function<void()> body_;
};

TEST(WorkerThread, RunsExecuteOnItsOwnThreadAndCompletesOnTheWaitingThread) {
  RecordingWorker worker([] {});
  std::thread::id terminateThread;
  // Records the calling thread so that the test can check the completion ran on the thread that
  // called waitFor, not the worker's.
  worker.OnTerminate = [&](TWorkerThread&) {
    terminateThread = std::this_thread::get_id();
    worker.events.push_back("terminate");
  };
  worker.startThread();
  worker.waitFor();
  EXPECT_EQ(worker.events, (std::vector<std::string>{"execute", "terminate"}));
  EXPECT_NE(worker.executeThread, std::this_thread::get_id());
  EXPECT_EQ(terminateThread, std::this_thread::get_id());
  worker.waitFor();  // the completion runs once
  EXPECT_EQ(worker.events.size(), 2u);
}

TEST(WorkerThread, ReportsAnEscapedExceptionAndStillCompletes) {
  RecordingWorker worker([] { throw std::runtime_error("disk full"); });
  worker.OnTerminate = [&](TWorkerThread&) { worker.events.push_back("terminate"); };
  worker.startThread();
  worker.waitFor();
  EXPECT_EQ(worker.events, (std::vector<std::string>{"execute", "error: disk full", "terminate"}));
}

// The kind decides the exit status: the system's own errors keep theirs,
// anything else (memory running out among it) is an internal fault.
TEST(WorkerThread, AnEscapedExceptionKeepsItsKind) {
  const struct {
    std::function<void()> body;
    TErrorKind kind;
  } cases[] = {
      {[] { throw OstraError("bad line", TErrorKind::ekBadInput); }, TErrorKind::ekBadInput},
      {[] { throw OstraError("disk full", TErrorKind::ekFailedWrite); }, TErrorKind::ekFailedWrite},
      {[] { throw std::bad_alloc(); }, TErrorKind::ekInternalFault},
      {[] { throw 42; }, TErrorKind::ekInternalFault},
  };
  for (const auto& c : cases) {
    RecordingWorker worker(c.body);
    worker.startThread();
    worker.waitFor();
    EXPECT_EQ(worker.reportedKind, c.kind);
  }
}

TEST(WorkerThread, TerminationRequestIsSeenByExecute) {
  std::atomic<bool> started{false};
  // The body reads `self` only after startThread, and `self` is set before that, so the worker can
  // poll its own terminated() flag.
  RecordingWorker* self = nullptr;
  RecordingWorker worker([&] {
    started = true;
    while (!self->terminated()) std::this_thread::yield();
  });
  self = &worker;
  worker.startThread();
  while (!started) std::this_thread::yield();
  worker.terminate();
  worker.waitFor();
  EXPECT_TRUE(worker.terminated());
}

TEST(WorkerThread, DestroyingAStartedWorkerStopsAndJoinsIt) {
  auto worker = std::make_unique<RecordingWorker>([] {});
  bool completed = false;
  worker->OnTerminate = [&](TWorkerThread&) { completed = true; };
  worker->startThread();
  worker.reset();
  // Destruction stops and joins the thread without running OnTerminate, which only waitFor runs.
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace ostra
