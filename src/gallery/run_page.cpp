#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "gallery/page_check.h"
#include "gallery/photo_pool.h"
#include "gallery/run_steps.h"
#include "gallery/viewer.h"
#include "imaging/image.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

// The photos of a Responsive page: those with both copies, each with its copies' sizes read from
// their headers, in list order.
std::vector<page::PagePhoto> PagePhotos(const std::string& directory,
                                        const std::vector<std::string>& names, int jobs) {
  std::vector<std::optional<page::PagePhoto>> found(names.size());
  ForEachPhoto(names.size(), jobs, {}, [&](std::size_t index) {
    const std::string& name = names[index];
    const auto small = imaging::ReadJpegSize(CopyPath(directory, CopyKind::kSmall, name));
    const auto medium = imaging::ReadJpegSize(CopyPath(directory, CopyKind::kMedium, name));
    if (!small || !medium) return;
    found[index] =
        page::PagePhoto{name, small->first, small->second, medium->first, medium->second};
  });
  std::vector<page::PagePhoto> photos;
  for (auto& photo : found) {
    if (photo) photos.push_back(std::move(*photo));
  }
  return photos;
}

std::string FolderName(const std::string& directory) {
  std::string folder = directory;
  while (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
  const auto slash = folder.rfind(kSeparator);
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

void WriteGalleryPage(const PreparedRun& run, bool addViewer, int jobs, RunResult& result) {
  const GallerySettings& settings = run.settings;
  const std::string& directory = run.place.folder;
  if (addViewer) {
    ViewerOutcome viewer = PlaceViewerFiles(directory, run.layout->name);
    result.viewerAdded = std::move(viewer.added);
    result.viewerProblems = std::move(viewer.problems);
  }
  const page::PageText text{settings.title, settings.description, settings.columns,
                            settings.smallWidth};
  std::string page;
  if (run.layout->responsive) {
    page::ResponsivePage responsivePage;
    responsivePage.language = run.pageLanguage;
    responsivePage.fallbackTitle = FolderName(directory);
    responsivePage.photos = PagePhotos(directory, run.names, jobs);
    responsivePage.navigation = run.navigation;
    page = page::WriteResponsivePage(text, responsivePage);
  } else {
    page = page::WritePage(run.layout->name, text, run.names, true, run.navigation);
  }
  if (Status written = ReplaceFile(run.place.page, page); written) {
    SyncDirectory(directory);
    result.end = RunEnd::kPageWritten;
    if (run.layout->responsive) result.pageProblems = CheckPage(directory, page, run.depth);
  } else {
    result.end = RunEnd::kPageFailed;
    result.error = written.error();
  }
}

}  // namespace lumetry
