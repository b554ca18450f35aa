/*
 * Connects the log's window output to a QPlainTextEdit. Entries go to LogPageAppender, whose
 * TextBoxLogAppender works on the widget through PlainTextLogBox.
 */
#include "app/desktop/log_text_box.h"

#include <QScrollBar>

namespace torvik::desktop {

namespace {

class LogPageAppender final : public ILogAppender {
 public:
  explicit LogPageAppender(QPlainTextEdit& edit) : box_(edit), appender_(box_) {}
  void Append(const LogEntry& entry) override { appender_.Append(entry); }

 private:
  // Declared before appender_, which is constructed with it and so needs it first.
  PlainTextLogBox box_;
  TextBoxLogAppender appender_;
};

}  // namespace

int PlainTextLogBox::LineCount() const {
  // An empty document still has one block, so blockCount alone would report 1.
  return edit_.document()->isEmpty() ? 0 : edit_.document()->blockCount();
}

void PlainTextLogBox::ClearLines() {
  edit_.clear();
}

void PlainTextLogBox::AddText(const std::string& text) {
  QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs are replaced before single returns, or "\r\n" would become two line breaks.
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto* bar = edit_.verticalScrollBar();
  // Measured before appending, which moves the maximum. A reader who has scrolled up keeps the
  // position.
  const bool atEnd = bar->value() == bar->maximum();
  edit_.appendPlainText(line);
  if (atEnd) bar->setValue(bar->maximum());
}

std::unique_ptr<ILogAppender> MakeLogPageAppender(QPlainTextEdit& edit) {
  return std::make_unique<LogPageAppender>(edit);
}

}  // namespace torvik::desktop
