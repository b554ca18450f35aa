/*
 * Builds the server's frameless window and keeps it in step with the TSysPublic service object.
 * User actions go out through handlers such as Login and ToggleDirectService, which call sys_.
 * Changes come back as codes: OnServiceNotify only posts an event through UiPoster, since it may
 * run on another thread, and customEvent on the UI thread passes the code to HandleNotify, which
 * reads the new value from sys_ into a widget. Log output is drained on the UI thread the same
 * way. The service outlives the window, so the destructor has to cut these links before the
 * widgets go.
 */
#include "app/desktop/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>

#include "app/desktop/dialogs.h"
#include "app/desktop/log_text_box.h"
#include "app/desktop/message_box.h"
#include "app/desktop/picture_button.h"
#include "app/desktop/settings_actions.h"
#include "app/desktop/url_opener.h"
#include "core/sys_public.h"

namespace torvik::desktop {

namespace {

// registerEventType hands out a number no other user of it gets, so customEvent can tell the three
// kinds apart by type alone.
const QEvent::Type kNotifyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kLogDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kStartupEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries a notification code to the UI thread. The changed value is not included; HandleNotify
// asks the service for it.
class NotifyEvent final : public QEvent {
 public:
  explicit NotifyEvent(int code) : QEvent(kNotifyEvent), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

QString FromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) {
  return text.toUtf8().toStdString();
}

constexpr int kWindowWidth = 880;
constexpr int kWindowHeight = 600;

// The # selectors match object names and the role selectors match a dynamic property, both set in
// the Build methods. Renaming one there silently drops its style here. Several labels share the
// name pageTitle for that reason.
const char* const kStyleSheet = R"(
#titleBar { background: #1d5fbf; }
#titleText { color: white; font-size: 15px; font-weight: bold; }
#sidebar { background: #f2f5fa; border-right: 1px solid #dbe2ec; }
#versionText { color: #7a8699; }
#pageTitle { font-size: 18px; font-weight: bold; color: #1d3557; }
*[role="serviceTitle"] { font-size: 15px; font-weight: bold; color: #1d3557; }
*[role="serviceText"] { color: #4a5568; }
#productName { font-size: 20px; font-weight: bold; color: #1d3557; }
QLineEdit[echoMode="2"] { lineedit-password-character: 42; }
QMenuBar { background: #e9eef6; }
)";

}  // namespace

// Hands events from any thread to the window until the window detaches it. Shared with the log's
// wake function, which may outlive the window.
class UiPoster {
 public:
  explicit UiPoster(QObject* target) : target_(target) {}
  void Post(QEvent::Type type) noexcept { Post(new QEvent(type)); }
  // Takes ownership of the event in either case: Qt receives it, or it is deleted when the window
  // is gone. The lock is held across postEvent, so Detach cannot finish between the test and the
  // posting.
  void Post(QEvent* event) noexcept {
    std::lock_guard lock(mu_);
    if (target_) {
      QCoreApplication::postEvent(target_, event);  // takes the event; keeps posting order
    } else {
      delete event;
    }
  }
  // Once this returns, no further event can be posted to the target. Those still queued are
  // dropped by Qt when the target is destroyed.
  void Detach() {
    std::lock_guard lock(mu_);
    target_ = nullptr;
  }

 private:
  std::mutex mu_;
  QObject* target_;  // guarded by mu_
};

TfrmMain::TfrmMain(TSysPublic& sys, IMessageBox& messages, IUrlOpener& urlOpener, QString downloadUrl,
                   QWidget* parent)
    : QWidget(parent),
      sys_(sys),
      messages_(messages),
      urlOpener_(urlOpener),
      downloadUrl_(std::move(downloadUrl)),
      imageFolder_(FromStd(sys.GetDataPath()) + QStringLiteral("image/")),
      poster_(std::make_shared<UiPoster>(this)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Torvik云服务器"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  setFixedSize(kWindowWidth, kWindowHeight);
  setStyleSheet(QString::fromUtf8(kStyleSheet));
  // Comes before the service is connected, because the lines below and the notifications use the
  // widgets created here, such as logBox_ and autoStartBox_.
  BuildWindow();  // loads every picture

  sys_.SetTransferService(&transfer_);
  // The lambda holds its own shared pointer to the poster, so a late wake-up still finds a valid
  // object, which drops the event after Detach.
  sys_.SetLogAppender(MakeLogPageAppender(*logBox_), [poster = poster_] { poster->Post(kLogDrainEvent); });
  sys_.SetObserver(this);

  {
    // Without the blocker setChecked would emit toggled, and AutoStartChanged would write the
    // setting that has just been read.
    const QSignalBlocker block(autoStartBox_);  // filling the box is no change of the choice
    autoStartBox_->setChecked(sys_.GetAutoStart());
  }
  userEdit_->setText(FromStd(sys_.UserName()));
  passwordEdit_->setText(FromStd(sys_.Password()));
  // The three Show calls bring panel and buttons to the service's present state, because
  // notifications report only later changes.
  ShowLoginState();
  ShowDirectState();
  ShowTransferState();
  SelectPage(kPageServices);
}

TfrmMain::~TfrmMain() {
  // Nothing may reach the window any more: notifications, log entries, relay events.
  sys_.SetObserver(nullptr);
  // From here on, wake-ups from the log and notifications still under way end in the poster and
  // not in the window.
  poster_->Detach();
  try {
    // A destructor must not let an exception out, so a failure to stop is swallowed.
    sys_.ChangeTransferService(false);  // the relay client goes with the window
  } catch (...) {
  }
  // The appender writes into logBox_, so it is taken away while that widget still exists.
  sys_.SetLogAppender(nullptr, {});
  // The thread uses this object and sys_, so it has to end before the members go. Destroying a
  // std::thread that is still joinable would also end the program.
  if (versionCheck_.joinable()) versionCheck_.join();
  // transfer_ is a member of the window, so the service must give up its pointer to it before the
  // members are destroyed. By now the relay has been told to stop.
  sys_.SetTransferService(nullptr);
}

// ---- Building the window.

TPictureButton* TfrmMain::Picture(const QString& name, const QString& objectName, QSize size) {
  // Created without a parent: the caller must add it to a layout, which gives it one. An empty
  // size, which QSize treats as invalid, leaves both the picture's and the widget's size to the
  // caller.
  auto* picture = new TPictureButton(imageFolder_, name);
  picture->setObjectName(objectName);
  if (size.isValid()) {
    picture->SetPictureSize(size);
    picture->setFixedSize(size);
  }
  return picture;
}

void TfrmMain::BuildWindow() {
  auto* root = new QVBoxLayout(this);
  // The margin of one pixel keeps the child widgets off the border that paintEvent draws.
  root->setContentsMargins(1, 1, 1, 1);
  root->setSpacing(0);
  root->addWidget(BuildTitleBar());
  root->addWidget(BuildMenu());

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  body->addWidget(BuildSidebar());
  // SelectPage uses the page number directly as the index in this stack, so the order of the
  // addWidget calls is fixed: services 0, settings 1, empty 2, contact 3, help 4, log 5, about 6.
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pages"));
  pages_->addWidget(BuildServicesPage());
  pages_->addWidget(BuildSettingsPage());
  // Holds index 2, which belongs to the third picture button. Without it the contact page and all
  // later ones would move down by one and their buttons would open the wrong page.
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("emptyPage"));
  pages_->addWidget(empty);
  pages_->addWidget(
      BuildContactPage(QStringLiteral("联系我们"),
                       QStringLiteral("服务器的安装、云账户的开通和中转服务的申请，请联系您的软件供应商。\n\n"
                                      "联系时请告知企业号和本窗口左下方显示的程序版本。")));
  pages_->addWidget(
      BuildContactPage(QStringLiteral("帮助指南"),
                       QStringLiteral("1. 在左上方输入企业号和密码，点击登录，连接云账户。\n"
                                      "2. 服务器有外网地址时，在“服务”页启动直连服务；没有时启动中转服务。\n"
                                      "3. 在“设置”页修改数据库连接和系统设置，保存后立即生效。\n"
                                      "4. “运行日志”页显示服务器的运行情况，出现问题时请先查看日志。")));
  pages_->addWidget(BuildLogPage());
  pages_->addWidget(BuildAboutPage());
  auto* pageFrame = new QVBoxLayout;
  pageFrame->setContentsMargins(24, 18, 24, 18);
  pageFrame->addWidget(pages_);
  body->addLayout(pageFrame, 1);
  root->addLayout(body, 1);
}

QWidget* TfrmMain::BuildTitleBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("titleBar"));
  // Asks Qt to paint the style sheet's background on this plain QWidget.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(40);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 0, 8, 0);
  auto* logo = Picture(QStringLiteral("logo"), QStringLiteral("titleLogo"), {26, 26});
  // Disabled, so the logo does not react like the buttons beside it.
  logo->setEnabled(false);
  row->addWidget(logo);
  auto* title = new QLabel(QStringLiteral("Torvik移动应用服务器"));
  title->setObjectName(QStringLiteral("titleText"));
  row->addWidget(title);
  row->addStretch();
  auto* minimise = Picture(QStringLiteral("min"), QStringLiteral("minButton"), {28, 28});
  minimise->setToolTip(QStringLiteral("最小化"));
  connect(minimise, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  row->addWidget(minimise);
  auto* close = Picture(QStringLiteral("close"), QStringLiteral("closeButton"), {28, 28});
  close->setToolTip(QStringLiteral("退出"));
  // The local variable close hides QWidget::close inside this function, hence the explicit this.
  connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
  row->addWidget(close);
  return bar;
}

QMenuBar* TfrmMain::BuildMenu() {
  auto* menu = new QMenuBar;
  menu->setObjectName(QStringLiteral("menu"));
  auto* system = menu->addMenu(QStringLiteral("系统"));
  // The only dialog of this menu that opens without a login; the other two check RequireLogin
  // first.
  system->addAction(QStringLiteral("云账户设置"), this, [this] { ShowLoginDialog(); });
  system->addAction(QStringLiteral("数据库连接"), this, [this] { ShowServerDialog(); });
  system->addAction(QStringLiteral("系统设置"), this, [this] { ShowSystemDialog(); });
  menu->addAction(QStringLiteral("退出"), this, [this] { close(); });
  return menu;
}

QWidget* TfrmMain::BuildSidebar() {
  auto* side = new QWidget;
  side->setObjectName(QStringLiteral("sidebar"));
  side->setAttribute(Qt::WA_StyledBackground);
  side->setFixedWidth(230);
  auto* col = new QVBoxLayout(side);
  col->setContentsMargins(14, 14, 14, 10);
  col->setSpacing(10);

  // Account panel (logged in) and login panel (logged out).
  accountStack_ = new QStackedWidget;
  accountStack_->setObjectName(QStringLiteral("accountStack"));
  accountStack_->setFixedHeight(150);
  accountPanel_ = new QWidget;
  accountPanel_->setObjectName(QStringLiteral("accountPanel"));
  {
    auto* grid = new QGridLayout(accountPanel_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Picture(QStringLiteral("tenant"), QStringLiteral("tenantPicture"), {40, 40}), 0, 0, 3, 1,
                    Qt::AlignTop);
    // Adds one caption and value pair. The label is returned through the reference to the member
    // pointer, which HandleNotify later uses to fill in the text.
    const auto line = [&](int row, const QString& caption, QLabel*& value, const QString& name) {
      grid->addWidget(new QLabel(caption), row, 1);
      value = new QLabel;
      value->setObjectName(name);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      grid->addWidget(value, row, 2);
    };
    line(0, QStringLiteral("企业号："), tenantNo_, QStringLiteral("tenantNo"));
    line(1, QStringLiteral("企业名："), tenantName_, QStringLiteral("tenantName"));
    line(2, QStringLiteral("应用号："), appNo_, QStringLiteral("appNo"));
    auto* logout = Picture(QStringLiteral("logout"), QStringLiteral("logoutButton"), {110, 32});
    logout->setText(QStringLiteral("退出登录"));
    logout->SetCaptionPlace(TPictureButton::CaptionPlace::Over);
    connect(logout, &QAbstractButton::clicked, this, [this] { Logout(); });
    grid->addWidget(logout, 3, 1, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
  }
  loginPanel_ = new QWidget;
  loginPanel_->setObjectName(QStringLiteral("loginPanel"));
  {
    auto* grid = new QGridLayout(loginPanel_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Picture(QStringLiteral("user"), QStringLiteral("userPicture"), {22, 22}), 0, 0);
    userEdit_ = new QLineEdit;
    userEdit_->setObjectName(QStringLiteral("userEdit"));
    userEdit_->setPlaceholderText(QStringLiteral("企业号"));
    grid->addWidget(userEdit_, 0, 1);
    grid->addWidget(Picture(QStringLiteral("password"), QStringLiteral("passwordPicture"), {22, 22}), 1, 0);
    passwordEdit_ = new QLineEdit;
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setPlaceholderText(QStringLiteral("密    码"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    grid->addWidget(passwordEdit_, 1, 1);
    auto* login = Picture(QStringLiteral("login"), QStringLiteral("loginButton"), {110, 32});
    login->setText(QStringLiteral("登录"));
    login->SetCaptionPlace(TPictureButton::CaptionPlace::Over);
    connect(login, &QAbstractButton::clicked, this, [this] { Login(); });
    // The return key in the password field does the same as the login button.
    connect(passwordEdit_, &QLineEdit::returnPressed, this, [this] { Login(); });
    grid->addWidget(login, 2, 1, Qt::AlignLeft);
  }
  // ShowLoginState switches between the two panels by widget and not by index, so their order here
  // does not matter.
  accountStack_->addWidget(accountPanel_);
  accountStack_->addWidget(loginPanel_);
  col->addWidget(accountStack_);

  // Navigation: four picture buttons and three labelled icon buttons.
  auto* pageGrid = new QGridLayout;
  pageGrid->setSpacing(8);
  const QString pageTips[4] = {QStringLiteral("服务"), QStringLiteral("设置"), QString(),
                               QStringLiteral("联系我们")};
  // Lays the buttons out in two rows of two: button 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
  // The number is also the page index and part of the picture name.
  for (int i = 0; i < 4; ++i) {
    auto* button = Picture(QStringLiteral("page%1").arg(i), QStringLiteral("pageButton%1").arg(i), {92, 64});
    button->setToolTip(pageTips[i]);
    connect(button, &QAbstractButton::clicked, this, [this, i] { SelectPage(i); });
    pageGrid->addWidget(button, i / 2, i % 2);
    // Kept so that SelectPage can change the picture of the selected button.
    pageButtons_[static_cast<std::size_t>(i)] = button;
  }
  col->addLayout(pageGrid);
  const QString navCaptions[3] = {QStringLiteral("帮助指南"), QStringLiteral("运行日志"),
                                  QStringLiteral("关于")};
  for (int i = 0; i < 3; ++i) {
    auto* button = Picture(QStringLiteral("page%1").arg(i + 4), QStringLiteral("navButton%1").arg(i + 4), {});
    button->SetPictureSize({20, 20});
    button->setText(navCaptions[i]);
    button->setFixedHeight(26);
    // Maps i = 0, 1, 2 to help, log and about, which must follow one another in the page
    // numbering. These buttons are not in pageButtons_, so selecting them changes no picture of
    // theirs.
    connect(button, &QAbstractButton::clicked, this, [this, i] { SelectPage(kPageHelp + i); });
    col->addWidget(button);
  }
  col->addStretch();

  // Version bar.
  auto* check = Picture(QStringLiteral("checkversion"), QStringLiteral("checkVersionLink"), {});
  check->SetPictureSize({16, 16});
  check->setText(QStringLiteral("检查更新"));
  connect(check, &QAbstractButton::clicked, this, [this] { CheckAppVerInBackground(); });
  col->addWidget(check);
  newVersionLink_ = Picture(QStringLiteral("newversion"), QStringLiteral("newVersionLink"), {});
  newVersionLink_->SetPictureSize({16, 16});
  newVersionLink_->setText(QStringLiteral("有新版本更新"));
  newVersionLink_->setVisible(false);  // until a newer version is known
  connect(newVersionLink_, &QAbstractButton::clicked, this, [this] { OpenNewVersionPage(); });
  col->addWidget(newVersionLink_);
  // fromUtf8 gets only a pointer here and reads up to a null character, so the text behind
  // kProgramVersion must end with one.
  auto* version = new QLabel(QStringLiteral("V") + QString::fromUtf8(kProgramVersion.data()));
  version->setObjectName(QStringLiteral("versionText"));
  col->addWidget(version);
  return side;
}

QWidget* TfrmMain::BuildServicesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("servicesPage"));
  auto* col = new QVBoxLayout(page);
  col->setSpacing(18);
  const auto toAbout = [this](QAbstractButton* b) {
    connect(b, &QAbstractButton::clicked, this, [this] { SelectPage(kPageAbout); });
  };
  // Builds one service box and returns its start/stop button through the reference parameter. The
  // key is the prefix of the object names: "direct" gives directIcon, directTitle, directText and
  // directButton.
  const auto serviceRow = [&](const QString& key, const QString& title, const QString& text,
                              TPictureButton*& button) {
    auto* box = new QGroupBox;
    auto* row = new QHBoxLayout(box);
    auto* icon = Picture(QStringLiteral("direct"), key + QStringLiteral("Icon"), {56, 56});
    toAbout(icon);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* titleButton = new QPushButton(title);
    titleButton->setObjectName(key + QStringLiteral("Title"));
    titleButton->setProperty("role", QStringLiteral("serviceTitle"));
    titleButton->setFlat(true);
    titleButton->setCursor(Qt::PointingHandCursor);
    titleButton->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
    toAbout(titleButton);
    texts->addWidget(titleButton);
    auto* label = new QLabel(text);
    label->setObjectName(key + QStringLiteral("Text"));
    label->setProperty("role", QStringLiteral("serviceText"));
    label->setWordWrap(true);
    label->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal. The property marks this label for eventFilter, which turns a
    // mouse release on it into a jump to the about page.
    label->setProperty("leadsToAbout", true);
    label->installEventFilter(this);
    texts->addWidget(label);
    row->addLayout(texts, 1);
    button = Picture(QStringLiteral("openservice"), key + QStringLiteral("Button"), {120, 40});
    button->SetCaptionPlace(TPictureButton::CaptionPlace::Over);
    row->addWidget(button);
    col->addWidget(box);
  };
  auto* heading = new QLabel(QStringLiteral("服务"));
  heading->setObjectName(QStringLiteral("pageTitle"));
  col->addWidget(heading);
  serviceRow(QStringLiteral("direct"), QStringLiteral("直连服务"),
             QStringLiteral("如果您的服务器可以正常外网访问，请启动直连服务，适用于大多数用户"),
             directButton_);
  serviceRow(QStringLiteral("transfer"), QStringLiteral("中转服务"),
             QStringLiteral("如果您的服务器不能外网访问，请启动中转服务，中转服务为适应处理不能将服务器不\n"
                            "具备外网IP的网络环境，如果您有疑问，请联系我们的客服人员详细咨询。"),
             transferButton_);
  // Connected only now, since the serviceRow calls above are what set these two pointers.
  connect(directButton_, &QAbstractButton::clicked, this, [this] { ToggleDirectService(); });
  connect(transferButton_, &QAbstractButton::clicked, this, [this] { ToggleTransferService(); });
  auto* hiddenDirect = new QPushButton(QStringLiteral("开启直连服务"));
  hiddenDirect->setObjectName(QStringLiteral("openDirectButton"));
  hiddenDirect->setVisible(false);
  connect(hiddenDirect, &QPushButton::clicked, this, [this] { ToggleDirectService(); });
  col->addWidget(hiddenDirect);
  col->addStretch();
  return page;
}

QWidget* TfrmMain::BuildSettingsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settingsPage"));
  auto* col = new QVBoxLayout(page);
  // Adds a cancel and a save button to a section. The handlers are copied into the lambdas, as the
  // parameters end with the call, and they run inside Guarded, so they may throw.
  const auto sectionButtons = [&](QLayout* into, const QString& key, const std::function<void()>& cancel,
                                  const std::function<void()>& save) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancelButton = Picture(QStringLiteral("cancel"), key + QStringLiteral("CancelButton"), {96, 32});
    cancelButton->setText(QStringLiteral("取消"));
    cancelButton->SetCaptionPlace(TPictureButton::CaptionPlace::Over);
    connect(cancelButton, &QAbstractButton::clicked, this, [this, cancel] { Guarded(cancel); });
    row->addWidget(cancelButton);
    auto* saveButton = Picture(QStringLiteral("save"), key + QStringLiteral("SaveButton"), {96, 32});
    saveButton->setText(QStringLiteral("保存"));
    saveButton->SetCaptionPlace(TPictureButton::CaptionPlace::Over);
    connect(saveButton, &QAbstractButton::clicked, this, [this, save] { Guarded(save); });
    row->addWidget(saveButton);
    // The cast yields null for a layout that is not a QBoxLayout, so callers must pass one. Both
    // calls below pass a QVBoxLayout.
    qobject_cast<QBoxLayout*>(into)->addLayout(row);
  };
  const auto sectionTitle = [&](const QString& title) {
    auto* row = new QHBoxLayout;
    row->addWidget(Picture(QStringLiteral("set"), QString(), {22, 22}));
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("pageTitle"));
    row->addWidget(label);
    row->addStretch();
    col->addLayout(row);
  };

  sectionTitle(QStringLiteral("帐套设置"));
  auto* db = new QVBoxLayout;
  auto* dbForm = new QFormLayout;
  dbUrlEdit_ = new QLineEdit;
  dbUrlEdit_->setObjectName(QStringLiteral("dbUrlEdit"));
  dbUrlEdit_->setPlaceholderText(QStringLiteral("主机名，或 主机名,端口"));
  dbUserEdit_ = new QLineEdit;
  dbUserEdit_->setObjectName(QStringLiteral("dbUserEdit"));
  dbPwdEdit_ = new QLineEdit;
  dbPwdEdit_->setObjectName(QStringLiteral("dbPwdEdit"));
  dbPwdEdit_->setEchoMode(QLineEdit::Password);
  dbForm->addRow(QStringLiteral("服务器"), dbUrlEdit_);
  dbForm->addRow(QStringLiteral("用    户"), dbUserEdit_);
  dbForm->addRow(QStringLiteral("密    码"), dbPwdEdit_);
  db->addLayout(dbForm);
  sectionButtons(
      db, QStringLiteral("db"), [this] { CancelDatabaseSection(); }, [this] { SaveDatabaseSection(); });
  col->addLayout(db);
  col->addSpacing(12);

  sectionTitle(QStringLiteral("系统设置"));
  auto* system = new QVBoxLayout;
  auto* grid = new QGridLayout;
  autoStartBox_ = new QCheckBox(QStringLiteral("开机启动程序"));
  autoStartBox_->setObjectName(QStringLiteral("autoStartBox"));
  // This choice is stored as soon as the box is toggled, and the section's save and cancel buttons
  // do not touch it. Code that fills the box must block its signals, as the constructor does.
  connect(autoStartBox_, &QCheckBox::toggled, this, [this](bool on) { AutoStartChanged(on); });
  directAutoBox_ = new QCheckBox(QStringLiteral("自动启动直连服务"));
  directAutoBox_->setObjectName(QStringLiteral("directAutoBox"));
  autoDirectUrlBox_ = new QCheckBox(QStringLiteral("自动生成直连地址"));
  autoDirectUrlBox_->setObjectName(QStringLiteral("autoDirectUrlBox"));
  transferAutoBox_ = new QCheckBox(QStringLiteral("自动启动中转服务"));
  transferAutoBox_->setObjectName(QStringLiteral("transferAutoBox"));
  directUrlEdit_ = new QLineEdit;
  directUrlEdit_->setObjectName(QStringLiteral("directUrlEdit"));
  // A free text field, so it can hold anything. SaveSystemSection checks the text with
  // ParseDirectPort before using it.
  directPortEdit_ = new QLineEdit;
  directPortEdit_->setObjectName(QStringLiteral("directPortEdit"));
  grid->addWidget(autoStartBox_, 0, 0);
  grid->addWidget(directAutoBox_, 0, 1);
  grid->addWidget(autoDirectUrlBox_, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("直连地址")), 1, 0);
  grid->addWidget(directUrlEdit_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("直连端口")), 2, 0);
  grid->addWidget(directPortEdit_, 2, 1);
  grid->addWidget(transferAutoBox_, 3, 0);
  system->addLayout(grid);
  sectionButtons(
      system, QStringLiteral("system"), [this] { CancelSystemSection(); }, [this] { SaveSystemSection(); });
  col->addLayout(system);
  col->addStretch();
  return page;
}

