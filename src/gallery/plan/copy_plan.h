// What a run will do with each copy, worked out before it does any of it: which copies are
// missing, which of ours no longer match their photo or the settings, which are somebody else's,
// and which of ours lost their photo. A dry run shows this plan and stops.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/files.h"
#include "gallery/copies/renditions.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/store/copy_record.h"

namespace lumetry {

enum class CopyAction {
  kKeep,    // leave the copy as it is (or leave it missing)
  kMake,    // no copy there: make one
  kRemake,  // our copy no longer matches: replace it
  kAdopt,   // a copy we did not make, which fits: take it into the record
};

struct CopyStep {
  CopyAction action = CopyAction::kKeep;
  std::optional<FileStamp> present;  // the copy there when the plan was made
  // What the record says the copy there is; for kAdopt, the entry it is taken in with.
  std::optional<CopyEntry> entry;
  bool foreign = false;  // a copy is there that the record does not know
  bool empty = false;    // the file there is empty (a killed run's, or our placeholder): remade
  std::string keptWhy;   // for a foreign copy that is kept, what the plan says of it
};

struct PhotoPlan {
  // A step for each kind of copy the settings ask for, in their order.
  std::vector<std::pair<CopyKind, CopyStep>> copies;
  std::vector<std::string> reasons;  // why its copies are remade, e.g. "photo changed"
  // Our copies of the photo of kinds the settings no longer ask for.
  std::vector<CopyEntry> unasked;

  // The step of `kind`; for a kind the settings do not ask for, one that keeps it as it is.
  const CopyStep& step(CopyKind kind) const;
  CopyStep& step(CopyKind kind);
  bool remakes() const;
  bool makes() const;       // makes or remakes a copy
  bool makesFirst() const;  // makes a medium or small JPEG copy that is not there
};

struct CopyPlan {
  std::vector<PhotoPlan> photos;   // one per photo, in list order
  std::vector<CopyEntry> others;   // our copies of photos the filter leaves out: kept as they are
  std::vector<CopyEntry> orphans;  // our copies whose photo is gone
  // Our copies of listed photos of kinds the settings no longer ask for: removed by a prune,
  // like the orphans.
  std::vector<CopyEntry> unasked;
  bool complete = true;  // false when a stop came before every photo was looked at

  int newPhotos() const;
  int completedPhotos() const;  // photos that only gain copies of a newly asked kind
  int remadePhotos() const;
  int unchangedPhotos() const;
  int keptCopies() const;
  int adoptedCopies() const;
};

struct PlanRequest {
  std::string folder;  // the gallery folder, separator runs collapsed: the copies and the record
  std::string photos;  // where the photos are, when not in `folder`
  const std::vector<std::string>* names;  // the photo list
  RenditionSettings settings;
  std::vector<CopyKind> kinds;     // CopyKindsFor(settings)
  const std::vector<Turn>* turns;  // each photo's turn, in list order
  UpdateOptions update;
  const CopyRecord* record;
  int jobs = 0;
};

// What the record says the copy `kind` of `name` at `path`, whose stamp is `present`, is: the
// entry with that stamp; else, where an entry of that size differs only in its time (a gallery
// copied, restored or moved: the times change, the bytes stay), the one whose copy has the same
// bytes, given the stamp the copy has now. Only then is the copy read. Nothing for a copy the
// record does not know.
std::optional<CopyEntry> OurCopy(const CopyRecord& record, CopyKind kind, const std::string& name,
                                 const std::string& path, const FileStamp& present);

// Looks at every copy of every photo (a stat each) and, for an update, at the photos of our
// copies: a photo whose size and time are as recorded is taken as unchanged, and one that
// differs is read and hashed, so that a photo touched but not changed keeps its copies.
CopyPlan PlanCopies(const PlanRequest& request, std::stop_token stop = {});

// Takes back the copies the plan adopts, which are then kept as copies the record does not know:
// for when the record that would have taken them in could not be written.
void ForgetAdoptions(CopyPlan& plan);

// The shape a copy of the given kind gets from the settings, for a photo turned `turn`.
CopyShape ShapeFor(CopyKind kind, const RenditionSettings& settings, Turn turn);

// The plan in the user's words, CR LF line ends: the counts, then a line for each photo to
// remake, each orphan and each copy kept or adopted.
std::string PlanText(const CopyPlan& plan, const std::vector<std::string>& names,
                     const UpdateOptions& update);

}  // namespace lumetry
