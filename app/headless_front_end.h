#pragma once
// The front-end of the headless server: the thread that plays the window's part (it receives the
// service object's notifications in posting order) and the process's signals.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "core/notify.h"
#include "core/sys_public.h"

namespace torvik {

class HeadlessFrontEnd final : public IServiceObserver {
 public:
  explicit HeadlessFrontEnd(TSysPublic& sys);
  ~HeadlessFrontEnd() override;

  // Runs until SIGINT or SIGTERM; then closes the direct service. Call from the main thread.
  void Run();

  // Queues the code for the front-end's thread. Any thread.
  void OnServiceNotify(int code) noexcept override;

 private:
  void Handle(int code);

  TSysPublic& sys_;
  boost::asio::io_context ioc_;
  boost::asio::signal_set signals_;
};

}  // namespace torvik
