/*
 * Opens a modal box whose nested event loop keeps handling events until Show returns.
 */
#include "app/desktop/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace torvik::desktop {

void QtMessageBox::Show(const QString& text) {
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

}  // namespace torvik::desktop
