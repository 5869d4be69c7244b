#include "gallery/site/gallery_page.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_pool.h"
#include "gallery/site/page_check.h"
#include "gallery/site/sitemap.h"
#include "gallery/site/viewer.h"
#include "gallery/store/photo_texts.h"
#include "imaging/image.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

// The most photos a Responsive page holds before it splits itself. Measured with
// bench/phone_pages.sh in Chromium as a phone: past about 500 thumbnails a page has more than
// the 1,500 elements a page should, takes over half a second to load even on a desktop's core,
// and each further thousand costs some 55 MiB once scrolled through.
constexpr std::size_t kPhonePagePhotos = 500;

std::string MediaType(CopyFormat format) {
  switch (format) {
    case CopyFormat::kWebp:
      return "image/webp";
    case CopyFormat::kAvif:
      return "image/avif";
    default:
      return "image/jpeg";
  }
}

// The photo's copies of `kinds` beyond the two JPEG copies at density 1: each pair of a small
// and a medium JPEG copy that are both there, and in the other formats each pair of which either
// is there (a copy no smaller than its JPEG copy is not kept, and the JPEG one is offered in its
// stead). The medium copy's size is the JPEG one's of its density. `index` is the photo's
// position in the run's list, by which `sizes` knows its copies.
std::vector<page::CopyChoice> Choices(const std::string& directory, const std::string& name,
                                      std::size_t index, const std::vector<CopyKind>& kinds,
                                      const page::PagePhoto& photo, CopySizes& sizes) {
  std::vector<page::CopyChoice> choices;
  std::map<int, std::optional<std::pair<int, int>>> sizeOf = {
      {1, std::pair(photo.mediumWidth, photo.mediumHeight)}};
  // A copy the record knows to be there, else one that is found there.
  auto there = [&](CopyKind kind, const std::string& path) {
    return sizes.Recorded(index, kind) || PathExists(path);
  };
  for (const CopyKind& kind : kinds) {
    if (kind.small || (kind.density == 1 && kind.format == CopyFormat::kJpeg)) continue;
    const CopyKind small{true, kind.density, kind.format};
    if (std::find(kinds.begin(), kinds.end(), small) == kinds.end()) continue;
    const std::string mediumPath = CopyPath(directory, kind, name);
    const std::string smallPath = CopyPath(directory, small, name);
    auto size = sizeOf.find(kind.density);
    if (size == sizeOf.end()) {
      const CopyKind jpeg{false, kind.density, CopyFormat::kJpeg};
      size = sizeOf.emplace(kind.density, sizes.Of(index, jpeg, CopyPath(directory, jpeg, name)))
                 .first;
    }
    const bool jpeg = kind.format == CopyFormat::kJpeg;
    const bool hasMedium = jpeg || there(kind, mediumPath);
    const bool hasSmall = there(small, smallPath);
    if (!size->second || (jpeg && !hasSmall) || (!hasMedium && !hasSmall)) continue;
    page::CopyChoice choice;
    choice.type = MediaType(kind.format);
    choice.density = kind.density;
    if (hasSmall) {
      choice.small =
          std::string(CopyFolder(small)) + "/" + page::EncodeNameForLink(CopyFileName(small, name));
    }
    if (hasMedium) {
      choice.medium =
          std::string(CopyFolder(kind)) + "/" + page::EncodeNameForLink(CopyFileName(kind, name));
    }
    choice.mediumWidth = size->second->first;
    choice.mediumHeight = size->second->second;
    choices.push_back(std::move(choice));
  }
  return choices;
}

// The photos of a Responsive page, in the order of `order` (positions in the run's list): those
// with both copies, each with its copies' sizes, and the other copies of `kinds` that are there.
std::vector<page::PagePhoto> PagePhotos(const std::string& directory,
                                        const std::vector<std::string>& names,
                                        const std::vector<std::size_t>& order,
                                        const std::vector<CopyKind>& kinds, CopySizes& sizes,
                                        int jobs) {
  std::vector<std::optional<page::PagePhoto>> found(order.size());
  ForEachPhoto(order.size(), jobs, {}, [&](std::size_t at) {
    const std::size_t index = order[at];
    const std::string& name = names[index];
    const auto small =
        sizes.Of(index, CopyKind::kSmall, CopyPath(directory, CopyKind::kSmall, name));
    const auto medium =
        sizes.Of(index, CopyKind::kMedium, CopyPath(directory, CopyKind::kMedium, name));
    if (!small || !medium) return;
    found[at] = page::PagePhoto{name, small->first, small->second, medium->first, medium->second};
    if (kinds.size() > std::size(kCopyKinds)) {
      found[at]->choices = Choices(directory, name, index, kinds, *found[at], sizes);
    }
  });
  std::vector<page::PagePhoto> photos;
  for (auto& photo : found) {
    if (photo) photos.push_back(std::move(*photo));
  }
  return photos;
}

}  // namespace

