/*
 * Runs one job split into numbered parts. run publishes a pointer to the job and bumps a round
 * counter under the mutex; each helper woken through _started runs its part, and the last to
 * finish wakes run through _ended. Errors are kept per part and rethrown once all parts end,
 * lowest part first.
 */
#include "util/thread_crew.h"

#include <algorithm>

namespace ostra {

TThreadCrew::TThreadCrew(int32_t threads) {
  // A count of 0 or below still gives one part, run on the caller alone.
  const auto parts = static_cast<size_t>(std::max(threads, 1));
  _errors.resize(parts);
  _helpers.reserve(parts - 1);
  for (size_t part = 1; part < parts; ++part) _helpers.emplace_back(&TThreadCrew::serve, this, part);
}

TThreadCrew::~TThreadCrew() {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _started.notify_all();
  for (std::thread& helper : _helpers) helper.join();
}

void TThreadCrew::run(const std::function<void(size_t part)>& work) {
  std::fill(_errors.begin(), _errors.end(), nullptr);
  if (!_helpers.empty()) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      _work = &work;
      _running = _helpers.size();
      ++_round;
    }
    _started.notify_all();
  }
  try {
    work(0);
  } catch (...) {
    _errors[0] = std::current_exception();
  }
  if (!_helpers.empty()) {
    std::unique_lock<std::mutex> lock(_mutex);
    _ended.wait(lock, [this] { return _running == 0; });
    _work = nullptr;
  }
  for (const std::exception_ptr& error : _errors) {
    if (error) std::rethrow_exception(error);
  }
}

void TThreadCrew::serve(size_t part) {
  uint64_t done = 0;
  for (;;) {
    const std::function<void(size_t)>* work = nullptr;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      // A helper wakes only for a round newer than the one it last ran, so a spurious wakeup never
      // repeats a part.
      _started.wait(lock, [this, done] { return _stopping || _round != done; });
      if (_stopping) return;
      done = _round;
      work = _work;
    }
    try {
      (*work)(part);
    } catch (...) {
      _errors[part] = std::current_exception();
    }
    bool last = false;
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      last = --_running == 0;
    }
    if (last) _ended.notify_one();
  }
}

}  // namespace ostra
