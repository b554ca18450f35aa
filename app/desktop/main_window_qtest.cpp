// The window against the stand-in cloud (in-process) and the stand-in database: notifications,
// automatic login, the version check, the settings sections, page selection, the dialogs and the
// start-with-the-system box. Messages are read from a recording message box.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/desktop/dialogs.h"
#include "app/desktop/main_window.h"
#include "app/desktop/message_box.h"
#include "app/desktop/picture_button.h"
#include "app/desktop/settings_actions.h"
#include "app/desktop/url_opener.h"
#include "core/ini_file.h"
#include "core/sys_public.h"
#include "standin/cloud/cloud_standin.h"
#include "testkit/http_client.h"
#include "testkit/standin.h"
#include "testkit/temp_dir.h"

namespace torvik::desktop {
namespace {

using testkit::FreePort;

constexpr const char* kAccount = "80001";
// Tests search the log page for this exact text to prove that the password is never logged, so it
// must not occur in any ordinary log entry.
constexpr const char* kPassword = "Cloud-PW-4711";
constexpr const char* kDefaultDownload = "https://downloads.example.org/torvik";

// Show returns at once instead of waiting for a user, so a handler that reports something finishes
// inside the click that caused it. The list keeps the order and also the duplicates, which lets a
// test compare it whole and catch an extra message.
class RecordingMessageBox final : public IMessageBox {
 public:
  void Show(const QString& text) override { shown << text; }
  QStringList shown;
};

// Records the address and reports success, so no browser starts during a test.
class RecordingUrlOpener final : public IUrlOpener {
 public:
  bool Open(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// Tests set these with designated initializers, which must follow the order of declaration:
// `{.storedAccount = false, .newestVersion = "1.0.2"}` compiles, the reverse does not.
struct HarnessOptions {
  bool storedAccount = true;
  bool directAutoOpen = false;
  bool transferAutoOpen = false;
  // Equal to the program's own version, so by default the version check shows no link and adds no
  // message to the recorded list.
  std::string newestVersion = "1.0.1";
  bool pictures = true;
};

// One window over its own service object, data folder and stand-in cloud.
class Harness {
 public:
  // The order matters: the environment is set before anything reads it, the cloud is started
  // before its port is put into CloudUrl, and Main.dat and the pictures are in place before the
  // window is built, because the window fills its fields and loads its pictures while it is
  // constructed.
  explicit Harness(const HarnessOptions& o = {}) {
    ::setenv("TORVIK_MACHINE_FOLDER", dir_.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);  // start-with-the-system entries land here
    db_ = testkit::Standin::FromEnvironment();
    const int relayPort = FreePort();
    // What the cloud hands back at login. The values reach the service object only through a
    // login, so a test without one sees the program's defaults instead.
    Json settings = {{"version", "VK"},
                     {"dblist", ""},
                     {"dburl", db_.DBUrl()},
                     {"dbusername", db_.user},
                     {"dbpwd", "DB-PW-SECRET"},
                     {"directport", 0},
                     {"directurl", "127.0.0.1"},
                     {"mode", 1},
                     {"transferurl", "127.0.0.1"},
                     {"transferport", relayPort},
                     {"directautoopen", o.directAutoOpen},
                     {"transferautoopen", o.transferAutoOpen}};
    const Json config = {{"api_port", 0},
                         {"relay_port", relayPort},
                         {"newest", {{"ver", o.newestVersion}, {"url", "http://127.0.0.1/dl/newest"}}},
                         {"accounts",
                          {{{"name", kAccount},
                            {"password", kPassword},
                            {"server_id", 101},
                            {"tenant_app_id", 3001},
                            {"tenant_no", "80001"},
                            {"tenant_name", "演示商贸"},
                            {"app_no", "A-1"},
                            {"settings", settings}}}},
                         {"phones", Json::array()}};
    cloudstandin::StandinOptions cloudOptions;
    cloudOptions.logSink = [this](const std::string& line) {
      std::lock_guard lock(cloudLogMu_);
      cloudLog_.push_back(line);
    };
    cloud_ = std::make_unique<cloudstandin::CloudStandin>(cloudstandin::ParseConfig(config), cloudOptions);
    cloud_->Start();

    // Without this file the start finds no account and sends no login request, which is how the
    // logged-out tests are set up.
    if (o.storedAccount)
      testkit::WriteFile(dir_ / "Main.dat",
                         std::string("[Client]\nUserName=") + kAccount + "\nPassword=" + kPassword + "\n");
    // The pictures are copied into the data folder, so a test can leave them out or add single
    // files without touching the source folder.
    if (o.pictures)
      std::filesystem::copy(TORVIK_PICTURE_DIR, dir_ / "image", std::filesystem::copy_options::recursive);

    TSysPublicOptions sysOptions;
    sysOptions.dataPath = dir_.Path();
    sysOptions.settings.Set("CloudUrl", "http://127.0.0.1:" + std::to_string(cloud_->apiPort()));
    sysOptions.settings.Set("ListenAddress", "127.0.0.1");
    sysOptions.settings.Set("DBDriver", "PostgreSQL Unicode");
    sysOptions.settings.Set("DBDialect", "postgresql");
    sysOptions.settings.Set("DBLoginTimeout", "5");
    sysOptions.settings.Set("SecretKeyFile", (dir_ / "secret.key").string());
    sys_ = std::make_unique<TSysPublic>(std::move(sysOptions));
    // The window keeps references to the service object, the message box and the opener, so all
    // three are members that outlive it.
    window_ = std::make_unique<TfrmMain>(*sys_, messages_, opener_, QString::fromLatin1(kDefaultDownload));
  }
  // Takes things down against the direction of use: the window refers to the service object, which
  // in turn is a client of the cloud. The variables are removed last, since they must hold as long
  // as the program's objects live.
  ~Harness() {
    window_.reset();
    sys_.reset();
    cloud_.reset();
    ::unsetenv("TORVIK_MACHINE_FOLDER");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // Shows the window and waits for its start (logout, automatic login) to have run.
  bool Show() {
    window_->show();
    // The wait runs the event loop for at most 10 seconds and gives false on a timeout. Afterwards
    // the service object's state can be compared directly, but the controls may still lag behind,
    // because their notifications are queued; those checks need the QTRY macros.
    return QTest::qWaitFor([&] { return window_->Started(); }, 10000);
  }
  bool CloudLogContains(const std::string& part) {
    std::lock_guard lock(cloudLogMu_);
    return std::any_of(cloudLog_.begin(), cloudLog_.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
  // Gives the first matching line as a copy, which stays valid after the lock is released. With no
  // match it is empty, so a later search in it fails and the test reports it.
  std::string CloudLogLine(const std::string& part) {
    std::lock_guard lock(cloudLogMu_);
    for (const auto& line : cloudLog_)
      if (line.find(part) != std::string::npos) return line;
    return {};
  }
  QString LogPage() { return Find<QPlainTextEdit>("logBox")->toPlainText(); }

  template <class T>
  T* Find(const char* name) {
    // Matches both the object name and the type, and gives null when either differs. Callers use
    // the result without a check, so a renamed control shows up as a crash here.
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  TPictureButton* Picture(const char* name) {
    // The lookup goes by the Qt base class and then narrows with dynamic_cast, which does not
    // depend on Qt's meta-object for TPictureButton.
    return dynamic_cast<TPictureButton*>(window_->findChild<QAbstractButton*>(QString::fromLatin1(name)));
  }
  // What a control shows: a picture control its picture name, a box "checked" or "unchecked", a field
  // or label its text, the account area the name of its shown panel.
  QString Shown(const char* name) {
    auto* w = window_->findChild<QWidget*>(QString::fromLatin1(name));
    // A missing control gives a text rather than a null access, so the failed comparison names the
    // problem.
    if (!w) return QStringLiteral("<missing>");
    // Asked first, because a picture control matches none of the Qt types tested below and would
    // end up as unknown.
    if (auto* picture = dynamic_cast<TPictureButton*>(w)) return picture->PictureName();
    if (auto* box = qobject_cast<QCheckBox*>(w))
      return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) return stack->currentWidget()->objectName();
    return QStringLiteral("<unknown control>");
  }
  // Replaces the whole text in one step, without key events, so nothing left in the field from the
  // settings remains.
  void Type(const char* name, const QString& text) { Find<QLineEdit>(name)->setText(text); }
  // setChecked emits toggled only when the state changes: ticking a box that is already ticked
  // runs no handler.
  void Tick(const char* name, bool on) { Find<QCheckBox>(name)->setChecked(on); }
  void Click(const char* name) {
    auto* control = window_->findChild<QWidget*>(QString::fromLatin1(name));
    // The check returns from this helper only; the test is marked as failed but carries on after
    // the call.
    QVERIFY2(control, name);
    QTest::mouseClick(control, Qt::LeftButton);
  }
  // The object stays alive after the stop, so its recorded log can still be read while new
  // requests to it fail.
  void StopCloud() { cloud_->Stop(); }

  // Declared first and so destroyed last: the folder is still there while the other members finish
  // with their files.
  testkit::TempDir dir_;
  testkit::Standin db_;
  // Guards cloudLog_.
  std::mutex cloudLogMu_;
  std::vector<std::string> cloudLog_;
  std::unique_ptr<cloudstandin::CloudStandin> cloud_;
  std::unique_ptr<TSysPublic> sys_;
  RecordingMessageBox messages_;
  RecordingUrlOpener opener_;
  std::unique_ptr<TfrmMain> window_;
};

// Runs `thread` and joins it on every path, so a failed check cannot end the process.
struct JoinGuard {
  // A reference, so the guard must be declared after its thread; it is then destroyed first and
  // can still join it.
  std::thread& t;
  ~JoinGuard() {
    // After an explicit join this does nothing. If a failed check returned early, it prevents
    // std::terminate, which the destructor of a running thread would call.
    if (t.joinable()) t.join();
  }
};

// A notification case: what the service object does and what the window then shows.
struct NotifyCase {
  const char* name;
  std::function<bool(TSysPublic&)> act;  // false: the case could not be set up
  // Pairs of a control's object name and the text that Harness::Shown must give for it.
  std::vector<std::pair<const char*, QString>> shown;
};

// Built once on first use and never changed, so an index stands for the same case in the data
// function and in the test. Rows carry the index because a plain struct with a std::function is
// not a registered Qt meta type.
const std::vector<NotifyCase>& NotifyCases() {
  static const std::vector<NotifyCase> cases = {
      {"3 direct service opened",
       [](TSysPublic& s) {
         s.ChangeDirectService(true);
         return true;
       },
       {{"directButton", "closeservice"}}},
      {"3 direct service closed",
       [](TSysPublic& s) {
         s.ChangeDirectService(true);
         // The button shows "openservice" before any opening too. Without this check the case
         // would pass even if the service had never opened.
         if (!s.DirectServiceOpen()) return false;
         s.ChangeDirectService(false);
         return true;
       },
       {{"directButton", "openservice"}}},
      {"10 server id set",
       [](TSysPublic& s) {
         // Any id other than 0 counts as logged in here; 7 differs from the 101 of the login, so
         // the value really changes.
         s.SetServerID(7);
         return true;
       },
       {{"accountStack", "accountPanel"}}},
      {"10 server id cleared",
       [](TSysPublic& s) {
         s.SetServerID(0);
         return true;
       },
       {{"accountStack", "loginPanel"}}},
      {"14-16 database parameters",
       [](TSysPublic& s) {
         s.SetDBUrl("db.example,1500");
         s.SetDBUserName("reader");
         // The non-ASCII characters check that the UTF-8 text of the service object survives the
         // conversion to the field.
         s.SetDBPwd("pw-数据");
         return true;
       },
       {{"dbUrlEdit", "db.example,1500"}, {"dbUserEdit", "reader"}, {"dbPwdEdit", "pw-数据"}}},
      {"17-18 automatic starts",
       [](TSysPublic& s) {
         s.SetDirectAutoOpen(true);
         s.SetTransferAutoOpen(true);
         return true;
       },
       {{"directAutoBox", "checked"}, {"transferAutoBox", "checked"}}},
      {"19-20 direct address and port",
       [](TSysPublic& s) {
         s.SetDirectUrl("10.1.2.3");
         s.SetDirectPort(9001);
         return true;
       },
       {{"directUrlEdit", "10.1.2.3"}, {"directPortEdit", "9001"}}},
      {"21-23 account",
       [](TSysPublic& s) {
         s.SetTenantNo("T-9");
         s.SetTenantName("新名字");
         s.SetAppNo("A-9");
         return true;
       },
       {{"tenantNo", "T-9"}, {"tenantName", "新名字"}, {"appNo", "A-9"}}},
      {"29 relay logged in",
       [](TSysPublic& s) {
         s.ChangeTransferService(true);
         return true;
       },
       {{"transferButton", "closeservice"}}},
      {"29 relay closed",
       [](TSysPublic& s) {
         s.ChangeTransferService(true);
         // Opening the relay ends in the background. Closing before the login has gone through
         // would not test the closing of an open connection.
         if (!QTest::qWaitFor([&] { return s.TransferServiceOpen(); }, 5000)) return false;
         s.ChangeTransferService(false);
         return true;
       },
       {{"transferButton", "openservice"}}},
      {"30 automatic direct address",
       [](TSysPublic& s) {
         s.SetAutoDirectUrl(true);
         return true;
       },
       {{"autoDirectUrlBox", "checked"}}},
  };
  return cases;
}

}  // namespace

// QTest runs each private slot as a test. A slot named like another plus `_data` is not a test
// itself: it supplies the rows, and the test runs once for each.
class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void notificationsUpdateTheWindow_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(NotifyCases().size()); ++i)
      QTest::newRow(NotifyCases()[static_cast<std::size_t>(i)].name) << i;
  }
  void notificationsUpdateTheWindow() {
    QFETCH(int, index);
    const auto& c = NotifyCases()[static_cast<std::size_t>(index)];
    // A fresh harness for each row, so no case sees the settings or services left by another.
    Harness h;
    QVERIFY(h.Show());
    // The login itself fills the settings, so it must be over before the case changes them;
    // otherwise it could overwrite the case's values.
    QCOMPARE(h.sys_->ServerID(), 101);
    QVERIFY(c.act(*h.sys_));
    // The handlers run later from the event queue, so each control is polled. The relay cases also
    // need a network login, hence the long limit.
    for (const auto& [control, expected] : c.shown)
      QTRY_COMPARE_WITH_TIMEOUT(h.Shown(control), expected, 5000);
  }

  void notificationsAreQueuedInPostingOrder() {
    Harness h({.storedAccount = false});
    bool versionHandled = false;  // the start's last notification
    // The `|=` keeps the flag set once the code has been seen, whatever codes follow.
    h.window_->SetNotifyListener([&](int code) { versionHandled |= code == kNotifyAppVer; });
    QVERIFY(h.Show());
    QTRY_VERIFY(versionHandled);
    std::vector<int> handled;
    std::vector<std::thread::id> threads;
    // Replaces the first listener only after the start has settled, so the list begins empty and
    // holds just the worker's five codes.
    h.window_->SetNotifyListener([&](int code) {
      handled.push_back(code);
      threads.push_back(std::this_thread::get_id());
    });
    // The port is set twice on purpose: both notifications must arrive, in place, and not be
    // merged into one.
    std::thread worker([&] {
      h.sys_->SetTenantNo("N1");
      h.sys_->SetDirectPort(1001);
      h.sys_->SetTenantName("名");
      h.sys_->SetDirectPort(1002);
      h.sys_->SetAppNo("A1");
    });
    JoinGuard guard{worker};
    // join blocks the UI thread without running its event loop, so the posted events stay queued
    // and the next checks see the window unchanged.
    worker.join();
    // Nothing has been handled on the posting thread.
    QVERIFY(handled.empty());
    QCOMPARE(h.Shown("tenantNo"), QString());
    QTRY_COMPARE(handled.size(), std::size_t{5});
    // In posting order: tenant number 21, port 20, tenant name 22, port 20 again, app number 23.
    QCOMPARE(handled, (std::vector<int>{21, 20, 22, 20, 23}));
    for (const auto& id : threads) QCOMPARE(id, std::this_thread::get_id());
    // Two notifications with the same code leave the last value, 1002, in the field.
    QCOMPARE(h.Shown("directPortEdit"), QStringLiteral("1002"));
    QCOMPARE(h.Shown("tenantName"), QStringLiteral("名"));
  }

  void startLogsInWithTheStoredAccount_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored account") << true;
    QTest::newRow("no stored account") << false;
  }
  void startLogsInWithTheStoredAccount() {
    QFETCH(bool, stored);
    // Main.dat decides the case; the cloud knows the account in both rows.
    Harness h({.storedAccount = stored});
    // The login fields hold the stored account before the window is shown; the password masked.
    QCOMPARE(h.Shown("userEdit"), stored ? QString::fromLatin1(kAccount) : QString());
    QCOMPARE(h.Find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(h.Show());
    QCOMPARE(h.sys_->ServerID(), stored ? 101 : 0);
    // Without a stored account no login request is sent at all, rather than one with empty fields.
    QCOMPARE(h.CloudLogContains("eaServerLogin"), stored);
    QTRY_COMPARE(h.Shown("accountStack"),
                 stored ? QStringLiteral("accountPanel") : QStringLiteral("loginPanel"));
    if (stored) {
      // Waiting for the name gives the queued account notifications time to be handled; the other
      // two labels are then compared directly.
      QTRY_COMPARE(h.Shown("tenantName"), QStringLiteral("演示商贸"));
      QCOMPARE(h.Shown("tenantNo"), QStringLiteral("80001"));
      QCOMPARE(h.Shown("appNo"), QStringLiteral("A-1"));
    }
    // The version check runs either way; the log page shows the logout of the start.
    QTRY_VERIFY(h.CloudLogContains("appVer"));
    QTRY_VERIFY(h.LogPage().contains(QStringLiteral("[message]:后台登出")));
    QVERIFY(!h.LogPage().contains(QString::fromLatin1(kPassword)));
    QVERIFY(h.messages_.shown.isEmpty());
  }

  void loginButtonAndAutomaticStarts() {
    // The automatic starts are part of the account's settings, so nothing can open until the
    // button's login has fetched them.
    Harness h({.storedAccount = false, .directAutoOpen = true, .transferAutoOpen = true});
    QVERIFY(h.Show());
    h.Type("userEdit", QString::fromLatin1(kAccount));
    h.Type("passwordEdit", QString::fromLatin1(kPassword));
    h.Click("loginButton");
    // Compared without waiting: the login runs to its end inside the click.
    QCOMPARE(h.sys_->ServerID(), 101);
    QTRY_COMPARE(h.Shown("directButton"), QStringLiteral("closeservice"));
    QTRY_COMPARE_WITH_TIMEOUT(h.Shown("transferButton"), QStringLiteral("closeservice"), 5000);
    QTRY_VERIFY(h.LogPage().contains(QStringLiteral("中转服务登录成功")));
    // Counted after both services are up, so a second attempt triggered by a later notification
    // would show as 2.
    QCOMPARE(h.LogPage().count(QStringLiteral("尝试打开直连服务")), 1);
    QCOMPARE(h.LogPage().count(QStringLiteral("尝试打开中转服务")), 1);
    QVERIFY(!h.LogPage().contains(QString::fromLatin1(kPassword)));
    QVERIFY(!h.LogPage().contains(QStringLiteral("DB-PW-SECRET")));

    // The logout button stops the direct service and shows the login panel again.
    h.Click("logoutButton");
    QTRY_COMPARE(h.Shown("accountStack"), QStringLiteral("loginPanel"));
    QTRY_COMPARE(h.Shown("directButton"), QStringLiteral("openservice"));

    // Closing the window closes the direct service.
    h.sys_->SetServerID(101);
    h.sys_->ChangeDirectService(true);
    QVERIFY(h.sys_->DirectServiceOpen());
    // close() gives true when the window accepts it. The service is already closed when the call
    // returns, so no waiting is needed.
    QVERIFY(h.window_->close());
    QVERIFY(!h.sys_->DirectServiceOpen());
  }

  // The link needs a newer version, the message a greater middle number. Against 1.0.1, 1.1.0
  // gives both since 1 > 0, while 2.0.0 gives the link alone since its middle number is 0 as well.
  void versionCheckComparesWithTheProgram_data() {
    QTest::addColumn<QString>("newest");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("message");
    QTest::newRow("1.0.2: link only") << "1.0.2" << true << false;
    QTest::newRow("1.1.0: link and message") << "1.1.0" << true << true;
    QTest::newRow("1.0.1: neither") << "1.0.1" << false << false;
    QTest::newRow("2.0.0: link only (major newer)") << "2.0.0" << true << false;
    QTest::newRow("1.x.0: link only (minor not a number)") << "1.x.0" << true << false;
  }
  void versionCheckComparesWithTheProgram() {
    QFETCH(QString, newest);
    QFETCH(bool, link);
    QFETCH(bool, message);
    // The rows are chosen relative to this version. When the program's version is raised, the test
    // stops here and the rows must be adapted.
    QCOMPARE(QString::fromUtf8(kProgramVersion.data()), QStringLiteral("1.0.1"));
    Harness h({.storedAccount = false, .newestVersion = newest.toStdString()});
    bool versionHandled = false;
    h.window_->SetNotifyListener([&](int code) { versionHandled |= code == kNotifyAppVer; });
    QVERIFY(h.Show());
    // Waiting for the notification matters most for the rows that expect nothing: checked earlier,
    // they would pass before the answer arrived.
    QTRY_VERIFY(versionHandled);
    // isVisibleTo asks whether the link would show inside the window, independent of whether the
    // window itself is on screen.
    QCOMPARE(h.Find<QWidget>("newVersionLink")->isVisibleTo(h.window_.get()), link);
    QCOMPARE(h.messages_.shown,
             message ? QStringList{QStringLiteral("发现新版本，请点击左下方图标更新软件！")} : QStringList{});
  }

  void newVersionLinkOpensTheDownloadPage_data() {
    QTest::addColumn<QString>("appUrl");
    QTest::addColumn<QString>("opened");
    QTest::newRow("cloud's page") << "http://127.0.0.1/dl/newest"
                                  << "http://127.0.0.1/dl/newest";
    // An empty address and any that is not a web address lead to the default page, so a `file:` or
    // `javascript:` text from the cloud never reaches the opener.
    QTest::newRow("none: default page") << "" << kDefaultDownload;
    QTest::newRow("local file: default page") << "file:///etc/passwd" << kDefaultDownload;
    QTest::newRow("not an address: default page") << "javascript:alert(1)" << kDefaultDownload;
  }
  void newVersionLinkOpensTheDownloadPage() {
    QFETCH(QString, appUrl);
    QFETCH(QString, opened);
    // 1.0.2 is newer in the last number only: the link appears, so it can be clicked, but no
    // message does.
    Harness h({.storedAccount = false, .newestVersion = "1.0.2"});
    QVERIFY(h.Show());
    QTRY_VERIFY(h.Find<QWidget>("newVersionLink")->isVisible());
    QTest::qWait(20);
    // Replaces the address that the version check brought, after that check is over, so it cannot
    // be overwritten again.
    h.sys_->SetAppUrl(appUrl.toStdString());
    h.Click("newVersionLink");
    QCOMPARE(h.opener_.opened, QList<QUrl>{QUrl(opened)});
  }

  void saveSystemSectionUploadsTheBoxes() {
    // The opposite of what is ticked below, so each uploaded value proves a change and not a
    // leftover.
    Harness h({.directAutoOpen = true, .transferAutoOpen = false});
    QVERIFY(h.Show());
    // The login's notifications fill the boxes. Ticking before they are handled would lose the
    // test's choices.
    QTRY_COMPARE(h.Shown("directAutoBox"), QStringLiteral("checked"));
    h.Tick("directAutoBox", false);
    h.Tick("transferAutoBox", true);
    h.Tick("autoDirectUrlBox", true);
    // The blanks around the number must be removed: the upload below carries `directport=9123`.
    h.Type("directPortEdit", QStringLiteral(" 9123 "));
    h.Type("directUrlEdit", QStringLiteral("192.0.2.10"));
    h.Click("systemSaveButton");
    QCOMPARE(h.messages_.shown, QStringList{QStringLiteral("设置成功")});
    const auto upload = h.CloudLogLine("eaServerUpSet");
    QVERIFY2(upload.find("directautoopen=false") != std::string::npos, upload.c_str());
    QVERIFY2(upload.find("transferautoopen=true") != std::string::npos, upload.c_str());
    QVERIFY2(upload.find("directport=9123") != std::string::npos, upload.c_str());
    QVERIFY2(upload.find("directurl=\"192.0.2.10\"") != std::string::npos, upload.c_str());
    QVERIFY2(upload.find("autodirecturl=true") != std::string::npos, upload.c_str());
    QVERIFY(!h.sys_->DirectAutoOpen());
    QVERIFY(h.sys_->TransferAutoOpen());
    QCOMPARE(h.sys_->DirectPort(), 9123);
    QCOMPARE(h.sys_->DirectUrl(), "192.0.2.10");
    QVERIFY(h.sys_->AutoDirectUrl());
    // The cloud keeps exactly that combination: the next login brings it back.
    h.sys_->ServerLogin(kAccount, kPassword);
    QVERIFY(!h.sys_->DirectAutoOpen());
    QVERIFY(h.sys_->TransferAutoOpen());
    QCOMPARE(h.sys_->DirectPort(), 9123);
  }

  void saveSystemSectionReopensARunningDirectService() {
    Harness h;
    QVERIFY(h.Show());
    h.sys_->ChangeDirectService(true);
    QVERIFY(h.sys_->DirectServiceOpen());
    const int port = FreePort();
    // Saving takes all fields of the section, so the address must have arrived from the login
    // before the button is pressed.
    QTRY_COMPARE(h.Shown("directUrlEdit"), QStringLiteral("127.0.0.1"));
    h.Type("directPortEdit", QString::number(port));
    h.Click("systemSaveButton");
    QCOMPARE(h.messages_.shown, QStringList{QStringLiteral("设置成功")});
    QVERIFY(h.sys_->DirectServiceOpen());
    // The service must have been closed and opened again on the new port, not merely have the new
    // port stored.
    QCOMPARE(h.sys_->DirectServiceBoundPort(), port);
  }

  void saveSystemSectionRefusals_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("cloudUp");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("logged out") << false << true << "9123"
                                << "请登录后再进行些操作！";
    QTest::newRow("port not a number") << true << true << "88a1"
                                       << "直连端口必须是1到65535之间的数字";
    QTest::newRow("port empty") << true << true << ""
                                << "直连端口必须是1到65535之间的数字";
    // 70000 is a number but above 65535, so it is refused with the same message as text that is no
    // number.
    QTest::newRow("port out of range") << true << true << "70000"
                                       << "直连端口必须是1到65535之间的数字";
    QTest::newRow("cloud refuses the upload") << true << false << "9123"
                                              << "上传参数失败";
  }
  void saveSystemSectionRefusals() {
    QFETCH(bool, loggedIn);
    QFETCH(bool, cloudUp);
    QFETCH(QString, port);
    QFETCH(QString, message);
    // The account has the automatic start on, so unticking the box is a real change that a refusal
    // must not keep.
    Harness h({.storedAccount = loggedIn, .directAutoOpen = true});
    QVERIFY(h.Show());
    QTest::qWait(20);
    // Stopped only after the login, so the program is logged in and the upload is the step that
    // fails.
    if (!cloudUp) h.StopCloud();
    const int portBefore = h.sys_->DirectPort();
    h.Tick("directAutoBox", false);
    h.Type("directPortEdit", port);
    h.Click("systemSaveButton");
    QCOMPARE(h.messages_.shown, QStringList{message});
    // Login and port are checked before anything is sent, so these refusals leave no upload in the
    // cloud's log.
    if (cloudUp) QVERIFY(!h.CloudLogContains("eaServerUpSet"));
    // Nothing changed, and the window goes on: the cancel button brings the stored values back.
    QCOMPARE(h.sys_->DirectAutoOpen(), loggedIn);
    QCOMPARE(h.sys_->DirectPort(), portBefore);
    h.Click("systemCancelButton");
    QCOMPARE(h.Shown("directPortEdit"), QString::number(portBefore));
    QCOMPARE(h.Shown("directAutoBox"), loggedIn ? QStringLiteral("checked") : QStringLiteral("unchecked"));
  }