std::string ExposureLine(const imaging::PhotoText& said) {
  const imaging::Exposure& e = said.exposure;
  std::string line;
  for (const std::string* part : {&e.camera, &e.lens, &e.focalLength, &e.aperture, &e.shutter,
                                  &e.iso, said.taken ? &said.taken->shown : nullptr}) {
    if (!part || part->empty()) continue;
    if (!line.empty()) line += " \u00b7 ";
    line += *part;
  }
  return line;
}

namespace {

// What the LightBox2 viewer shows under a photo: its title and its caption.
std::string LightBox2Caption(const imaging::PhotoText& said) {
  if (said.title && said.caption) return said.title->text + " \u2014 " + said.caption->text;
  if (said.title) return said.title->text;
  if (said.caption) return said.caption->text;
  return {};
}

// Counts for the report: the photos with a title or caption and where each came from, and the
// photos whose page links the original while it holds a position.
void NoteTexts(const PreparedRun& run, const std::vector<PhotoTexts>& texts, PageOutcome& result) {
  const bool linksOriginals = run.layout->lightBox2 && run.layout->withOptions;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const imaging::PhotoText& said = texts[i].text;
    if (linksOriginals && said.hasPosition) ++result.originalsWithPosition;
    if (!said.title && !said.caption) continue;
    std::string sources;
    if (said.title) sources = "title from " + said.title->from;
    if (said.caption) {
      sources += (sources.empty() ? "caption from " : "; caption from ") + said.caption->from;
    }
    result.captioned.push_back(run.names[i]);
    result.captionSources.push_back(std::move(sources));
  }
}

// The photos on a page of an album split over pages of `perPage`, or every photo in one page
// when `perPage` is 0. The photos are moved to their pages.
template <typename T>
std::vector<std::vector<T>> SplitIntoPages(std::vector<T> all, std::size_t perPage) {
  std::vector<std::vector<T>> pages;
  if (perPage == 0 || all.size() <= perPage) {
    pages.push_back(std::move(all));
    return pages;
  }
  for (std::size_t start = 0; start < all.size(); start += perPage) {
    const std::size_t end = std::min(all.size(), start + perPage);
    pages.emplace_back(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(start)),
                       std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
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
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  const auto slash = folder.find_last_of(kSeparators);
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // "." or "..", as a folder given from inside it is: the name it really has.
  if (name == "." || name == "..") {
    const std::string resolved = ResolvedPath(folder);
    return resolved == folder ? name : FolderName(resolved);
  }
  return name;
}

bool RemovePagesFrom(const std::string& directory, int from) {
  bool removed = false;
  for (int page = from;; ++page) {
    const std::string path = directory + kSeparator + page::PageFileName(page);
    if (!IsOurPage(path) || sys::RemoveFile(path) != 0) return removed;
    removed = true;
  }
}

std::vector<PhotoTexts> PageTexts(const PreparedRun& run,
                                  std::span<const std::optional<imaging::PhotoText>> known,
                                  int jobs, std::stop_token stop) {
  if (!run.layout->responsive && !run.layout->lightBox2 &&
      run.settings.order == PhotoOrder::kName) {
    return {};
  }
  std::vector<PhotoTexts> texts =
      GatherPhotoTexts(run.place.photos, run.names, known, jobs,
                       run.settings.order != PhotoOrder::kName, run.place.folder, std::move(stop));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TakeGivenTexts(run.settings, run.names[i], texts[i].text);
  }
  return texts;
}

