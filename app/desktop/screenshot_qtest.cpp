// The real window on an X server (run under xvfb-run with the xcb platform): it is drawn, its Chinese
// text has a font, and a screenshot of the screen is not blank.

#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QtTest>
#include <filesystem>

#include "app/desktop/main_window.h"
#include "app/desktop/message_box.h"
#include "app/desktop/url_opener.h"
#include "core/sys_public.h"
#include "testkit/temp_dir.h"

namespace torvik::desktop {
namespace {

class RecordingMessageBox final : public IMessageBox {
 public:
  void Show(const QString& text) override { shown << text; }
  QStringList shown;
};

class NoUrlOpener final : public IUrlOpener {
 public:
  bool Open(const QUrl&) override { return false; }
};

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void windowIsDrawnWithChineseText() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(QFontDatabase::families(QFontDatabase::SimplifiedChinese).size() > 0,
             "no font for Chinese text (install fonts-wqy-microhei)");

    testkit::TempDir dir;
    std::filesystem::copy(TORVIK_PICTURE_DIR, dir / "image", std::filesystem::copy_options::recursive);
    ::setenv("TORVIK_MACHINE_FOLDER", dir.Path().c_str(), 1);
    TSysPublicOptions options;
    options.dataPath = dir.Path();
    options.settings.Set("CloudUrl", "http://127.0.0.1:9");  // nothing listens: the checks fail at once
    options.settings.Set("SecretKeyFile", (dir / "secret.key").string());
    TSysPublic sys(std::move(options));
    RecordingMessageBox messages;
    NoUrlOpener opener;
    TfrmMain window(sys, messages, opener, QString());
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.Started());
    QTest::qWait(300);

    // Every glyph of the title has a font on this display.
    const QFontMetrics metrics(window.findChild<QLabel*>(QStringLiteral("titleText"))->font());
    for (const QChar c : QStringLiteral("移动应用服务器直连中转"))
      QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));

    const QImage shot = window.screen()->grabWindow(0).toImage();
    QVERIFY(!shot.isNull());
    const QString file = QStringLiteral(TORVIK_SCREENSHOT_FILE);
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));
    // Not blank: the window's area holds many colours, not one or two.
    QSet<QRgb> colours;
    const QRect area = window.frameGeometry().intersected(shot.rect());
    QVERIFY(area.width() > 400 && area.height() > 300);
    for (int y = area.top(); y <= area.bottom(); y += 3)
      for (int x = area.left(); x <= area.right(); x += 3) colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 50, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
    ::unsetenv("TORVIK_MACHINE_FOLDER");
  }
};

}  // namespace torvik::desktop

QTEST_MAIN(torvik::desktop::ScreenshotTest)
#include "screenshot_qtest.moc"
