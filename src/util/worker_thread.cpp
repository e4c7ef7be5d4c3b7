/*
 * Owns at most one thread running run(), which wraps Execute. waitFor joins it and fires
 * OnTerminate once, guarded by _completed; stopThread joins without firing.
 */
#include "util/worker_thread.h"

#include <exception>

namespace ostra {

TWorkerThread::~TWorkerThread() { stopThread(); }

void TWorkerThread::stopThread() {
  if (!_thread.joinable()) return;
  terminate();
  _thread.join();
}

void TWorkerThread::startThread() {
  // Once waitFor has completed, the worker is not restarted, though its thread is no longer
  // joinable.
  if (_thread.joinable() || _completed) return;
  _thread = std::thread(&TWorkerThread::run, this);
}

void TWorkerThread::waitFor() {
  if (_thread.joinable()) _thread.join();
  if (_completed) return;
  _completed = true;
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