  void saveDatabaseSection_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("cloudUp");
    QTest::addColumn<QString>("address");  // %1: the stand-in's port
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tested");  // the address the test connection went to; %1 as above
    // %1 stands for the database port, which is known only at run time.
    QTest::newRow("stand-in") << true << true << "127.0.0.1,%1"
                              << "连接成功！"
                              << "[127.0.0.1:%1]";
    QTest::newRow("host,1500 tested on 1500") << true << true << "127.0.0.1,1500"
                                              << "数据库连接失败！"
                                              << "[127.0.0.1:1500]";
    // "15x0" does not parse as a port, so the connection goes to the default 1433 instead of being
    // refused beforehand.
    QTest::newRow("port not a number: 1433") << true << true << "127.0.0.1,15x0"
                                             << "数据库连接失败！"
                                             << "[127.0.0.1:1433]";
    // The connection is tested before the upload, so the tested address is logged although the
    // save fails afterwards.
    QTest::newRow("cloud refuses the upload") << true << false << "127.0.0.1,%1"
                                              << "保存参数失败！"
                                              << "[127.0.0.1:%1]";
    // An empty last column means that no connection was tried, so the log is not searched.
    QTest::newRow("logged out") << false << true << "127.0.0.1,%1"
                                << "请登录后再进行些操作！"
                                << "";
  }
  void saveDatabaseSection() {
    QFETCH(bool, loggedIn);
    QFETCH(bool, cloudUp);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(QString, tested);
    Harness h({.storedAccount = loggedIn});
    QVERIFY(h.Show());
    QTest::qWait(20);
    if (!cloudUp) h.StopCloud();
    const auto urlBefore = h.sys_->DBUrl();
    // arg() is called only when the placeholder is there, because Qt prints a warning for a text
    // without one.
    const QString typed = address.contains(QStringLiteral("%1")) ? address.arg(h.db_.port) : address;
    h.Type("dbUrlEdit", typed);
    h.Type("dbUserEdit", QStringLiteral("postgres"));
    h.Type("dbPwdEdit", QStringLiteral("Typed-PW-77"));
    h.Click("dbSaveButton");
    QCOMPARE(h.messages_.shown, QStringList{message});
    if (!tested.isEmpty()) {
      const QString where = tested.contains(QStringLiteral("%1")) ? tested.arg(h.db_.port) : tested;
      // The start-up's own pool logs a connection to master too: wait for the one to the typed address.
      QTRY_VERIFY2(h.LogPage().contains(QStringLiteral("服务器：") + where), qPrintable(h.LogPage()));
    }
    // The settings take the typed address only when both the connection and the upload succeed; in
    // the other rows the old one stays.
    QCOMPARE(h.sys_->DBUrl(), message == QStringLiteral("连接成功！") ? typed.toStdString() : urlBefore);
    QVERIFY(!h.LogPage().contains(QStringLiteral("Typed-PW-77")));
    // Cancel refills the fields from the settings.
    h.Click("dbCancelButton");
    QCOMPARE(h.Shown("dbUrlEdit"), QString::fromStdString(h.sys_->DBUrl()));
    QCOMPARE(h.Find<QLineEdit>("dbPwdEdit")->echoMode(), QLineEdit::Password);
  }

