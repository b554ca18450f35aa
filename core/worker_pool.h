#pragma once
// A fixed set of threads taking tasks from one first-in first-out queue.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace torvik {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // Starts `threads` threads; at most `maxQueued` tasks wait for one.
  explicit WorkerPool(int threads, std::size_t maxQueued = SIZE_MAX);
  // Shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task. Returns false (and drops the task) when `maxQueued` tasks already wait or once
  // Shutdown has begun. Any thread. A task must not throw; an escaping exception is swallowed.
  bool Submit(Task task);

  // Refuses new tasks, runs every task already queued, and joins the threads. Idempotent; not from a
  // task of this pool.
  void Shutdown();

  // Tasks waiting for a thread, and threads running a task, at the moment of the call. Any thread.
  std::size_t Queued();
  int Busy();
  int Threads() const { return threadCount_; }

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  const std::size_t maxQueued_;
  std::deque<Task> queue_;  // guarded by mu_
  bool stopping_ = false;   // guarded by mu_
  int busy_ = 0;            // guarded by mu_
  const int threadCount_;
  std::vector<std::thread> threads_;
};

}  // namespace torvik
