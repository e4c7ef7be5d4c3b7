#ifndef OSTRA_UTIL_WORKER_THREAD_H_
#define OSTRA_UTIL_WORKER_THREAD_H_

// Base of the pipeline's workers (importers, synchroniser, exporters): created
// suspended, started once, runs Execute on a thread of its own. waitFor joins
// the thread and then runs the completion handler OnTerminate on the calling
// thread, so handlers and the stages they start run there, one at a time.
//
// An exception that escapes Execute is caught on the worker's thread and passed
// to reportUnhandledError with its kind (anything but the system's own error,
// running out of memory among it, is an internal fault), so that a failure
// never passes for success; the completion handler still runs.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "util/error.h"

namespace ostra {

class TWorkerThread {
 public:
  TWorkerThread() = default;
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  // Joins a thread still running (see stopThread).
  virtual ~TWorkerThread();

  // Runs on the thread that calls waitFor, after Execute has returned.
  std::function<void(TWorkerThread& sender)> OnTerminate;

  // Starts Execute on a new thread; a worker is started at most once.
  void startThread();
  // Joins the thread, then runs OnTerminate once. Without a started thread,
  // only runs OnTerminate.
  void waitFor();

  // Requests termination and joins a thread still running, without running
  // the completion handler. A concrete worker calls it from its destructor:
  // by the time the base destructor runs, Execute's object is gone.
  void stopThread();

  // Asks Execute to stop at its next check.
  void terminate() { _terminated.store(true, std::memory_order_relaxed); }
  bool terminated() const { return _terminated.load(std::memory_order_relaxed); }

  // Whether the worker reported an error of a kind that fails the run. Read it
  // once the worker has ended (from OnTerminate, say).
  bool reportedFailure() const { return _reportedFailure; }

 protected:
  // Runs Execute and reports an exception that escapes it; the thread's body.
  void run();
  virtual void Execute() = 0;
  // Reports an exception that escaped Execute through the worker's error event.
  virtual void reportUnhandledError(const std::string& message, TErrorKind kind) = 0;
  // Every error a worker reports passes its kind through here.
  void noteErrorKind(TErrorKind kind) {
    if (failsRun(kind)) _reportedFailure = true;
  }

 private:
  std::thread _thread;
  std::atomic<bool> _terminated{false};
  bool _completed = false;
  bool _reportedFailure = false;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_WORKER_THREAD_H_
