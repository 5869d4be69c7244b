// The link captions and the progress position the form shows after a run.
#include "form/captions.h"

#include <QTest>
#include <string>

namespace lumetry {

// Checks the caption and progress functions against exact strings and numbers. QTest runs each
// private slot as a test of its own, and they share no state, so their order does not matter.
class CaptionsTest : public QObject {
  Q_OBJECT
 private slots:
  void captionsKeepTheLast37Bytes();
  void editCaptionNamesTheEditorAndCollapsesSeparators();
  void progressPositionTruncates();
};

void CaptionsTest::captionsKeepTheLast37Bytes() {
  QCOMPARE(ViewCaption("/photos/2024/index.html"), std::string("/photos/2024/index.html"));
  const std::string viewed = ViewCaption("/home/someone/Pictures/holidays/2024/summer/index.html");
  QCOMPARE(viewed, std::string("...tures/holidays/2024/summer/index.html"));
  QCOMPARE(viewed.size(), std::size_t{40});
  QCOMPARE(ShortenCaption(std::string(37, 'x')), std::string(37, 'x'));
  // One byte over the limit is enough to shorten: 38 bytes become 3 dots and the last 37, 40 in
  // all.
  QCOMPARE(ShortenCaption(std::string(38, 'x')), "..." + std::string(37, 'x'));
  // A cut inside a two-byte character drops the orphaned half.
  QCOMPARE(ShortenCaption("\xC3\xA9" + std::string(36, 'x')), "..." + std::string(36, 'x'));
}

void CaptionsTest::editCaptionNamesTheEditorAndCollapsesSeparators() {
  QCOMPARE(EditCaption("gedit", "/photos//2024/index.html"),
           std::string("gedit /photos/2024/index.html"));
}

void CaptionsTest::progressPositionTruncates() {
  QCOMPARE(ProgressPosition(1, 3), 33);
  // 200 / 3 is 66.7, which gives 66 and not 67.
  QCOMPARE(ProgressPosition(2, 3), 66);
  QCOMPARE(ProgressPosition(3, 3), 100);
  // With no photos in total the position is 0, without a division by zero.
  QCOMPARE(ProgressPosition(0, 0), 0);
}

}  // namespace lumetry

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(lumetry::CaptionsTest)
#include "captions_test.moc"
