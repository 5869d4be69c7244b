#include "gallery/run/settle.h"

#include <algorithm>
#include <utility>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/settings/setting_table.h"
#include "gallery/settings/settings_file.h"
#include "gallery/source/scan.h"

namespace lumetry {
namespace {

// How many folders `path`, relative to the top, is below it.
int DepthOf(const std::string& path) {
  if (path.empty()) return 0;
  return static_cast<int>(std::count(path.begin(), path.end(), kSeparator)) + 1;
}

// Settles `request` for the photos `names` of its folder, already listed; `albumPath` is the
// folder's in a tree, relative to the top.
PreparedRun SettleRun(const RunRequest& request, std::vector<std::string> names,
                      const std::string& albumPath) {
  PreparedRun run;
  run.settings = request.settings;
  run.rotations = request.rotations;
  run.place = PlaceOf(run.settings.sourceDirectory, request.site);
  run.names = std::move(names);
  // The photos the album's settings leave out are none of its photos.
  const std::vector<std::string>& excluded = run.settings.excluded;
  std::erase_if(run.names, [&](const std::string& name) {
    return std::find(excluded.begin(), excluded.end(), name) != excluded.end();
  });
  run.layout = &page::FindTemplate(run.settings.templateName);
  run.renditions = RenditionSettings{run.settings.mediumWidth, run.settings.smallWidth,
                                     run.settings.qualityStep, run.settings.keepProfile};
  // Only the Responsive page offers a choice of copies; the others link one JPEG of each size.
  if (run.layout->responsive) {
    run.renditions.densities = run.settings.densities;
    run.renditions.formats = run.settings.formats;
  }
  run.update = request.update;
  if (!run.update.remakeChanged) run.update.adopt = false;
  run.makesCopies = run.settings.resizePhotos == 1;
  run.pageLanguage = request.pageLanguage;
  run.albumPath = albumPath;
  run.depth = DepthOf(albumPath);
  if (run.layout->responsive && run.depth > 0) {
    run.placesViewer = false;
    for (int up = 0; up < run.depth; ++up) run.viewerBase += "../";
  }
  run.turns.reserve(run.names.size());
  for (const std::string& name : run.names) {
    run.turns.push_back(TurnFor(run.rotations, run.place.photos + kSeparator + name));
  }
  return run;
}

// Whether two paths name the same folder.
bool SameFolder(const std::string& a, const std::string& b) {
  FileInfo first, second;
  return sys::Stat(a, &first) == 0 && sys::Stat(b, &second) == 0 && first.SameFile(second);
}

// The request of the album `album` of the tree of `request`, whose folder above settled as
// `above`: the tree's settings, but for what the setting table says is an album's own (its
// title, description and cover), which comes from a settings file in its photo folder, whose turn
// lists add to those above. `effective` is what the album's own albums inherit.
RunRequest AlbumRequest(const RunRequest& request, const GalleryPlace& top,
                        const AlbumFolder& album, const SavedSettings& above,
                        SavedSettings& effective, std::vector<Error>& problems) {
  const std::string photos = top.photos + kSeparator + album.path;
  effective = AlbumStart(above);
  if (auto own = ReadSettingsFile(photos, &effective); !own) {
    Error problem = own.error();
    problem.cause += "; the album takes the settings of the folder above";
    problems.push_back(std::move(problem));
  } else if (*own) {
    // Only what is the album's own: a file an earlier run of this folder alone saved names
    // every setting, and the tree's (the command line's) stand for the rest.
    TakeAlbumOwn(**own, effective);
  }
  RunRequest albumRequest = request;
  albumRequest.settings = effective.settings;
  albumRequest.rotations = effective.rotations;
  // The filter, --recursive and --follow-links are the tree's, as the table has every album
  // inherit them.
  albumRequest.settings.sourceDirectory = photos;
  if (!request.site.empty()) albumRequest.site = top.folder + kSeparator + album.path;
  return albumRequest;
}

// The walk's albums hold the photos their runs settled on, those left out not among them, and
// count them again: what the tiles and the covers go by.
void KeepSettledPhotos(PreparedGallery& gallery) {
  std::vector<AlbumFolder>& albums = gallery.walk.albums;
  for (std::size_t i = 0; i < albums.size(); ++i) albums[i].photos = gallery.albums[i].names;
  // Every album comes before those inside it: from the last, theirs are counted.
  for (std::size_t i = albums.size(); i-- > 0;) {
    albums[i].photoCount = static_cast<int>(albums[i].photos.size());
    for (const std::size_t child : albums[i].children) {
      albums[i].photoCount += albums[child].photoCount;
    }
  }
}

}  // namespace

Result<PreparedGallery> PrepareGallery(const RunRequest& request, std::stop_token stop) {
  if (TrimWhitespace(request.settings.sourceDirectory).empty()) {
    return Error{"", "", std::string(kBlankDirectoryMessage), ErrorKind::kBlankDirectory};
  }
  PreparedGallery gallery;
  gallery.top = PlaceOf(request.settings.sourceDirectory, request.site);
  gallery.tree = request.settings.recursive;
  gallery.jobs = request.jobs;
  gallery.addViewer = request.addViewer;
  gallery.waitForOtherRuns = request.waitForOtherRuns;
  gallery.saveSettings = request.saveSettings;
  if (!gallery.tree) {
    gallery.apart = gallery.top.folder != gallery.top.photos;
    auto scanned = ScanSourceDirectory(gallery.top.photos, request.settings.fileFilter);
    if (!scanned) return scanned.error();
    AlbumFolder& folder = gallery.walk.albums.emplace_back();
    folder.photos = std::move(scanned).value();
    folder.photoCount = static_cast<int>(folder.photos.size());
    gallery.albums.push_back(SettleRun(request, folder.photos, ""));
    KeepSettledPhotos(gallery);
    return gallery;
  }
  // The site is apart from the photos unless it is their very folder, however it is written.
  gallery.apart = !request.site.empty() && !SameFolder(gallery.top.folder, gallery.top.photos);
  WalkOptions walkOptions;
  walkOptions.fileFilter = request.settings.fileFilter;
  walkOptions.followLinks = request.settings.followLinks;
  if (gallery.apart) walkOptions.leaveOut = gallery.top.folder;
  auto walked = WalkAlbums(gallery.top.photos, walkOptions, std::move(stop));
  if (!walked) return walked.error();
  gallery.walk = std::move(walked).value();
  gallery.folderProblems = gallery.walk.problems;

  // Each album is a gallery of its own, in its own folder, made with the top's settings but for
  // what is its own.
  std::vector<SavedSettings> effective(gallery.walk.albums.size());
  effective[0] = SavedSettings{request.settings, request.rotations};
  gallery.albums.push_back(SettleRun(request, gallery.walk.albums[0].photos, ""));
  for (std::size_t i = 1; i < gallery.walk.albums.size(); ++i) {
    const AlbumFolder& album = gallery.walk.albums[i];
    const RunRequest albumRequest =
        AlbumRequest(request, gallery.top, album, effective[static_cast<std::size_t>(album.parent)],
                     effective[i], gallery.folderProblems);
    gallery.albums.push_back(SettleRun(albumRequest, album.photos, album.path));
  }
  KeepSettledPhotos(gallery);
  return gallery;
}

}  // namespace lumetry
