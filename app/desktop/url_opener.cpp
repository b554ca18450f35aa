/*
 * Passes the address to Qt's desktop services and returns their answer.
 */
#include "app/desktop/url_opener.h"

#include <QDesktopServices>

namespace torvik::desktop {

bool DesktopUrlOpener::Open(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

}  // namespace torvik::desktop
