/*
 * Tasks enter at the back of a queue and the threads take them from the front, all under one
 * mutex. Setting the stop flag closes the entry, while the threads go on until the queue is empty.
 */
#include "core/worker_pool.h"

namespace torvik {

WorkerPool::WorkerPool(int threads, std::size_t maxQueued) : maxQueued_(maxQueued), threadCount_(threads) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
  Shutdown();
}

bool WorkerPool::Submit(Task task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // Lets a second call, such as the destructor's after an explicit Shutdown, find nothing to join.
  threads_.clear();
}

void WorkerPool::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // Released while the task runs, so other threads can fetch work and the task itself may call
    // Submit.
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // release what the task holds before waiting again
    lock.lock();
    --busy_;
  }
}

std::size_t WorkerPool::Queued() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

int WorkerPool::Busy() {
  std::lock_guard lock(mu_);
  return busy_;
}

}  // namespace torvik
