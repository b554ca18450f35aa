#pragma once
// The front-end of the headless server. Its thread plays the window's part: it logs in to the cloud
// with the stored account at start, receives the service object's notifications in posting order
// and reacts to them, owns the relay client, and ends the process on SIGINT or SIGTERM (and Ctrl+Break,
// or the console window closing, on Windows) or when asked to stop by a service manager.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <thread>

#include "cloud/transfer_client.h"
#include "core/notify.h"
#include "core/sys_public.h"

namespace torvik {

class HeadlessFrontEnd final : public IServiceObserver {
 public:
  // Its own lines (no account, a newer version) go to `out`, which must outlive it.
  explicit HeadlessFrontEnd(TSysPublic& sys, std::FILE* out = stderr);
  ~HeadlessFrontEnd() override;

  // Logs in with the stored account (when there is one), starts the version check, and runs until
  // a stop signal or RequestStop; then closes both services. Call once, from the main thread or the
  // service's.
  void Run();

  // Makes Run close both services and return. Any thread, at any time while the object lives; once
  // Run has returned it does nothing.
  void RequestStop();

  // Queues the code for the front-end's thread. Any thread.
  void OnServiceNotify(int code) noexcept override;

 private:
  void Start();
  void Stop();
  void Handle(int code);

  TSysPublic& sys_;
  std::FILE* out_;
  cloud::TransferClient transfer_;
  boost::asio::io_context ioc_;
  boost::asio::signal_set signals_;
  std::thread versionCheck_;
};

}  // namespace torvik