namespace {

// How many photos a page of the run holds: all of them, unless rows per page are set or the
// page is read on phones.
std::size_t PhotosPerPage(const PreparedRun& run) {
  const GallerySettings& settings = run.settings;
  const auto columns = static_cast<std::size_t>(
      std::clamp(settings.columns, kColumnsLimits.minimum, kColumnsLimits.maximum));
  // With rows per page set, an album's photos are split over index.html, index-2.html, ...
  if (settings.rowsPerPageEnabled) {
    return static_cast<std::size_t>(std::clamp(settings.rowsPerPage, kRowsPerPageLimits.minimum,
                                               kRowsPerPageLimits.maximum)) *
           columns;
  }
  // The Responsive page is read on phones: past kPhonePagePhotos it splits itself, in whole rows.
  if (run.layout->responsive) return std::max<std::size_t>(kPhonePagePhotos / columns, 1) * columns;
  return 0;
}

// Where the album's pages are published, when the settings say (no address otherwise), and the
// picture of their link previews: the album's cover, else its first photo, as a medium copy; for
// an album of albums only, the first album's cover.
page::PublishedPage PublishedOf(const PreparedRun& run, const std::vector<page::PagePhoto>& photos,
                                const page::AlbumNavigation& navigation) {
  page::PublishedPage published;
  const std::string& base = run.settings.baseUrl;
  if (base.empty()) return published;
  published.address = PageAddress(base, run.albumPath, 1);
  const std::string folder = run.albumPath.empty() ? "" : page::LinkForPath(run.albumPath) + "/";
  const page::PagePhoto* cover = photos.empty() ? nullptr : &photos.front();
  for (const page::PagePhoto& photo : photos) {
    if (photo.name == run.settings.cover) cover = &photo;
  }
  if (cover) {
    published.picture =
        AbsoluteAddress(base, folder + "medium/" + page::EncodeNameForLink(cover->name));
    published.pictureWidth = cover->mediumWidth;
    published.pictureHeight = cover->mediumHeight;
  } else if (!navigation.albums.empty() && !navigation.albums.front().cover.empty()) {
    const page::AlbumLink& first = navigation.albums.front();
    published.picture = AbsoluteAddress(base, folder + first.cover);
    published.pictureWidth = first.coverWidth;
    published.pictureHeight = first.coverHeight;
  }
  return published;
}

// The texts of the Responsive pages of the run, its photos in `order`.
std::vector<std::string> ResponsivePages(
    const PreparedRun& run, const page::AlbumNavigation& navigation,
    const std::vector<std::size_t>& order,
    const std::map<std::string_view, const PhotoTexts*>& textOf, CopySizes& sizes, int jobs) {
  const GallerySettings& settings = run.settings;
  const page::PageText text{settings.title, settings.description, settings.columns,
                            settings.smallWidth};
  std::vector<page::PagePhoto> photos =
      PagePhotos(run.place.folder, run.names, order, CopyKindsFor(run.renditions), sizes, jobs);
  for (page::PagePhoto& photo : photos) {
    const auto found = textOf.find(photo.name);
    if (found == textOf.end()) continue;
    const imaging::PhotoText& said = found->second->text;
    if (said.title) photo.title = said.title->text;
    if (said.caption) photo.caption = said.caption->text;
    if (settings.showExposure) photo.exposure = ExposureLine(said);
  }
  const page::PublishedPage published = PublishedOf(run, photos, navigation);
  std::vector<std::string> pages;
  auto split = SplitIntoPages(std::move(photos), PhotosPerPage(run));
  for (std::size_t i = 0; i < split.size(); ++i) {
    page::ResponsivePage responsivePage;
    responsivePage.viewerBase = run.viewerBase;
    if (!published.address.empty()) {
      responsivePage.published = published;
      responsivePage.published.address =
          PageAddress(settings.baseUrl, run.albumPath, static_cast<int>(i) + 1);
    }
    responsivePage.language = run.pageLanguage;
    responsivePage.fallbackTitle = FolderName(run.place.photos);
    responsivePage.photos = std::move(split[i]);
    responsivePage.slideshowSeconds = settings.slideshowSeconds;
    responsivePage.navigation = navigation;
    responsivePage.navigation.page = static_cast<int>(i) + 1;
    responsivePage.navigation.pages = static_cast<int>(split.size());
    if (i > 0) responsivePage.navigation.albums.clear();  // the albums inside: on the first page
    pages.push_back(page::WriteResponsivePage(text, responsivePage));
  }
  return pages;
}

// The texts of the pages of the other templates, of the photos `names` in page order.
std::vector<std::string> ClassicPages(const PreparedRun& run,
                                      const page::AlbumNavigation& navigation,
                                      const std::vector<std::string>& names,
                                      const std::map<std::string_view, const PhotoTexts*>& textOf) {
  const GallerySettings& settings = run.settings;
  const page::PageText text{settings.title, settings.description, settings.columns,
                            settings.smallWidth};
  page::PhotoCaptions captions;
  if (run.layout->lightBox2) {
    for (const auto& [name, texts] : textOf) {
      if (std::string caption = LightBox2Caption(texts->text); !caption.empty()) {
        captions.emplace(name, std::move(caption));
      }
    }
  }
  std::vector<std::string> pages;
  const auto split = SplitIntoPages(names, PhotosPerPage(run));
  std::size_t before = 0;
  for (std::size_t i = 0; i < split.size(); ++i) {
    page::AlbumNavigation paged = navigation;
    paged.page = static_cast<int>(i) + 1;
    paged.pages = static_cast<int>(split.size());
    if (i > 0) paged.albums.clear();  // the albums inside: on the first page
    if (split.size() > 1) {
      paged.earlier.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(before));
      paged.later.assign(names.begin() + static_cast<std::ptrdiff_t>(before + split[i].size()),
                         names.end());
    }
    before += split[i].size();
    pages.push_back(page::WritePage(run.layout->name, text, split[i], true, paged, captions));
  }
  return pages;
}

