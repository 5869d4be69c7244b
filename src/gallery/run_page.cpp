#include <unistd.h>

#include <algorithm>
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

// The most photos a Responsive page holds before it splits itself. Measured with
// bench/phone_pages.sh in Chromium as a phone: past about 500 thumbnails a page has more than
// the 1,500 elements a page should, takes over half a second to load even on a desktop's core,
// and each further thousand costs some 55 MiB once scrolled through.
constexpr std::size_t kPhonePagePhotos = 500;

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

// The photos on a page of an album split over pages of `perPage`, or every photo in one page
// when `perPage` is 0.
template <typename T>
std::vector<std::vector<T>> SplitIntoPages(const std::vector<T>& all, std::size_t perPage) {
  std::vector<std::vector<T>> pages;
  if (perPage == 0 || all.size() <= perPage) {
    pages.push_back(all);
    return pages;
  }
  for (std::size_t start = 0; start < all.size(); start += perPage) {
    const std::size_t end = std::min(all.size(), start + perPage);
    pages.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start),
                       all.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return pages;
}

// Whether the file at `path` is a page we wrote: it says so near its start.
bool IsOurPage(const std::string& path) {
  // Our mark sits near the top; a page of any size is looked at only there.
  auto start = ReadRegularFileStart(path, 200, "page");
  if (!start) return false;
  const std::string_view text(reinterpret_cast<const char*>(start->data()), start->size());
  return text.find("<!-- Photo gallery produced with Lumetry -->") != std::string_view::npos;
}

}  // namespace

std::string FolderName(const std::string& directory) {
  std::string folder = directory;
  while (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
  const auto slash = folder.rfind(kSeparator);
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // "." or "..", as a folder given from inside it is: the name it really has.
  if (name == "." || name == "..") {
    const std::string resolved = ResolvedPath(folder);
    return resolved == folder ? name : FolderName(resolved);
  }
  return name;
}

void RemovePagesFrom(const std::string& directory, int from) {
  for (int page = from;; ++page) {
    const std::string path = directory + kSeparator + page::PageFileName(page);
    if (!IsOurPage(path) || unlink(path.c_str()) != 0) return;
  }
}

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
  // With rows per page set, an album's photos are split over index.html, index-2.html, ...
  std::size_t perPage =
      settings.rowsPerPageEnabled
          ? static_cast<std::size_t>(std::clamp(settings.rowsPerPage, kRowsPerPageLimits.minimum,
                                                kRowsPerPageLimits.maximum)) *
                static_cast<std::size_t>(
                    std::clamp(settings.columns, kColumnsLimits.minimum, kColumnsLimits.maximum))
          : 0;
  // The Responsive page is read on phones: past kPhonePagePhotos it splits itself, in whole rows.
  if (perPage == 0 && run.layout->responsive) {
    const auto columns = static_cast<std::size_t>(
        std::clamp(settings.columns, kColumnsLimits.minimum, kColumnsLimits.maximum));
    perPage = std::max<std::size_t>(kPhonePagePhotos / columns, 1) * columns;
  }
  std::vector<std::string> pages;
  if (run.layout->responsive) {
    const auto split = SplitIntoPages(PagePhotos(directory, run.names, jobs), perPage);
    for (std::size_t i = 0; i < split.size(); ++i) {
      page::ResponsivePage responsivePage;
      responsivePage.language = run.pageLanguage;
      responsivePage.fallbackTitle = FolderName(run.place.photos);
      responsivePage.photos = split[i];
      responsivePage.navigation = run.navigation;
      responsivePage.navigation.page = static_cast<int>(i) + 1;
      responsivePage.navigation.pages = static_cast<int>(split.size());
      if (i > 0) responsivePage.navigation.albums.clear();  // the albums inside: on the first page
      pages.push_back(page::WriteResponsivePage(text, responsivePage));
    }
  } else {
    const auto split = SplitIntoPages(run.names, perPage);
    std::size_t before = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
      page::AlbumNavigation navigation = run.navigation;
      navigation.page = static_cast<int>(i) + 1;
      navigation.pages = static_cast<int>(split.size());
      if (i > 0) navigation.albums.clear();  // the albums inside: on the first page
      if (split.size() > 1) {
        navigation.earlier.assign(run.names.begin(),
                                  run.names.begin() + static_cast<std::ptrdiff_t>(before));
        navigation.later.assign(
            run.names.begin() + static_cast<std::ptrdiff_t>(before + split[i].size()),
            run.names.end());
      }
      before += split[i].size();
      pages.push_back(page::WritePage(run.layout->name, text, split[i], true, navigation));
    }
  }
  // The further pages first, the first page last: index.html, which a visitor opens, links to
  // pages that are there.
  for (std::size_t i = pages.size(); i-- > 0;) {
    const std::string path =
        i == 0 ? run.place.page
               : directory + kSeparator + page::PageFileName(static_cast<int>(i) + 1);
    if (Status written = ReplaceFile(path, pages[i]); !written) {
      result.end = RunEnd::kPageFailed;
      result.error = written.error();
      return;
    }
  }
  RemovePagesFrom(directory, static_cast<int>(pages.size()) + 1);
  SyncDirectory(directory);
  result.end = RunEnd::kPageWritten;
  if (run.layout->responsive) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::vector<Error> problems =
          CheckPage(directory, pages[i], run.depth, page::PageFileName(static_cast<int>(i) + 1));
      result.pageProblems.insert(result.pageProblems.end(), problems.begin(), problems.end());
    }
  }
}

}  // namespace lumetry
