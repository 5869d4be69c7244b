#include "gallery/plan/copy_plan.h"

#include <algorithm>
#include <unordered_set>

#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_identity.h"
#include "gallery/copies/photo_pool.h"
#include "gallery/settings/gallery_settings.h"
#include "imaging/image.h"

namespace lumetry {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kNotOurs = "kept: not made by this gallery's record";

std::string TurnChange(Turn was, Turn now) {
  switch (now) {
    case Turn::kLeft:
      return "turned left";
    case Turn::kRight:
      return "turned right";
    default:
      return was == Turn::kLeft ? "no longer turned left" : "no longer turned right";
  }
}

void AddReason(std::vector<std::string>& reasons, std::string reason) {
  if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
    reasons.push_back(std::move(reason));
  }
}

std::string Change(std::string_view what, int was, int now) {
  return std::string(what) + " " + std::to_string(was) + " \u2192 " + std::to_string(now);
}

// The picture's upright full size, as cheaply as its format allows: a JPEG is decoded at 1/8.
std::optional<imaging::Image> SizeOf(const std::string& path) {
  imaging::LoadOptions options;
  options.minReducedWidth = 1;
  options.minReducedHeight = 1;
  auto image = imaging::LoadImage(path, options);
  if (!image) return std::nullopt;
  if (image->sourceWidth <= 0) image->sourceWidth = image->width;
  if (image->sourceHeight <= 0) image->sourceHeight = image->height;
  return std::move(*image);
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

const std::string& PhotoFolder(const PlanRequest& request) {
  return request.photos.empty() ? request.folder : request.photos;
}

// The copy folders of the kinds asked for, each held open while the plan looks at the copies in
// it: a copy is looked at by its name in its folder, not by a whole path that the system walks
// name by name for each of them. A folder that cannot be opened so (one that is missing, or that
// may be gone through but not read) has its copies looked at by their paths, and so have the
// kinds past the first kMaxOpen: the albums of a tree are planned several at once, each within
// the few files a worker may hold open.
class CopyFolders {
 public:
  static constexpr std::size_t kMaxOpen = 4;

  CopyFolders(const std::string& folder, const std::vector<CopyKind>& kinds) {
    for (const CopyKind& kind : kinds) {
      if (open_.size() == kMaxOpen) break;
      OpenFolder open;
      // As the copy's path would be walked: a folder that is a link is gone through.
      if (open.Open(folder + kSeparator + std::string(CopyFolder(kind)), true) != 0) continue;
      open_.emplace_back(kind, std::move(open));
    }
  }

  // The stamp of what is at the copy `kind` of `name` (StampOf), whose path `path()` gives.
  template <typename Path>
  std::optional<FileStamp> StampOf(CopyKind kind, const std::string& name, Path path) const {
    for (const auto& [each, folder] : open_) {
      if (each != kind) continue;
      FileInfo info;
      if (folder.StatEntry(CopyFileName(kind, name), false, &info) != 0) return std::nullopt;
      return FileStamp{info.size, info.mtimeNs};
    }
    return lumetry::StampOf(path());
  }

 private:
  std::vector<std::pair<CopyKind, OpenFolder>> open_;
};

// Plans one photo. `identity` is read at most once, when the first copy needs it.
class PhotoPlanner {
 public:
  PhotoPlanner(const PlanRequest& request, const CopyFolders& folders, const std::string& name,
               Turn turn)
      : request_(request),
        folders_(folders),
        name_(name),
        photoPath_(PhotoFolder(request) + kSeparator + name),
        turn_(turn) {}

  PhotoPlan Plan() {
    PhotoPlan plan;
    for (const CopyKind& kind : request_.kinds) {
      plan.copies.push_back({kind, CopyStep{}});
      PlanCopy(kind, plan.copies.back().second, plan.reasons);
    }
    // Our copies of kinds no longer asked for: only those the record knows are looked at.
    for (const CopyKind& kind : request_.record->KindsOf(name_, request_.kinds)) {
      const std::string copyPath = CopyPath(request_.folder, kind, name_);
      const auto present = StampOf(copyPath);
      if (!present) continue;
      if (auto entry = OurCopy(*request_.record, kind, name_, copyPath, *present)) {
        plan.unasked.push_back(std::move(*entry));
      }
    }
    return plan;
  }

 private:
  void PlanCopy(CopyKind kind, CopyStep& step, std::vector<std::string>& reasons) {
    const auto copyPath = [&] { return CopyPath(request_.folder, kind, name_); };
    step.present = folders_.StampOf(kind, name_, copyPath);
    if (!step.present) {
      // A copy that was made and not kept, being no smaller than its JPEG copy, is not missing:
      // it is made again only when what it was made from or with changes.
      const CopyEntry* unplaced = request_.record->Unplaced(kind, name_);
      if (!unplaced) {
        step.action = CopyAction::kMake;
        return;
      }
      step.entry = *unplaced;
    } else {
      // An empty file is nobody's copy: a run killed after claiming the name with a placeholder
      // leaves one on file systems without hard links. It is made again, whoever's it is, and
      // every run does so, since without this it would stay empty for good.
      if (step.present->size == 0 && IsEmptyFile(copyPath())) {
        step.action = CopyAction::kRemake;
        step.empty = true;
        AddReason(reasons, "the " + std::string(CopyFolder(kind)) + " copy is empty");
        return;
      }
      // The record's entry of that stamp, if there is one; else the copy's bytes may tell.
      if (const CopyEntry* entry = request_.record->Find(kind, name_, *step.present)) {
        step.entry = *entry;
      } else {
        step.entry = OurCopy(*request_.record, kind, name_, copyPath(), *step.present);
      }
      if (!step.entry) {
        step.foreign = true;
        step.keptWhy = std::string(kNotOurs);
        if (request_.update.remakeChanged && request_.update.adopt) TryAdopt(kind, step);
        return;
      }
    }
    if (!request_.update.remakeChanged) return;

    const bool samePhoto = SamePhoto(*step.entry);
    if (!samePhoto) AddReason(reasons, "photo changed");
    const CopyShape now = ShapeFor(kind, request_.settings, turn_);
    const CopyShape& was = step.entry->shape;
    if (was.width != now.width) {
      // Named by the width setting, whatever the density: one change, one reason.
      const int density = std::max(kind.density, 1);
      AddReason(reasons, Change(kind.small ? "small width" : "medium width", was.width / density,
                                now.width / density));
    }
    if (was.quality != now.quality) AddReason(reasons, Change("quality", was.quality, now.quality));
    if (was.turn != now.turn) AddReason(reasons, TurnChange(was.turn, now.turn));
    if (was.keptProfile != now.keptProfile) {
      AddReason(reasons, now.keptProfile ? "profile kept" : "converted to sRGB");
    }
    if (!samePhoto || was != now) {
      step.action = step.present ? CopyAction::kRemake : CopyAction::kMake;
    }
  }

  // True when the photo is the one the entry was made from. The stamp decides when it matches;
  // otherwise the bytes do, and an entry whose photo was only touched takes the new stamp.
  bool SamePhoto(CopyEntry& entry) {
    if (entry.photo == CurrentStamp()) return true;
    const PhotoIdentity* identity = Identity();
    if (!identity || identity->hash != entry.photoHash) return false;
    entry.photo = identity->stamp;
    return true;
  }

  void TryAdopt(CopyKind kind, CopyStep& step) {
    const std::string copyPath = CopyPath(request_.folder, kind, name_);
    const auto photo = Picture();
    const PhotoIdentity* identity = Identity();
    const auto copy = SizeOf(copyPath);
    if (!photo || !identity) {
      step.keptWhy += "; its photo cannot be read";
      return;
    }
    if (!copy) {
      step.keptWhy += "; it is not a picture we can read";
      return;
    }
    const auto [width, height] =
        CopySizeFor(kind, photo->sourceWidth, photo->sourceHeight, request_.settings, turn_);
    if (copy->sourceWidth != width || copy->sourceHeight != height) {
      step.keptWhy += "; its size, " + SizeText(copy->sourceWidth, copy->sourceHeight) +
                      ", does not fit the settings (" + SizeText(width, height) + ")";
      return;
    }
    CopyEntry entry;
    entry.kind = kind;
    entry.name = name_;
    entry.photo = identity->stamp;
    entry.photoHash = identity->hash;
    entry.shape = ShapeFor(kind, request_.settings, turn_);
    entry.orientation = photo->orientation;
    entry.maker = std::string(kAdoptedMaker);
    entry.copy = *step.present;
    if (auto hash = HashOfFile(copyPath)) entry.copyHash = std::move(*hash);
    step.action = CopyAction::kAdopt;
    step.entry = std::move(entry);
    step.foreign = false;
    step.keptWhy.clear();
  }

  // The photo's own stamp: for a linked photo, the file the link leads to, whose changes are
  // the photo's.
  std::optional<FileStamp> CurrentStamp() {
    if (!stampLooked_) {
      stamp_ = TargetStampOf(photoPath_);
      stampLooked_ = true;
    }
    return stamp_;
  }

  const PhotoIdentity* Identity() {
    if (!identityLooked_) {
      if (auto identity = IdentifyPhoto(photoPath_)) identity_ = std::move(*identity);
      identityLooked_ = true;
    }
    return identity_ ? &*identity_ : nullptr;
  }

  const std::optional<imaging::Image>& Picture() {
    if (!pictureLooked_) {
      picture_ = SizeOf(photoPath_);
      pictureLooked_ = true;
    }
    return picture_;
  }

  const PlanRequest& request_;
  const CopyFolders& folders_;
  const std::string& name_;
  std::string photoPath_;
  Turn turn_;
  bool stampLooked_ = false;
  std::optional<FileStamp> stamp_;
  bool identityLooked_ = false;
  std::optional<PhotoIdentity> identity_;
  bool pictureLooked_ = false;
  std::optional<imaging::Image> picture_;
};

// Our copies of names the list does not hold: those of photos still there are kept as they are
// (the filter may have changed), those of photos that are gone are orphans.
void PlanOthers(const PlanRequest& request, CopyPlan& plan) {
  const std::unordered_set<std::string> listed(request.names->begin(), request.names->end());
  std::vector<std::string> names = request.record->Names();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (listed.count(name)) continue;
    const bool photoThere = PathExists(PhotoFolder(request) + kSeparator + name);
    for (const CopyKind& kind : request.record->KindsOf(name)) {
      const std::string copyPath = CopyPath(request.folder, kind, name);
      const auto present = StampOf(copyPath);
      if (!present) {
        // Kept in the record, so that the photo's copies need not be tried again.
        const CopyEntry* unplaced = request.record->Unplaced(kind, name);
        if (unplaced && photoThere) plan.others.push_back(*unplaced);
        continue;
      }
      auto entry = OurCopy(*request.record, kind, name, copyPath, *present);
      if (!entry) continue;
      (photoThere ? plan.others : plan.orphans).push_back(std::move(*entry));
    }
  }
}

}  // namespace

