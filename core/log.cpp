#include "core/log.h"

#include <chrono>
#include <cstdio>

#include "core/clock.h"

namespace torvik {

namespace {

// How long the log's own thread gathers lines before it writes them.
constexpr std::chrono::milliseconds kGatherLines{10};

std::uint64_t CurrentThreadId() {
  return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Hint:
      return "hint";
    case LogLevel::Message:
      return "message";
    case LogLevel::Debug:
      return "debug";
  }
  return "message";
}

std::string FormatLogEntry(const LogEntry& entry) {
  const auto t = ToLocalTime(entry.time);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d:%03d", t.hour, t.minute, t.second, t.millisecond);
  std::string out(prefix);
  out += '[';
  out += LogLevelName(entry.level);
  out += "]:";
  out += entry.text;
  return out;
}

void TextBoxLogAppender::Append(const LogEntry& entry) {
  if (box_.LineCount() > kMaxLines) box_.ClearLines();
  box_.AddText(FormatLogEntry(entry));
}

void StreamLogAppender::Append(const LogEntry& entry) {
  // A terminal wants one entry a line: drop the entry's own trailing break and end with a plain one.
  std::string line = FormatLogEntry(entry);
  if (line.ends_with("\r\n")) line.resize(line.size() - 2);
  line += '\n';
  lines_ += line;
}

// One write for the batch: stderr has no buffer of its own.
void StreamLogAppender::Flush() {
  std::fwrite(lines_.data(), 1, lines_.size(), stream_);
  std::fflush(stream_);
  lines_.clear();
}

TLog::~TLog() {
  StopThread();
}

void TLog::Log(std::string_view msg, std::string_view type, LogLevel level) noexcept {
  try {
    LogEntry entry;
    entry.text.reserve(msg.size() + 2);
    entry.text.append(msg).append("\r\n");
    entry.type = type;
    entry.level = level;
    entry.threadId = CurrentThreadId();
    entry.time = std::chrono::system_clock::now();

    Wake wake;
    {
      std::lock_guard lock(mu_);
      if (!wake_) {  // no output yet
        ++dropped_;
        return;
      }
      queue_.push_back(std::move(entry));
      if (!wakePending_) {
        wakePending_ = true;
        wake = wake_;
      }
    }
    if (wake) wake();
  } catch (...) {
    // The log never interrupts its caller.
  }
}

void TLog::SetAppender(std::unique_ptr<ILogAppender> appender, Wake wake) {
  StopThread();
  {
    std::lock_guard drain(drainMu_);
    appender_ = std::move(appender);
  }
  std::lock_guard lock(mu_);
  wake_ = appender_ ? std::move(wake) : Wake{};
  wakePending_ = false;
}

void TLog::SetThreadAppender(std::unique_ptr<ILogAppender> appender) {
  StopThread();
  {
    std::lock_guard drain(drainMu_);
    appender_ = std::move(appender);
  }
  {
    // A Log call may still be running a wake it took before StopThread: it sets threadWoken_.
    std::lock_guard lock(threadMu_);
    threadStop_ = false;
    threadWoken_ = false;
  }
  thread_ = std::thread([this] {
    std::unique_lock lock(threadMu_);
    for (;;) {
      threadCv_.wait(lock, [this] { return threadWoken_ || threadStop_; });
      // Under load lines come faster than one at a time: gathered for a moment, they cost the threads
      // that log one wake-up of this thread a batch instead of one a line.
      threadCv_.wait_for(lock, kGatherLines, [this] { return threadStop_; });
      const bool stop = threadStop_;
      threadWoken_ = false;
      lock.unlock();
      Drain();
      lock.lock();
      if (stop) return;
    }
  });
  std::lock_guard lock(mu_);
  wake_ = [this] {
    {
      std::lock_guard t(threadMu_);
      threadWoken_ = true;
    }
    threadCv_.notify_one();
  };
  wakePending_ = false;
}

void TLog::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    wake_ = {};
  }
  {
    std::lock_guard lock(threadMu_);
    threadStop_ = true;
  }
  threadCv_.notify_one();
  thread_.join();  // the thread drains once more before it ends
}

void TLog::Drain() noexcept {
  std::lock_guard drain(drainMu_);
  std::vector<LogEntry> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queue_);
    wakePending_ = false;
  }
  for (const auto& entry : batch) {
    try {
      if (appender_)
        appender_->Append(entry);
      else
        ++dropped_;
    } catch (...) {
      ++dropped_;  // only this entry is lost
    }
  }
  try {
    if (appender_ && !batch.empty()) appender_->Flush();
  } catch (...) {
    // What the output could not take is its loss; the log goes on.
  }
}

}  // namespace torvik
