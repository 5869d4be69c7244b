// Makes a gallery through the desktop program's window, as a person would: types FOLDER into the
// folder field, presses Process and waits for the run's end; then prints the report. The Linux
// and the Windows build (under Wine) each run it on the same photos, and
// tests/windows/same_desktop_gallery.sh compares the two galleries byte for byte.
//   desktop_run FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "form/gallery_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The words as the system gives them, wide on Windows: argv there is in the ANSI code page.
  const QStringList words = QApplication::arguments();
  if (words.size() != 2) {
    std::fputs("usage: desktop_run FOLDER\n", stderr);
    return 2;
  }
  const std::unique_ptr<lumetry::MainWindow> window = lumetry::MakeGalleryWindow();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get(), 30000)) {
    std::fputs("desktop_run: the window did not show\n", stderr);
    return 1;
  }
  auto* form = window->findChild<lumetry::GalleryForm*>();
  auto* folder = window->findChild<QLineEdit*>(QStringLiteral("directory"));
  auto* process = window->findChild<QPushButton*>(QStringLiteral("process"));
  if (form == nullptr || folder == nullptr || process == nullptr) {
    std::fputs("desktop_run: the form lacks its folder field or Process\n", stderr);
    return 1;
  }
  // A question or a warning would wait for a person: each is printed, and fails the run.
  bool asked = false;
  form->warn = [&asked](const QString& message) {
    std::fprintf(stderr, "desktop_run: warned: %s\n", message.toUtf8().constData());
    asked = true;
  };
  form->ask = [&asked](const QString& question) {
    std::fprintf(stderr, "desktop_run: asked: %s\n", question.toUtf8().constData());
    asked = true;
    return false;
  };
  // The folder field has the focus at start; each character arrives as a key press carrying
  // its text, as a keyboard layout or an input method sends it (QTest::keyClicks takes only
  // Latin-1).
  for (const QChar c : words[1]) {
    QTest::sendKeyEvent(QTest::Click, folder, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  if (folder->text() != words[1]) {
    std::fprintf(stderr, "desktop_run: the folder field holds '%s'\n",
                 folder->text().toUtf8().constData());
    return 1;
  }
  QSignalSpy finished(form, &lumetry::GalleryForm::runFinished);
  QTest::mouseClick(process, Qt::LeftButton);
  if (finished.isEmpty() && !finished.wait(600000)) {
    std::fputs("desktop_run: the run did not end\n", stderr);
    return 1;
  }
  std::fwrite(form->reportText().data(), 1, form->reportText().size(), stdout);
  if (asked || form->writtenPagePath().isEmpty()) {
    std::fputs("desktop_run: the run wrote no page\n", stderr);
    return 1;
  }
  window->close();
  return 0;
}
