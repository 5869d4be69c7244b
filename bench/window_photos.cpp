// How the window's photos do on large albums, in the window as a user has it (1280 x 800): how
// soon the first screen of thumbnails of a 1,000-photo album shows, from its small copies and
// without any; how scrolling through 10,000 photos goes, page by page at the pace of a held
// Page Down key (the longest a page took to paint is the stall to watch); and what the thumbnails
// keep in memory meanwhile. bench/window_photos.sh runs it on a private X server.
//
//   lumetry-window-bench WORK [PHOTOS]
//     WORK    a folder for the albums, made on the first run and kept for the next (photos are
//             hard links to the test photos, copies made once by a run of the gallery)
//     PHOTOS  the folder of photos to take them from (default: the build's test photos)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/workbench_window.h"
#include "form/photo_model.h"
#include "form/thumbnail_cache.h"
#include "form/workbench.h"
#include "gallery/run/run.h"

namespace {

namespace fs = std::filesystem;

void Say(const std::string& line) { std::printf("window: %s\n", line.c_str()); }

// The photos `from` holds, as the source of the albums' photos.
std::vector<fs::path> SourcePhotos(const fs::path& from) {
  std::vector<fs::path> photos;
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".jpg") &&
        name.find("exif") == std::string::npos) {
      photos.push_back(entry.path());
    }
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%05d.jpg", i);
  return name;
}

// `count` photos in `album`, hard links to `sources` in turn.
void LinkPhotos(const fs::path& album, const std::vector<fs::path>& sources, int count) {
  fs::create_directories(album);
  for (int i = 0; i < count; ++i) {
    const fs::path to = album / Name(i);
    if (!fs::exists(to))
      fs::create_hard_link(sources[static_cast<std::size_t>(i) % sources.size()], to);
  }
}

// The albums, made once: 1,000 photos with their copies, the same without, and 10,000 photos
// whose small copies are links to those of the first.
void MakeAlbums(const fs::path& work, const fs::path& from) {
  const std::vector<fs::path> sources = SourcePhotos(from);
  if (sources.empty()) throw std::runtime_error("no photos in " + from.string());
  const fs::path copied = work / "1000-copies";
  if (!fs::exists(copied / "index.html")) {
    LinkPhotos(copied, sources, 1000);
    Say("making the copies of 1,000 photos once (a run of the gallery, 3 jobs)...");
    lumetry::RunRequest request;
    request.settings = lumetry::GallerySettings::StartValues();
    request.settings.sourceDirectory = copied.string();
    request.jobs = 3;
    lumetry::RunObserver quiet;
    if (!lumetry::ProcessGallery(request, quiet).pageWritten()) {
      throw std::runtime_error("the run over " + copied.string() + " wrote no page");
    }
  }
  LinkPhotos(work / "1000-none", sources, 1000);
  const fs::path many = work / "10000-copies";
  LinkPhotos(many, sources, 10000);
  fs::create_directories(many / "small");
  for (int i = 0; i < 10000; ++i) {
    const fs::path to = many / "small" / Name(i);
    if (!fs::exists(to)) fs::create_hard_link(copied / "small" / Name(i % 1000), to);
  }
}

// The rows the grid shows now.
std::vector<int> VisibleRows(const lumetry::Workbench& bench) {
  std::vector<int> rows;
  const QListView* grid = bench.photoGrid();
  const QRect view = grid->viewport()->rect();
  for (int row = 0; row < bench.photoModel()->rowCount(); ++row) {
    const QRect at = grid->visualRect(bench.photoModel()->index(row));
    if (at.intersects(view)) rows.push_back(row);
  }
  return rows;
}

bool Shown(lumetry::Workbench& bench, const std::vector<int>& rows) {
  const std::size_t album = bench.shownAlbum().value_or(0);
  for (const int row : rows) {
    const std::string path = bench.curation().PhotoPath(album, bench.photoModel()->NameAt(row));
    if (!bench.thumbnails().Find(QString::fromStdString(path))) return false;
  }
  return true;
}

// Runs the event loop until the rows shown have their thumbnails; the milliseconds it took.
qint64 UntilShown(lumetry::Workbench& bench, const QElapsedTimer& clock, qint64 limitMs = 120000) {
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<int> rows = VisibleRows(bench);
    if (!rows.empty() && Shown(bench, rows)) return clock.elapsed();
    if (clock.elapsed() > limitMs) return -1;
  }
}

// The process's peak resident memory, in MiB, as the kernel counts it.
long PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

void FirstScreen(lumetry::WorkbenchWindow& window, const fs::path& album, const char* what) {
  lumetry::Workbench& bench = *window.workbench();
  bench.thumbnails().Clear();
  QElapsedTimer clock;
  clock.start();
  window.OpenGalleryFolder(QString::fromStdString(album.string()));
  const qint64 opened = clock.elapsed();
  const qint64 shown = UntilShown(bench, clock);
  Say(std::string("first screen of ") + what + ": " + std::to_string(shown) + " ms (" +
      std::to_string(VisibleRows(bench).size()) + " thumbnails; the album open after " +
      std::to_string(opened) + " ms)");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2) {
    std::fputs("usage: lumetry-window-bench WORK [PHOTOS]\n", stderr);
    return 2;
  }
  const fs::path work = arguments[1].toStdString();
  const fs::path from = arguments.size() > 2 ? arguments[2].toStdString() : LUMETRY_TEST_PHOTOS;
  try {
    MakeAlbums(work, from);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window: %s\n", error.what());
    return 1;
  }
  QApplication::setApplicationName(QStringLiteral("lumetry-window-bench"));
  lumetry::WorkbenchWindow window;
  window.workbench()->askToSave = [] { return lumetry::Workbench::SaveAnswer::kDiscard; };
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();

  FirstScreen(window, work / "1000-copies", "1,000 photos with copies");
  FirstScreen(window, work / "1000-none", "1,000 photos without copies (reduced decodes)");
  FirstScreen(window, work / "10000-copies", "10,000 photos with copies");

  // Page Down held: a page every 33 ms, each painted at once; then the last page's thumbnails.
  lumetry::Workbench& bench = *window.workbench();
  QScrollBar* bar = bench.photoGrid()->verticalScrollBar();
  QElapsedTimer clock;
  clock.start();
  qint64 longest = 0, painting = 0;
  int pages = 0;
  qint64 peakBytes = 0;
  while (bar->value() < bar->maximum()) {
    bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    QElapsedTimer paint;
    paint.start();
    bench.photoGrid()->viewport()->repaint();
    const qint64 took = paint.elapsed();
    longest = std::max(longest, took);
    painting += took;
    ++pages;
    QElapsedTimer between;
    between.start();
    while (between.elapsed() < 33) QApplication::processEvents(QEventLoop::AllEvents, 5);
    peakBytes = std::max(peakBytes, bench.thumbnails().bytes());
  }
  const qint64 scrolled = clock.elapsed();
  QElapsedTimer last;
  last.start();
  const qint64 settled = UntilShown(bench, last);
  Say("scrolling 10,000 photos: " + std::to_string(pages) + " pages in " +
      std::to_string(scrolled) + " ms; a page painted in " +
      std::to_string(pages ? painting / pages : 0) + " ms on average, " + std::to_string(longest) +
      " ms at most; the last page's thumbnails " + std::to_string(settled) + " ms after");
  Say("thumbnails kept: " + std::to_string(peakBytes >> 20) + " MiB at most (budget " +
      std::to_string(bench.thumbnails().budget() >> 20) + " MiB); the program's peak memory " +
      std::to_string(PeakMemoryMiB()) + " MiB");
  window.close();
  return 0;
}
