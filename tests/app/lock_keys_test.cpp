// Runs against a private X server (xvfb-run): locks a modifier through XKB, as pressing the key
// would, and checks what the reading and the status bar's panes make of it.
// clang-format off
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include "app/lock_keys.h"
#include "app/main_window.h"

// Xlib defines macros such as None, Bool and Status that break Qt headers read after it.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

class LockKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void indicatorsFollowTheLocks_data();
  void indicatorsFollowTheLocks();

 private:
  Display* display_ = nullptr;
};

void LockKeysTest::initTestCase() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
  display_ = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
  QVERIFY(display_ != nullptr);
}

void LockKeysTest::indicatorsFollowTheLocks_data() {
  QTest::addColumn<unsigned>("keysym");
  QTest::addColumn<QString>("pane");
  QTest::newRow("Caps Lock") << unsigned{XK_Caps_Lock} << "CAP";
  QTest::newRow("Num Lock") << unsigned{XK_Num_Lock} << "NUM";
}

void LockKeysTest::indicatorsFollowTheLocks() {
  QFETCH(unsigned, keysym);
  QFETCH(QString, pane);
  const unsigned mask = XkbKeysymToModifiers(display_, keysym);
  QVERIFY(mask != 0);

  lumetry::MainWindow window(new QWidget);
  QVERIFY(lumetry::ReadLockKeys().has_value());
  auto shown = [&window] {
    QStringList texts;
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>()) texts << label->text();
    return texts;
  };
  auto on = [&pane](const lumetry::LockKeys& keys) {
    return pane == QLatin1String("CAP") ? keys.caps : keys.num;
  };

  for (bool locked : {true, false}) {
    QVERIFY(XkbLockModifiers(display_, XkbUseCoreKbd, mask, locked ? mask : 0));
    XSync(display_, False);
    QCOMPARE(on(*lumetry::ReadLockKeys()), locked);
    window.RefreshLockIndicators();
    QCOMPARE(shown().contains(pane), locked);
  }
}

QTEST_MAIN(LockKeysTest)
#include "lock_keys_test.moc"
