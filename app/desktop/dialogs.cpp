/*
 * Builds the dialogs that show or edit settings held by TSysPublic. Each constructor fills its
 * widgets from the service object. In the database and system dialogs "确定" runs Confirm, which
 * reads the widgets back, hands the values to SaveDatabaseSettings or SaveSystemSettings and
 * reports the outcome through IMessageBox. Only a successful save calls accept, so after a failure
 * the dialog stays open with the typed values. The cloud account dialog just displays, and has no
 * Confirm.
 */
#include "app/desktop/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>

#include "app/desktop/message_box.h"
#include "app/desktop/settings_actions.h"
#include "core/sys_public.h"

namespace torvik::desktop {

namespace {

// Core strings are treated as UTF-8. The length is passed along, so the text is not cut at an
// embedded null character.
QString FromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) {
  return text.toUtf8().toStdString();
}

// The selector matches line edits whose echoMode property is 2, the value of QLineEdit::Password,
// and masks their text with character 42, an asterisk.
const char* const kPasswordStyle = R"(QLineEdit[echoMode="2"] { lineedit-password-character: 42; })";

// "确定" and "取消" under `form`; "确定" runs `confirm`, "取消" closes the dialog.
void AddButtons(QDialog& dialog, QFormLayout* form, const std::function<void()>& confirm) {
  // Giving the layout the dialog as parent installs it there. The form and the button box added to
  // it then belong to the dialog as well and need no delete.
  auto* col = new QVBoxLayout(&dialog);
  col->addLayout(form);
  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("okButton"));
  auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  // The lambda copies confirm, because the reference parameter is gone once this function returns.
  // The button is not tied to QDialog::accept: confirm decides whether the dialog may close.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [confirm] { confirm(); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  col->addWidget(buttons);
}

}  // namespace

DbConnectionDialog::DbConnectionDialog(TSysPublic& sys, IMessageBox& messages, QWidget* parent)
    : QDialog(parent), sys_(sys), messages_(messages) {
  setWindowTitle(QStringLiteral("数据库连接"));
  setStyleSheet(QString::fromUtf8(kPasswordStyle));
  auto* form = new QFormLayout;
  userEdit_ = new QLineEdit(FromStd(sys_.DBUserName()));
  userEdit_->setObjectName(QStringLiteral("userEdit"));
  passwordEdit_ = new QLineEdit;
  passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setText(FromStd(sys_.DBPwd()));
  serverEdit_ = new QLineEdit(FromStd(sys_.DBUrl()));
  serverEdit_->setObjectName(QStringLiteral("serverEdit"));
  form->addRow(QStringLiteral("用户"), userEdit_);
  form->addRow(QStringLiteral("密码"), passwordEdit_);
  form->addRow(QStringLiteral("服务器"), serverEdit_);
  AddButtons(*this, form, [this] { Confirm(); });
  setMinimumWidth(340);
}

void DbConnectionDialog::Confirm() {
  try {
    // Address and user are trimmed, but the password is passed exactly as typed, since spaces may
    // be part of it.
    switch (SaveDatabaseSettings(sys_, ToStd(serverEdit_->text().trimmed()),
                                 ToStd(userEdit_->text().trimmed()), ToStd(passwordEdit_->text()))) {
      case DbSaveResult::kSaved:
        messages_.Show(QStringLiteral("连接成功！"));
        accept();
        break;
      case DbSaveResult::kUploadFailed:
        messages_.Show(QStringLiteral("保存参数失败！"));
        break;
      case DbSaveResult::kConnectFailed:
        messages_.Show(QStringLiteral("连接失败！"));
        break;
    }
  } catch (const std::exception& e) {
    // Caught here because an exception must not travel out of a slot into Qt's event loop. The
    // dialog stays open.
    messages_.Show(QString::fromUtf8(e.what()));
  }
}