std::optional<CopyEntry> OurCopy(const CopyRecord& record, CopyKind kind, const std::string& name,
                                 const std::string& path, const FileStamp& present) {
  if (const CopyEntry* entry = record.Find(kind, name, present)) return *entry;
  const std::vector<const CopyEntry*> same = record.SameSize(kind, name, present.size);
  if (same.empty()) return std::nullopt;
  const auto hash = HashOfFile(path);
  if (!hash) return std::nullopt;
  for (const CopyEntry* entry : same) {
    if (entry->copyHash != *hash) continue;
    CopyEntry ours = *entry;
    ours.copy = present;
    return ours;
  }
  return std::nullopt;
}

const CopyStep& PhotoPlan::step(CopyKind kind) const {
  static const CopyStep kept;
  for (const auto& [each, step] : copies) {
    if (each == kind) return step;
  }
  return kept;
}

CopyStep& PhotoPlan::step(CopyKind kind) {
  for (auto& [each, step] : copies) {
    if (each == kind) return step;
  }
  copies.push_back({kind, CopyStep{}});
  return copies.back().second;
}

bool PhotoPlan::remakes() const {
  return std::any_of(copies.begin(), copies.end(),
                     [](const auto& copy) { return copy.second.action == CopyAction::kRemake; });
}