QWidget* TfrmMain::BuildLogPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("logPage"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("运行日志"));
  heading->setObjectName(QStringLiteral("pageTitle"));
  col->addWidget(heading);
  // The constructor hands this box to the log appender, so the page has to be built before the log
  // is connected.
  logBox_ = new QPlainTextEdit;
  logBox_->setObjectName(QStringLiteral("logBox"));
  logBox_->setReadOnly(true);
  logBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  col->addWidget(logBox_);
  return page;
}

QWidget* TfrmMain::BuildAboutPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("aboutPage"));
  auto* col = new QVBoxLayout(page);
  col->addStretch();
  auto* logo = Picture(QStringLiteral("logo"), QStringLiteral("aboutLogo"), {96, 96});
  logo->setEnabled(false);
  col->addWidget(logo, 0, Qt::AlignHCenter);
  auto* name = new QLabel(QStringLiteral("Torvik软件移动应用服务器"));
  name->setObjectName(QStringLiteral("productName"));
  col->addWidget(name, 0, Qt::AlignHCenter);
  col->addWidget(new QLabel(QStringLiteral("版本 V") + QString::fromUtf8(kProgramVersion.data())), 0,
                 Qt::AlignHCenter);
  col->addStretch();
  return page;
}

// A heading over a block of wrapped text. The help page is built with it as well.
QWidget* TfrmMain::BuildContactPage(const QString& title, const QString& text) {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("pageTitle"));
  col->addWidget(heading);
  auto* body = new QLabel(text);
  body->setWordWrap(true);
  col->addWidget(body);
  col->addStretch();
  return page;
}

