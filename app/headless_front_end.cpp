/*
 * Runs one io_context as the event loop that a window would otherwise provide. Start, stop,
 * signals and notification codes all become handlers on it, so they run one after another on the
 * thread that called Run and need no lock among themselves. Only the version check has a thread of
 * its own.
 */
#include "app/headless_front_end.h"

#include <boost/asio/post.hpp>
#include <csignal>
#include <cstdio>

namespace torvik {

HeadlessFrontEnd::HeadlessFrontEnd(TSysPublic& sys, std::FILE* out)
    : sys_(sys), out_(out), signals_(ioc_, SIGINT, SIGTERM) {
#ifdef SIGBREAK
  signals_.add(SIGBREAK);  // Ctrl+Break in a Windows console
#endif
  sys_.SetObserver(this);
  sys_.SetTransferService(&transfer_);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
  // Joined first because the thread uses sys_, and destroying a std::thread that is still joinable
  // ends the program.
  if (versionCheck_.joinable()) versionCheck_.join();
  sys_.SetTransferService(nullptr);
  sys_.SetObserver(nullptr);
}

void HeadlessFrontEnd::Run() {
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) Stop();
  });
  // Queued, not called: a RequestStop made before Run is ahead of it in the queue and ends the
  // loop before any login.
  boost::asio::post(ioc_, [this] { Start(); });
  ioc_.run();
}

void HeadlessFrontEnd::RequestStop() {
  boost::asio::post(ioc_, [this] { Stop(); });
}

void HeadlessFrontEnd::Stop() {
  sys_.ChangeTransferService(false);
  sys_.ChangeDirectService(false);
  ioc_.stop();
}

void HeadlessFrontEnd::Start() {
  sys_.OpenAdminService();
  const auto name = sys_.UserName();
  if (!name.empty()) {
    // A login that throws is only logged; the loop and the version check go on.
    try {
      sys_.ServerLogin(name, sys_.Password());
    } catch (const std::exception& e) {
      sys_.LogMessage(e.what());
    }
  } else {
    std::fprintf(out_,
                 "torvik-server: no cloud account in Main.dat ([Client] UserName); staying logged out\n");
  }
  versionCheck_ = std::thread([this] { sys_.CheckAppVer(); });
}

void HeadlessFrontEnd::OnServiceNotify(int code) noexcept {
  // post can throw, and an exception leaving a noexcept function would end the program, so a code
  // that cannot be queued is dropped.
  try {
    boost::asio::post(ioc_, [this, code] { Handle(code); });
  } catch (...) {
  }
}

void HeadlessFrontEnd::Handle(int code) {
  switch (code) {
    case kNotifyCloudLogin:
      sys_.ApplyCloudLogin();
      break;
    case kNotifyAppVer: {
      const auto newest = sys_.AppVer();
      if (!newest.empty() && newest != TORVIK_VERSION)
        std::fprintf(out_, "torvik-server: the cloud offers version %s (this is %s): %s\n", newest.c_str(),
                     TORVIK_VERSION, sys_.AppUrl().c_str());
      break;
    }
    default:
      // The window redraws itself on the other codes; without a window there is nothing to show.
      break;
  }
}

}  // namespace torvik
