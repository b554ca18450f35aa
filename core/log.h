#pragma once
// The running log: any thread logs, one consumer hands the entries, oldest first, to one output.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torvik {

enum class LogLevel { Error, Warning, Hint, Message, Debug };

// "error", "warning", "hint", "message", "debug".
std::string_view LogLevelName(LogLevel level);

struct LogEntry {
  std::string text;  // the logged text followed by "\r\n"
  std::string type;  // where the entry comes from; stored, never shown
  LogLevel level = LogLevel::Message;
  std::uint64_t threadId = 0;
  std::chrono::system_clock::time_point time;
};

// The shown form of an entry in local time: "14:07:09:042[message]:" followed by the entry's text
// (which still ends in "\r\n").
std::string FormatLogEntry(const LogEntry& entry);

// An output of the log. Append is only ever called by the log's single consumer, one entry at a time;
// Flush after each batch of entries it was given.
class ILogAppender {
 public:
  virtual ~ILogAppender() = default;
  virtual void Append(const LogEntry& entry) = 0;
  virtual void Flush() {}
};

// A text box as the window's log page has it: lines that can be counted, cleared and added to. A text
// added with line breaks in it becomes several lines (a trailing break leaves an empty last line).
class ILogTextBox {
 public:
  virtual ~ILogTextBox() = default;
  virtual int LineCount() const = 0;
  virtual void ClearLines() = 0;
  virtual void AddText(const std::string& text) = 0;
};

// The window output: adds each entry's shown form to a text box, first emptying the box when it
// holds more than 500 lines. Does not own the box.
class TextBoxLogAppender final : public ILogAppender {
 public:
  static constexpr int kMaxLines = 500;
  explicit TextBoxLogAppender(ILogTextBox& box) : box_(box) {}
  void Append(const LogEntry& entry) override;

 private:
  ILogTextBox& box_;
};

// Writes each entry's shown form as one line to a stdio stream (the headless server uses stderr). The
// lines of a batch are written together, by Flush.
class StreamLogAppender final : public ILogAppender {
 public:
  explicit StreamLogAppender(std::FILE* stream) : stream_(stream) {}
  void Append(const LogEntry& entry) override;
  void Flush() override;

 private:
  std::FILE* stream_;
  std::string lines_;  // appended since the last Flush
};

// The log. Producers never wait for the consumer: Log only appends to a queue under a short lock.
// Entries logged while no output is attached are dropped.
class TLog {
 public:
  // Asks the consumer's thread to call Drain() soon; must not block. Called from producer threads.
  using Wake = std::function<void()>;

  TLog() = default;
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // Queues `msg` (a line break is appended) with its type and level, stamped with the time and the
  // calling thread. Returns at once; never throws. Any thread.
  void Log(std::string_view msg, std::string_view type = {}, LogLevel level = LogLevel::Message) noexcept;

  // Makes `appender` the output, delivered on the consumer thread that `wake` reaches (a UI thread).
  // A previous output is freed. Call from the consumer thread.
  void SetAppender(std::unique_ptr<ILogAppender> appender, Wake wake);

  // Makes `appender` the output, delivered by a thread the log owns until it is destroyed or the
  // output is replaced (the headless server's choice). Lines reach it in batches, within about 10 ms.
  void SetThreadAppender(std::unique_ptr<ILogAppender> appender);

  // Hands every queued entry, oldest first, to the output. Consumer thread only. A failing output
  // loses the entry it failed on, nothing else.
  void Drain() noexcept;

  // Entries lost since the start: logged while no output was attached, or failed in the output.
  std::uint64_t Dropped() const { return dropped_.load(); }

 private:
  void StopThread();

  std::mutex mu_;
  std::vector<LogEntry> queue_;  // guarded by mu_
  Wake wake_;                    // guarded by mu_
  bool wakePending_ = false;     // guarded by mu_

  std::atomic<std::uint64_t> dropped_{0};

  std::mutex drainMu_;                      // one drain at a time
  std::unique_ptr<ILogAppender> appender_;  // guarded by drainMu_

  // Own consumer thread, when SetThreadAppender chose it.
  std::thread thread_;
  std::mutex threadMu_;
  std::condition_variable threadCv_;
  bool threadWoken_ = false;  // guarded by threadMu_
  bool threadStop_ = false;   // guarded by threadMu_
};

}  // namespace torvik
