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

// Writes the page of a run whose every photo was seen to, and first, unless asked not to, the
// viewer's files it needs, so that the page works as soon as it is there. A Responsive page is
// looked over once it is written.
void WriteGalleryPage(const GallerySettings& settings, const RunRequest& request,
                      const std::string& directory, RunResult& result) {
  const bool addViewer = request.addViewer;
  const int jobs = request.jobs;
  if (addViewer) {
    ViewerOutcome viewer = PlaceViewerFiles(directory, settings.templateName);
    result.viewerAdded = std::move(viewer.added);
    result.viewerProblems = std::move(viewer.problems);
  }
  const page::PageText text{settings.title, settings.description, settings.columns,
                            settings.smallWidth};
  const bool responsive = page::FindTemplate(settings.templateName).responsive;
  std::string page;
  if (responsive) {
    page::ResponsivePage responsivePage;
    responsivePage.language = request.pageLanguage;
    responsivePage.fallbackTitle = FolderName(directory);
    responsivePage.photos = PagePhotos(directory, result.names, jobs);
    page = page::WriteResponsivePage(text, responsivePage);
  } else {
    page = page::WritePage(settings.templateName, text, result.names);
  }
  if (Status written = ReplaceFile(result.pagePath, page); written) {
    SyncDirectory(directory);
    result.end = RunEnd::kPageWritten;
    if (responsive) result.pageProblems = CheckPage(directory, page);
  } else {
    result.end = RunEnd::kPageFailed;
    result.error = written.error();
  }
}

}  // namespace lumetry