  // The four sidebar buttons show the selected page by an `a` at the end of their picture name.
  // Pages 4 to 6 have no such button, so all four must be unselected.
  void pageSelection_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<int>("page");
    const QStringList none{"page0", "page1", "page2", "page3"};
    QTest::newRow("services") << "pageButton0" << QStringList{"page0a", "page1", "page2", "page3"} << 0;
    QTest::newRow("settings") << "pageButton1" << QStringList{"page0", "page1a", "page2", "page3"} << 1;
    QTest::newRow("empty") << "pageButton2" << QStringList{"page0", "page1", "page2a", "page3"} << 2;
    QTest::newRow("contact") << "pageButton3" << QStringList{"page0", "page1", "page2", "page3a"} << 3;
    QTest::newRow("help") << "navButton4" << none << 4;
    QTest::newRow("log") << "navButton5" << none << 5;
    QTest::newRow("about") << "navButton6" << none << 6;
    QTest::newRow("service icon to about") << "directIcon" << none << 6;
    QTest::newRow("service title to about") << "transferTitle" << none << 6;
    QTest::newRow("service text to about") << "transferText" << none << 6;
  }
  void pageSelection() {
    QFETCH(QString, button);
    QFETCH(QStringList, pictures);
    QFETCH(int, page);
    Harness h({.storedAccount = false});
    // The services page's button starts selected.
    QCOMPARE(h.Picture("pageButton0")->PictureName(), QStringLiteral("page0a"));
    // Starts from the log page, or from the help page when the log is the target, so the click has
    // to change the page in every row. Neither start page has a sidebar button, which leaves all
    // four unselected.
    h.window_->SelectPage(page == kPageLog ? kPageHelp : kPageLog);  // start elsewhere
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid throughout the call.
    h.Click(button.toLatin1().constData());
    for (int i = 0; i < 4; ++i) {
      auto* picture = h.Picture(QStringLiteral("pageButton%1").arg(i).toLatin1().constData());
      QCOMPARE(picture->PictureName(), pictures[i]);
      QVERIFY(picture->HasPicture());  // reloaded from the file of its new name
    }
    // The page constants follow the order of the stack, so the index can be compared with them
    // directly.
    QCOMPARE(h.Find<QStackedWidget>("pages")->currentIndex(), page);
  }

