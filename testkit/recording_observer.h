#pragma once
// Records the service object's notification codes, from any thread.

#include <mutex>
#include <utility>
#include <vector>

#include "core/notify.h"

namespace torvik::testkit {

class RecordingObserver final : public IServiceObserver {
 public:
  void OnServiceNotify(int code) noexcept override {
    std::lock_guard lock(mu_);
    codes_.push_back(code);
  }
  std::vector<int> Codes() {
    std::lock_guard lock(mu_);
    return codes_;
  }
  // The codes so far, forgetting them.
  std::vector<int> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(codes_, {});
  }

 private:
  std::mutex mu_;
  std::vector<int> codes_;
};

}  // namespace torvik::testkit
