/*
 * Tests the log from the shown form of an entry up to delivery across threads. Small appenders
 * defined inside the tests record what reaches them into variables of the test, because the log
 * owns its appender and frees it. Some tests call Drain themselves to control when a batch ends;
 * the threaded ones use the log's own thread and stop it before they look at the results.
 */
#include "core/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "testkit/capture_log.h"

namespace torvik {
namespace {

using ::testing::ElementsAre;

// A text box that counts lines the way the window's does: each break starts a new line.
class MemoryTextBox final : public ILogTextBox {
 public:
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void ClearLines() override { lines_.clear(); }
  // The last piece is added even when it is empty: "a\r\n" becomes the two lines "a" and "", which
  // is what the line counts below rest on.
  void AddText(const std::string& text) override {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n') {
        lines_.push_back(line);
        line.clear();
      } else {
        line += text[i];
      }
    }
    lines_.push_back(line);
  }
  std::vector<std::string> lines_;
};

// Builds the time from local hours, since the formatter shows local time; the expected texts then
// hold in whatever time zone the test runs.
LogEntry EntryAt(int h, int m, int s, int ms, std::string text) {
  std::tm tm{};
  tm.tm_year = 2017 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // Leaves it to mktime to find out whether summer time applies.
  tm.tm_isdst = -1;
  LogEntry e;
  e.time = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
  e.text = std::move(text) + "\r\n";
  return e;
}

TEST(LogFormat, TimeLevelAndText) {
  EXPECT_EQ(FormatLogEntry(EntryAt(14, 7, 9, 42, "后台登出")), "14:07:09:042[message]:后台登出\r\n");
  auto e = EntryAt(0, 0, 0, 0, "x");
  e.level = LogLevel::Debug;
  EXPECT_EQ(FormatLogEntry(e), "00:00:00:000[debug]:x\r\n");
  const char* names[] = {"error", "warning", "hint", "message", "debug"};
  // The cast ties this check to the order in which the levels are declared.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogLevelName(static_cast<LogLevel>(i)), names[i]);
}

TEST(TextBoxLogAppender, ClearsAfterFiveHundredLines) {
  MemoryTextBox box;
  TextBoxLogAppender appender(box);
  for (int i = 0; i < 600; ++i) appender.Append(EntryAt(1, 2, 3, 4, "entry " + std::to_string(i)));
  // Each entry takes two lines (its text ends in a break), so the box was emptied at entry 251.
  EXPECT_LT(box.LineCount(), 500);
  // The box is emptied only once it holds more than 500 lines. Entries 251 to 501 fill it to 502
  // lines, so entry 502 empties it a second time and becomes the first line; with the 97 entries
  // after it, 196 lines remain.
  EXPECT_EQ(box.lines_.front(), "01:02:03:004[message]:entry 502");
  EXPECT_EQ(box.lines_[1], "");
  EXPECT_EQ(box.lines_.back(), "");
}

TEST(TextBoxLogAppender, MultiLineMessageHasOnePrefix) {
  MemoryTextBox box;
  TextBoxLogAppender appender(box);
  appender.Append(EntryAt(1, 2, 3, 4, "first\r\nsecond"));
  EXPECT_THAT(box.lines_, ElementsAre("01:02:03:004[message]:first", "second", ""));
}

TEST(Log, EntriesBeforeAnOutputAreDropped) {
  TLog log;
  // Nothing is attached yet, so this entry is only counted as dropped and does not turn up later.
  log.Log("lost");
  testkit::CapturedLog captured(log);
  log.Log("kept", "login");
  ASSERT_THAT(captured.Texts(), ElementsAre("kept"));
  EXPECT_EQ(captured.Entries()[0].type, "login");
  EXPECT_EQ(captured.Entries()[0].level, LogLevel::Message);
  EXPECT_EQ(log.Dropped(), 1u);
}

TEST(Log, ManyThreadsEachEntryWholeAndInItsThreadsOrder) {
  TLog log;
  std::vector<std::string> delivered;
  std::mutex mu;
  class Collect final : public ILogAppender {
   public:
    Collect(std::vector<std::string>& out, std::mutex& m) : out_(out), mu_(m) {}
    void Append(const LogEntry& e) override {
      std::lock_guard lock(mu_);
      out_.push_back(e.text);
    }
    std::vector<std::string>& out_;
    std::mutex& mu_;
  };
  log.SetThreadAppender(std::make_unique<Collect>(delivered, mu));

  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.Log("thread " + std::to_string(t) + " entry " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // Joining the delivery thread makes it possible to read `delivered` below without the mutex. It
  // also has to happen before the test ends, because `delivered` and `mu` are destroyed before
  // `log`.
  log.SetAppender(nullptr, {});  // stops the delivery thread after its last drain

  ASSERT_EQ(delivered.size(), static_cast<size_t>(kThreads * kEach));
  // Holds the entry number expected next from each thread. The threads may interleave freely, but
  // each one's own numbers must run 0, 1, 2 and so on; with the total checked above, that rules
  // out lost and doubled entries.
  std::vector<int> next(kThreads, 0);
  const std::regex shape(R"(thread (\d+) entry (\d+)\r\n)");
  for (const auto& text : delivered) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
  }
}

