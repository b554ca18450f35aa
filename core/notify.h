#pragma once
// Notifications of the service object to its front-end (the window, or the headless server).

namespace torvik {

// Codes posted by the service object. The property codes are posted by each setter, even when the
// value does not change.
enum NotifyCode : int {
  kNotifyCloudLogin = 2,     // a cloud login succeeded
  kNotifyDirectService = 3,  // the direct service was opened or closed
  kNotifyCloudLogout = 4,    // the server logged out of the cloud
  kNotifyServerID = 10,
  kNotifyTenantAppID = 11,
  kNotifyVersion = 13,
  kNotifyDBUrl = 14,
  kNotifyDBUserName = 15,
  kNotifyDBPwd = 16,
  kNotifyDirectAutoOpen = 17,
  kNotifyTransferAutoOpen = 18,
  kNotifyDirectUrl = 19,
  kNotifyDirectPort = 20,
  kNotifyTenantNo = 21,
  kNotifyTenantName = 22,
  kNotifyAppNo = 23,
  kNotifyAppVer = 24,
  kNotifyAppUrl = 25,
  kNotifyMode = 26,
  kNotifyTransferUrl = 27,
  kNotifyTransferPort = 28,
  kNotifyTransferClosed = 29,  // the relay connection was closed
  kNotifyAutoDirectUrl = 30,
};

// Receives the service object's notifications. OnServiceNotify is called on the posting thread and
// must only queue the code for the front-end's own thread (which then handles codes in posting
// order); it must not block and must not throw.
class IServiceObserver {
 public:
  virtual ~IServiceObserver() = default;
  virtual void OnServiceNotify(int code) noexcept = 0;
};

}  // namespace torvik
