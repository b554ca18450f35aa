#pragma once
// Messages shown to the operator. The window and its dialogs show every message through this
// interface, so tests can read them instead of answering a modal box.

#include <QString>

class QWidget;

namespace torvik::desktop {

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows `text` and returns when the operator has taken note of it.
  virtual void Show(const QString& text) = 0;
};

// A modal QMessageBox over the active window, titled with the application's name. Its button is
// Chinese once the application has loaded Qt's Chinese translation.
class QtMessageBox final : public IMessageBox {
 public:
  void Show(const QString& text) override;
};

}  // namespace torvik::desktop
