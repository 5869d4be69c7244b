// The texts of the links and the progress position the form shows after a run.
#include "form/link_texts.h"

#include <QTest>
#include <string>

namespace lumetry {

// QTest finds and runs the private slots through the meta-object, so the .moc include at the end
// must stay.
class LinkTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void linkTextsKeepTheLast37Bytes();
  void editLinkTextNamesTheEditorAndCollapsesSeparators();
  void progressPositionTruncates();
};

void LinkTextsTest::linkTextsKeepTheLast37Bytes() {
  QCOMPARE(ViewLinkText("/photos/2024/index.html"), std::string("/photos/2024/index.html"));
  // 54 bytes go in; the first 17, up to "/home/someone/Pic", give way to three dots, hence 40 in
  // all.
  const std::string viewed = ViewLinkText("/home/someone/Pictures/holidays/2024/summer/index.html");
  QCOMPARE(viewed, std::string("...tures/holidays/2024/summer/index.html"));
  QCOMPARE(viewed.size(), std::size_t{40});
  // 37 bytes is the longest text left whole; one byte more brings the dots.
  QCOMPARE(ShortenLinkText(std::string(37, 'x')), std::string(37, 'x'));
  QCOMPARE(ShortenLinkText(std::string(38, 'x')), "..." + std::string(37, 'x'));
  // A cut inside a two-byte character drops the orphaned half.
  QCOMPARE(ShortenLinkText("\xC3\xA9" + std::string(36, 'x')), "..." + std::string(36, 'x'));
}

void LinkTextsTest::editLinkTextNamesTheEditorAndCollapsesSeparators() {
  // At 29 bytes the result stays below the limit, so nothing is cut here.
  QCOMPARE(EditLinkText("gedit", "/photos//2024/index.html"),
           std::string("gedit /photos/2024/index.html"));
}

void LinkTextsTest::progressPositionTruncates() {
  QCOMPARE(ProgressPosition(1, 3), 33);
  // Only this case tells truncating from rounding: 66.67 would round to 67.
  QCOMPARE(ProgressPosition(2, 3), 66);
  QCOMPARE(ProgressPosition(3, 3), 100);
  // A total of zero must give 0, not a division by zero.
  QCOMPARE(ProgressPosition(0, 0), 0);
}

}  // namespace lumetry

QTEST_GUILESS_MAIN(lumetry::LinkTextsTest)
#include "link_texts_test.moc"
