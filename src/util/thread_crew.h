#ifndef OSTRA_UTIL_THREAD_CREW_H_
#define OSTRA_UTIL_THREAD_CREW_H_

// Threads that stay ready to take parts of a piece of work, for work done
// many times over in pieces too short to start threads for each time (the
// fits of one step of a gain search, say). run(work) calls work(part) for
// every part at once, part 0 on the calling thread and the others on the
// crew's, and returns once all have ended. The crew's threads wait, without
// spinning, between runs; they end with the crew. One thread calls run at a
// time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostra {

class TThreadCrew {
 public:
  // A crew of `threads` parts (at least 1): the calling thread and
  // threads - 1 of its own.
  explicit TThreadCrew(int32_t threads);
  ~TThreadCrew();
  TThreadCrew(const TThreadCrew&) = delete;
  TThreadCrew& operator=(const TThreadCrew&) = delete;

  size_t parts() const { return _helpers.size() + 1; }
  // Calls work(part) for each part from 0 to parts() - 1. An exception of a
  // part passes on once every part has ended (that of the earliest part).
  void run(const std::function<void(size_t part)>& work);

 private:
  void serve(size_t part);

  std::mutex _mutex;
  std::condition_variable _started;
  std::condition_variable _ended;
  const std::function<void(size_t)>* _work = nullptr;
  uint64_t _round = 0;    // counts the runs
  size_t _running = 0;    // helpers still at the current run
  bool _stopping = false;
  std::vector<std::exception_ptr> _errors;
  std::vector<std::thread> _helpers;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_THREAD_CREW_H_