TEST(Log, ReplacingTheThreadOutputWhileOthersLog) {
  // Under ThreadSanitizer this shows whether the delivery thread's flags are touched unguarded.
  TLog log;
  class Count final : public ILogAppender {
   public:
    explicit Count(std::atomic<int>& n) : n_(n) {}
    void Append(const LogEntry&) override { ++n_; }
    std::atomic<int>& n_;
  };
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};
  log.SetThreadAppender(std::make_unique<Count>(delivered));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      while (!stop) log.Log("entry");
    });
  // Each replacement stops the old thread and starts a new one. Entries logged in between find no
  // output and are dropped, which is why the test can only ask for more than zero delivered.
  for (int i = 0; i < 200; ++i) log.SetThreadAppender(std::make_unique<Count>(delivered));
  stop = true;
  for (auto& w : writers) w.join();
  log.SetAppender(nullptr, {});
  EXPECT_GT(delivered.load(), 0);
}

TEST(Log, FailingOutputLosesOnlyThatEntry) {
  TLog log;
  std::vector<std::string> seen;
  class Picky final : public ILogAppender {
   public:
    explicit Picky(std::vector<std::string>& s) : seen_(s) {}
    void Append(const LogEntry& e) override {
      if (e.text.starts_with("bad")) throw std::runtime_error("output failed");
      seen_.push_back(e.text);
    }
    std::vector<std::string>& seen_;
  };
  bool woken = false;
  // The wake only sets a flag, so nothing is delivered until the test calls Drain.
  log.SetAppender(std::make_unique<Picky>(seen), [&woken] { woken = true; });
  log.Log("one");
  log.Log("bad");
  log.Log("two");
  EXPECT_TRUE(woken);
  EXPECT_TRUE(seen.empty()) << "delivery waits for the consumer";
  log.Drain();
  EXPECT_THAT(seen, ElementsAre("one\r\n", "two\r\n"));
  // The entry whose Append threw counts as dropped.
  EXPECT_EQ(log.Dropped(), 1u);
}

TEST(Log, AnOutputIsFlushedOnceAfterEachBatch) {
  TLog log;
  std::vector<std::string> calls;
  class Record final : public ILogAppender {
   public:
    explicit Record(std::vector<std::string>& c) : calls_(c) {}
    void Append(const LogEntry& e) override { calls_.push_back(e.text); }
    void Flush() override { calls_.push_back("flush"); }
    std::vector<std::string>& calls_;
  };
  log.SetAppender(std::make_unique<Record>(calls), [] {});
  log.Log("one");
  // Both entries are queued before the first Drain, so they form one batch and share one flush.
  log.Log("two");
  log.Drain();
  log.Drain();  // nothing new: nothing to flush
  log.Log("three");
  log.Drain();
  EXPECT_THAT(calls, ElementsAre("one\r\n", "two\r\n", "flush", "three\r\n", "flush"));
}

TEST(StreamLogAppender, OneLinePerEntryWrittenByFlush) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  StreamLogAppender appender(f);
  // Reads the whole file from the start, then moves back to the end: the next write has to append,
  // and a stream open for both needs a seek between reading and writing.
  const auto written = [f] {
    std::fseek(f, 0, SEEK_SET);
    char buf[256] = {};
    const auto n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fseek(f, 0, SEEK_END);
    return std::string(buf, n);
  };
  appender.Append(EntryAt(9, 8, 7, 6, "操作成功，端口：8891"));
  appender.Append(EntryAt(9, 8, 7, 7, "two"));
  // Append only gathers lines in memory, so the file is still empty.
  EXPECT_EQ(written(), "");
  const std::string both = "09:08:07:006[message]:操作成功，端口：8891\n09:08:07:007[message]:two\n";
  appender.Flush();
  EXPECT_EQ(written(), both);
  appender.Flush();
  EXPECT_EQ(written(), both) << "a line is written once";
  std::fclose(f);
}

}  // namespace
}  // namespace torvik
