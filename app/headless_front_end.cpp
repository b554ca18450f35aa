#include "app/headless_front_end.h"

#include <boost/asio/post.hpp>
#include <csignal>

namespace torvik {

HeadlessFrontEnd::HeadlessFrontEnd(TSysPublic& sys) : sys_(sys), signals_(ioc_, SIGINT, SIGTERM) {
  sys_.SetObserver(this);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
  sys_.SetObserver(nullptr);
}

void HeadlessFrontEnd::Run() {
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    sys_.ChangeDirectService(false);
    ioc_.stop();
  });
  ioc_.run();
}

void HeadlessFrontEnd::OnServiceNotify(int code) noexcept {
  try {
    boost::asio::post(ioc_, [this, code] { Handle(code); });
  } catch (...) {
  }
}

void HeadlessFrontEnd::Handle(int code) {
  // The window redraws itself on most codes; without a window only the service changes matter, and
  // the service object has already logged those.
  (void)code;
}

}  // namespace torvik