// ---- Notifications.

void TfrmMain::OnServiceNotify(int code) noexcept {
  try {
    // Touches no widget: the event is handled later on the window's own thread, after whatever was
    // posted earlier.
    poster_->Post(new NotifyEvent(code));
  } catch (...) {
    // Out of memory: the notification is lost, the poster's thread goes on.
  }
}

// Qt delivers posted events on the thread the window belongs to, so everything reached from here
// may use widgets.
void TfrmMain::customEvent(QEvent* event) {
  if (event->type() == kNotifyEvent) {
    const int code = static_cast<NotifyEvent*>(event)->Code();
    Guarded([&] { HandleNotify(code); });
    // Called after the widgets are updated, and also when the handler failed, since Guarded has
    // already turned the exception into a message.
    if (notifyListener_) notifyListener_(code);
  } else if (event->type() == kLogDrainEvent) {
    // The wake function only posted an event. The entries are written out here, because the text
    // box may be used on the UI thread alone.
    sys_.Log().Drain();
  } else if (event->type() == kStartupEvent) {
    Startup();
  }
}

// The code tells which value changed, and the value is read from sys_ at this moment. Two queued
// notifications for the same value therefore both show its latest state.
void TfrmMain::HandleNotify(int code) {
  switch (code) {
    case kNotifyCloudLogin:
      sys_.ApplyCloudLogin();
      break;
    case kNotifyDirectService:
      ShowDirectState();
      break;
    case kNotifyServerID:
      ShowLoginState();
      break;
    case kNotifyDBUrl:
      dbUrlEdit_->setText(FromStd(sys_.DBUrl()));
      break;
    case kNotifyDBUserName:
      dbUserEdit_->setText(FromStd(sys_.DBUserName()));
      break;
    case kNotifyDBPwd:
      dbPwdEdit_->setText(FromStd(sys_.DBPwd()));
      break;
    case kNotifyDirectAutoOpen:
      directAutoBox_->setChecked(sys_.DirectAutoOpen());
      break;
    case kNotifyTransferAutoOpen:
      transferAutoBox_->setChecked(sys_.TransferAutoOpen());
      break;
    case kNotifyDirectUrl:
      directUrlEdit_->setText(FromStd(sys_.DirectUrl()));
      break;
    case kNotifyDirectPort:
      directPortEdit_->setText(QString::number(sys_.DirectPort()));
      break;
    case kNotifyTenantNo:
      tenantNo_->setText(FromStd(sys_.TenantNo()));
      break;
    case kNotifyTenantName:
      tenantName_->setText(FromStd(sys_.TenantName()));
      break;
    case kNotifyAppNo:
      appNo_->setText(FromStd(sys_.AppNo()));
      break;
    case kNotifyAppVer:
      CheckNewVersion();
      break;
    case kNotifyTransferClosed:
      ShowTransferState();
      break;
    case kNotifyAutoDirectUrl:
      autoDirectUrlBox_->setChecked(sys_.AutoDirectUrl());
      break;
    default:
      break;  // nothing shown depends on the other codes
  }
}