  void picturesAreEmptyWithoutTheirFiles() {
    Harness h({.storedAccount = false, .pictures = false});
    for (const char* name : {"pageButton0", "directButton", "loginButton", "minButton", "aboutLogo"})
      QVERIFY2(!h.Picture(name)->HasPicture(), name);
    QVERIFY(h.Show());  // and the window works without them
    h.Click("pageButton1");
    QCOMPARE(h.Find<QStackedWidget>("pages")->currentIndex(), 1);
    // A picture that appears later is shown at the next reload.
    std::filesystem::create_directories(h.dir_ / "image");
    // Only the unselected picture of button 0 is provided; button 1 stays without a file as the
    // counterexample.
    std::filesystem::copy_file(std::filesystem::path(TORVIK_PICTURE_DIR) / "page0.png",
                               h.dir_ / "image/page0.png");
    // Selecting page 2 reloads the sidebar pictures: button 0 now finds page0.png, button 1 looks
    // for page1.png and stays empty.
    h.Click("pageButton2");
    QVERIFY(h.Picture("pageButton0")->HasPicture());
    QVERIFY(!h.Picture("pageButton1")->HasPicture());
  }

  void dialogsRefusedWhileLoggedOut_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("database connection") << "数据库连接";
    QTest::newRow("system settings") << "系统设置";
  }
  void dialogsRefusedWhileLoggedOut() {
    QFETCH(QString, item);
    Harness h({.storedAccount = false});
    QVERIFY(h.Show());
    QAction* action = nullptr;
    // Searches every menu by the visible text, so the test does not depend on an item's position.
    for (auto* menu : h.Find<QMenuBar>("menu")->findChildren<QMenu*>())
      for (auto* a : menu->actions())
        if (a->text() == item) action = a;
    QVERIFY(action);
    // Should a dialog open after all, close it so the test ends (and fails).
    bool opened = false;
    QTimer guard;
    // A modal dialog would hold trigger() in its own event loop. The timer still fires inside that
    // loop, so it can close the dialog and record that it opened.
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (auto* modal = QApplication::activeModalWidget()) {
        opened = true;
        modal->close();
      }
    });
    guard.start(20);
    action->trigger();
    QVERIFY(!opened);
    QCOMPARE(h.messages_.shown, QStringList{QStringLiteral("请登录后再试！")});
  }

  void databaseDialog() {
    Harness h;
    QVERIFY(h.Show());
    // On the stack although it has a parent: declared after the harness, it is destroyed first and
    // removes itself from the window, which therefore does not delete it a second time.
    DbConnectionDialog dialog(*h.sys_, h.messages_, h.window_.get());
    auto* server = dialog.findChild<QLineEdit*>(QStringLiteral("serverEdit"));
    QCOMPARE(server->text().toStdString(), h.db_.DBUrl());  // filled from the settings
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->echoMode(), QLineEdit::Password);
    server->setText(QStringLiteral("127.0.0.1,1500"));
    dialog.Confirm();
    QCOMPARE(h.messages_.shown, QStringList{QStringLiteral("连接失败！")});
    // A failed connection leaves the dialog open, with its result unchanged, so the user can
    // correct the entry.
    QCOMPARE(dialog.result(), int{QDialog::Rejected});
    server->setText(QStringLiteral("127.0.0.1,%1").arg(h.db_.port));
    dialog.Confirm();
    QCOMPARE(h.messages_.shown.last(), QStringLiteral("连接成功！"));
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    h.StopCloud();
    // The earlier success left the result at Accepted. Reset it, or the last check could not tell
    // whether this Confirm accepted again.
    dialog.setResult(QDialog::Rejected);
    dialog.Confirm();
    QCOMPARE(h.messages_.shown.last(), QStringLiteral("保存参数失败！"));
    QCOMPARE(dialog.result(), int{QDialog::Rejected});
  }

  void systemDialog() {
    // The two automatic starts differ, so boxes filled the wrong way round would be noticed.
    Harness h({.directAutoOpen = false, .transferAutoOpen = true});
    QVERIFY(h.Show());
    SystemSettingsDialog dialog(*h.sys_, h.messages_, h.window_.get());
    auto* port = dialog.findChild<QSpinBox*>(QStringLiteral("directPortBox"));
    QCOMPARE(port->value(), 8891);  // the cloud's port 0 is no port: the default stays
    QVERIFY(port->isGroupSeparatorShown());
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("transferAutoBox"))->isChecked());
    dialog.findChild<QCheckBox*>(QStringLiteral("directAutoBox"))->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("autoStartBox"))->setChecked(true);
    port->setValue(12345);
    dialog.Confirm();
    QCOMPARE(h.messages_.shown, QStringList{QStringLiteral("设置成功")});
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    QVERIFY(h.sys_->DirectAutoOpen());
    QCOMPARE(h.sys_->DirectPort(), 12345);
    // A ticked box is stored as "-1" and an unticked one as "0"; absent counts as not ticked.
    QCOMPARE(ReadIniValue(h.dir_ / "Main.dat", "Client", "AutoStart", ""), "-1");
    QVERIFY(std::filesystem::exists(h.dir_ / "autostart/torvik-server.desktop"));
    const auto upload = h.CloudLogLine("eaServerUpSet");
    QVERIFY2(upload.find("autodirecturl") == std::string::npos, upload.c_str());  // not the dialog's

    h.StopCloud();
    dialog.setResult(QDialog::Rejected);
    // Unticked while the cloud is down: the upload comes first, so its failure must leave the
    // stored choice and its "-1" alone.
    dialog.findChild<QCheckBox*>(QStringLiteral("autoStartBox"))->setChecked(false);
    dialog.Confirm();
    QCOMPARE(h.messages_.shown.last(), QStringLiteral("上传参数失败"));
    QCOMPARE(dialog.result(), int{QDialog::Rejected});
    QCOMPARE(ReadIniValue(h.dir_ / "Main.dat", "Client", "AutoStart", ""), "-1");  // unchanged
  }

  void accountDialogShowsTheMaskedPassword() {
    Harness h;
    // Needs no shown window and no login: the service object already holds the account from
    // Main.dat.
    CloudAccountDialog dialog(*h.sys_);
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("userEdit"))->text(), QString::fromLatin1(kAccount));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->echoMode(), QLineEdit::Password);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    QCOMPARE(h.sys_->UserName(), kAccount);
  }

  void autoStartBoxWritesTheChoice() {
    Harness h({.storedAccount = false});
    // The harness points XDG_CONFIG_HOME at the test folder, so the entry is written there and not
    // into the real user's autostart.
    const auto entry = h.dir_ / "autostart/torvik-server.desktop";
    auto* box = h.Find<QCheckBox>("autoStartBox");
    QVERIFY(!box->isChecked());                              // "AutoStart" absent: no
    QVERIFY(!std::filesystem::exists(h.dir_ / "Main.dat"));  // filling the box wrote nothing
    // Goes through both directions and ends with on, which the second window below relies on.
    for (const bool on : {true, false, true}) {
      box->setChecked(on);
      QCOMPARE(ReadIniValue(h.dir_ / "Main.dat", "Client", "AutoStart", ""), on ? "-1" : "0");
      QCOMPARE(std::filesystem::exists(entry), on);
    }
    // The next window ticks it from the file.
    h.window_.reset();
    // Uses the same service object, so the first window is destroyed beforehand. The download page
    // can be empty, as the link is not clicked here.
    TfrmMain again(*h.sys_, h.messages_, h.opener_, QString());
    QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("autoStartBox"))->isChecked());
    QVERIFY(h.messages_.shown.isEmpty());
  }

  void logPageShowsTheLog() {
    Harness h({.storedAccount = false});
    auto* box = h.Find<QPlainTextEdit>("logBox");
    // More entries than the log box may keep, so the oldest must drop out.
    for (int i = 0; i < 600; ++i) h.sys_->LogMessage("entry " + std::to_string(i));
    QTRY_VERIFY(box->toPlainText().contains(QStringLiteral("]:entry 599")));
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.size() <= 502);
    static const QRegularExpression shape(QStringLiteral(R"(^\d\d:\d\d:\d\d:\d\d\d\[message\]:entry \d+$)"));
    // An empty line is allowed, as a closing line break leaves one at the end. Any other line must
    // be a whole entry, so a line cut in the middle fails.
    for (const auto& line : lines) QVERIFY2(line.isEmpty() || shape.match(line).hasMatch(), qPrintable(line));
    // The numbers have no leading zeros, so this text matches the very first entry alone; it must
    // have been the one dropped.
    QVERIFY(!lines.first().contains(QStringLiteral("entry 0")));
  }
};

}  // namespace torvik::desktop

// Creates the QApplication the widgets need and runs the test slots. The class has Q_OBJECT inside
// a .cpp file, so its generated moc code is included below.
QTEST_MAIN(torvik::desktop::DesktopTest)
#include "main_window_qtest.moc"
