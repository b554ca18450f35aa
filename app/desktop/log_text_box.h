#pragma once
// The log page's text box as the log's window output sees it.

#include <QPlainTextEdit>

#include "core/log.h"

namespace torvik::desktop {

// Lines of a QPlainTextEdit: each added text becomes one line or more (its own line breaks split it;
// a trailing one leaves an empty line). UI thread only; does not own the widget.
class PlainTextLogBox final : public ILogTextBox {
 public:
  explicit PlainTextLogBox(QPlainTextEdit& edit) : edit_(edit) {}
  int LineCount() const override;
  void ClearLines() override;
  void AddText(const std::string& text) override;

 private:
  QPlainTextEdit& edit_;
};

// The window output over `edit`, owning its adapter.
std::unique_ptr<ILogAppender> MakeLogPageAppender(QPlainTextEdit& edit);

}  // namespace torvik::desktop
