#pragma once
// Opening a web address with the desktop's handler (the browser), behind an interface so tests can
// see what would be opened.

#include <QUrl>

namespace torvik::desktop {

class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  // Hands `url` to the desktop; false when no handler took it.
  virtual bool Open(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public IUrlOpener {
 public:
  bool Open(const QUrl& url) override;
};

}  // namespace torvik::desktop