bool PhotoPlan::makes() const {
  return std::any_of(copies.begin(), copies.end(), [](const auto& copy) {
    return copy.second.action == CopyAction::kMake || copy.second.action == CopyAction::kRemake;
  });
}

bool PhotoPlan::makesFirst() const {
  return std::any_of(std::begin(kCopyKinds), std::end(kCopyKinds),
                     [&](CopyKind kind) { return step(kind).action == CopyAction::kMake; });
}

int CopyPlan::newPhotos() const {
  return static_cast<int>(std::count_if(photos.begin(), photos.end(), [](const PhotoPlan& photo) {
    return photo.makesFirst() && !photo.remakes();
  }));
}

int CopyPlan::completedPhotos() const {
  return static_cast<int>(std::count_if(photos.begin(), photos.end(), [](const PhotoPlan& photo) {
    return photo.makes() && !photo.makesFirst() && !photo.remakes();
  }));
}

int CopyPlan::remadePhotos() const {
  return static_cast<int>(std::count_if(photos.begin(), photos.end(),
                                        [](const PhotoPlan& photo) { return photo.remakes(); }));
}

int CopyPlan::unchangedPhotos() const {
  return static_cast<int>(std::count_if(photos.begin(), photos.end(),
                                        [](const PhotoPlan& photo) { return !photo.makes(); }));
}

int CopyPlan::keptCopies() const {
  int kept = 0;
  for (const PhotoPlan& photo : photos) {
    for (const auto& [kind, step] : photo.copies) kept += step.foreign;
  }
  return kept;
}