SystemSettingsDialog::SystemSettingsDialog(TSysPublic& sys, IMessageBox& messages, QWidget* parent)
    : QDialog(parent), sys_(sys), messages_(messages) {
  setWindowTitle(QStringLiteral("系统设置"));
  auto* form = new QFormLayout;
  directAutoBox_ = new QCheckBox;
  directAutoBox_->setObjectName(QStringLiteral("directAutoBox"));
  directAutoBox_->setChecked(sys_.DirectAutoOpen());
  transferAutoBox_ = new QCheckBox;
  transferAutoBox_->setObjectName(QStringLiteral("transferAutoBox"));
  transferAutoBox_->setChecked(sys_.TransferAutoOpen());
  directUrlEdit_ = new QLineEdit(FromStd(sys_.DirectUrl()));
  directUrlEdit_->setObjectName(QStringLiteral("directUrlEdit"));
  directPortBox_ = new QSpinBox;
  directPortBox_->setObjectName(QStringLiteral("directPortBox"));
  // The range is set before any value, as a spin box clamps what it is given to its current range.
  directPortBox_->setRange(1, 65535);
  directPortBox_->setGroupSeparatorShown(true);
  directPortBox_->setValue(8891);
  // A stored port outside the range is ignored and 8891 stays. Without this test a stored 0 would
  // be clamped and shown as 1.
  if (const int port = sys_.DirectPort(); port >= 1 && port <= 65535) directPortBox_->setValue(port);
  autoStartBox_ = new QCheckBox;
  autoStartBox_->setObjectName(QStringLiteral("autoStartBox"));
  autoStartBox_->setChecked(sys_.GetAutoStart());
  form->addRow(QStringLiteral("自动启动直连服务"), directAutoBox_);
  form->addRow(QStringLiteral("自动启动中转服务"), transferAutoBox_);
  form->addRow(QStringLiteral("直连服务地址"), directUrlEdit_);
  form->addRow(QStringLiteral("直连服务端口"), directPortBox_);
  form->addRow(QStringLiteral("开机启动程序"), autoStartBox_);
  AddButtons(*this, form, [this] { Confirm(); });
  setMinimumWidth(340);
}

void SystemSettingsDialog::Confirm() {
  try {
    SystemSettings s;
    s.directAutoOpen = directAutoBox_->isChecked();
    s.transferAutoOpen = transferAutoBox_->isChecked();
    s.directPort = directPortBox_->value();
    s.directUrl = ToStd(directUrlEdit_->text().trimmed());
    // A refused upload returns before anything below runs, so the start with the system is left as
    // it was and the dialog stays open for another try.
    if (!SaveSystemSettings(sys_, s)) {
      messages_.Show(QStringLiteral("上传参数失败"));
      return;
    }
    sys_.SetAutoStart(autoStartBox_->isChecked());
    messages_.Show(QStringLiteral("设置成功"));
    accept();
  } catch (const std::exception& e) {
    messages_.Show(QString::fromUtf8(e.what()));
  }
}

// Both fields are read-only, so nothing has to go back to the service object. It is used only
// during construction and, unlike in the other dialogs, no reference to it is kept.
CloudAccountDialog::CloudAccountDialog(TSysPublic& sys, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("云账户设置"));
  setStyleSheet(QString::fromUtf8(kPasswordStyle));
  auto* form = new QFormLayout;
  auto* name = new QLineEdit(FromStd(sys.UserName()));
  name->setObjectName(QStringLiteral("userEdit"));
  name->setReadOnly(true);
  auto* password = new QLineEdit;
  password->setObjectName(QStringLiteral("passwordEdit"));
  password->setEchoMode(QLineEdit::Password);
  password->setText(FromStd(sys.Password()));
  password->setReadOnly(true);
  form->addRow(QStringLiteral("企业号"), name);
  form->addRow(QStringLiteral("密码"), password);
  auto* col = new QVBoxLayout(this);
  col->addLayout(form);
  auto* login = new QPushButton(QStringLiteral("登陆"));
  login->setObjectName(QStringLiteral("okButton"));
  connect(login, &QPushButton::clicked, this, &QDialog::accept);
  col->addWidget(login, 0, Qt::AlignRight);
  setMinimumWidth(300);
}

}  // namespace torvik::desktop
