#include "util/worker_thread.h"

#include <exception>

namespace ostra {

TWorkerThread::~TWorkerThread() { stopThread(); }

void TWorkerThread::stopThread() {
  if (!thread_.joinable()) return;
  terminate();
  thread_.join();
}

void TWorkerThread::startThread() {
  if (thread_.joinable() || completed_) return;
  thread_ = std::thread(&TWorkerThread::run, this);
}

void TWorkerThread::waitFor() {
  if (thread_.joinable()) thread_.join();
  if (completed_) return;
  completed_ = true;
  if (OnTerminate) OnTerminate(*this);
}

void TWorkerThread::run() {
  try {
    Execute();
  } catch (const OstraError& e) {
    reportUnhandledError(e.what(), e.kind());
  } catch (const std::exception& e) {
    reportUnhandledError(e.what(), TErrorKind::ekInternalFault);
  } catch (...) {
    reportUnhandledError("Unknown error.", TErrorKind::ekInternalFault);
  }
}

}  // namespace ostra