// Puts the pages in place, the further pages first and the first page last: index.html, which
// a visitor opens, links to pages that are there. A page that is already there as it would be
// written is left as it is, and not looked over again: a run that changes nothing costs a read
// of each page, not a write and a flush.
void PlacePages(const PreparedRun& run, const std::vector<std::string>& pages,
                PageOutcome& result) {
  const std::string& directory = run.place.folder;
  std::vector<bool> written(pages.size(), false);
  for (std::size_t i = pages.size(); i-- > 0;) {
    const std::string path =
        i == 0 ? run.place.page
               : directory + kSeparator + page::PageFileName(static_cast<int>(i) + 1);
    if (FileHolds(path, pages[i])) continue;
    if (Status replaced = ReplaceFile(path, pages[i]); !replaced) {
      result.error = replaced.error();
      return;
    }
    written[i] = true;
  }
  const bool removed = RemovePagesFrom(directory, static_cast<int>(pages.size()) + 1);
  const bool anyWritten = std::find(written.begin(), written.end(), true) != written.end();
  if (anyWritten || removed) SyncDirectory(directory);
  result.written = true;
  result.firstWrittenAnew = written[0];
  if (!run.layout->responsive) return;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!written[i]) continue;
    std::vector<Error> problems =
        CheckPage(directory, pages[i], run.depth, page::PageFileName(static_cast<int>(i) + 1));
    result.problems.insert(result.problems.end(), problems.begin(), problems.end());
  }
}

}  // namespace

PageOutcome WriteGalleryPage(const PreparedRun& run, const page::AlbumNavigation& navigation,
                             bool addViewer, int jobs, const std::vector<PhotoTexts>& texts,
                             CopySizes& sizes) {
  PageOutcome result;
  if (addViewer && run.placesViewer) {
    ViewerOutcome viewer = PlaceViewerFiles(run.place.folder, run.layout->name);
    result.viewerAdded = std::move(viewer.added);
    result.viewerProblems = std::move(viewer.problems);
  }
  // What the photos say of themselves, where the page shows it or orders by it; the page's
  // order.
  NoteTexts(run, texts, result);
  const std::vector<std::size_t> order = PageOrder(run.names, texts, run.settings.order);
  std::vector<std::string> names;
  std::map<std::string_view, const PhotoTexts*> textOf;
  for (const std::size_t i : order) {
    names.push_back(run.names[i]);
    if (i < texts.size()) textOf.emplace(run.names[i], &texts[i]);
  }
  const std::vector<std::string> pages =
      run.layout->responsive ? ResponsivePages(run, navigation, order, textOf, sizes, jobs)
                             : ClassicPages(run, navigation, names, textOf);
  PlacePages(run, pages, result);
  result.pages = static_cast<int>(pages.size());
  return result;
}

}  // namespace lumetry
