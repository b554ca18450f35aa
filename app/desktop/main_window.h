#pragma once
// TfrmMain: the desktop program's one window. It draws its own title bar, shows the cloud account,
// starts and stops the direct service and the relay connection, edits the database and system
// settings, and shows the running log. It follows the service object through its notifications,
// which reach it on the UI thread in posting order.

#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "cloud/transfer_client.h"
#include "core/notify.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace torvik {
class TSysPublic;
}

namespace torvik::desktop {

class IMessageBox;
class IUrlOpener;
class TPictureButton;
class UiPoster;

// Pages of the window, in the order of the page stack.
enum Page : int {
  kPageServices = 0,
  kPageSettings = 1,
  kPageEmpty = 2,
  kPageContact = 3,
  kPageHelp = 4,
  kPageLog = 5,
  kPageAbout = 6,
};

class TfrmMain final : public QWidget, public IServiceObserver {
 public:
  // `downloadUrl`: the page the new-version link opens when the cloud names none. The service object,
  // the message box and the URL opener must outlive the window.
  TfrmMain(TSysPublic& sys, IMessageBox& messages, IUrlOpener& urlOpener, QString downloadUrl,
           QWidget* parent = nullptr);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Queues `code` for the UI thread. Any thread; never blocks.
  void OnServiceNotify(int code) noexcept override;

  // ---- What the controls do. UI thread.
  void Login();
  void Logout();
  void ToggleDirectService();
  void ToggleTransferService();
  void SelectPage(int page);
  // Starts the version check on a background thread (unless one is still running).
  void CheckAppVerInBackground();
  // Opens AppUrl, or the default download page when the cloud named no web address.
  void OpenNewVersionPage();
  void SaveDatabaseSection();
  void CancelDatabaseSection();
  void SaveSystemSection();
  void CancelSystemSection();
  void ShowLoginDialog();
  void ShowServerDialog();
  void ShowSystemDialog();

  // Shows the new-version link and the new-version message as AppVer asks (notification 24).
  void CheckNewVersion();

  // True once the start on first showing (logout, automatic login, start of the version check) has run.
  bool Started() const { return started_; }
  // Called after each notification has been handled, with its code (tests watch the order).
  void SetNotifyListener(std::function<void(int)> listener) { notifyListener_ = std::move(listener); }

 protected:
  void customEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A click on a service's text leads to the about page, like its title and icon.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  QWidget* BuildTitleBar();
  QMenuBar* BuildMenu();
  QWidget* BuildSidebar();
  QWidget* BuildServicesPage();
  QWidget* BuildSettingsPage();
  QWidget* BuildLogPage();
  QWidget* BuildAboutPage();
  QWidget* BuildContactPage(const QString& title, const QString& text);
  TPictureButton* Picture(const QString& name, const QString& objectName, QSize size);

  void Startup();
  void HandleNotify(int code);
  void ShowDirectState();
  void ShowTransferState();
  void ShowLoginState();
  void AutoStartChanged(bool on);
  // Runs a handler; an error escaping it is shown in a message box and the window goes on.
  void Guarded(const std::function<void()>& handler);
  bool RequireLogin(const QString& refusal);

  TSysPublic& sys_;
  IMessageBox& messages_;
  IUrlOpener& urlOpener_;
  const QString downloadUrl_;
  const QString imageFolder_;
  cloud::TransferClient transfer_;  // the relay client belongs to the window
  std::shared_ptr<UiPoster> poster_;

  std::thread versionCheck_;
  std::atomic<bool> versionCheckRunning_{false};
  bool shown_ = false;
  bool started_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
  std::function<void(int)> notifyListener_;

  // Controls, owned by Qt's parent chain.
  QStackedWidget* accountStack_ = nullptr;  // the account panel or the login panel
  QWidget* accountPanel_ = nullptr;
  QWidget* loginPanel_ = nullptr;
  QLabel* tenantNo_ = nullptr;
  QLabel* tenantName_ = nullptr;
  QLabel* appNo_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  std::array<TPictureButton*, 4> pageButtons_{};
  TPictureButton* newVersionLink_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  TPictureButton* directButton_ = nullptr;
  TPictureButton* transferButton_ = nullptr;
  QLineEdit* dbUrlEdit_ = nullptr;
  QLineEdit* dbUserEdit_ = nullptr;
  QLineEdit* dbPwdEdit_ = nullptr;
  QCheckBox* autoStartBox_ = nullptr;
  QCheckBox* directAutoBox_ = nullptr;
  QCheckBox* autoDirectUrlBox_ = nullptr;
  QLineEdit* directUrlEdit_ = nullptr;
  QLineEdit* directPortEdit_ = nullptr;
  QCheckBox* transferAutoBox_ = nullptr;
  QPlainTextEdit* logBox_ = nullptr;
};

}  // namespace torvik::desktop
