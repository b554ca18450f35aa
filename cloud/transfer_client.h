#pragma once
// The relay client: one plain WebSocket connection (resource "/") on a thread of its own, which also
// delivers the connect, message and disconnect events. No heartbeat, no automatic reconnection.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace torvik::cloud {

class TransferClient {
 public:
  struct Events {
    std::function<void()> onConnect;
    std::function<void(const std::string& text)> onMessage;
    std::function<void()> onDisconnect;
  };

  static constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;

  TransferClient();
  // Closes the connection and joins its thread.
  ~TransferClient();
  TransferClient(const TransferClient&) = delete;
  TransferClient& operator=(const TransferClient&) = delete;

  // Events run on the client's thread. New events apply to the running connection too: when this
  // returns, no earlier event is running or will run (unless called from an event, which finishes).
  void SetEvents(Events events);
  void SetHost(std::string host);
  void SetPort(int port);
  std::string Host() const;
  int Port() const;

  // True while connected.
  bool Active() const;
  // true: connects and shakes hands (throws std::runtime_error with the reason on failure); the
  // connect event follows on the client's thread. false: closes; the disconnect event follows. Safe
  // to call from an event (it then does not wait for the thread).
  void SetActive(bool on);
  // Queues one text frame. Any thread; dropped when not connected.
  void Send(std::string text);

 private:
  struct Session;
  mutable std::mutex mu_;
  std::shared_ptr<Session> session_;  // guarded by mu_
  std::string host_ = "127.0.0.1";    // guarded by mu_
  int port_ = 5414;                   // guarded by mu_
  Events events_;                     // guarded by mu_
};

}  // namespace torvik::cloud