int CopyPlan::adoptedCopies() const {
  int adopted = 0;
  for (const PhotoPlan& photo : photos) {
    for (const auto& [kind, step] : photo.copies) adopted += step.action == CopyAction::kAdopt;
  }
  return adopted;
}

void ForgetAdoptions(CopyPlan& plan) {
  for (PhotoPlan& photo : plan.photos) {
    for (auto& [kind, step] : photo.copies) {
      if (step.action != CopyAction::kAdopt) continue;
      step.action = CopyAction::kKeep;
      step.entry.reset();
      step.foreign = true;
      step.keptWhy = std::string(kNotOurs) + "; not adopted, since the record could not be written";
    }
  }
}

CopyShape ShapeFor(CopyKind kind, const RenditionSettings& settings, Turn turn) {
  // At a higher density, the width it is made for at most: what a photo's size leaves of it is
  // the photo's own, which the plan looks at as the photo's change.
  const int width = kind.small ? settings.smallWidth : settings.mediumWidth;
  return {width * std::max(kind.density, 1), JpegQualityFor(settings.qualityStep), turn,
          settings.keepProfile};
}

CopyPlan PlanCopies(const PlanRequest& request, std::stop_token stop) {
  CopyPlan plan;
  const std::vector<std::string>& names = *request.names;
  plan.photos.resize(names.size());
  // Most photos cost two stats; those read and hashed are worth sharing out over the cores.
  const CopyFolders folders(request.folder, request.kinds);
  const std::size_t looked = ForEachPhoto(names.size(), request.jobs, stop, [&](std::size_t index) {
    plan.photos[index] =
        PhotoPlanner(request, folders, names[index], (*request.turns)[index]).Plan();
  });
  plan.complete = looked == names.size();
  for (PhotoPlan& photo : plan.photos) {
    plan.unasked.insert(plan.unasked.end(), photo.unasked.begin(), photo.unasked.end());
    photo.unasked.clear();
  }
  PlanOthers(request, plan);
  return plan;
}

std::string PlanText(const CopyPlan& plan, const std::vector<std::string>& names,
                     const UpdateOptions& update) {
  std::string text = "Plan: " + std::to_string(plan.newPhotos()) + " new, " +
                     std::to_string(plan.remadePhotos()) + " to remake, " +
                     std::to_string(plan.unchangedPhotos()) + " unchanged, " +
                     std::to_string(plan.orphans.size()) + " orphaned";
  const int kept = update.remakeChanged ? plan.keptCopies() : 0;
  if (kept > 0) text += ", " + std::to_string(kept) + " kept";
  if (const int adopted = plan.adoptedCopies(); adopted > 0) {
    text += ", " + std::to_string(adopted) + " adopted";
  }
  if (const int completed = plan.completedPhotos(); completed > 0) {
    text += ", " + std::to_string(completed) + " to complete";
  }
  if (!plan.unasked.empty()) {
    text += ", " + std::to_string(plan.unasked.size()) + " no longer asked for";
  }
  text += kCrLf;
  auto line = [&](std::string_view subject, std::string_view says) {
    text += "   ";
    text += VisibleText(subject);
    text += ": ";
    text += says;
    text += kCrLf;
  };
  for (std::size_t i = 0; i < plan.photos.size() && i < names.size(); ++i) {
    const PhotoPlan& photo = plan.photos[i];
    if (photo.remakes()) {
      std::string why;
      for (const std::string& reason : photo.reasons) why += (why.empty() ? "" : ", ") + reason;
      line(names[i], "to remake: " + why);
    }
    for (const auto& [kind, step] : photo.copies) {
      const std::string copy = CopyName(kind, names[i]);
      if (step.action == CopyAction::kAdopt) line(copy, "adopted");
      if (step.foreign && update.remakeChanged) line(copy, step.keptWhy);
    }
  }
  const std::string_view orphanSays = !update.prune   ? "orphaned: its photo is gone"
                                      : update.dryRun ? "to remove: its photo is gone"
                                                      : "removed: its photo is gone";
  for (const CopyEntry& orphan : plan.orphans) {
    line(CopyName(orphan.kind, orphan.name), orphanSays);
  }
  const std::string_view unaskedSays = !update.prune   ? "kept: no setting asks for it"
                                       : update.dryRun ? "to remove: no setting asks for it"
                                                       : "removed: no setting asks for it";
  for (const CopyEntry& copy : plan.unasked) {
    line(CopyName(copy.kind, copy.name), unaskedSays);
  }
  return text;
}

}  // namespace lumetry
