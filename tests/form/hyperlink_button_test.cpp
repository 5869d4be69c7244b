/*
 * Checks how a link-like button paints and how it answers mouse and keyboard, by driving real
 * widgets and reading back their pixels. Paint turns a button into an image, and the tests then
 * count exact colours in it or compare it whole with another. Tests that send input or set the
 * focus put the button in a shown window and wait until it is exposed. Each test builds its own
 * widgets, so none depends on another.
 */
#include "form/hyperlink_button.h"

#include <QSignalSpy>
#include <QTest>

using lumetry::HyperlinkButton;

namespace {

// Only exact matches count. An antialiased edge blended with the face is another colour, so
// callers ask for more than zero, not for a fixed number.
int CountPixels(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

QImage Paint(HyperlinkButton& button) {
  // grab() renders a widget that was never shown, too. RGB32 drops the alpha, so images compare by
  // colour alone.
  return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Qt Test runs the private slots as tests, except captionRendering_data, which supplies the rows
// for captionRendering.
class HyperlinkButtonTest : public QObject {
  Q_OBJECT

 private slots:
  void blueNormallyRedWhilePressed();
  void emptyCaptionPaintsOnlyTheFace();
  void captionRendering_data();
  void captionRendering();
  void longCaptionIsCutWithoutEllipsis();
  void clicksLikeAButton();
  void releaseOutsideSendsNoClick();
  void handCursorOverTheFace();
};

// The underline is drawn in the plain text colour, so the exact colour must appear.
void HyperlinkButtonTest::blueNormallyRedWhilePressed() {
  HyperlinkButton button(QStringLiteral("index.html"));
  button.resize(200, 24);

  const QImage normal = Paint(button);
  QVERIFY(CountPixels(normal, HyperlinkButton::kLinkColour) > 0);
  QCOMPARE(CountPixels(normal, HyperlinkButton::kPressedColour), 0);

  // Sets the state directly, without a mouse event or a click.
  button.setDown(true);
  const QImage pressed = Paint(button);
  QVERIFY(CountPixels(pressed, HyperlinkButton::kPressedColour) > 0);
  QCOMPARE(CountPixels(pressed, HyperlinkButton::kLinkColour), 0);
}

// Nothing but the button face, even with the focus: no frame, no focus rectangle.
void HyperlinkButtonTest::emptyCaptionPaintsOnlyTheFace() {
  QWidget window;
  // The window owns the button and deletes it.
  auto* button = new HyperlinkButton(&window);
  button->resize(120, 24);
  window.show();
  button->setFocus();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QImage image = Paint(*button);
  const QColor face = window.palette().color(QPalette::Button);
  // Every pixel must match, 2880 of them at a device pixel ratio of 1; the image's own size keeps
  // this right on denser screens.
  QCOMPARE(CountPixels(image, face), image.width() * image.height());
}

// Ampersands mark a mnemonic and are not shown; "&&" shows one. The whole caption is underlined,
// so a marked letter looks like any other.
void HyperlinkButtonTest::captionRendering_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("other");
  QTest::addColumn<bool>("same");
  QTest::newRow("mnemonic hidden") << "&Photos"
                                   << "Photos" << true;
  QTest::newRow("double ampersand shows") << "A&&B"
                                          << "AB" << false;
  QTest::newRow("single line") << "one\ntwo"
                               << "one two" << true;
}

void HyperlinkButtonTest::captionRendering() {
  QFETCH(QString, caption);
  QFETCH(QString, other);
  QFETCH(bool, same);
  HyperlinkButton first(caption);
  HyperlinkButton second(other);
  // Images of different sizes are never equal, so both buttons get one size.
  first.resize(160, 24);
  second.resize(160, 24);
  QCOMPARE(Paint(first) == Paint(second), same);
}

// A narrow button shows exactly the left part of what a wide one shows.
void HyperlinkButtonTest::longCaptionIsCutWithoutEllipsis() {
  const QString caption = QStringLiteral("/home/someone/Pictures/Holiday 2024/index.html");
  HyperlinkButton wide(caption);
  HyperlinkButton narrow(caption);
  wide.resize(600, 24);
  narrow.resize(90, 24);
  // A centred caption or a border at the narrow button's right edge would break this equality.
  QCOMPARE(Paint(narrow), Paint(wide).copy(0, 0, 90, 24));
}

void HyperlinkButtonTest::clicksLikeAButton() {
  QWidget window;
  auto* button = new HyperlinkButton(QStringLiteral("View"), &window);
  button->resize(100, 24);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // A spy records only what is emitted after it is made, so it precedes the input.
  QSignalSpy clicked(button, &HyperlinkButton::clicked);

  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(clicked.count(), 1);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  QCOMPARE(clicked.count(), 2);
}

void HyperlinkButtonTest::releaseOutsideSendsNoClick() {
  QWidget window;
  window.resize(300, 100);
  auto* button = new HyperlinkButton(QStringLiteral("View"), &window);
  button->setGeometry(10, 10, 100, 24);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicked(button, &HyperlinkButton::clicked);

  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 12));
  // Without a press that took hold, zero clicks would prove nothing.
  QVERIFY(button->isDown());
  // In the button's coordinates: past its 100 by 24 area, yet inside the window, at (260, 70)
  // there.
  const QPoint outside(250, 60);
  QTest::mouseMove(button, outside);
  QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
  QCOMPARE(clicked.count(), 0);
  QVERIFY(!button->isDown());
  QVERIFY(CountPixels(Paint(*button), HyperlinkButton::kLinkColour) > 0);
}

// The cursor belongs to the button's own area, so the hand shows over the face and nowhere else.
void HyperlinkButtonTest::handCursorOverTheFace() {
  QWidget window;
  auto* button = new HyperlinkButton(QStringLiteral("View"), &window);
  QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(HyperlinkButtonTest)
#include "hyperlink_button_test.moc"
