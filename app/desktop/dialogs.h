#pragma once
// The three dialogs of the window's "系统" menu: the database connection, the system settings and the
// cloud account. The database and system dialogs are only offered while the server is logged in to
// the cloud (the window refuses them otherwise).

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace torvik {
class TSysPublic;
}

namespace torvik::desktop {

class IMessageBox;

// "数据库连接": the server address, login and password, filled from the settings. "确定" tests the
// connection and saves; the dialog closes once saved.
class DbConnectionDialog final : public QDialog {
 public:
  DbConnectionDialog(TSysPublic& sys, IMessageBox& messages, QWidget* parent = nullptr);
  // What "确定" does.
  void Confirm();

 private:
  TSysPublic& sys_;
  IMessageBox& messages_;
  QLineEdit* userEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* serverEdit_;
};

// "系统设置": the two automatic starts, the direct address and port, and start with the system.
// "确定" uploads them and, once the cloud took them, applies them and closes.
class SystemSettingsDialog final : public QDialog {
 public:
  SystemSettingsDialog(TSysPublic& sys, IMessageBox& messages, QWidget* parent = nullptr);
  void Confirm();

 private:
  TSysPublic& sys_;
  IMessageBox& messages_;
  QCheckBox* directAutoBox_;
  QCheckBox* transferAutoBox_;
  QLineEdit* directUrlEdit_;
  QSpinBox* directPortBox_;
  QCheckBox* autoStartBox_;
};

// "云账户设置": the stored account name and the masked password; changes nothing.
class CloudAccountDialog final : public QDialog {
 public:
  explicit CloudAccountDialog(TSysPublic& sys, QWidget* parent = nullptr);
};

}  // namespace torvik::desktop