void TfrmMain::ShowDirectState() {
  const bool open = sys_.DirectServiceOpen();
  // Picture and caption name the action a click would take, not the present state: an open service
  // shows "停止服务".
  directButton_->SetPictureName(open ? QStringLiteral("closeservice") : QStringLiteral("openservice"));
  directButton_->setText(open ? QStringLiteral("停止服务") : QStringLiteral("启动服务"));
}

void TfrmMain::ShowTransferState() {
  const bool open = sys_.TransferServiceOpen();
  transferButton_->SetPictureName(open ? QStringLiteral("closeservice") : QStringLiteral("openservice"));
  transferButton_->setText(open ? QStringLiteral("停止服务") : QStringLiteral("启动服务"));
}

void TfrmMain::ShowLoginState() {
  // An ID of 1 or more counts as logged in. RequireLogin applies the same test, so the two must
  // stay in step.
  accountStack_->setCurrentWidget(sys_.ServerID() >= 1 ? accountPanel_ : loginPanel_);
}

// ---- Showing, closing and moving the window.

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever the window is hidden and shown, but Startup may run only once.
  if (!shown_) {
    shown_ = true;
    // After the first paint, so the window is there while the cloud is asked.
    poster_->Post(kStartupEvent);
  }
}

void TfrmMain::Startup() {
  Guarded([this] {
    // The steps share one Guarded call, so an exception in one skips those after it: if the admin
    // service cannot be opened, no login is tried. The version check further down runs in any
    // case.
    sys_.OpenAdminService();
    sys_.ServerLogout();  // every shown value in its logged-out state
    const auto name = sys_.UserName();
    // Without a stored account name there is nothing to log in with, and the login panel stays.
    if (!name.empty()) sys_.ServerLogin(name, sys_.Password());
  });
  CheckAppVerInBackground();
  started_ = true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A failure to stop the direct service is shown, but the window closes all the same. The relay
  // is stopped later, in the destructor.
  Guarded([this] { sys_.ChangeDirectService(false); });
  event->accept();
}

