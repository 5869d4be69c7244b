// lumetry: the desktop program. Sets up the application and shows the window around the
// gallery's photos and the gallery form; `lumetry DIR` opens the gallery DIR.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/workbench_window.h"
#include "base/allocator.h"
#include "base/files.h"
#include "form/artwork.h"
#include "form/product.h"

namespace {

#ifdef _WIN32

// Windows always has its desktop, and sets no variable that names it.
bool HasDisplay(int, char**) { return true; }

#else

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without a display Qt aborts with a core dump; people who start us from an ssh session or a
// script deserve a plain sentence instead. A platform named on the command line counts.
bool HasDisplay(int argc, char** argv) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  lumetry::KeepFreedBlocksForReuse();
  lumetry::AllowManyOpenFiles();
  if (!HasDisplay(argc, argv)) {
    std::fputs("lumetry: no display found; use lumetry-cli for the command line\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumetry"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(lumetry::product::kDisplayName));
  QApplication::setApplicationVersion(QStringLiteral(LUMETRY_VERSION));
  QApplication::setDesktopFileName(QString::fromUtf8(lumetry::product::kDesktopId));
  QApplication::setWindowIcon(lumetry::AppIcon());

  lumetry::WorkbenchWindow window;
  window.show();
  // `lumetry DIR` opens the gallery DIR; without one, the gallery last open.
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) {
    window.OpenGalleryFolder(arguments[1]);
  } else {
    window.OpenLastGallery();
  }
  return app.exec();
}
