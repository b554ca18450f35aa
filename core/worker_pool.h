#pragma once
// A fixed set of threads taking tasks from one first-in first-out queue.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace torvik {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // Starts `threads` threads.
  explicit WorkerPool(int threads);
  // Shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task. Returns false (and drops the task) once Shutdown has begun. Any thread. A task
  // must not throw; an escaping exception is swallowed.
  bool Submit(Task task);

  // Refuses new tasks, runs every task already queued, and joins the threads. Idempotent; not from a
  // task of this pool.
  void Shutdown();

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;  // guarded by mu_
  bool stopping_ = false;   // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace torvik