void TfrmMain::mousePressEvent(QMouseEvent* event) {
  // Presses that no control took: the title bar and the background move the window.
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    // Remembers where in the window it was grabbed. Grabbed at (500, 300) with the window at (400,
    // 280), the offset is (100, 20); moving the pointer to (510, 305) puts the window at (410,
    // 285).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event) {
  // The button state is tested too, so the window does not follow the pointer when the release
  // never arrived here.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Only widgets marked in BuildServicesPage react. Returning true consumes the release, and all
  // other events take their normal way.
  if (event->type() == QEvent::MouseButtonRelease && watched->property("leadsToAbout").toBool()) {
    SelectPage(kPageAbout);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Without a frame of its own the window draws a thin border.
  QPainter p(this);
  p.setPen(QColor(0x1d, 0x5f, 0xbf));
  // A one pixel pen draws the right and bottom lines at x + width and y + height. Without the -1
  // they would fall just outside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Handlers.

void TfrmMain::Guarded(const std::function<void()>& handler) {
  // Runs the handler at once and shows any std::exception as a message, which keeps it from
  // leaving a slot or event handler and entering Qt's event loop.
  try {
    handler();
  } catch (const std::exception& e) {
    messages_.Show(QString::fromUtf8(e.what()));
  }
}

bool TfrmMain::RequireLogin(const QString& refusal) {
  // Returns true when logged in. Otherwise it shows the given refusal and returns false, and the
  // caller has to stop.
  if (sys_.ServerID() >= 1) return true;
  messages_.Show(refusal);
  return false;
}

void TfrmMain::Login() {
  // The name is trimmed, the password is not. The panel is not switched here: that happens when
  // kNotifyServerID arrives.
  Guarded([this] { sys_.ServerLogin(ToStd(userEdit_->text().trimmed()), ToStd(passwordEdit_->text())); });
}

void TfrmMain::Logout() {
  Guarded([this] { sys_.ServerLogout(); });
}

void TfrmMain::ToggleDirectService() {
  // Asks the service for its state at the moment of the click and requests the opposite. The
  // button itself changes when the notification leads to ShowDirectState.
  Guarded([this] { sys_.ChangeDirectService(!sys_.DirectServiceOpen()); });
}

void TfrmMain::ToggleTransferService() {
  Guarded([this] { sys_.ChangeTransferService(!sys_.TransferServiceOpen()); });
}

void TfrmMain::SelectPage(int page) {
  // Sets all four pictures on each call, which also clears the previous selection. For page 1 the
  // second button gets "page1a" and the others their plain names; for help, log and about, all
  // four are plain.
  for (int i = 0; i < 4; ++i) {
    QString name = QStringLiteral("page%1").arg(i);
    if (i == page) name += QLatin1Char('a');
    pageButtons_[static_cast<std::size_t>(i)]->SetPictureName(name);  // reloads
  }
  // A page number outside the stack leaves the current page in place.
  if (page >= 0 && page < pages_->count()) pages_->setCurrentIndex(page);
}

void TfrmMain::CheckAppVerInBackground() {
  // exchange tests and sets the flag in one step, so a second call while a check is running
  // returns at once.
  if (versionCheckRunning_.exchange(true)) return;  // the last check has not answered yet
  // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
  // would end the program. The wait is short, because clearing the flag is the last thing the
  // thread does.
  if (versionCheck_.joinable()) versionCheck_.join();
  // Run in a thread of its own so that the window stays usable while CheckAppVer waits for its
  // answer.
  versionCheck_ = std::thread([this] {
    // Touches the window only through the notifications of AppUrl and AppVer.
    sys_.CheckAppVer();
    versionCheckRunning_ = false;
  });
}

void TfrmMain::CheckNewVersion() {
  const auto appVer = sys_.AppVer();
  // Empty means that no version is known, so there is nothing to compare and the link stays as it
  // is.
  if (appVer.empty()) return;
  const auto verdict = CompareVersions(kProgramVersion, appVer);
  // Link and message are separate verdicts: the link follows each comparison and is hidden again
  // when the verdict says so, while the message appears only on request.
  newVersionLink_->setVisible(verdict.showNewVersionLink);
  if (verdict.showMessage) messages_.Show(QStringLiteral("发现新版本，请点击左下方图标更新软件！"));
}

void TfrmMain::OpenNewVersionPage() {
  // Only a web page is handed to the desktop: an address of another kind from the cloud (a local file,
  // a program) gives way to the default download page.
  QUrl url(FromStd(sys_.AppUrl()), QUrl::StrictMode);
  // Needs a valid address with a host and the scheme http or https. The host test also turns away
  // a web address that names no server.
  const auto isWebPage = [](const QUrl& u) {
    return u.isValid() && !u.host().isEmpty() &&
           (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https"));
  };
  if (!isWebPage(url)) url = QUrl(downloadUrl_, QUrl::StrictMode);
  // The default comes from the settings and is held to the same test. If it fails as well, nothing
  // is opened.
  if (!isWebPage(url)) return;
  urlOpener_.Open(url);
}

void TfrmMain::SaveDatabaseSection() {
  if (!RequireLogin(QStringLiteral("请登录后再进行些操作！"))) return;
  // May throw: the save button calls this through Guarded, which shows the error. The fields keep
  // their text whatever the result.
  switch (SaveDatabaseSettings(sys_, ToStd(dbUrlEdit_->text().trimmed()),
                               ToStd(dbUserEdit_->text().trimmed()), ToStd(dbPwdEdit_->text()))) {
    case DbSaveResult::kConnectFailed:
      messages_.Show(QStringLiteral("数据库连接失败！"));
      break;
    case DbSaveResult::kUploadFailed:
      messages_.Show(QStringLiteral("保存参数失败！"));
      break;
    case DbSaveResult::kSaved:
      messages_.Show(QStringLiteral("连接成功！"));
      break;
  }
}

void TfrmMain::CancelDatabaseSection() {
  // Discards what was typed by reading the values back from the service. Nothing is sent.
  dbUrlEdit_->setText(FromStd(sys_.DBUrl()));
  dbUserEdit_->setText(FromStd(sys_.DBUserName()));
  dbPwdEdit_->setText(FromStd(sys_.DBPwd()));
}

void TfrmMain::SaveSystemSection() {
  if (!RequireLogin(QStringLiteral("请登录后再进行些操作！"))) return;
  // A port that is no port is not sent to the cloud, where it would stop phones from reaching the
  // server at its next login.
  const auto port = ParseDirectPort(ToStd(directPortEdit_->text()));
  // Returns before anything is collected, so a bad port saves none of the other settings either.
  // The focus moves to the field that has to be corrected.
  if (!port) {
    messages_.Show(QStringLiteral("直连端口必须是1到65535之间的数字"));
    directPortEdit_->setFocus();
    return;
  }
  SystemSettings s;
  s.directAutoOpen = directAutoBox_->isChecked();
  s.transferAutoOpen = transferAutoBox_->isChecked();
  // Allowed only after the test above, since port is empty when the text could not be read as a
  // port.
  s.directPort = *port;
  s.directUrl = ToStd(directUrlEdit_->text().trimmed());
  s.autoDirectUrl = autoDirectUrlBox_->isChecked();
  messages_.Show(SaveSystemSettings(sys_, s) ? QStringLiteral("设置成功") : QStringLiteral("上传参数失败"));
}

void TfrmMain::CancelSystemSection() {
  // Restores the section's fields from the service. autoStartBox_ is left out because its changes
  // are already stored when it is toggled.
  directAutoBox_->setChecked(sys_.DirectAutoOpen());
  transferAutoBox_->setChecked(sys_.TransferAutoOpen());
  autoDirectUrlBox_->setChecked(sys_.AutoDirectUrl());
  directUrlEdit_->setText(FromStd(sys_.DirectUrl()));
  directPortEdit_->setText(QString::number(sys_.DirectPort()));
  dbUrlEdit_->setText(FromStd(sys_.DBUrl()));
}

void TfrmMain::AutoStartChanged(bool on) {
  Guarded([this, on] { sys_.SetAutoStart(on); });
}

void TfrmMain::ShowLoginDialog() {
  // Needs no login, and the result of exec is not used, as the dialog only displays the stored
  // account.
  CloudAccountDialog dialog(sys_, this);
  dialog.exec();
}

void TfrmMain::ShowServerDialog() {
  if (!RequireLogin(QStringLiteral("请登录后再试！"))) return;
  // Lives on the stack with the window as parent. exec runs its own event loop until the dialog
  // closes, so notifications and log output are still handled meanwhile.
  DbConnectionDialog dialog(sys_, messages_, this);
  dialog.exec();
}

void TfrmMain::ShowSystemDialog() {
  // Checked before the dialog is built, so it is never filled with the values of a logged-out
  // server.
  if (!RequireLogin(QStringLiteral("请登录后再试！"))) return;
  SystemSettingsDialog dialog(sys_, messages_, this);
  dialog.exec();
}

}  // namespace torvik::desktop
